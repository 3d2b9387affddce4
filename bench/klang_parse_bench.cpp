// The command language on one long line, as a remote caller may send it (up to 64 K
// characters in one message): a chain of sums, minus signs and brackets run through the
// remote road (lexer, parser, compiler, evaluation) must cost the same per character as a
// short one. Ours runs one chain of 4,096 units (65,537 characters); the peer runs sixteen
// chains of 256 units (4,097 characters each), so both sides read, compile and evaluate the
// same units. Each chain's value is checked; the bench fails on a wrong one or an error.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/ratio_table.h"
#include "core/errors.h"
#include "core/kobj.h"
#include "klang/command_language.h"
#include "klang/kval.h"
#include "klang/remote_caller.h"

#include <QCoreApplication>

namespace
{
// "(8+-3)-(-2-5)+1+": 16 characters worth 13; the chain ends in "0".
constexpr int unit_value = 13;
const QString unit = QStringLiteral("(8+-3)-(-2-5)+1+");

QString chain(int units)
{
    return unit.repeated(units) + u'0';
}

// The chain run as a remote caller's text; false on an error or a wrong value.
bool run_chain(const QString& text, int units)
{
    QString error;
    const KVAL* value = execute_remote_text(text, QStringLiteral("the bench"), error);
    const bool right = error.isEmpty() && value && k_text(*value) == QString::number(units * unit_value);
    KOBJ::FreeTempList();
    return right;
}

constexpr int long_units = 4096;
constexpr int short_units = 256;
constexpr int short_runs = long_units / short_units;

void BM_LongChainVsShortChains(benchmark::State& state)
{
    const QString long_chain = chain(long_units);
    const QString short_chain = chain(short_units);
    PAIR_TIMER timer;
    for (auto _ : state) {
        bool right = true;
        timer.Ours([&] { right = run_chain(long_chain, long_units); });
        timer.Peer([&] {
            for (int i = 0; i < short_runs; ++i)
                right = run_chain(short_chain, short_units) && right;
        });
        if (!right) {
            state.SkipWithError("a chain gave an error or a wrong value");
            break;
        }
    }
    timer.Report(state);
    state.counters["characters"] = double(long_chain.size());
}
BENCHMARK(BM_LongChainVsShortChains)->Unit(benchmark::kMillisecond)->Iterations(7)->Repetitions(3);

// The long chain alone, for profiling (no goal).
void BM_PartLongChain(benchmark::State& state)
{
    const QString long_chain = chain(long_units);
    for (auto _ : state)
        if (!run_chain(long_chain, long_units)) {
            state.SkipWithError("the chain gave an error or a wrong value");
            break;
        }
}
BENCHMARK(BM_PartLongChain)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    BENCH_FOLDERS folders;
    QCoreApplication app(argc, argv);
    ERROR_UI_HOOKS quiet = error_ui_hooks();
    quiet.message_box = [](const QString&, int) {};
    quiet.status_text = [](const QString&) {};
    set_error_ui_hooks(quiet);
    start_command_language();
    const int result = run_with_ratio_table(
        argc, argv,
        {{"BM_LongChainVsShortChains/iterations:7/repeats:3",
          "a 64 K chain / sixteen 4 K chains of K (the same characters)", 1.3}});
    stop_command_language();
    return result;
}
