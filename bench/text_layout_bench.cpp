// Text layout against a shaping peer, with the ratios in a table at the end:
// - a field of 10,000 letters (English words, a newline every 80 words) in Liberation
//   Sans at 20 units in a box 600 wide, with word wrap and full justification, laid out
//   from new letters, against HarfBuzz's hb_shape of the same text with the same font
//   plus a plain greedy line break over its advances (break at the last space before the
//   width, and at newlines);
// - changing one letter in the middle of such a field and laying it out again, against
//   the first layout of the same field.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"
#include "core/world_coords.h"
#include "model/field.h"
#include "model/letter.h"
#include "model/look.h"
#include "render/font.h"
#include "render/typeface.h"

#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>
#include <hb.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr int letter_count = 10000;
constexpr double font_size = 20.0;
constexpr double box_width = 600.0;
const char* const font_file = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

void start_qt()
{
    static int argc = 1;
    static char name[] = "text_layout_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Words of a title's vocabulary picked by a fixed sequence, so every run lays out the
// same text.
QString sample_text()
{
    static const char* const words[] = {
        "the", "news", "at", "six", "tonight", "weather", "across", "region", "with", "heavy", "rain",
        "expected", "over", "hills", "council", "meeting", "votes", "on", "budget", "sport", "results",
        "from", "league", "and", "cup", "Wednesday", "traffic", "delays", "motorway", "junction", "AVENUE",
        "Tower", "quiet", "jazz", "fix", "by", "Yorkshire", "Valley", "WAVY", "today"};
    QString text;
    uint32_t seed = 12345;
    int count = 0;
    while (text.size() < letter_count - 1) {
        seed = seed * 1103515245u + 12345u;
        if (!text.isEmpty())
            text += ++count % 80 == 0 ? QChar(u'\n') : QChar(u' ');
        text += QString::fromLatin1(words[(seed >> 16) % std::size(words)]);
    }
    // The field adds the closing newline as the 10,000th letter.
    text.truncate(letter_count - 1);
    return text;
}

KPTR<FIELD> make_field()
{
    FONT_VALUES values;
    values.typeface = QStringLiteral("Liberation Sans");
    values.size = font_size;
    KPTR<FONT> font(new FONT(values));
    FIELD_SETTINGS settings;
    settings.font = font.get();
    settings.horizontal = just_full;
    settings.wordwrap = 1;
    KPTR<FBOX> box(new FBOX(DRECT(0.0, 2000.0, box_width, -2000.0)));
    KPTR<LOOK> look(new LOOK);
    return KPTR<FIELD>(new FIELD(box.get(), look.get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(),
                                 usage_none, 0.0, 0, QString()));
}

// The peer: HarfBuzz shapes the text and a greedy break fills rows up to the width.
struct PEER {
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    double scale = 0.0;   // font units to world units

    PEER()
    {
        blob = hb_blob_create_from_file(font_file);
        face = hb_face_create(blob, 0);
        font = hb_font_create(face);
        scale = font_size / hb_face_get_upem(face);
    }
    ~PEER()
    {
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    bool Ready() const { return hb_face_get_glyph_count(face) > 0; }

    int LayOut(const QString& text) const
    {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.utf16()), int(text.size()), 0,
                            int(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        int rows = 1;
        double x = 0.0, x_at_break = -1.0;
        for (unsigned i = 0; i < count; ++i) {
            const char16_t c = text.at(qsizetype(info[i].cluster)).unicode();
            if (c == u'\n') {
                ++rows;
                x = 0.0;
                x_at_break = -1.0;
                continue;
            }
            x += positions[i].x_advance * scale;
            if (c == u' ')
                x_at_break = x;
            else if (x > box_width && x_at_break > 0.0) {
                ++rows;
                x -= x_at_break;
                x_at_break = -1.0;
            }
        }
        hb_buffer_destroy(buffer);
        return rows;
    }
};

bool have_font(benchmark::State& state)
{
    if (QFile::exists(QString::fromLatin1(font_file)))
        return true;
    state.SkipWithError("Liberation Sans is not installed");
    return false;
}

void BM_LayoutVsHarfBuzz(benchmark::State& state)
{
    start_qt();
    if (!have_font(state))
        return;
    const QString text = sample_text();
    const PEER peer;
    KPTR<FIELD> field = make_field();
    PAIR_TIMER timer;
    int rows = 0, peer_rows = 0;
    for (auto _ : state) {
        field->SetText(text, false, false, false);
        timer.Ours([&] {
            field->LayoutIfNeeded();
            rows = field->GetLastLetter(false)->Row() + 1;
        });
        timer.Peer([&] { peer_rows = peer.LayOut(text); });
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(peer_rows);
    }
    state.counters["rows"] = rows;
    state.counters["peer_rows"] = peer_rows;
    timer.Report(state);
}
BENCHMARK(BM_LayoutVsHarfBuzz)->Unit(benchmark::kMicrosecond);

void BM_OneLetterVsFirstLayout(benchmark::State& state)
{
    start_qt();
    if (!have_font(state))
        return;
    const QString text = sample_text();
    KPTR<FIELD> first = make_field();
    KPTR<FIELD> edited = make_field();
    edited->SetText(text, false, false, false);
    edited->LayoutIfNeeded();
    LETTER* middle = edited->GetFirstLetter(false);
    for (int i = 0; i < letter_count / 2; ++i)
        middle = middle->GetNextLetter();
    while (middle->IsBlank())
        middle = middle->GetNextLetter();
    const char16_t codes[2] = {u'm', middle->Code()};
    int turn = 0;
    PAIR_TIMER timer;
    for (auto _ : state) {
        first->SetText(text, false, false, false);
        timer.Peer([&] { first->LayoutIfNeeded(); });
        timer.Ours([&] {
            middle->SetCode(codes[turn++ & 1]);
            middle->MarkChanged();
            edited->LayoutIfNeeded();
        });
    }
    timer.Report(state);
}
BENCHMARK(BM_OneLetterVsFirstLayout)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_LayoutVsHarfBuzz", "10,000 letters, wrap and full / hb_shape and a greedy break", 3.0},
        {"BM_OneLetterVsFirstLayout", "one letter changed, laid out again / first layout", 0.1},
    });
}
