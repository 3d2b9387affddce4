// The libjpeg side of JPEG decoding. run_decode is the one frame that calls setjmp: it
// holds nothing but a pointer to plain data, so a longjmp out of the library skips no
// destructor. Everything that may throw (the byte reader, the caller's callbacks) runs
// inside a small function of its own that catches and keeps the exception; the library
// is torn down in run_decode and the exception is thrown again in jpeg_decode's frame.
#include "platform/jpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include <jpeglib.h>
// jerror.h's codes (JERR_INPUT_EOF, JWRN_JPEG_EOF, JWRN_HIT_MARKER).
#include <jerror.h>

namespace
{
constexpr size_t input_buffer_bytes = 64 * 1024;

struct DECODE_JOB;

struct ERROR_MANAGER {
    jpeg_error_mgr pub;   // first: the library sees only this
    jmp_buf jump;
    DECODE_JOB* job;
};

// Everything one decode keeps: plain data only, zeroed when made.
struct DECODE_JOB {
    jpeg_decompress_struct cinfo;
    ERROR_MANAGER error;
    jpeg_source_mgr source;
    const JPEG_READ* read;
    const JPEG_START* start;
    const JPEG_ROW* row;
    const JPEG_ROW_TARGET* target;   // rows of words written where it says, or null
    std::exception_ptr* caught;   // lives in jpeg_decode's frame
    JPEG_SAMPLES samples;
    bool header_only;
    bool rows_done;   // past the last row a missing end marker is forgiven
    JPEG_INFO info;
    char message[JMSG_LENGTH_MAX];
    JOCTET input[input_buffer_bytes];
};

// ---- the library's hooks -------------------------------------------------------------

void jpeg_error_exit(j_common_ptr cinfo)
{
    auto* error = reinterpret_cast<ERROR_MANAGER*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->job->message);
    longjmp(error->jump, 1);
}

// The warnings that say the coded data is cut short or corrupt: the library would go on
// and fill the rest of the picture with grey, or its damaged blocks with garbage.
bool is_damage_warning(int code)
{
    return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC;
}

// Other warnings are kept quiet (bytes between markers, an unknown JFIF version: the
// picture is whole); damage ends the decode.
void jpeg_emit_message(j_common_ptr cinfo, int level)
{
    if (level == -1 && is_damage_warning(cinfo->err->msg_code))
        jpeg_error_exit(cinfo);
    if (level == -1)
        cinfo->err->num_warnings++;
}

void jpeg_output_message(j_common_ptr) {}

void source_init(j_decompress_ptr) {}

// Runs the caller's reader; false with the exception kept when it throws.
bool call_reader(DECODE_JOB* job, size_t& got) noexcept
{
    try {
        got = (*job->read)(job->input, input_buffer_bytes);
        if (got > input_buffer_bytes)
            got = 0;
        return true;
    } catch (...) {
        *job->caught = std::current_exception();
        return false;
    }
}

boolean source_fill(j_decompress_ptr cinfo)
{
    auto* job = reinterpret_cast<ERROR_MANAGER*>(cinfo->err)->job;
    size_t got = 0;
    if (!call_reader(job, got)) {
        std::snprintf(job->message, sizeof job->message, "The JPEG file could not be read");
        longjmp(job->error.jump, 1);
    }
    if (got == 0) {
        if (!job->rows_done)
            ERREXIT(cinfo, JERR_INPUT_EOF);
        // Every row is there: an end marker stands in for the missing one.
        job->input[0] = 0xFF;
        job->input[1] = JPEG_EOI;
        got = 2;
    }
    job->source.next_input_byte = job->input;
    job->source.bytes_in_buffer = got;
    return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* source = cinfo->src;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        source_fill(cinfo);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= size_t(count);
    }
}

void source_term(j_decompress_ptr) {}

// The library's reader over the caller's bytes.
void jpeg_select_source(DECODE_JOB* job)
{
    job->source.init_source = source_init;
    job->source.fill_input_buffer = source_fill;
    job->source.skip_input_data = source_skip;
    job->source.resync_to_restart = jpeg_resync_to_restart;
    job->source.term_source = source_term;
    job->source.bytes_in_buffer = 0;
    job->source.next_input_byte = nullptr;
    job->cinfo.src = &job->source;
}

bool call_start(DECODE_JOB* job) noexcept
{
    try {
        if (*job->start)
            (*job->start)(job->info);
        return true;
    } catch (...) {
        *job->caught = std::current_exception();
        return false;
    }
}

bool call_row(DECODE_JOB* job, int y, const uint8_t* samples) noexcept
{
    try {
        (*job->row)(y, samples, job->info.width);
        return true;
    } catch (...) {
        *job->caught = std::current_exception();
        return false;
    }
}

