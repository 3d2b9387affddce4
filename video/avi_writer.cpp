#include "video/avi_writer.h"

#include "core/log_file.h"
#include "platform/file_error.h"
#include "pixels/fbuf.h"
#include "shell/doc_io.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include "media/media_api.h"
#include "platform/media_module.h"

#include <cstdio>
#include <cstring>

namespace
{
// DV keeps 480 lines of the 486-line raster: four go at the top and two at the bottom.
// An even count from the top keeps every line in its own field.
constexpr int dv_lines_ntsc = 480;
constexpr int dv_lines_pal = 576;
constexpr int dv_width = 720;
constexpr int ntsc_raster_lines = 486;
constexpr int ntsc_lines_dropped_at_top = 4;

// The rate of a movie made under each standard, in code order. The NTSC family and the
// variants named for their broadcast rates (59, 29, 23) run a thousandth slow; every other
// standard runs at its whole frame rate (interlaced standards count fields, a movie
// frames; the 24-frame interlaced rows give their frame rate already).
constexpr MOVIE_RATE ntsc_rate = {30000, 1001};
constexpr MOVIE_RATE standard_movie_rates[vs_count] = {
    {0, 1},           // custom: the format's own rate
    ntsc_rate,        // vga
    ntsc_rate,        // ntsc
    {25, 1},          // pal
    {25, 1},          // palvga
    ntsc_rate,        // ntsc_16x9
    {25, 1},          // pal_16x9
    ntsc_rate,        // dpsntsc
    {60, 1},          // 720p
    {30, 1},          // 1080i
    {30, 1},          // unknown
    {60000, 1001},    // 720p59
    ntsc_rate,        // 1035i29
    {30, 1},          // 1035i
    {25, 1},          // 1080i25
    ntsc_rate,        // 1080i29
    {24000, 1001},    // 1080p23
    {24, 1},          // 1080p24
    {24000, 1001},    // 1080p23SF
    {24, 1},          // 1080p24SF
    {24000, 1001},    // 1080i23
    {24, 1},          // 1080i24
    {25, 1},          // pal572
    {25, 1},          // pal572_16x9
    ntsc_rate,        // dpsntsc_16x9
    ntsc_rate,        // ntsc487
    ntsc_rate,        // ntsc487_16x9
};
// What went wrong, without the file's name: the message names the file once, as given.
QString reason_of(const FILE_ERROR& error)
{
    if (error.cause() == FILE_ERROR::notAFile)
        return QStringLiteral("not a file");
    QString text = error.Describe();
    if (!error.file_name().isEmpty())
        text.replace(QStringLiteral(": ") + error.file_name(), QString());
    return text;
}
} // namespace

MOVIE_RATE movie_rate_of_standard(int standard_code)
{
    if (standard_code <= vs_custom || standard_code >= vs_count)
        return {};
    return standard_movie_rates[standard_code];
}

MOVIE_RATE movie_rate_for(int standard_code, const VIDEO_FORMAT& format, int width, int height)
{
    if (const MOVIE_RATE rate = movie_rate_of_standard(standard_code); rate.num > 0)
        return rate;
    if (format.rate > 0 && !format.IsEmpty()) {
        // A custom raster: the whole frame rate its format keeps.
        const int frames = format.interlaced && format.rate >= 48 ? format.rate / 2 : format.rate;
        return {frames, 1};
    }
    // No standard applied: the one of the frame's size, NTSC when none.
    if (const MOVIE_RATE rate = movie_rate_of_standard(standard_for_size(width, height)); rate.num > 0)
        return rate;
    return ntsc_rate;
}

struct AVI_WRITER::STREAM {
    QString error;
    std::unique_ptr<DOC_SAVE_FILE> file;
    // What the file said when a write into it failed.
    QString file_error;

    const MEDIA_API* media = nullptr;
    MEDIA_MOVIE* movie = nullptr;   // the encoder and the file's layout, in the media module

    int width = 0;    // of the frames taken
    int height = 0;
    int stream_width = 0;
    int stream_height = 0;
    int lines_dropped_at_top = 0;
    bool dv = false;
    MOVIE_RATE rate;
    int next_page = 0;
    bool failed = false;

    ~STREAM() { Release(); }

    void Release()
    {
        if (movie)
            media->movie_free(movie);
        movie = nullptr;
    }

    // Ends the movie: nothing of it stays on disk.
    bool Fail(const QString& text)
    {
        error = text.left(255);
        failed = true;
        Release();
        if (file) {
            file->Abort();
            file.reset();
        }
        return false;
    }
    // A write that failed: the file's words when the file failed, else the encoder's.
    bool FailWrite(const QString& what, const char* media_words)
    {
        QString why = file_error;
        if (why.isEmpty())
            why = QString::fromLocal8Bit(media_words ? media_words : "");
        return Fail(why.isEmpty() ? what : what + QStringLiteral(": ") + why);
    }

