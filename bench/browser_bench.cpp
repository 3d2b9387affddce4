// The file and layer browsers, with the ratios in a table at the end:
// - the file browser's grid of 80 miniatures (40 saved graphics, each from the preview its
//   file carries, and 40 PNG pictures of 720 x 486) made again from nothing: the grid
//   refilled and the idle passes run until every miniature is drawn, against Magick++
//   reading the same pictures (the saved graphics' previews as PNG files of their own) and
//   resizing each to the cell's face (goal: at most 1.3x); the pictures are compared first;
// - the grid refilled with nothing changed (every miniature kept, the "pop" labels' headers
//   remembered) against the same Magick++ pass (goal: at most 0.02x);
// - the layer browser's thumbnail of one layer of a twenty-layer title (drawn from its copy
//   of the title with that layer alone shown), against the renderer drawing a title of that
//   layer alone at 85 x 64 (goal: at most 1.5x); the pictures are compared first.
// The program runs in this process on Qt's offscreen platform, video offline, in folders of
// the run's own. Both sides run by turns in every iteration; ratio_table.h prints the goals.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"
#include "tests/support/test_pictures.h"

#include "klang/preference.h"
#include "editviews/browsers/browser_doc.h"
#include "editviews/browsers/browser_view.h"
#include "editviews/browsers/layer_thumbnails.h"
#include "editviews/browsers/minipic_button.h"
#include "editviews/style/letter_button.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "app/vellastro_app.h"
#include "video/channel_controller.h"
#include "pixels/video_raster.h"

#include <Magick++.h>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int picture_count = 40;
constexpr int graphic_count = 40;
constexpr int layer_count = 20;
constexpr int thumbnail_layer = 10;

