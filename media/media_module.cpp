// The media module over ImageMagick and FFmpeg (media/media_api.h). Nothing leaves it as
// an exception: every call answers true or false and fills the error it is given.

#include "media/media_api.h"

#include <Magick++.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace
{
void set_error(MEDIA_ERROR* error, int status, const char* text)
{
    if (!error)
        return;
    error->status = status;
    std::snprintf(error->text, sizeof error->text, "%s", text ? text : "");
}

// ---------------------------------------------------------------------------------------
// Pictures

std::once_flag g_magick_started;
bool g_magick_available = false;

void start_magick()
{
    try {
        Magick::InitializeMagick(nullptr);
        // What one picture may take; a file that asks for more fails instead of filling
        // the machine's memory or disk.
        Magick::ResourceLimits::memory(MagickCore::MagickSizeType(1) << 30);
        Magick::ResourceLimits::map(MagickCore::MagickSizeType(2) << 30);
        Magick::ResourceLimits::disk(MagickCore::MagickSizeType(1) << 30);
        Magick::ResourceLimits::width(16384);
        Magick::ResourceLimits::height(16384);
        Magick::ResourceLimits::listLength(4096);
        g_magick_available = Magick::CoderInfo("PNG").isReadable();
    } catch (const std::exception&) {
        g_magick_available = false;
    }
}

bool imaging_start()
{
    std::call_once(g_magick_started, start_magick);
    return g_magick_available;
}

bool imaging_can_read(const char* coder)
{
    try {
        return Magick::CoderInfo(coder).isReadable();
    } catch (const std::exception&) {
        return false;
    }
}

bool imaging_can_write(const char* coder)
{
    try {
        return Magick::CoderInfo(coder).isWritable();
    } catch (const std::exception&) {
        return false;
    }
}

bool imaging_magic(const unsigned char* head, size_t size, char* coder, size_t coder_size)
{
    if (!head || size == 0 || coder_size == 0)
        return false;
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    const MagickCore::MagicInfo* magic = MagickCore::GetMagicInfo(head, size, exception);
    const char* name = magic ? MagickCore::GetMagicName(magic) : nullptr;
    const bool found = name && *name;
    if (found)
        std::snprintf(coder, coder_size, "%s", name);
    MagickCore::DestroyExceptionInfo(exception);
    return found;
}

// The library's severity number of an exception, as its C interface reports it.
int severity_of(const Magick::Exception& exception)
{
    using namespace MagickCore;
    if (dynamic_cast<const Magick::ErrorResourceLimit*>(&exception))
        return ResourceLimitError;
    if (dynamic_cast<const Magick::ErrorMissingDelegate*>(&exception))
        return MissingDelegateError;
    if (dynamic_cast<const Magick::ErrorCorruptImage*>(&exception))
        return CorruptImageError;
    if (dynamic_cast<const Magick::ErrorBlob*>(&exception))
        return BlobError;
    if (dynamic_cast<const Magick::ErrorCoder*>(&exception))
        return CoderError;
    if (dynamic_cast<const Magick::ErrorPolicy*>(&exception))
        return PolicyError;
    if (dynamic_cast<const Magick::ErrorImage*>(&exception))
        return ImageError;
    if (dynamic_cast<const Magick::Warning*>(&exception))
        return CorruptImageWarning;
    return ImageError;
}

// The library's objects of one call, released with it.
struct CALL {
    MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    MagickCore::Image* images = nullptr;
    int refused_status;

    CALL(const char* coder, int refused) : refused_status(refused)
    {
        const std::string prefix = std::string(coder) + ':';
        MagickCore::CopyMagickString(info->filename, prefix.c_str(), MaxTextExtent);
        MagickCore::SetImageInfo(info, 0, exception);
    }
    ~CALL()
    {
        if (images)
            MagickCore::DestroyImageList(images);
        MagickCore::DestroyExceptionInfo(exception);
        MagickCore::DestroyImageInfo(info);
    }
    CALL(const CALL&) = delete;
    CALL& operator=(const CALL&) = delete;

    bool Failed() const { return !images || exception->severity >= MagickCore::ErrorException; }
    bool Fail(MEDIA_ERROR* error) const
    {
        const int severity = int(exception->severity);
        set_error(error, severity != 0 ? severity : refused_status,
                  exception->reason ? exception->reason : "the picture cannot be read");
        return false;
    }
};

bool imaging_ping(const void* bytes, size_t size, const char* coder, MEDIA_PICTURE_INFO* info, MEDIA_ERROR* error)
{
    // The whole list is pinged to count the pictures: headers only, no pixels.
    CALL call(coder, 1);
    call.images = MagickCore::PingBlob(call.info, bytes, size, call.exception);
    if (call.Failed())
        return call.Fail(error);
    info->width = int(std::min<size_t>(call.images->columns, 0x7FFFFFFF));
    info->height = int(std::min<size_t>(call.images->rows, 0x7FFFFFFF));
    info->has_alpha = call.images->matte != MagickCore::MagickFalse;
    // A Photoshop file's list is its composite and its layers: one picture.
    info->pictures = std::strcmp(coder, "PSD") == 0
                         ? 1
                         : int(std::min<size_t>(MagickCore::GetImageListLength(call.images), 0x7FFFFFFF));
    return true;
}

// The libjpeg words that say a JPEG's coded data is cut short or corrupt (the library
// would fill the rest with grey, or damaged blocks with garbage), and the mark of an error
// the JPEG coder turned into a warning because it had rows already. The coder keeps them
// with the image it read, as warnings: the program's own JPEG reader refuses the same
// pictures (platform/jpeg_decoder.h).
constexpr const char* jpeg_damage_words[] = {
    "Premature end of JPEG file",
    "Corrupt JPEG data: premature end of data segment",
    "Corrupt JPEG data: bad Huffman code",
    "Corrupt JPEG data: found marker",
    "JPEGErrorHandler",
};

// The first of the image's own warnings that marks its JPEG as damaged; null when none does.
const char* jpeg_damage(const MagickCore::Image* image)
{
    auto* list = static_cast<MagickCore::LinkedListInfo*>(image->exception.exceptions);
    if (!list || image->exception.severity == MagickCore::UndefinedException)
        return nullptr;
    MagickCore::ResetLinkedListIterator(list);
    while (const auto* warning = static_cast<const MagickCore::ExceptionInfo*>(MagickCore::GetNextValueInLinkedList(list))) {
        const char* reason = warning->reason;
        if (!reason)
            continue;
        for (const char* words : jpeg_damage_words)
            if (std::strstr(reason, words))
                return reason;
    }
    return nullptr;
}

// Whether the picture's channels are not red, green and blue (or grey) as they stand: inks,
// luma and chroma, Lab and the other spaces the coders may leave a picture in.
bool needs_srgb(MagickCore::ColorspaceType space)
{
    switch (space) {
    case MagickCore::UndefinedColorspace:
    case MagickCore::RGBColorspace:
    case MagickCore::sRGBColorspace:
    case MagickCore::GRAYColorspace:
    case MagickCore::LinearGRAYColorspace:
    case MagickCore::TransparentColorspace:
    case MagickCore::Rec601LumaColorspace:
    case MagickCore::Rec709LumaColorspace:
        return false;
    default:
        return true;
    }
}

// A picture in inks as blue, green, red, alpha words, in the one pass that hands its
// pixels over: red = (255 - C)(255 - K) / 255 (green with M, blue with Y), rounded, which
// is the library's own conversion to sRGB. Row by row through a small buffer.
bool export_inks(MagickCore::Image* picture, uint8_t* out, MagickCore::ExceptionInfo* exception)
{
    const size_t width = picture->columns;
    const bool alpha = picture->matte != MagickCore::MagickFalse;
    const size_t step = alpha ? 5 : 4;
    std::vector<uint8_t> row;
    try {
        row.resize(width * step);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t y = 0; y < picture->rows; ++y, out += width * 4) {
        if (!MagickCore::ExportImagePixels(picture, 0, ssize_t(y), width, 1, alpha ? "CMYKA" : "CMYK",
                                           MagickCore::CharPixel, row.data(), exception))
            return false;
        const uint8_t* in = row.data();
        uint8_t* o = out;
        for (size_t x = 0; x < width; ++x, in += step, o += 4) {
            const unsigned k = 255u - in[3];
            o[0] = uint8_t(((255u - in[2]) * k + 127) / 255);
            o[1] = uint8_t(((255u - in[1]) * k + 127) / 255);
            o[2] = uint8_t(((255u - in[0]) * k + 127) / 255);
            o[3] = alpha ? in[4] : 255;
        }
    }
    return true;
}

// The image of a read list that is picture `index`: the coders read up to the picture
// asked for and some keep the ones before it.
MagickCore::Image* picture_in(MagickCore::Image* images, int index)
{
    for (MagickCore::Image* image = images; image; image = image->next)
        if (image->scene == size_t(index))
            return image;
    return index == 0 && images && !images->next ? images : nullptr;
}

bool imaging_read(const void* bytes, size_t size, const char* coder, int index, int max_side, int refused_status,
                  int* width, int* height, int* has_alpha, MEDIA_RESERVE reserve, void* reserve_context,
                  MEDIA_ERROR* error)
{
    CALL call(coder, refused_status);
    call.info->scene = size_t(index);
    call.info->number_scenes = 1;
    // The size first: a picture beyond the limit is refused before its pixels are read.
    call.images = MagickCore::PingBlob(call.info, bytes, size, call.exception);
    if (call.Failed())
        return call.Fail(error);
    const MagickCore::Image* measured = picture_in(call.images, index);
    if (!measured) {
        set_error(error, refused_status, "The file holds no such picture");
        return false;
    }
    if (measured->columns > size_t(max_side) || measured->rows > size_t(max_side)) {
        set_error(error, refused_status, "Invalid size or resolution");
        return false;
    }
    MagickCore::DestroyImageList(call.images);
    call.images = MagickCore::BlobToImage(call.info, bytes, size, call.exception);
    if (call.Failed())
        return call.Fail(error);
    if (std::strcmp(coder, "JPEG") == 0) {
        if (const char* damage = jpeg_damage(call.images)) {
            set_error(error, MagickCore::CorruptImageError, damage);
            return false;
        }
    }
    // The pictures of an animation are what it shows at each step, drawn over the ones
    // before as the file says (other lists, such as a Photoshop file's layers, are not).
    const bool animation =
        std::strcmp(coder, "GIF") == 0 || std::strcmp(coder, "GIF87") == 0 || std::strcmp(coder, "MNG") == 0;
    if (animation && call.images->next) {
        MagickCore::Image* shown = MagickCore::CoalesceImages(call.images, call.exception);
        if (shown) {
            MagickCore::DestroyImageList(call.images);
            call.images = shown;
        }
    }
    MagickCore::Image* picture = picture_in(call.images, index);
    // Rows as the picture shows them: a Targa's bottom-up origin or a TIFF's orientation
    // is kept by the library as a note and applied here.
    if (picture && picture->orientation != MagickCore::UndefinedOrientation &&
        picture->orientation != MagickCore::TopLeftOrientation) {
        MagickCore::Image* upright = MagickCore::AutoOrientImage(picture, picture->orientation, call.exception);
        if (upright) {
            MagickCore::DestroyImageList(call.images);
            call.images = upright;
            picture = upright;
        }
    }
    if (!picture || picture->columns == 0 || picture->rows == 0 || picture->columns > size_t(max_side) ||
        picture->rows > size_t(max_side)) {
        set_error(error, refused_status, "Could not use imported file data.");
        return false;
    }
    *width = int(picture->columns);
    *height = int(picture->rows);
    *has_alpha = picture->matte != MagickCore::MagickFalse;
    void* pixels = reserve(reserve_context, size_t(*width) * size_t(*height) * 4);
    if (!pixels) {
        set_error(error, refused_status, "Not enough memory for the picture");
        return false;
    }
    // Exported as they stand, the channels of inks would be C, M, Y taken for blue, green
    // and red: white would come out black.
    if (picture->colorspace == MagickCore::CMYKColorspace) {
        if (!export_inks(picture, static_cast<uint8_t*>(pixels), call.exception))
            return call.Fail(error);
        return true;
    }
    if (needs_srgb(picture->colorspace) &&
        !MagickCore::TransformImageColorspace(picture, MagickCore::sRGBColorspace))
        return call.Fail(error);
    if (!MagickCore::ExportImagePixels(picture, 0, 0, size_t(*width), size_t(*height), "BGRA", MagickCore::CharPixel,
                                       pixels, call.exception))
        return call.Fail(error);
    return true;
}

bool imaging_write(const uint32_t* pixels, int width, int height, const char* coder, int bits, int quality,
                   int refused_status, MEDIA_RESERVE reserve, void* reserve_context, MEDIA_ERROR* error)
{
    try {
        Magick::Image image;
        image.quiet(true);
        image.read(size_t(width), size_t(height), "BGRA", Magick::CharPixel, pixels);
        image.depth(8);
        image.matte(bits == 32);
        // A keyed BMP in the plain 40-byte header (32 bits, alpha in the fourth byte), which
        // every BMP reader takes, the program's own included.
        if (std::strcmp(coder, "BMP3") == 0 && bits == 32)
            image.defineValue("bmp3", "alpha", "true");
        if (bits == 8) {
            image.quantizeColors(256);
            image.quantize();
        } else if (std::strcmp(coder, "TIFF") == 0 || std::strcmp(coder, "TGA") == 0) {
            image.compressType(Magick::NoCompression);
        }
        // The rows go out top first and the file says so (a Targa of no stated orientation
        // would claim the bottom row first).
        image.orientation(Magick::TopLeftOrientation);
        if (quality > 0)
            image.quality(size_t(quality));
        Magick::Blob blob;
        image.magick(coder);
        image.write(&blob);
        if (blob.length() == 0) {
            set_error(error, refused_status, "The imaging library wrote nothing");
            return false;
        }
        void* out = reserve(reserve_context, blob.length());
        if (!out) {
            set_error(error, refused_status, "Not enough memory for the picture");
            return false;
        }
        std::memcpy(out, blob.data(), blob.length());
        return true;
    } catch (const Magick::Exception& exception) {
        set_error(error, severity_of(exception), exception.what());
    } catch (const std::bad_alloc&) {
        set_error(error, refused_status, "Not enough memory for the picture");
    } catch (const std::exception& exception) {
        set_error(error, refused_status, exception.what());
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Movies

constexpr int io_buffer_bytes = 1 << 16;

void av_error_into(MEDIA_ERROR* error, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    set_error(error, code < 0 ? -code : 1, text);
}

// The encoder reads the caller's frame in place: its pixels are lent for one frame, never
// freed by FFmpeg.
void lend_nothing_to_free(void*, uint8_t*) {}
} // namespace

struct MEDIA_MOVIE {
    MEDIA_OUTPUT output{};
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* converted = nullptr;   // DV: the frame in the encoder's pixel format
    AVFrame* lent = nullptr;        // uncompressed: the caller's pixels, lent
    AVPacket* packet = nullptr;
    bool dv = false;

    ~MEDIA_MOVIE()
    {
        sws_freeContext(scaler);
        av_frame_free(&converted);
        av_frame_free(&lent);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format)
            avformat_free_context(format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int Write(void* opaque, const uint8_t* bytes, int count)
    {
        auto* self = static_cast<MEDIA_MOVIE*>(opaque);
        const int written = self->output.write(self->output.opaque, bytes, count);
        return written < 0 ? AVERROR(EIO) : written;
    }
    // FFmpeg before 7 hands the bytes out as writable.
    static int WriteMutable(void* opaque, uint8_t* bytes, int count) { return Write(opaque, bytes, count); }
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<MEDIA_MOVIE*>(opaque);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            whence = media_seek_size;
        else if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return AVERROR(EINVAL);
        const int64_t at = self->output.seek(self->output.opaque, offset, whence);
        return at < 0 ? AVERROR(EIO) : at;
    }

    bool IoFailed() const { return io && io->error < 0; }

    // Sends a frame (null: the end) through the encoder into the file.
    bool Encode(AVFrame* frame, MEDIA_ERROR* error)
    {
        int result = avcodec_send_frame(codec, frame);
        if (result < 0) {
            av_error_into(error, result);
            return false;
        }
        for (;;) {
            result = avcodec_receive_packet(codec, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                break;
            if (result < 0) {
                av_error_into(error, result);
                return false;
            }
            packet->stream_index = stream->index;
            packet->flags |= AV_PKT_FLAG_KEY;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            result = av_write_frame(format, packet);
            av_packet_unref(packet);
            if (result < 0 || IoFailed()) {
                av_error_into(error, result < 0 ? result : io->error);
                return false;
            }
        }
        return true;
    }
};

namespace
{
MEDIA_MOVIE* movie_open(const MEDIA_MOVIE_SETUP* setup, const MEDIA_OUTPUT* output, int* why)
{
    *why = media_movie_failed;
    const bool dv = setup->dv != 0;
    const AVCodec* encoder = avcodec_find_encoder(dv ? AV_CODEC_ID_DVVIDEO : AV_CODEC_ID_RAWVIDEO);
    if (!encoder) {
        *why = media_movie_no_encoder;
        return nullptr;
    }
    const int width = setup->width;
    const int height = setup->height;
    const AVPixelFormat pixels = !dv ? AV_PIX_FMT_BGRA : height == 576 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;

    auto* movie = new (std::nothrow) MEDIA_MOVIE;
    if (!movie)
        return nullptr;
    movie->output = *output;
    movie->dv = dv;
    auto fail = [movie]() -> MEDIA_MOVIE* {
        delete movie;
        return nullptr;
    };

    if (avformat_alloc_output_context2(&movie->format, nullptr, "avi", nullptr) < 0 || !movie->format)
        return fail();
    auto* buffer = static_cast<uint8_t*>(av_malloc(io_buffer_bytes));
    if (buffer) {
#if LIBAVFORMAT_VERSION_MAJOR >= 61
        movie->io = avio_alloc_context(buffer, io_buffer_bytes, 1, movie, nullptr, &MEDIA_MOVIE::Write,
                                       &MEDIA_MOVIE::Seek);
#else
        movie->io = avio_alloc_context(buffer, io_buffer_bytes, 1, movie, nullptr, &MEDIA_MOVIE::WriteMutable,
                                       &MEDIA_MOVIE::Seek);
#endif
    }
    if (!movie->io) {
        av_free(buffer);
        return fail();
    }
    // Pages go straight to the output, which buffers the small writes itself: a page is
    // copied once less.
    movie->io->direct = 1;
    movie->format->pb = movie->io;
    movie->format->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVCodecContext* codec = movie->codec = avcodec_alloc_context3(encoder);
    if (!codec)
        return fail();
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = pixels;
    codec->time_base = AVRational{setup->rate_den, setup->rate_num};
    codec->framerate = AVRational{setup->rate_num, setup->rate_den};
    codec->gop_size = 0;
    // The pixel shape: DV marks its pictures 4:3 or 16:9 from it, and with it the AVI
    // muxer writes the stream's video properties ('vprp'), the one place an AVI file has
    // for the fields per frame and which field comes first.
    if (setup->pixel_aspect > 0)
        codec->sample_aspect_ratio = av_d2q(setup->pixel_aspect, 1000);
    switch (setup->field_order) {
    case 1: codec->field_order = AV_FIELD_PROGRESSIVE; break;
    case 2: codec->field_order = AV_FIELD_TT; break;
    case 3: codec->field_order = AV_FIELD_BB; break;
    default: codec->field_order = AV_FIELD_UNKNOWN; break;
    }
    if (avcodec_open2(codec, encoder, nullptr) < 0)
        return fail();

    AVStream* stream = movie->stream = avformat_new_stream(movie->format, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, codec) < 0)
        return fail();
    stream->codecpar->codec_tag = dv ? MKTAG('d', 'v', 's', 'd') : 0;
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    stream->r_frame_rate = codec->framerate;
    stream->sample_aspect_ratio = codec->sample_aspect_ratio;

    movie->packet = av_packet_alloc();
    movie->lent = av_frame_alloc();
    if (!movie->packet || !movie->lent)
        return fail();
    if (dv) {
        movie->scaler = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, pixels,
                                       SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        movie->converted = av_frame_alloc();
        if (!movie->scaler || !movie->converted)
            return fail();
        movie->converted->format = pixels;
        movie->converted->width = width;
        movie->converted->height = height;
        if (av_frame_get_buffer(movie->converted, 0) < 0)
            return fail();
    }
    if (avformat_write_header(movie->format, nullptr) < 0 || movie->IoFailed())
        return fail();
    *why = 0;
    return movie;
}

bool movie_write(MEDIA_MOVIE* movie, const uint8_t* top, ptrdiff_t stride, int64_t page, MEDIA_ERROR* error)
{
    const int width = movie->codec->width;
    const int height = movie->codec->height;
    AVFrame* input = nullptr;
    if (movie->dv) {
        int result = av_frame_make_writable(movie->converted);
        if (result < 0) {
            av_error_into(error, result);
            return false;
        }
        const uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
        const int strides[4] = {int(stride), 0, 0, 0};
        sws_scale(movie->scaler, planes, strides, 0, height, movie->converted->data, movie->converted->linesize);
        input = movie->converted;
    } else {
        av_frame_unref(movie->lent);
        const uint8_t* first = stride < 0 ? top + stride * (height - 1) : top;
        const size_t bytes = size_t(stride < 0 ? -stride : stride) * size_t(height);
        movie->lent->buf[0] = av_buffer_create(const_cast<uint8_t*>(first), bytes, lend_nothing_to_free, nullptr,
                                               AV_BUFFER_FLAG_READONLY);
        if (!movie->lent->buf[0]) {
            av_error_into(error, AVERROR(ENOMEM));
            return false;
        }
        movie->lent->data[0] = const_cast<uint8_t*>(top);
        movie->lent->linesize[0] = int(stride);
        movie->lent->format = AV_PIX_FMT_BGRA;
        movie->lent->width = width;
        movie->lent->height = height;
        input = movie->lent;
    }
    input->pts = page;
    const bool written = movie->Encode(input, error);
    av_frame_unref(movie->lent);
    return written;
}

bool movie_finish(MEDIA_MOVIE* movie, MEDIA_ERROR* error)
{
    if (!movie->Encode(nullptr, error))
        return false;
    const int result = av_write_trailer(movie->format);
    if (result >= 0)
        avio_flush(movie->io);
    if (result < 0 || movie->IoFailed()) {
        av_error_into(error, result < 0 ? result : movie->io->error);
        return false;
    }
    return true;
}

void movie_free(MEDIA_MOVIE* movie)
{
    delete movie;
}

const MEDIA_API g_api = {
    media_api_version, imaging_start, imaging_can_read, imaging_can_write, imaging_magic, imaging_ping,
    imaging_read,      imaging_write, movie_open,       movie_write,       movie_finish,  movie_free,
};
} // namespace

extern "C" __attribute__((visibility("default"))) const MEDIA_API* vellastro_media_api()
{
    return &g_api;
}
