// Pages of a 1080p movie written by AVI_WRITER through FFmpeg's rawvideo encoder, against
// libavformat's own file muxing of the same frames (FFmpeg's file output, the same encoder
// and the same frames read in place); and the same pages against real time, the frame
// period of 30000/1001 (goal: at least four times real time). A round writes a run of
// pages into a fresh movie on each side; opening and closing the files stay outside the
// clocks, and every movie is removed once written, so the run needs little disk.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"
#include "pixels/fbuf.h"
#include "video/avi_writer.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <random>

namespace
{
// Times eight noise pages per round through AVI_WRITER and, in the first benchmark, through a
// hand-built libavformat muxer. Both sides read the same frame buffers, which are built once, on
// the first call of frames(), and then shared by both benchmarks. Each round opens its movies with
// the clock paused, writes every page with it running, then pauses it again to close and delete.
// Failures are put on the benchmark state and end the loop.
constexpr int width = 1920;
constexpr int height = 1080;
constexpr int pages_per_round = 8;
// 1001/30000 s is about 33,366.7 microseconds a page.
constexpr double frame_period_us = 1e6 * 1001.0 / 30000.0;

struct FRAMES {
    std::vector<KPTR<FBUF>> frames;
    QTemporaryDir folder;

    FRAMES()
    {
        // Setting the current raster is a side effect of building the frames. Both benchmarks call
        // frames() first, so it is in place before a movie is opened.
        set_current_raster(VIDEO_RASTER(vs_1080i), vs_1080i);
        // The fixed seed gives the same pixels on every run. The mask below clears the top byte:
        // 0xA1B2C3D4 becomes 0x00B2C3D4.
        std::mt19937 random(7);
        for (int i = 0; i < pages_per_round; ++i) {
            KPTR<FBUF> frame(new FBUF(width, height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    frame->SetPixel(x, y, random() & 0x00FFFFFF);
            frames.push_back(frame);
        }
    }
    QString Path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
};

const FRAMES& frames()
{
    static const FRAMES shared;
    return shared;
}

// The peer: FFmpeg's own file output with the rawvideo encoder, fed the frame buffer's
// rows in place (the top row first, as ours), muxed by av_write_frame.
class FFMPEG_MOVIE {
public:
    explicit FFMPEG_MOVIE(const QString& path)
    {
        // The "file:" prefix names the protocol outright, so a colon in the path cannot be taken
        // for one.
        const QByteArray name = QFile::encodeName(QStringLiteral("file:") + path);
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
        // Each early return leaves m_ok false. The destructor still runs and frees whatever was
        // made by then, as the members start out null.
        if (avformat_alloc_output_context2(&m_format, nullptr, "avi", nullptr) < 0 || !encoder)
            return;
        m_codec = avcodec_alloc_context3(encoder);
        m_codec->width = width;
        m_codec->height = height;
        m_codec->pix_fmt = AV_PIX_FMT_BGRA;
        // One tick is one page, so the page number serves directly as the pts.
        m_codec->time_base = AVRational{1001, 30000};
        m_codec->framerate = AVRational{30000, 1001};
        if (avcodec_open2(m_codec, encoder, nullptr) < 0)
            return;
        m_stream = avformat_new_stream(m_format, nullptr);
        avcodec_parameters_from_context(m_stream->codecpar, m_codec);
        // Only a request: avformat_write_header may choose another time base for the stream, which
        // is why Write rescales each packet.
        m_stream->time_base = m_codec->time_base;
        if (avio_open(&m_format->pb, name.constData(), AVIO_FLAG_WRITE) < 0)
            return;
        if (avformat_write_header(m_format, nullptr) < 0)
            return;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        m_ok = true;
    }
    ~FFMPEG_MOVIE()
    {
        // The trailer may follow only a written header, which m_ok stands for, and it needs the
        // output still open. The context does not close its output when freed, so that is closed
        // in between.
        if (m_ok)
            av_write_trailer(m_format);
        if (m_format && m_format->pb)
            avio_closep(&m_format->pb);
        avformat_free_context(m_format);
        avcodec_free_context(&m_codec);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
    }
    bool Ok() const { return m_ok; }

    bool Write(int page, const FBUF& picture)
    {
        const auto* top = reinterpret_cast<const uint8_t*>(picture.Row(0));
        const auto* next = reinterpret_cast<const uint8_t*>(picture.Row(1));
        // Wraps the pixels without copying them. A frame with no reference-counted buffer would be
        // copied by avcodec_send_frame, adding work to the peer's time. The empty callback leaves
        // the memory with its FBUF, and the read-only flag keeps FFmpeg from treating it as
        // writable.
        m_frame->buf[0] = av_buffer_create(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(picture.PixelBase())),
                                           size_t(width) * height * 4, [](void*, uint8_t*) {}, nullptr,
                                           AV_BUFFER_FLAG_READONLY);
        m_frame->data[0] = const_cast<uint8_t*>(top);
        // The stride is measured between two rows, so padding is counted, and it comes out
        // negative if the rows lie bottom up in memory. data[0] is the top row in either case,
        // while the buffer above starts at the pixel base.
        m_frame->linesize[0] = int(next - top);
        m_frame->format = AV_PIX_FMT_BGRA;
        m_frame->width = width;
        m_frame->height = height;
        m_frame->pts = page;
        bool ok = avcodec_send_frame(m_codec, m_frame) >= 0;
        // The negative result when the encoder wants another frame ends the loop and leaves ok
        // true.
        while (ok && avcodec_receive_packet(m_codec, m_packet) >= 0) {
            m_packet->stream_index = 0;
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            ok = av_write_frame(m_format, m_packet) >= 0;
            // av_write_frame leaves the packet with the caller, so it is released here before the
            // next receive.
            av_packet_unref(m_packet);
        }
        // Drops the wrapper and resets the frame's fields, so every call must set format, size and
        // pts again.
        av_frame_unref(m_frame);
        return ok;
    }

private:
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_ok = false;
};

// Our pages of one round; false (with the reason set on the state) when a page failed.
bool write_ours(benchmark::State& state, AVI_WRITER& writer)
{
    const FRAMES& f = frames();
    for (int page = 0; page < pages_per_round; ++page)
        if (!writer.WriteFrame(page, *f.frames[size_t(page)])) {
            state.SkipWithError(writer.ErrorText().toLocal8Bit().constData());
            return false;
        }
    return true;
}

bool open_ours(benchmark::State& state, AVI_WRITER& writer, const QString& path)
{
    // Setup runs only once Open has succeeded, and takes the first frame as its picture.
    if (!writer.Open(path) || !writer.Setup(*frames().frames[0], false)) {
        state.SkipWithError(writer.ErrorText().toLocal8Bit().constData());
        return false;
    }
    return true;
}

void count_pages(benchmark::State& state)
{
    // Twelve iterations give 96 pages and 796,262,400 bytes. The cast comes first so that the
    // products are formed in 64 bits.
    state.SetItemsProcessed(int64_t(state.iterations()) * pages_per_round);
    state.SetBytesProcessed(int64_t(state.iterations()) * pages_per_round * width * height * 4);
}

void BM_AviWriterPages(benchmark::State& state)
{
    const FRAMES& f = frames();
    const QString ours_path = f.Path("ours.avi");
    const QString peer_path = f.Path("peer.avi");
    PAIR_TIMER timer;
    for (auto _ : state) {
        state.PauseTiming();
        auto writer = std::make_unique<AVI_WRITER>();
        if (!open_ours(state, *writer, ours_path))
            break;
        auto peer = std::make_unique<FFMPEG_MOVIE>(peer_path);
        if (!peer->Ok()) {
            state.SkipWithError("FFmpeg's own file output did not start");
            break;
        }
        // The benchmark's own clock runs over both sides; the ratio comes from the timer, which is
        // handed each side separately.
        state.ResumeTiming();
        bool ok = true;
        timer.Ours([&] { ok = write_ours(state, *writer); });
        if (!ok)
            break;
        timer.Peer([&] {
            for (int page = 0; page < pages_per_round && ok; ++page)
                ok = peer->Write(page, *f.frames[size_t(page)]);
        });
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("FFmpeg's own muxing failed");
            break;
        }
        const bool closed = writer->Close();
        // Destroying the peer writes its trailer and closes its file, so this must come before the
        // removal and while the clock is paused.
        writer.reset();
        peer.reset();
        QFile::remove(ours_path);
        QFile::remove(peer_path);
        state.ResumeTiming();
        // Checked only after both files are gone, so a failed close leaves no movie behind.
        if (!closed) {
            state.SkipWithError("the movie did not close");
            break;
        }
    }
    timer.Report(state);
    count_pages(state);
}
// Iterations, repetitions and real time become part of the benchmark's name, which the table in
// main spells out; change them in both places.
BENCHMARK(BM_AviWriterPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12)->Repetitions(3);

// Our pages against the frame period: the fastest round's time per page over 1001/30000 s.
void BM_AviWriterRealTime(benchmark::State& state)
{
    const FRAMES& f = frames();
    const QString path = f.Path("real_time.avi");
    double best_page_us = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto writer = std::make_unique<AVI_WRITER>();
        if (!open_ours(state, *writer, path))
            break;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!write_ours(state, *writer))
            break;
        const double page_us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
            pages_per_round;
        // Zero means no round has been timed yet.
        if (best_page_us == 0 || page_us < best_page_us)
            best_page_us = page_us;
        state.PauseTiming();
        writer->Close();
        writer.reset();
        QFile::remove(path);
        state.ResumeTiming();
    }
    // With no round timed there are no counters, and no division by zero.
    if (best_page_us > 0) {
        state.counters["ours_us"] = best_page_us;
        // The fixed frame period takes the peer's place. At 10,000 microseconds a page the ratio
        // is about 0.30 and the speed about 3.3 times real time.
        state.counters["peer_us"] = frame_period_us;
        state.counters["ratio"] = best_page_us / frame_period_us;
        state.counters["x_real_time"] = frame_period_us / best_page_us;
    }
    count_pages(state);
}
BENCHMARK(BM_AviWriterRealTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12)->Repetitions(3);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    // The last number of each row is the goal for ours over peer: 0.25 allows about 8,342
    // microseconds a page.
    return run_with_ratio_table(
        argc, argv,
        {
            {"BM_AviWriterPages/iterations:12/repeats:3/real_time", "1080p AVI pages (rawvideo) vs libavformat's own muxing",
             1.5},
            {"BM_AviWriterRealTime/iterations:12/repeats:3/real_time",
             "1080p AVI page vs the 30000/1001 frame period (4x real time)", 0.25},
        });
}