QString run(const QString& text)
{
    QString error;
    try {
        if (KVAL* result = execute_command_text(text))
            k_free(*result);
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    return error;
}

using ktest::test_picture;

struct PROGRAM {
    PROGRAM() { Setup(); }
    void Setup()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "browser_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        app = std::make_unique<VELLASTRO_APP>();
        app->SetArguments({});
        if (!app->InitInstance())
            return Fail("the program did not start");
        run(QStringLiteral("channel offline"));
        document = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindPreviewDocument());
        if (!document)
            return Fail("no preview graphic");
        get_doc_manager()->SetActiveDocument(document, false);
        const QString folder = QDir(folders.Path()).filePath(QStringLiteral("browse"));
        const QString previews = QDir(folders.Path()).filePath(QStringLiteral("previews"));
        QDir().mkpath(folder);
        QDir().mkpath(previews);
        // The saved graphics: three rectangles each, colours of their own.
        for (int g = 0; g < graphic_count; ++g) {
            document->ClearLayers();
            for (int r = 0; r < 3; ++r) {
                const int left = -300 + r * 200;
                run(QStringLiteral("rectangle box=(fbox %1 %2 %3 %4) look=(look (face (hsv %5 90. 90.)))")
                        .arg(150 - r * 40)
                        .arg(-150 + r * 30)
                        .arg(left)
                        .arg(left + 160 + g)
                        .arg((g * 37 + r * 100) % 360));
            }
            const QString path = QDir(folder).filePath(QStringLiteral("g%1.qvx").arg(g, 2, 10, QLatin1Char('0')));
            if (const QString error = run(QStringLiteral("file_save_as name=\"%1\" type=1").arg(path)); !error.isEmpty())
                return Fail("saving a graphic: " + error.toStdString());
            // Magick++ cannot read a saved graphic: its preview, as the file carries it,
            // becomes a picture of its own for the peer.
            DIVUD_DOC header;
            if (!header.ReadHeader(path))
                return Fail("a saved graphic's header does not read");
            KPTR<KOBJ> preview(header.ReadPreview());
            auto* array = dynamic_cast<PIXARR*>(preview.get());
            if (!array)
                return Fail("a saved graphic carries no preview");
            KPTR<FBUF> buffer(array->ToFbuf());
            QImage image(buffer->Width(), buffer->Height(), QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < buffer->Height(); ++y)
                std::memcpy(image.scanLine(y), buffer->Row(y), size_t(buffer->Width()) * 4);
            // Over the window colour, as the miniature lies on it.
            QImage shown(image.size(), QImage::Format_RGB32);
            shown.fill(QColor::fromRgb(letter_button_window_colour()));
            QPainter painter(&shown);
            painter.drawImage(0, 0, image);
            painter.end();
            const QString png = QDir(previews).filePath(QStringLiteral("g%1.png").arg(g, 2, 10, QLatin1Char('0')));
            shown.save(png);
            peer_files.push_back(png.toStdString());
        }
        for (int p = 0; p < picture_count; ++p) {
            const QString path = QDir(folder).filePath(QStringLiteral("p%1.png").arg(p, 2, 10, QLatin1Char('0')));
            test_picture(p).save(path);
            peer_files.push_back(path.toStdString());
        }
        // The browser over the folder, every file listed, eight cells by ten.
        run(QStringLiteral("cd name=\"%1\" type=1").arg(folder));
        run(QStringLiteral("edit @settings browse_graphics_filter=all"));
        BROWSER_DOC* browser = get_browser_doc(true);
        view = browser ? browser->View() : nullptr;
        if (!view)
            return Fail("no browser window");
        if (CHILD_FRAME* frame = frame_of_document(browser)) {
            frame->show();
            view->Resize(QSize(8 * browser_cells::cell_width + 20, 10 * browser_cells::cell_height + 20));
        }
        view->SelectIndex(0);
        while (view->OnIdle()) {
        }

        // The twenty-layer title of the layer browser.
        document->ClearLayers();
        for (int i = 0; i < layer_count; ++i) {
            const int row = i / 4, column = i % 4;
            const int top = 200 - 80 * row, left = -340 + 170 * column;
            run(QStringLiteral("field box=(fbox %1 %2 %3 %4) font=(font \"Liberation Sans\" size=28.) "
                               "look=(look (face @white) (edge @black size=3.)) string=\"Layer %5\"")
                    .arg(top)
                    .arg(top - 70)
                    .arg(left)
                    .arg(left + 160)
                    .arg(i + 1));
        }
        // The empty field the preview keeps for typing goes.
        if (document->GetLayerCount() == layer_count + 1) {
            run(QStringLiteral("layer_select which=layer number=1"));
            run(QStringLiteral("layer_delete"));
        }
        thumbnails = std::make_unique<LAYER_THUMBNAILS>(document);
        thumbnails->Reset();
        while (thumbnails->IdleStep()) {
        }
        if (int(cells()) != picture_count + graphic_count)
            return Fail("the browser lists " + std::to_string(cells()) + " files");
        if (document->GetLayerCount() != layer_count)
            return Fail("the title has " + std::to_string(document->GetLayerCount()) + " layers");
        ready = true;
    }
    void Fail(const std::string& why) { failure = why; }
    ~PROGRAM()
    {
        thumbnails.reset();
        if (app)
            app->ExitInstance();
    }
    size_t cells() const
    {
        size_t shown = 0;
        for (int i = 0; view && view->Miniature(i); ++i)
            shown += view->CellShown(i) ? 1 : 0;
        return shown;
    }

    BENCH_FOLDERS folders;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<DIVUD_APP> app;
    KGEN_DOC* document = nullptr;
    BROWSER_VIEW* view = nullptr;
    std::unique_ptr<LAYER_THUMBNAILS> thumbnails;
    // What Magick++ reads, in the grid's order: the previews of the graphics, the pictures.
    std::vector<std::string> peer_files;
    bool ready = false;
    std::string failure = "not set up";
};
std::unique_ptr<PROGRAM>& program_slot()
{
    static std::unique_ptr<PROGRAM> slot;
    return slot;
}
PROGRAM& program()
{
    if (!program_slot())
        program_slot() = std::make_unique<PROGRAM>();
    return *program_slot();
}

// Magick++ reading each file and resizing it to the face, as `convert -resize WxH!` does.
std::vector<Magick::Image> magick_miniatures(const std::vector<std::string>& files, QSize face)
{
    std::vector<Magick::Image> made;
    made.reserve(files.size());
    const Magick::Geometry size(size_t(face.width()), size_t(face.height()));
    for (const std::string& file : files) {
        Magick::Image image(file);
        Magick::Geometry exact = size;
        exact.aspect(true);
        image.resize(exact);
        made.push_back(std::move(image));
    }
    return made;
}

