// The spelling check of a graphic against Hunspell alone: a field of 5,000 words, every one
// of them correct, checked by the walk round the graphic (the words gathered from the
// letters, handed to the engine in its encoding, no dialog), against Hunspell_spell on the
// same 5,000 words in a plain loop. The bench fails when the check stops at a word.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/ratio_table.h"

#include "editviews/titleview/spell_check.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "platform/spell_engine.h"
#include "shell/doc_manager.h"
#include "app/vellastro_app.h"
#include "video/channel_controller.h"

#include <QApplication>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <hunspell.h>
#include <memory>

namespace
{
constexpr int word_count = 5000;
const QString dictionaries = QStringLiteral("/usr/share/hunspell");

QStringList sample_words()
{
    static const char* const words[] = {
        "the", "news", "at", "six", "tonight", "weather", "across", "region", "with", "heavy", "rain",
        "expected", "over", "hills", "council", "meeting", "votes", "on", "budget", "sport", "results",
        "from", "league", "and", "cup", "Wednesday", "traffic", "delays", "motorway", "junction", "avenue",
        "tower", "quiet", "jazz", "fix", "by", "valley", "today", "color", "theater"};
    QStringList list;
    uint32_t seed = 12345;
    for (int i = 0; i < word_count; ++i) {
        seed = seed * 1103515245u + 12345u;
        list << QString::fromUtf8(words[(seed >> 16) % std::size(words)]);
    }
    return list;
}

void run(const QString& text)
{
    if (KVAL* result = execute_command_text(text))
        k_free(*result);
}

// The program started as a user starts it, a graphic of the words in the preview channel.
struct SETUP {
    SETUP()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "spell_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        app = std::make_unique<VELLASTRO_APP>();
        app->SetArguments({});
        if (!app->InitInstance())
            return;
        run(QStringLiteral("channel offline"));
        document = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindPreviewDocument());
        if (!document)
            return;
        get_doc_manager()->SetActiveDocument(document, false);
        set_spell_dictionary_folder(dictionaries);
        set_spell_language(spell_language_first_id);
        words = sample_words();
        run(QStringLiteral("field box=(fbox 200 -200 -300 300) string=\"%1\"").arg(words.join(QLatin1Char(' '))));
        document->GetCurrentField(KGEN_DOC::field_place_cursor);
        run(QStringLiteral("text_cursor end"));
        const QByteArray aff = (dictionaries + QStringLiteral("/en_US.aff")).toLocal8Bit();
        const QByteArray dic = (dictionaries + QStringLiteral("/en_US.dic")).toLocal8Bit();
        peer = Hunspell_create(aff.constData(), dic.constData());
        for (const QString& word : words)
            utf8.push_back(word.toUtf8());
    }
    ~SETUP()
    {
        if (peer)
            Hunspell_destroy(peer);
        if (app)
            app->ExitInstance();
    }
    BENCH_FOLDERS folders;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<DIVUD_APP> app;
    KGEN_DOC* document = nullptr;
    QStringList words;
    std::vector<QByteArray> utf8;
    Hunhandle* peer = nullptr;
};

SETUP& setup()
{
    static SETUP made;
    return made;
}

int peer_check()
{
    int wrong = 0;
    for (const QByteArray& word : setup().utf8)
        wrong += Hunspell_spell(setup().peer, word.constData()) ? 0 : 1;
    return wrong;
}

void BM_SpellCheckVsHunspellLoop(benchmark::State& state)
{
    SETUP& made = setup();
    KGEN_DOC* document = made.document;
    if (!document || !spell_engine(false) || !made.peer) {
        state.SkipWithError("no graphic or no en_US dictionary");
        return;
    }
    if (peer_check() != 0) {
        state.SkipWithError("a sample word is not in the dictionary");
        return;
    }
    // Any dialog would mean a word was stopped at: the walk is then refused at once.
    bool stopped = false;
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { spell_check_text(document); });
        if (QApplication::activeModalWidget())
            stopped = true;
        timer.Peer([&] { benchmark::DoNotOptimize(peer_check()); });
    }
    if (stopped) {
        state.SkipWithError("the check stopped at a correct word");
        return;
    }
    timer.Report(state);
}
BENCHMARK(BM_SpellCheckVsHunspellLoop)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv,
                                {
                                    {"BM_SpellCheckVsHunspellLoop",
                                     "checking 5,000 correct words of a graphic / Hunspell_spell on them in a loop", 2.0},
                                });
}
