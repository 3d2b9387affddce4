#include "video/avi_writer.h"

#include "platform/file_error.h"
#include "render/fbuf.h"
#include "shell/doc_io.h"
#include "video/video_raster.h"
#include "video/video_standards.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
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

constexpr int io_buffer_bytes = 1 << 16;

MOVIE_RATE rate_of_frames(int frames)
{
    // The table's 30 and 60 stand for the broadcast rates a thousandth slower.
    if (frames == 30 || frames == 60)
        return {frames * 1000, 1001};
    if (frames <= 0)
        return {30000, 1001};
    return {frames, 1};
}

MOVIE_RATE rate_of_family(VIDEO_FAMILY family, int frames)
{
    if (family == family_ntsc)
        return {30000, 1001};
    if (family == family_pal)
        return {25, 1};
    return rate_of_frames(frames);
}

int frames_per_second(int rate, int interlaced)
{
    // Interlaced rates count fields, but the table gives the 24-frame interlaced rows
    // their frame rate.
    return interlaced && rate >= 48 ? rate / 2 : rate;
}

QString av_error_text(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// The encoder reads the frame buffer in place: its pixels are lent for one frame, never
// freed by FFmpeg.
void lend_nothing_to_free(void*, uint8_t*) {}
} // namespace

MOVIE_RATE movie_rate_for(const VIDEO_FORMAT& format, int width, int height)
{
    if (format.rate > 0 && !format.IsEmpty()) {
        const int code = format.GetStandard();
        return rate_of_family(code > 0 ? video_standard_family(code) : family_none,
                              frames_per_second(format.rate, format.interlaced));
    }
    const int code = standard_for_size(width, height);
    const VIDEO_STANDARD_ROW* row = code > 0 ? video_standard_row(code) : nullptr;
    if (!row)
        return {30000, 1001};
    return rate_of_family(row->family, frames_per_second(row->rate, row->interlaced));
}

