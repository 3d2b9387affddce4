// The custom typeface window's idle rendering against the warper alone: the 64 cells of the
// 8 x 8 grid each given a character picture again and rendered by the view's idle step
// (the picture read from the character, scaled into the cell by IMAGE_WARPER at quality 2
// and laid on the window colour), against IMAGE_WARPER scaling the same 64 pictures, already
// read, to the same sizes. Before anything is timed every cell's picture is compared with
// the warper's laid on the same colour. Both sides run by turns in every round;
// ratio_table.h prints the goal (at most 1.5x).
#include "app/install_subsystems.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"

#include "core/rescalable.h"
#include "editviews/face/face_doc.h"
#include "editviews/face/face_window.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"
#include "render/tfchar.h"
#include "pixels/warper.h"
#include "pixels/video_raster.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int cell_count = face_grid::start_columns * face_grid::start_rows;

// A letter drawn white on transparent, as a picture imported from a file would be.
KPTR<FBUF> letter_picture(QChar letter)
{
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(96);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QString(letter));
    painter.end();
    KPTR<FBUF> buffer = new FBUF(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(buffer->Row(y), image.constScanLine(y), size_t(image.width()) * 4);
    return buffer;
}

struct SETUP {
    SETUP()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "face_window_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        set_default_world(720, 486, 640.0, 480.0);
        document = std::make_unique<FACE_DOC>();
        document->OnNewDocument();
        for (int i = 0; i < cell_count; ++i) {
            document->SetCurrentCharacter(0x20 + i);
            document->AddCharacterFromPicture(*letter_picture(QChar(0x20 + i == 0x20 ? '#' : 0x20 + i)));
        }
        view = new FACE_VIEW;
        view->SetBar(new FACE_BAR);
        view->AttachDocument(document.get());
        view->resize(FACE_VIEW::ClientFor(face_grid::start_columns, face_grid::start_rows,
                                          view->Bar()->sizeHint().height(), 16));
        view->OnInitialUpdate();
        view->LayOut(view->size());
        view->show();
        // The pictures as the warper's side takes them: already read from the characters.
        for (int i = 0; i < view->CellCount(); ++i) {
            FACE_BUTTON* cell = view->Cell(i);
            const TFCHAR* character = document->GetChar(cell->Code());
            const auto* bitmap = character ? dynamic_cast<const PIXARR*>(character->bitmap) : nullptr;
            sources.push_back(bitmap ? KPTR<FBUF>(bitmap->ToFbuf()) : KPTR<FBUF>());
        }
    }
    ~SETUP()
    {
        delete view;
        document.reset();
    }
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<FACE_DOC> document;
    FACE_VIEW* view = nullptr;
    std::vector<KPTR<FBUF>> sources;
};
SETUP& setup()
{
    static SETUP state;
    return state;
}

// The warper's side: each picture scaled into its cell's face as the cell scales it.
std::vector<KPTR<FBUF>> warp_all(const SETUP& s)
{
    std::vector<KPTR<FBUF>> out;
    out.reserve(s.sources.size());
    for (size_t i = 0; i < s.sources.size(); ++i) {
        const FBUF* source = s.sources[i].get();
        if (!source) {
            out.emplace_back();
            continue;
        }
        const QRect face = s.view->Cell(int(i))->Face();
        const double scale = std::min(double(face.width()) / source->Width(), double(face.height()) / source->Height());
        const int w = std::max(1, int(std::lround(source->Width() * scale)));
        const int h = std::max(1, int(std::lround(source->Height() * scale)));
        KPTR<FBUF> scaled = new FBUF(w, h);
        scaled->Fill(0);
        DMATRIX matrix;
        matrix.SetScale(double(w) / source->Width(), double(h) / source->Height(), 1.0);
        IMAGE_WARPER(const_cast<FBUF*>(source), scaled.get(), matrix, true, 2);
        out.push_back(scaled);
    }
    return out;
}

void render_cells(const SETUP& s)
{
    for (int i = 0; i < s.view->CellCount(); ++i)
        s.view->Cell(i)->Invalidate();
    s.view->IdleStep();
}

void BM_FaceCellsVsWarper(benchmark::State& state)
{
    SETUP& s = setup();
    render_cells(s);
    const std::vector<KPTR<FBUF>> warped = warp_all(s);
    const PICTURE_TOLERANCE tolerance{0.5, 2, 0.001};
    for (int i = 0; i < s.view->CellCount(); ++i) {
        const FACE_BUTTON* cell = s.view->Cell(i);
        if (!warped[size_t(i)] || cell->Picture().isNull()) {
            state.SkipWithError("a cell has no picture");
            return;
        }
        const FBUF& peer = *warped[size_t(i)];
        QImage laid(peer.Width(), peer.Height(), QImage::Format_ARGB32_Premultiplied);
        QImage peer_image(peer.Width(), peer.Height(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < peer.Height(); ++y)
            std::memcpy(peer_image.scanLine(y), peer.Row(y), size_t(peer.Width()) * 4);
        // The window colour as the cell has it: its corner, which no letter reaches.
        laid.fill(QColor::fromRgba(cell->Picture().pixel(0, 0)));
        QPainter painter(&laid);
        painter.drawImage(0, 0, peer_image);
        painter.end();
        const QImage ours = cell->Picture().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (ours.size() != laid.size()) {
            std::fprintf(stderr, "cell %d: %dx%d, warper %dx%d, cell %dx%d\n", i, ours.width(), ours.height(), laid.width(),
                         laid.height(), cell->width(), cell->height());
            state.SkipWithError("a cell's picture has another size than the warper's");
            return;
        }
        const PICTURE_DIFFERENCE difference =
            compare_pictures(reinterpret_cast<const uint32_t*>(ours.constBits()), int(ours.bytesPerLine() / 4),
                             reinterpret_cast<const uint32_t*>(laid.constBits()), int(laid.bytesPerLine() / 4),
                             ours.width(), ours.height(), tolerance.levels);
        if (!difference.Within(tolerance)) {
            state.SkipWithError(("a cell differs from the warper's picture: " + difference.Describe(tolerance)).c_str());
            return;
        }
    }

    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            render_cells(s);
            benchmark::DoNotOptimize(s.view->Cell(0)->Picture().constBits());
        });
        timer.Peer([&] {
            std::vector<KPTR<FBUF>> out = warp_all(s);
            benchmark::DoNotOptimize(out.data());
        });
    }
    timer.Report(state);
}
BENCHMARK(BM_FaceCellsVsWarper)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_FaceCellsVsWarper", "64 face cells rendered at idle / the warper scaling them alone", 1.5},
    });
}