// The miniature of a cell against Magick++'s of the same picture.
bool same_miniature(const FBUF& ours, Magick::Image& peer, std::string* why)
{
    if (int(peer.columns()) != ours.Width() || int(peer.rows()) != ours.Height()) {
        *why = "sizes differ";
        return false;
    }
    std::vector<uint32_t> pixels(size_t(ours.Width()) * size_t(ours.Height()));
    peer.write(0, 0, size_t(ours.Width()), size_t(ours.Height()), "BGRA", Magick::CharPixel, pixels.data());
    // Both opaque; our alpha is whatever the warper leaves over an opaque background.
    std::vector<uint32_t> mine(pixels.size());
    for (int y = 0; y < ours.Height(); ++y)
        for (int x = 0; x < ours.Width(); ++x)
            mine[size_t(y) * size_t(ours.Width()) + size_t(x)] = ours.Row(y)[x] | 0xFF000000u;
    for (uint32_t& p : pixels)
        p |= 0xFF000000u;
    // Two resamplers: Magick's Lanczos and the warper's filter differ along the hard edges
    // of the pictures' bars (a picture shrunk eight and a half times).
    const PICTURE_TOLERANCE tolerance{6.0, 40, 0.15};
    const PICTURE_DIFFERENCE difference =
        compare_pictures(mine.data(), ours.Width(), pixels.data(), ours.Width(), ours.Width(), ours.Height(), 40);
    *why = difference.Describe(tolerance);
    return difference.Within(tolerance);
}

// Every cell's miniature dropped, as a new version of each file drops it.
void drop_miniatures(BROWSER_VIEW& view)
{
    for (int i = 0; MINIPIC_BUTTON* cell = view.Miniature(i); ++i)
        cell->SetFile(QString());
}

void BM_EightyMiniaturesVsMagickReadAndResize(benchmark::State& state)
{
    PROGRAM& p = program();
    if (!p.ready) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    BROWSER_VIEW& view = *p.view;
    const QSize face = view.Miniature(0)->FaceSize();
    bool checked = false;
    PAIR_TIMER timer;
    std::vector<Magick::Image> made;
    for (auto _ : state) {
        drop_miniatures(view);
        timer.Ours([&] {
            view.SelectIndex(0);
            while (view.OnIdle()) {
            }
        });
        timer.Peer([&] { made = magick_miniatures(p.peer_files, face); });
        if (!checked) {
            checked = true;
            for (size_t i = 0; i < made.size(); ++i) {
                MINIPIC_BUTTON* cell = view.Miniature(int(i));
                std::string why;
                if (!cell || !cell->Picture() || !same_miniature(*cell->Picture(), made[i], &why)) {
                    state.SkipWithError(("miniature " + std::to_string(i) + " differs from Magick++'s: " + why).c_str());
                    return;
                }
            }
        }
    }
    timer.Report(state);
}
BENCHMARK(BM_EightyMiniaturesVsMagickReadAndResize)->Unit(benchmark::kMicrosecond)->Iterations(8)->Repetitions(3);

void BM_RefillUnchangedVsMagickReadAndResize(benchmark::State& state)
{
    PROGRAM& p = program();
    if (!p.ready) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    BROWSER_VIEW& view = *p.view;
    const QSize face = view.Miniature(0)->FaceSize();
    view.SelectIndex(0);
    while (view.OnIdle()) {
    }
    PAIR_TIMER timer;
    int reloads = 0;
    for (auto _ : state) {
        int loads = 0;
        for (int i = 0; MINIPIC_BUTTON* cell = view.Miniature(i); ++i)
            loads += cell->LoadCount();
        timer.Ours([&] {
            view.SelectIndex(0);
            while (view.OnIdle()) {
            }
        });
        timer.Peer([&] { benchmark::DoNotOptimize(magick_miniatures(p.peer_files, face)); });
        for (int i = 0; MINIPIC_BUTTON* cell = view.Miniature(i); ++i)
            loads -= cell->LoadCount();
        reloads -= loads;
    }
    if (reloads != 0) {
        state.SkipWithError("a refill with nothing changed made miniatures again");
        return;
    }
    timer.Report(state);
}
BENCHMARK(BM_RefillUnchangedVsMagickReadAndResize)->Unit(benchmark::kMicrosecond)->Iterations(8)->Repetitions(3);