    static int WriteToFile(void* opaque, const uint8_t* bytes, int count)
    {
        auto* self = static_cast<STREAM*>(opaque);
        try {
            self->file->Write(bytes, count);
            return count;
        } catch (const FILE_ERROR& error) {
            if (self->file_error.isEmpty())
                self->file_error = error.Describe();
            return -1;
        }
    }
    static int64_t SeekInFile(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<STREAM*>(opaque);
        try {
            switch (whence) {
            case media_seek_size:
                return self->file->Length();
            case SEEK_SET:
                return self->file->Seek(offset);
            case SEEK_CUR:
                return self->file->Seek(self->file->Position() + offset);
            case SEEK_END:
                return self->file->Seek(self->file->Length() + offset);
            default:
                return -1;
            }
        } catch (const FILE_ERROR& error) {
            if (self->file_error.isEmpty())
                self->file_error = error.Describe();
            return -1;
        }
    }

    // The stream header names the handler of uncompressed video "DIB ", as players
    // expect of such a file; FFmpeg leaves it empty.
    bool NameUncompressedHandler()
    {
        try {
            char head[512] = {};
            file->Seek(0);
            const int64_t got = file->Read(head, sizeof head);
            for (int64_t at = 0; at + 16 <= got; ++at) {
                if (std::memcmp(head + at, "strh", 4) == 0 && std::memcmp(head + at + 8, "vids", 4) == 0) {
                    file->Seek(at + 12);
                    file->Write("DIB ", 4);
                    return true;
                }
            }
            return true;
        } catch (const FILE_ERROR& error) {
            file_error = error.Describe();
            return false;
        }
    }
};

AVI_WRITER::AVI_WRITER() : m(std::make_unique<STREAM>()) {}

AVI_WRITER::~AVI_WRITER()
{
    if (m->file)
        Close();
}

bool AVI_WRITER::Open(const QString& path)
{
    if (m->file || m->movie) {
        // One movie per writer: the one being written stays as it is.
        m->error = QString::fromLatin1(text_avi_open_error);
        return false;
    }
    m = std::make_unique<STREAM>();
    STREAM& s = *m;
    auto file = make_doc_save_file(path);
    try {
        file->Open();
    } catch (const FILE_ERROR& error) {
        s.error = QStringLiteral("%1 '%2': %3").arg(QLatin1String(text_avi_open_error), path, reason_of(error));
        s.failed = true;
        return false;
    }
    s.file = std::move(file);
    return true;
}

bool AVI_WRITER::Setup(const FBUF& first_frame, bool dv)
{
    STREAM& s = *m;
    const QString set_format = QString::fromLatin1(text_avi_set_format_error);
    if (s.movie) {
        // The stream is there already: the movie goes on as it was set up.
        s.error = set_format;
        return false;
    }
    if (!s.file)
        return s.Fail(set_format);
    const int width = first_frame.Width();
    const int height = first_frame.Height();
    if (!first_frame.HasPixels() || width <= 0 || height <= 0)
        return s.Fail(set_format);

    // DV has its own sizes and rates; uncompressed frames keep their size.
    int stream_height = height;
    MOVIE_RATE rate;
    if (dv) {
        if (width != dv_width)
            return s.Fail(set_format);
        if (height == dv_lines_ntsc || height == ntsc_raster_lines) {
            stream_height = dv_lines_ntsc;
            s.lines_dropped_at_top = height == ntsc_raster_lines ? ntsc_lines_dropped_at_top : 0;
            rate = {30000, 1001};
        } else if (height == dv_lines_pal) {
            rate = {25, 1};
        } else {
            return s.Fail(set_format);
        }
    } else {
        // One standard gives the movie its size, rate and fields: the program's, unless the
        // frames are another standard's raster exactly (a graphic kept at the standard it
        // was made in), never the size of one and the rate of another. Frames of no
        // standard's size take the program's.
        int standard = current_standard();
        const VIDEO_RASTER& current = current_raster();
        if (current.Width() != width || current.Height() != height) {
            const int sized = standard_for_size(width, height);
            if (const VIDEO_STANDARD_ROW* row = video_standard_row(sized);
                sized > vs_custom && row && row->width == width && row->height == height)
                standard = sized;
        }
        rate = movie_rate_for(standard, current_format(), width, height);
        const VIDEO_STANDARD_ROW* row = video_standard_row(standard);
        if (row && row->width == width && row->height == height && !row->interlaced)
            m_field_order = movie_fields_progressive;
        // Named by the word `hardware video_standard=` takes for it.
        QString name;
        if (row && row->keyword)
            name = QString::fromUtf16(row->keyword);
        else if (!standard_name(standard, name))
            name = QStringLiteral("a raster of its own");
        log_write(QStringLiteral("A movie is made to %1: %2 x %3, %4/%5 frames a second, %6\n")
                      .arg(name)
                      .arg(width)
                      .arg(height)
                      .arg(rate.num)
                      .arg(rate.den)
                      .arg(m_field_order == movie_fields_progressive ? QStringLiteral("progressive")
                           : m_field_order == movie_fields_top_first  ? QStringLiteral("top field first")
                           : m_field_order == movie_fields_bottom_first ? QStringLiteral("bottom field first")
                                                                        : QStringLiteral("fields not marked")));
    }

    s.media = media_module();
    if (!s.media)
        return s.Fail(set_format + QStringLiteral(": ") + media_module_error());

    MEDIA_MOVIE_SETUP setup = {};
    setup.width = width;
    setup.height = stream_height;
    setup.dv = dv ? 1 : 0;
    setup.rate_num = rate.num;
    setup.rate_den = rate.den;
    setup.field_order = m_field_order;
    // The shape of the pixels: DV marks its pictures 4:3 or 16:9 from it, and with it the
    // file carries its video properties, where the field order has its place.
    const VIDEO_RASTER& raster = current_raster();
    if (dv) {
        const double aspect = raster.aspect > 0 ? raster.aspect : aspect_4x3;
        setup.pixel_aspect = aspect * stream_height / width;
    } else if (raster.aspect > 0 && raster.Width() == width && raster.Height() == height) {
        setup.pixel_aspect = raster.aspect * height / width;
    } else {
        setup.pixel_aspect = 1.0;
    }
    const MEDIA_OUTPUT output = {&s, &STREAM::WriteToFile, &STREAM::SeekInFile};
    int why = 0;
    s.movie = s.media->movie_open(&setup, &output, &why);
    if (!s.movie)
        return s.Fail(dv && why == media_movie_no_encoder ? QString::fromLatin1(text_avi_dv_codec_missing)
                                                          : set_format);
    s.width = width;
    s.height = height;
    s.stream_width = width;
    s.stream_height = stream_height;
    s.dv = dv;
    s.rate = rate;
    return true;
}