struct AVI_WRITER::STREAM {
    QString error;
    std::unique_ptr<DOC_SAVE_FILE> file;
    // What the file said when a write into it failed.
    QString file_error;

    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* converted = nullptr;   // DV: the frame in the encoder's pixel format
    AVFrame* lent = nullptr;        // uncompressed: the caller's pixels, lent
    AVPacket* packet = nullptr;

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
        sws_freeContext(scaler);
        scaler = nullptr;
        av_frame_free(&converted);
        av_frame_free(&lent);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            avformat_free_context(format);
            format = nullptr;
            stream = nullptr;
        }
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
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
    bool FailWrite(const QString& what, int av_error)
    {
        QString why = file_error;
        if (why.isEmpty())
            why = av_error_text(av_error);
        return Fail(why.isEmpty() ? what : what + QStringLiteral(": ") + why);
    }
    bool IoFailed() const { return !file_error.isEmpty() || (io && io->error < 0); }

    static int WriteToFile(void* opaque, uint8_t* bytes, int count)
    {
        auto* self = static_cast<STREAM*>(opaque);
        try {
            self->file->Write(bytes, count);
            return count;
        } catch (const FILE_ERROR& error) {
            if (self->file_error.isEmpty())
                self->file_error = error.Describe();
            return AVERROR(EIO);
        }
    }
    static int64_t SeekInFile(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<STREAM*>(opaque);
        try {
            switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return self->file->Length();
            case SEEK_SET:
                return self->file->Seek(offset);
            case SEEK_CUR:
                return self->file->Seek(self->file->Position() + offset);
            case SEEK_END:
                return self->file->Seek(self->file->Length() + offset);
            default:
                return AVERROR(EINVAL);
            }
        } catch (const FILE_ERROR& error) {
            if (self->file_error.isEmpty())
                self->file_error = error.Describe();
            return AVERROR(EIO);
        }
    }

    // Sends a frame (null: the end) through the encoder into the file.
    bool Encode(AVFrame* frame)
    {
        int result = avcodec_send_frame(codec, frame);
        if (result < 0)
            return FailWrite(QStringLiteral("Error writing AVI file"), result);
        for (;;) {
            result = avcodec_receive_packet(codec, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                break;
            if (result < 0)
                return FailWrite(QStringLiteral("Error writing AVI file"), result);
            packet->stream_index = stream->index;
            packet->flags |= AV_PKT_FLAG_KEY;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            result = av_write_frame(format, packet);
            av_packet_unref(packet);
            if (result < 0 || IoFailed())
                return FailWrite(QStringLiteral("Error writing AVI file"), result);
        }
        return true;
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
    if (m->file || m->format) {
        // One movie per writer: the one being written stays as it is.
        m->error = QString::fromLatin1(text_avi_open_error);
        return false;
    }
    m = std::make_unique<STREAM>();
    STREAM& s = *m;
    auto file = make_doc_save_file(path);
    try {
        file->Open();
    } catch (const FILE_ERROR&) {
        s.error = QString::fromLatin1(text_avi_open_error);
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
    if (s.format) {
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

    const AVCodec* encoder = avcodec_find_encoder(dv ? AV_CODEC_ID_DVVIDEO : AV_CODEC_ID_RAWVIDEO);
    if (!encoder)
        return s.Fail(dv ? QString::fromLatin1(text_avi_dv_codec_missing) : set_format);

    // DV has its own sizes and rates; uncompressed frames keep their size.
    int stream_height = height;
    AVPixelFormat pixels = AV_PIX_FMT_BGRA;
    MOVIE_RATE rate;
    if (dv) {
        if (width != dv_width)
            return s.Fail(set_format);
        if (height == dv_lines_ntsc || height == ntsc_raster_lines) {
            stream_height = dv_lines_ntsc;
            s.lines_dropped_at_top = height == ntsc_raster_lines ? ntsc_lines_dropped_at_top : 0;
            pixels = AV_PIX_FMT_YUV411P;
            rate = {30000, 1001};
        } else if (height == dv_lines_pal) {
            pixels = AV_PIX_FMT_YUV420P;
            rate = {25, 1};
        } else {
            return s.Fail(set_format);
        }
    } else {
        rate = movie_rate_for(current_format(), width, height);
    }

    if (avformat_alloc_output_context2(&s.format, nullptr, "avi", nullptr) < 0 || !s.format)
        return s.Fail(set_format);
    auto* buffer = static_cast<uint8_t*>(av_malloc(io_buffer_bytes));
    if (buffer)
        s.io = avio_alloc_context(buffer, io_buffer_bytes, 1, &s, nullptr, &STREAM::WriteToFile, &STREAM::SeekInFile);
    if (!s.io) {
        av_free(buffer);
        return s.Fail(set_format);
    }
    // Pages go straight to the file, which buffers the small writes itself: a page is
    // copied once less.
    s.io->direct = 1;
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    s.codec = avcodec_alloc_context3(encoder);
    if (!s.codec)
        return s.Fail(set_format);
    s.codec->width = width;
    s.codec->height = stream_height;
    s.codec->pix_fmt = pixels;
    s.codec->time_base = AVRational{rate.den, rate.num};
    s.codec->framerate = AVRational{rate.num, rate.den};
    s.codec->gop_size = 0;
    if (dv) {
        // DV marks its pictures 4:3 or 16:9 from the pixel shape.
        const VIDEO_RASTER& raster = current_raster();
        const double aspect = raster.aspect > 0 ? raster.aspect : aspect_4x3;
        s.codec->sample_aspect_ratio = av_d2q(aspect * stream_height / width, 1000);
    }
    if (avcodec_open2(s.codec, encoder, nullptr) < 0)
        return s.Fail(set_format);

    s.stream = avformat_new_stream(s.format, nullptr);
    if (!s.stream || avcodec_parameters_from_context(s.stream->codecpar, s.codec) < 0)
        return s.Fail(set_format);
    s.stream->codecpar->codec_tag = dv ? MKTAG('d', 'v', 's', 'd') : 0;
    s.stream->time_base = s.codec->time_base;
    s.stream->avg_frame_rate = s.codec->framerate;
    s.stream->r_frame_rate = s.codec->framerate;
    s.stream->sample_aspect_ratio = s.codec->sample_aspect_ratio;

    s.packet = av_packet_alloc();
    s.lent = av_frame_alloc();
    if (!s.packet || !s.lent)
        return s.Fail(set_format);
    if (dv) {
        s.scaler = sws_getContext(width, stream_height, AV_PIX_FMT_BGR0, width, stream_height, pixels,
                                  SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        s.converted = av_frame_alloc();
        if (!s.scaler || !s.converted)
            return s.Fail(set_format);
        s.converted->format = pixels;
        s.converted->width = width;
        s.converted->height = stream_height;
        if (av_frame_get_buffer(s.converted, 0) < 0)
            return s.Fail(set_format);
    }

    if (avformat_write_header(s.format, nullptr) < 0 || s.IoFailed())
        return s.Fail(set_format);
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
    if (!s.format) {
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
    AVFrame* input = nullptr;
    if (s.dv) {
        if (av_frame_make_writable(s.converted) < 0)
            return s.Fail(QStringLiteral("Error writing AVI file"));
        const uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
        const int strides[4] = {int(stride), 0, 0, 0};
        sws_scale(s.scaler, planes, strides, 0, s.codec->height, s.converted->data, s.converted->linesize);
        input = s.converted;
    } else {
        av_frame_unref(s.lent);
        const size_t bytes = size_t(frame.Width()) * size_t(frame.Height()) * 4;
        s.lent->buf[0] = av_buffer_create(reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(frame.PixelBase())), bytes,
                                          lend_nothing_to_free, nullptr, AV_BUFFER_FLAG_READONLY);
        if (!s.lent->buf[0])
            return s.Fail(QStringLiteral("Error writing AVI file"));
        s.lent->data[0] = const_cast<uint8_t*>(top);
        s.lent->linesize[0] = int(stride);
        s.lent->format = AV_PIX_FMT_BGRA;
        s.lent->width = frame.Width();
        s.lent->height = frame.Height();
        input = s.lent;
    }
    input->pts = frame_number;
    const bool written = s.Encode(input);
    if (s.lent)
        av_frame_unref(s.lent);
    if (!written)
        return false;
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
    if (!s.format) {
        // Opened but never set up: there is no movie to keep.
        s.file->Abort();
        s.file.reset();
        return true;
    }
    if (!s.Encode(nullptr))
        return false;
    const int result = av_write_trailer(s.format);
    if (result >= 0)
        avio_flush(s.io);
    if (result < 0 || s.IoFailed())
        return s.FailWrite(QStringLiteral("Error closing AVI file"), result);
    if (!s.dv && !s.NameUncompressedHandler())
        return s.FailWrite(QStringLiteral("Error closing AVI file"), 0);
    try {
        s.file->Commit();
    } catch (const FILE_ERROR& error) {
        return s.Fail(QStringLiteral("Error closing AVI file: ") + error.Describe());
    }
    s.file.reset();
    s.Release();
    return true;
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