QImage image_of(const FBUF& buffer)
{
    QImage image(buffer.Width(), buffer.Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < buffer.Height(); ++y)
        std::memcpy(image.scanLine(y), buffer.Row(y), size_t(buffer.Width()) * 4);
    return image.convertToFormat(QImage::Format_RGB32);
}

void BM_LayerThumbnailVsLayerAloneRendered(benchmark::State& state)
{
    PROGRAM& p = program();
    if (!p.ready) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    // The peer: a title of that layer alone (the same background), drawn at 85 x 64.
    KGEN_DOC alone;
    alone.SetSampleRendering(1);
    alone.CopyFrom(*p.document, false, true);
    for (int n = alone.GetLayerCount(); n >= 1; --n)
        if (n != thumbnail_layer)
            if (LAYER* layer = alone.GetLayer(n))
                layer->SetShow(0);
    const VIDEO_RASTER raster(layer_browser::picture_width, layer_browser::picture_height,
                              render_current_raster().aspect > 0 ? render_current_raster().aspect : 4.0 / 3.0);
    const PREFERENCE* preferences = current_preferences();
    const int quality = preferences ? preferences->RenderMode() : 4;
    const INT_RECT rect(0, 0, layer_browser::picture_width, layer_browser::picture_height);
    QImage peer_picture;
    PAIR_TIMER timer;
    bool checked = false;
    for (auto _ : state) {
        timer.Ours([&] {
            p.thumbnails->RefreshLayer(thumbnail_layer);
            p.thumbnails->IdleStep();
        });
        timer.Peer([&] {
            KPTR<FBUF> drawn(alone.RenderRect(raster, render_world_box(), rect, quality, KGEN_RENDERER::mode_all));
            if (!checked && drawn)
                peer_picture = image_of(*drawn);
        });
        if (!checked) {
            checked = true;
            const QImage ours = p.thumbnails->Image(thumbnail_layer - 1)
                                    .copy(0, 0, layer_browser::picture_width, layer_browser::picture_height)
                                    .convertToFormat(QImage::Format_RGB32);
            if (peer_picture.isNull() || ours.size() != peer_picture.size()) {
                state.SkipWithError("the layer alone drew no picture of the thumbnail's size");
                return;
            }
            const PICTURE_TOLERANCE tolerance{0.5, 8, 0.01};
            const PICTURE_DIFFERENCE difference = compare_pictures(
                reinterpret_cast<const uint32_t*>(ours.constBits()), ours.bytesPerLine() / 4,
                reinterpret_cast<const uint32_t*>(peer_picture.constBits()), peer_picture.bytesPerLine() / 4,
                ours.width(), ours.height(), 8);
            if (!difference.Within(tolerance)) {
                state.SkipWithError(("the thumbnail differs from the layer alone: " + difference.Describe(tolerance)).c_str());
                return;
            }
        }
    }
    timer.Report(state);
}
BENCHMARK(BM_LayerThumbnailVsLayerAloneRendered)->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(3);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    Magick::InitializeMagick(argv[0]);
    const int result = run_with_ratio_table(
        argc, argv,
        {
            {"BM_EightyMiniaturesVsMagickReadAndResize/iterations:8/repeats:3",
             "80 miniatures (40 graphics, 40 PNGs 720x486) / Magick++ read+resize", 1.3},
            {"BM_RefillUnchangedVsMagickReadAndResize/iterations:8/repeats:3",
             "the grid refilled, nothing changed / Magick++ read+resize of 80", 0.02},
            {"BM_LayerThumbnailVsLayerAloneRendered/iterations:20/repeats:3",
             "a layer's thumbnail of a 20-layer title / that layer alone at 85x64", 1.5},
        });
    program_slot().reset();
    return result;
}