bool AVI_WRITER::WriteFrame(int frame_number, const FBUF& frame)
{
    STREAM& s = *m;
    if (s.failed)
        return false;
    // Refusals of a frame leave the movie as it was.
    if (!s.movie) {
        s.error = QStringLiteral("Error writing AVI frame %1: the movie has no stream").arg(frame_number);
        return false;
    }
    if (frame_number < s.next_page) {
        s.error = QStringLiteral("Error writing AVI frame %1: page %2 is the first free page")
                      .arg(frame_number)
                      .arg(s.next_page);
        return false;
    }
    if (!frame.HasPixels() || frame.Width() != s.width || frame.Height() != s.height) {
        s.error = QStringLiteral("Error writing AVI frame %1: a frame of %2 x %3 in a movie of %4 x %5")
                      .arg(frame_number)
                      .arg(frame.Width())
                      .arg(frame.Height())
                      .arg(s.width)
                      .arg(s.height);
        return false;
    }

    // The frame buffer's rows lie bottom row first: read from the top row up.
    const int top_row = s.lines_dropped_at_top;
    const auto* top = reinterpret_cast<const uint8_t*>(frame.Row(top_row));
    const ptrdiff_t stride = frame.Height() > 1 ? reinterpret_cast<const uint8_t*>(frame.Row(1)) -
                                                      reinterpret_cast<const uint8_t*>(frame.Row(0))
                                                : ptrdiff_t(frame.Width()) * 4;
    MEDIA_ERROR media_error = {};
    if (!s.media->movie_write(s.movie, top, stride, frame_number, &media_error))
        return s.FailWrite(QStringLiteral("Error writing AVI file"), media_error.text);
    s.next_page = frame_number + 1;
    return true;
}

bool AVI_WRITER::Close()
{
    STREAM& s = *m;
    if (s.failed)
        return false;
    if (!s.file)
        return true;
    if (!s.movie) {
        // Opened but never set up: there is no movie to keep.
        s.file->Abort();
        s.file.reset();
        return true;
    }
    MEDIA_ERROR media_error = {};
    if (!s.media->movie_finish(s.movie, &media_error))
        return s.FailWrite(QStringLiteral("Error closing AVI file"), media_error.text);
    if (!s.dv && !s.NameUncompressedHandler())
        return s.FailWrite(QStringLiteral("Error closing AVI file"), nullptr);
    try {
        s.file->Commit();
    } catch (const FILE_ERROR& error) {
        return s.Fail(QStringLiteral("Error closing AVI file: ") + error.Describe());
    }
    s.file.reset();
    s.Release();
    return true;
}

void AVI_WRITER::SetFieldOrder(int order)
{
    m_field_order = order;
}

int AVI_WRITER::FieldOrder() const
{
    return m_field_order;
}

QString AVI_WRITER::ErrorText() const
{
    return m->error;
}

int AVI_WRITER::StreamWidth() const
{
    return m->stream_width;
}

int AVI_WRITER::StreamHeight() const
{
    return m->stream_height;
}

MOVIE_RATE AVI_WRITER::Rate() const
{
    return m->rate;
}

int AVI_WRITER::PageCount() const
{
    return m->next_page;
}
