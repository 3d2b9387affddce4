// The editing markers of a title view, with the ratio in a table at the end:
// - a refresh of the marker list with nothing changed over a field of 2,000 selected
//   letters (each hatched, since the field is not the current one), against a bare
//   pre-order walk of the same tree that only reads each node's selected mark.
// Both sides run by turns in every iteration; ratio_table.h prints the goal.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/ratio_table.h"

#include "core/rescalable.h"
#include "core/world_coords.h"
#include "klang/command_language.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/marker.h"
#include "model/root.h"
#include "render/font.h"
#include "shell/checkpoint.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace
{
constexpr int letter_count = 2000;

// The program's settings are read from folders of the run's own.
struct SETUP {
    SETUP()
    {
        static int argc = 1;
        static char name[] = "marker_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        set_default_world(720, 486, 640.0, 480.0);
        start_command_language();
    }
    BENCH_FOLDERS folders;
};
SETUP& setup()
{
    static SETUP instance;
    return instance;
}

// The whole 640 x 480 world on a client of the same size.
class VIEW : public MARKER_VIEW {
public:
    explicit VIEW(KGEN_DOC* document) : m_document(document)
    {
        m_matrix.m[5] = -1.0;
        m_matrix.m[12] = 320.0;
        m_matrix.m[13] = 240.0;
    }
    KGEN_DOC* MarkerDocument() override { return m_document; }
    DMATRIX WorldToClient() override { return m_matrix; }
    INT_RECT ClientRect() override { return INT_RECT(0, 0, 640, 480); }
    const QImage* DisplayBuffer() override { return nullptr; }
    QPainter* MarkerPainter() override { return nullptr; }

private:
    KGEN_DOC* m_document;
    DMATRIX m_matrix;
};

FIELD* add_field(KGEN_DOC& document, const DRECT& box, const QString& text)
{
    FONT_VALUES values;
    values.typeface = QStringLiteral("Liberation Sans");
    values.size = 9.0;
    KPTR<FONT> font(new FONT(values));
    FIELD_SETTINGS settings;
    settings.font = font.get();
    settings.wordwrap = 1;
    KPTR<FBOX> fbox(new FBOX(box));
    KPTR<LOOK> look(new LOOK);
    KPTR<FIELD> field(new FIELD(fbox.get(), look.get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(), usage_none,
                                0.0, 0, QString()));
    document.GetRoot()->AttachLastChild(field.get());
    field->SetText(text, false, false, false);
    return field.get();
}

void BM_UnchangedRefreshVsBareWalk(benchmark::State& state)
{
    setup();
    KGEN_DOC document;
    ROOT* root = document.GetRoot();
    QString text;
    while (text.size() < letter_count - 1)
        text += QStringLiteral("Evening news ");
    text.truncate(letter_count - 1);
    FIELD* field = add_field(document, DRECT(-310, 230, 310, -230), text);
    FIELD* current = add_field(document, DRECT(-50, -200, 50, -230), QStringLiteral("x"));
    current->GetFirstLetter(false)->MakeCurrent(false);
    int selected = 0;
    for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter(), ++selected)
        at->SetSelect(true);
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (DNODE* node = as_dnode(at))
            node->UpdateLayout();
    document.ClearCacheRefresh();

    VIEW view(&document);
    MARKER_LIST list(&view);
    list.Refresh();
    list.Refresh();
    PAIR_TIMER timer;
    int marked = 0;
    for (auto _ : state) {
        timer.Ours([&] { list.Refresh(); });
        timer.Peer([&] {
            marked = 0;
            for (KNODE* at = root; at; at = next_in_tree(at, root))
                if (const DNODE* node = as_dnode(at))
                    marked += node->IsSelected();
        });
        benchmark::DoNotOptimize(marked);
    }
    state.counters["letters"] = selected;
    state.counters["markers"] = list.Count();
    timer.Report(state);
    list.Clear();
}
BENCHMARK(BM_UnchangedRefreshVsBareWalk)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_UnchangedRefreshVsBareWalk", "refresh, nothing changed, 2,000 selected letters / bare walk", 3.0},
    });
}
