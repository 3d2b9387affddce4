// The one fuzz program: every target of fuzz/ linked into a single executable, which runs the
// target its name picks. Linking the whole program library with the sanitizers and libFuzzer
// once instead of once per target saves most of the link time and disk of the fuzz build.
//
// Each target's source is compiled with its entry points renamed (fuzz_<name>_test_one, and
// fuzz_<name>_initialize where it has one: see the fuzz loop of CMakeLists.txt), and the
// build lays a link fuzz_<name> beside the program for each, so a target runs and replays
// as before:
//
//   build-san/fuzz_archive fuzz/corpus/archive -max_total_time=60
//   build-san/fuzz_archive build-san/fuzz-findings/archive/crash-...
//   build-san/vellastro_fuzz --target=archive <libFuzzer arguments>
//   build-san/vellastro_fuzz --list-targets
//
// The option starts with "--", which libFuzzer leaves alone, so it stays in the arguments that
// its -fork and -jobs modes hand to the processes they start.
#include "app/install_subsystems.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FUZZ_TARGET(name)                                                                                  \
    extern "C" int fuzz_##name##_test_one(const uint8_t* data, size_t size);                             \
    extern "C" __attribute__((weak)) int fuzz_##name##_initialize(int* argc, char*** argv);
#include "fuzz_target_list.inc"
#undef FUZZ_TARGET

namespace
{
struct FUZZ_TARGET_ENTRY {
    const char* name;
    int (*test_one)(const uint8_t* data, size_t size);
    // Null for a target that needs no set-up.
    int (*initialize)(int* argc, char*** argv);
};

const FUZZ_TARGET_ENTRY targets[] = {
#define FUZZ_TARGET(name) {#name, fuzz_##name##_test_one, fuzz_##name##_initialize},
#include "fuzz_target_list.inc"
#undef FUZZ_TARGET
};

const FUZZ_TARGET_ENTRY* g_target = nullptr;

constexpr const char program_prefix[] = "fuzz_";
constexpr const char target_option[] = "--target=";
constexpr const char list_option[] = "--list-targets";

const FUZZ_TARGET_ENTRY* find_target(const std::string& name)
{
    for (const FUZZ_TARGET_ENTRY& target : targets) {
        if (name == target.name)
            return &target;
    }
    return nullptr;
}

void list_targets(FILE* out, const char* separator)
{
    for (const FUZZ_TARGET_ENTRY& target : targets)
        std::fprintf(out, "%s%s", target.name, separator);
}

[[noreturn]] void refuse(const char* why)
{
    std::fprintf(stderr, "vellastro_fuzz: %s; the targets are: ", why);
    list_targets(stderr, " ");
    std::fprintf(stderr,
                 "\nrun it as fuzz_<target> (a link to this program) or with --target=<target>; "
                 "--list-targets lists them one a line\n");
    std::exit(2);
}

// The target the command line names: --target=<name>, or else the program's own name
// fuzz_<name>. An option given twice must agree with itself.
const FUZZ_TARGET_ENTRY* choose_target(int argc, char** argv)
{
    std::string chosen;
    bool from_option = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], list_option) == 0) {
            list_targets(stdout, "\n");
            std::exit(0);
        }
        if (std::strncmp(argv[i], target_option, sizeof target_option - 1) == 0) {
            const std::string name = argv[i] + sizeof target_option - 1;
            if (from_option && name != chosen)
                refuse(("--target is given twice, as '" + chosen + "' and '" + name + "'").c_str());
            chosen = name;
            from_option = true;
        }
    }
    if (!from_option) {
        std::string program = argc > 0 && argv[0] ? argv[0] : "";
        program = program.substr(program.find_last_of('/') + 1);
        if (program.compare(0, sizeof program_prefix - 1, program_prefix) != 0)
            refuse(("'" + program + "' names no target and no --target=<target> is given").c_str());
        chosen = program.substr(sizeof program_prefix - 1);
    }
    const FUZZ_TARGET_ENTRY* target = find_target(chosen);
    if (!target)
        refuse(("there is no fuzz target '" + chosen + "'").c_str());
    return target;
}
} // namespace

// libFuzzer calls this first, before it reads its own flags.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The program composed first, as its own entry point composes it.
    compose_program();
    g_target = choose_target(*argc, *argv);
    // Said first, so a log shows which target its findings belong to.
    std::fprintf(stderr, "vellastro_fuzz: running the target '%s'\n", g_target->name);
    return g_target->initialize ? g_target->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return g_target->test_one(data, size);
}