// Where the target puts row y; null when it threw (kept) or gave no room.
uint8_t* call_target(DECODE_JOB* job, int y) noexcept
{
    try {
        return (*job->target)(y);
    } catch (...) {
        *job->caught = std::current_exception();
        return nullptr;
    }
}

// JFIF's luma and chroma of R, G, B (for pictures coded as R, G, B), in steps of 1/65536.
void rgb_to_ycbcr(uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x, row += 3) {
        const int r = row[0], g = row[1], b = row[2];
        const int y = (19595 * r + 38470 * g + 7471 * b + 32768) >> 16;
        const int cb = (-11059 * r - 21709 * g + 32768 * b + (128 << 16) + 32767) >> 16;
        const int cr = (32768 * r - 27439 * g - 5329 * b + (128 << 16) + 32767) >> 16;
        row[0] = uint8_t(y);
        row[1] = uint8_t(cb < 0 ? 0 : cb > 255 ? 255 : cb);
        row[2] = uint8_t(cr < 0 ? 0 : cr > 255 ? 255 : cr);
    }
}

// v / 255 rounded, for v up to 255 x 255: exact, and in plain shifts the compiler can run
// on many pixels at once.
inline uint32_t over_255(uint32_t v)
{
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// Planes of inverted C, M, Y, K samples as blue, green, red and an opaque byte: the colour
// as jpeg_inks_to_rgb makes it.
void planes_to_words(const JSAMPLE* __restrict c, const JSAMPLE* __restrict m, const JSAMPLE* __restrict y,
                     const JSAMPLE* __restrict k, int width, uint8_t* out)
{
    uint32_t* __restrict words = reinterpret_cast<uint32_t*>(out);
    for (int x = 0; x < width; ++x) {
        const uint32_t paper = k[x];
        words[x] = 0xFF000000u | over_255(c[x] * paper) << 16 | over_255(m[x] * paper) << 8 | over_255(y[x] * paper);
    }
}

// Inverted C, M, Y, K samples made blue, green, red and an opaque byte in place: the
// colour as jpeg_inks_to_rgb makes it, in the pass that hands the row over.
void inks_to_words(uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x, row += 4) {
        const unsigned k = row[3];
        const unsigned r = (row[0] * k + 127) / 255, g = (row[1] * k + 127) / 255, b = (row[2] * k + 127) / 255;
        row[0] = uint8_t(b);
        row[1] = uint8_t(g);
        row[2] = uint8_t(r);
        row[3] = 255;
    }
}

// Whether the picture is in ink planes of one sample a pixel each, C, M, Y, K or (as
// ImageMagick writes inks) Y, Cb, Cr, K: then its planes are read as they are decoded and
// made colour in one pass.
bool plain_ink_planes(j_decompress_ptr cinfo)
{
    if ((cinfo->jpeg_color_space != JCS_CMYK && cinfo->jpeg_color_space != JCS_YCCK) || cinfo->num_components != 4)
        return false;
    for (int c = 0; c < 4; ++c)
        if (cinfo->comp_info[c].h_samp_factor != 1 || cinfo->comp_info[c].v_samp_factor != 1)
            return false;
    return true;
}

// Planes of Y, Cb, Cr and an inverted K (YCCK) as blue, green, red and an opaque byte: the
// inverted C, M, Y samples are 255 less the R, G, B of the luma and chroma. The factors
// are the library's own in 16-bit fixed point (1.402, 1.772, 0.71414, 0.34414, each
// x 65536 and rounded) and round as its tables do, so the colour is the same to the level;
// worked out for each pixel rather than looked up, the loop runs on many pixels at once.
void ycck_planes_to_words(const JSAMPLE* __restrict luma, const JSAMPLE* __restrict cb, const JSAMPLE* __restrict cr,
                          const JSAMPLE* __restrict k, int width, uint8_t* out)
{
    constexpr int32_t half = 1 << 15;
    uint32_t* __restrict words = reinterpret_cast<uint32_t*>(out);
    for (int x = 0; x < width; ++x) {
        const int32_t y = luma[x], b = int32_t(cb[x]) - 128, r = int32_t(cr[x]) - 128;
        const int32_t red = y + ((91881 * r + half) >> 16);
        const int32_t green = y + ((-22554 * b + half - 46802 * r) >> 16);
        const int32_t blue = y + ((116130 * b + half) >> 16);
        const uint32_t paper = k[x];
        const uint32_t c = uint32_t(255 - std::clamp(red, 0, 255)), m = uint32_t(255 - std::clamp(green, 0, 255)),
                       ye = uint32_t(255 - std::clamp(blue, 0, 255));
        words[x] = 0xFF000000u | over_255(c * paper) << 16 | over_255(m * paper) << 8 | over_255(ye * paper);
    }
}

