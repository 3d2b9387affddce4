// Fuzz target: arbitrary text as the stored list of the operator's window layouts, read
// back the way start-up reads it from the settings store: each layout is rebuilt from its
// creating command with literal values only, a damaged layout is left out and reported,
// and the others load. Every input must end in a list (empty or not) or a refusal, never
// a crash, a command run from the text, or a leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_layout_list fuzz/corpus/layout_list -max_total_time=60
#include "core/kobj.h"
#include "klang/settings_registry.h"
#include "fuzz/fuzz_language.h"
#include "shell/window_layout.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    start_fuzz_language(argc, argv);
    SETTINGS_REGISTRY_HOOKS quiet;
    quiet.message = [](const QString&) {};
    set_settings_registry_hooks(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        SETTINGS_KEY key = CreateObjectRegKey(user_root, QStringLiteral("layout_list"));
        if (!key.Apply({{SETTINGS_KEY::CHANGE::set_text, QStringLiteral("list"), 0, text, {}}}))
            return 0;
    }
    {
        KPTR<LAYOUT_LIST> list(new LAYOUT_LIST(0));
        LoadFromRegistry(list.get(), QStringLiteral("layout_list"));
        for (int i = 0; i < list->LayoutCount(); ++i)
            (void)list->GetLayout(i);
    }
    KOBJ::FreeTempList();
    return 0;
}
