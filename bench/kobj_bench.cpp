// Object core costs: counted-reference traffic, temporaries and archive round trips.
#include "core/core_registrations.h"
#include "core/kobj.h"
#include "core/kobj_list.h"
#include "core/memfile.h"
#include "platform/archive.h"

#include <benchmark/benchmark.h>

namespace
{
// Times three costs of the object core on a minimal object that holds one integer. Two runs copy a
// counted reference and create and free temporaries. The third stores a list into a memory file
// and loads it into a second list, so Serialize runs in both directions.
class BENCH_OBJ : public KOBJ {
    DECLARE_KCLASS(BENCH_OBJ)

public:
    BENCH_OBJ() : KOBJ(&kclass_BENCH_OBJ) {}
    int value = 0;
    void Serialize(ARCHIVE& archive) override
    {
        if (archive.IsStoring())
            archive.WriteI32(value);
        else
            value = archive.ReadI32();
    }
};
} // namespace
IMPLEMENT_KCLASS(BENCH_OBJ, KOBJ, 1, "bnch")

static void BM_CountedReferenceCopy(benchmark::State& state)
{
    KPTR<BENCH_OBJ> held = new BENCH_OBJ;
    for (auto _ : state) {
        // The copy dies at the end of the pass, so each pass times taking a reference and
        // releasing it.
        KPTR<BENCH_OBJ> copy = held;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_CountedReferenceCopy);

static void BM_CreateAndFreeTemporaries(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(new BENCH_OBJ);
        // Freed inside the timed loop, so a pass pays for its 100 objects and they don't pile up.
        KOBJ::FreeTempList();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_CreateAndFreeTemporaries);

static void BM_ArchiveListRoundTrip(benchmark::State& state)
{
    // Reading the list back finds the classes by name.
    register_core();
    register_class_BENCH_OBJ();
    KOBJ_LIST list;
    for (int i = 0; i < state.range(0); ++i)
        list.AddTail(new BENCH_OBJ);
    for (auto _ : state) {
        MEMFILE file(65536);
        {
            // The block destroys the storing archive before the file is rewound and read.
            ARCHIVE archive(&file, ARCHIVE::store);
            list.Serialize(archive);
        }
        file.Seek(0);
        KOBJ_LIST loaded;
        ARCHIVE reader(&file, ARCHIVE::load);
        loaded.Serialize(reader);
    }
    // An item is one object stored and loaded: 10 passes over 1000 objects count as 10000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArchiveListRoundTrip)->Arg(1000)->Arg(20000);