// Decodes plain ink planes into the target's rows as words, eight rows a call: the planes
// go from the library's inverse transform straight into the one pass that makes them
// colour (no interleaved copy or colour conversion between). Runs inside run_decode's
// frame: plain data only, a library error jumps out of it. 0 done, 1 an error (message in
// the job), 2 an exception.
int decode_ink_planes(DECODE_JOB* job)
{
    j_decompress_ptr cinfo = &job->cinfo;
    const bool ycck = cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->raw_data_out = TRUE;
    cinfo->out_color_space = JCS_CMYK;
    jpeg_start_decompress(cinfo);
    const int width = int(cinfo->output_width);
    const int height = int(cinfo->output_height);
    JSAMPARRAY planes[4];
    for (int c = 0; c < 4; ++c)
        planes[c] = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                JDIMENSION(cinfo->comp_info[c].width_in_blocks * DCTSIZE), DCTSIZE);
    while (int(cinfo->output_scanline) < height) {
        const int top = int(cinfo->output_scanline);
        if (jpeg_read_raw_data(cinfo, planes, DCTSIZE) == 0) {
            std::snprintf(job->message, sizeof job->message, "The JPEG decoder delivered no row");
            jpeg_destroy_decompress(cinfo);
            return 1;
        }
        for (int r = 0; r < DCTSIZE && top + r < height; ++r) {
            uint8_t* out = call_target(job, top + r);
            if (!out) {
                if (!*job->caught)
                    std::snprintf(job->message, sizeof job->message, "There is no room for the JPEG picture's rows");
                jpeg_destroy_decompress(cinfo);
                return *job->caught ? 2 : 1;
            }
            if (ycck)
                ycck_planes_to_words(planes[0][r], planes[1][r], planes[2][r], planes[3][r], width, out);
            else
                planes_to_words(planes[0][r], planes[1][r], planes[2][r], planes[3][r], width, out);
        }
    }
    job->rows_done = true;
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return 0;
}

// The libjpeg frame. 0 done, 1 a library error (the message is in the job), 2 an
// exception kept from a callback.
int run_decode(DECODE_JOB* job)
{
    j_decompress_ptr cinfo = &job->cinfo;
    cinfo->err = jpeg_std_error(&job->error.pub);
    job->error.pub.error_exit = jpeg_error_exit;
    job->error.pub.emit_message = jpeg_emit_message;
    job->error.pub.output_message = jpeg_output_message;
    job->error.job = job;
    if (setjmp(job->error.jump)) {
        jpeg_destroy_decompress(cinfo);
        return *job->caught ? 2 : 1;
    }
    jpeg_create_decompress(cinfo);
    jpeg_select_source(job);
    jpeg_read_header(cinfo, TRUE);
    job->info.width = int(cinfo->image_width);
    job->info.height = int(cinfo->image_height);
    job->info.components = cinfo->num_components;
    if (job->header_only) {
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    if (!call_start(job)) {
        jpeg_destroy_decompress(cinfo);
        return 2;
    }
    if (job->target && plain_ink_planes(cinfo))
        return decode_ink_planes(job);

    // The library turns only luma and chroma into luma and chroma, grey into grey and YCCK
    // into inks: grey, R, G, B and ink pictures are asked for in their own space and made
    // over here.
    const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    const bool inks = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    const bool want_ycc = job->samples == JPEG_SAMPLES::ycbcr;
    const bool want_words = job->samples == JPEG_SAMPLES::bgra;
    const bool coded_rgb = cinfo->jpeg_color_space == JCS_RGB;
    if (grey)
        cinfo->out_color_space = JCS_GRAYSCALE;
    else if (inks)
        cinfo->out_color_space = JCS_CMYK;
    else if (want_ycc && !coded_rgb)
        cinfo->out_color_space = JCS_YCbCr;
    else
        cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    const int width = int(cinfo->output_width);
    JSAMPARRAY rows = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                   JDIMENSION(width * cinfo->output_components), 1);
    // Inks become words in their own row (four samples either way); grey and colour are
    // widened into a row of their own.
    const int wide_samples = want_words ? 4 : 3;
    JSAMPARRAY wide = grey || (want_words && !inks)
                          ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                        JDIMENSION(width * wide_samples), 1)
                          : rows;
    while (cinfo->output_scanline < cinfo->output_height) {
        const int y = int(cinfo->output_scanline);
        // A target's row takes the words; inks are even decoded into it, four samples for
        // four bytes, and made colour there.
        JSAMPROW target = nullptr;
        if (job->target) {
            target = call_target(job, y);
            if (!target) {
                if (!*job->caught)
                    std::snprintf(job->message, sizeof job->message, "There is no room for the JPEG picture's rows");
                jpeg_destroy_decompress(cinfo);
                return *job->caught ? 2 : 1;
            }
        }
        JSAMPARRAY read_into = target && inks ? &target : rows;
        if (jpeg_read_scanlines(cinfo, read_into, 1) != 1) {
            std::snprintf(job->message, sizeof job->message, "The JPEG decoder delivered no row");
            jpeg_destroy_decompress(cinfo);
            return 1;
        }
        if (target && inks) {
            inks_to_words(target, width);
            continue;
        }
        if (grey && want_words) {
            const JSAMPLE* in = rows[0];
            JSAMPLE* out = target ? target : wide[0];
            for (int x = 0; x < width; ++x, out += 4)
                out[0] = out[1] = out[2] = in[x], out[3] = 255;
        } else if (grey) {
            const JSAMPLE* in = rows[0];
            JSAMPLE* out = wide[0];
            const JSAMPLE other = want_ycc ? 128 : 0;
            for (int x = 0; x < width; ++x, out += 3) {
                out[0] = in[x];
                out[1] = want_ycc ? other : in[x];
                out[2] = want_ycc ? other : in[x];
            }
        } else if (inks && want_words) {
            inks_to_words(rows[0], width);
        } else if (want_words) {
            const JSAMPLE* in = rows[0];
            JSAMPLE* out = target ? target : wide[0];
            for (int x = 0; x < width; ++x, in += 3, out += 4)
                out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
        } else if (inks) {
            jpeg_inks_to_rgb(rows[0], width, rows[0]);
            if (want_ycc)
                rgb_to_ycbcr(rows[0], width);
        } else if (want_ycc && coded_rgb) {
            rgb_to_ycbcr(rows[0], width);
        }
        if (!target && !call_row(job, y, wide[0])) {
            jpeg_destroy_decompress(cinfo);
            return 2;
        }
    }
    job->rows_done = true;
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return 0;
}

std::unique_ptr<DECODE_JOB> make_job(const JPEG_READ& read, std::exception_ptr& caught)
{
    // Value-initialised: the library's records start zeroed, so tearing down a record the
    // library never finished making is safe.
    auto job = std::make_unique<DECODE_JOB>();
    job->read = &read;
    job->caught = &caught;
    return job;
}

void finish(int result, const DECODE_JOB& job, const std::exception_ptr& caught)
{
    if (caught)
        std::rethrow_exception(caught);
    if (result != 0)
        throw JPEG_ERROR(job.message);
}
} // namespace

void jpeg_inks_to_rgb(const uint8_t* inks, int width, uint8_t* rgb)
{
    // Stored inverted: s = 255 - ink, so (255 - C)(255 - K) / 255 is s_c s_k / 255, rounded
    // (never a half: 255 is odd).
    for (int x = 0; x < width; ++x, inks += 4, rgb += 3) {
        const unsigned k = inks[3];
        const unsigned r = (inks[0] * k + 127) / 255, g = (inks[1] * k + 127) / 255, b = (inks[2] * k + 127) / 255;
        rgb[0] = uint8_t(r);
        rgb[1] = uint8_t(g);
        rgb[2] = uint8_t(b);
    }
}

JPEG_INFO jpeg_read_info(const JPEG_READ& read)
{
    std::exception_ptr caught;
    auto job = make_job(read, caught);
    const JPEG_START none;
    const JPEG_ROW no_rows;
    job->start = &none;
    job->row = &no_rows;
    job->header_only = true;
    finish(run_decode(job.get()), *job, caught);
    return job->info;
}

void jpeg_decode(const JPEG_READ& read, JPEG_SAMPLES samples, const JPEG_START& start, const JPEG_ROW& row)
{
    std::exception_ptr caught;
    auto job = make_job(read, caught);
    job->start = &start;
    job->row = &row;
    job->samples = samples;
    finish(run_decode(job.get()), *job, caught);
}

void jpeg_decode_words(const JPEG_READ& read, const JPEG_START& start, const JPEG_ROW_TARGET& target)
{
    std::exception_ptr caught;
    auto job = make_job(read, caught);
    const JPEG_ROW no_rows;
    job->start = &start;
    job->row = &no_rows;
    job->target = &target;
    job->samples = JPEG_SAMPLES::bgra;
    finish(run_decode(job.get()), *job, caught);
}
