/*
 * Checks the allocation helpers and their table of temporary blocks, the block list, the heap
 * maximum with its report, and the in-memory file. The temporary table, the cached heap maximum
 * and the switch that makes allocations fail are global, so the tests that use them restore them:
 * a fixture sweeps the table before and after its tests, mode 0 clears the cache, and NO_MEMORY
 * turns the switch off when it goes out of scope. Failures are compared by code and full text:
 * code 0 for bad sizes and lack of memory, code 4 for misuse by the program.
 */
#include "core/errors.h"
#include "core/memfile.h"
#include "core/memory.h"

#include <QRegularExpression>
#include <QString>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <vector>

namespace
{
constexpr int64_t MiB = 1048576;

template <class F>
void expect_error(F&& call, int code, const QString& text)
{
    // ADD_FAILURE does not throw, so a call that raises nothing is reported once and the test goes
    // on. Exceptions of other types are not caught here.
    try {
        call();
        ADD_FAILURE() << "no error raised; expected: " << text.toStdString();
    } catch (const DIVUD_EXCEPTION& error) {
        EXPECT_EQ(error.Code(), code);
        EXPECT_EQ(error.Text().toStdString(), text.toStdString());
    }
}

// While alive, every allocation of the memory helpers fails.
struct NO_MEMORY {
    NO_MEMORY() { mem_fail_allocations_for_testing(true); }
    // Being a destructor, this also runs when an ASSERT leaves the test early; otherwise
    // allocations in later tests would go on failing.
    ~NO_MEMORY() { mem_fail_allocations_for_testing(false); }
};

// ---- mem_alloc ----

TEST(MemoryAlloc, RoundsUpToFourAndZeroesTheAskedBytes)
{
    // Sizes go up to the next multiple of 4: 5 becomes 8 and 13 becomes 16, while 4 and 8 stay.
    const struct {
        int size;
        size_t rounded;
    } cases[] = {{1, 4}, {4, 4}, {5, 8}, {7, 8}, {8, 8}, {13, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Leave a dirty block behind so a reused one shows whether zeroing happened.
        void* dirty = mem_alloc(c.size, 0);
        std::memset(dirty, 0xAB, c.rounded);
        mem_free(dirty);

        auto* block = static_cast<uint8_t*>(mem_alloc(c.size, mem_zeroed));
        ASSERT_NE(block, nullptr);
        // The C library may hand out more than was requested, so only a lower bound can be
        // checked. This call needs the pointer malloc returned, so mem_alloc must not put a header
        // in front of the block.
        EXPECT_GE(malloc_usable_size(block), c.rounded);
        // The loop ends at the asked size, not the rounded one: the padding bytes are not checked
        // for zero.
        for (int i = 0; i < c.size; ++i)
            EXPECT_EQ(block[i], 0) << "byte " << i;
        std::memset(block, 0xCD, c.rounded);  // the sanitizer build catches a short block
        mem_free(block);
    }
}

TEST(MemoryAlloc, SizeBelowOneIsAUserError)
{
    // INT_MIN is included because negating it or rounding it carelessly would overflow.
    for (int size : {0, -1, -4, INT_MIN}) {
        SCOPED_TRACE(size);
        expect_error([&] { mem_alloc(size, mem_report_failure); }, 0,
                     QString("Tried to allocate %1 bytes").arg(size));
    }
    EXPECT_EQ(mem_temp_used_count(), 0);
}

TEST(MemoryAlloc, FailedAllocationGivesNullOrTheErrorWhenAsked)
{
    NO_MEMORY no_memory;
    EXPECT_EQ(mem_alloc(16, 0), nullptr);
    // With both flags set, a failed block must be neither cleared, which would write through null,
    // nor entered in the table.
    EXPECT_EQ(mem_alloc(16, mem_temporary | mem_zeroed), nullptr);
    EXPECT_EQ(mem_temp_used_count(), 0) << "a failed block must not be recorded";
    // The flag mem_report_failure turns the null result into an exception.
    expect_error([] { mem_alloc(16, mem_report_failure); }, 0, "Could not allocate 16 bytes");
}

TEST(MemoryAlloc, FreeOfNullIsIgnored)
{
    mem_free(nullptr);
    EXPECT_EQ(mem_temp_used_count(), 0);
}

// ---- the temporary table ----

class MemoryTemps : public ::testing::Test {
protected:
    // Blocks left by an earlier test would shift the slot numbers, which these tests expect to
    // start at 0. The sweep afterwards frees what a test did not free itself.
    void SetUp() override { mem_free_temps(); }
    void TearDown() override { mem_free_temps(); }
};

TEST_F(MemoryTemps, HundredFitTheNextIsAProgramErrorAndAFreedSlotIsReused)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i) {
        blocks.push_back(mem_alloc(8, mem_temporary));
        // Blocks enter the table in order, so the slot equals the loop counter. An ASSERT is used
        // because one wrong slot would make the following ones fail too.
        ASSERT_EQ(mem_temp_slot_of(blocks.back()), i);
    }
    EXPECT_EQ(mem_temp_used_count(), 100);

    // The block of the refused request must not leak (the leak checker watches this).
    expect_error([] { mem_alloc(8, mem_temporary); }, 4, "too many temp allocations");
    EXPECT_EQ(mem_temp_used_count(), 100);

    mem_free(blocks[49]);  // the 50th block: slot 49 counting from 0
    // The used count is the end of the occupied range, not the number of live blocks. Slot 49 is a
    // hole inside that range, so 100 stays although 99 blocks live.
    EXPECT_EQ(mem_temp_used_count(), 100);
    void* next = mem_alloc(8, mem_temporary);
    // The table still reads 100, yet the request succeeds because holes are filled before the
    // table counts as full.
    EXPECT_EQ(mem_temp_slot_of(next), 49);
    EXPECT_EQ(mem_temp_used_count(), 100);
}

TEST_F(MemoryTemps, UsedCountShrinksOnlyWhenTheLastSlotIsFreed)
{
    void* a = mem_alloc(4, mem_temporary);
    void* b = mem_alloc(4, mem_temporary);
    void* c = mem_alloc(4, mem_temporary);
    ASSERT_EQ(mem_temp_used_count(), 3);

    mem_free(b);
    EXPECT_EQ(mem_temp_used_count(), 3) << "a hole in the middle keeps the count";
    // Slot 1 is already a hole here. The count drops from 3 to 2 and not to 1: empty slots in
    // front of the freed one are not trimmed as well.
    mem_free(c);
    EXPECT_EQ(mem_temp_used_count(), 2) << "freeing the last shrinks by one, hole or not";

    void* d = mem_alloc(4, mem_temporary);
    EXPECT_EQ(mem_temp_slot_of(d), 1) << "the first hole among the used slots";
    EXPECT_EQ(mem_temp_used_count(), 2);
    // With slot 1 filled again there is no hole left, so this block extends the range to slot 2.
    void* e = mem_alloc(4, mem_temporary);
    EXPECT_EQ(mem_temp_slot_of(e), 2);
    EXPECT_EQ(mem_temp_used_count(), 3);
    EXPECT_EQ(mem_temp_slot_of(a), 0);
}

TEST_F(MemoryTemps, FreeOfAPlainBlockLeavesTheTableAlone)
{
    void* a = mem_alloc(4, mem_temporary);
    void* b = mem_alloc(4, mem_temporary);
    void* plain = mem_alloc(4, 0);
    // A slot of -1 means the block is not in the table.
    EXPECT_EQ(mem_temp_slot_of(plain), -1);

    mem_free(plain);
    EXPECT_EQ(mem_temp_used_count(), 2);
    EXPECT_EQ(mem_temp_slot_of(a), 0);
    EXPECT_EQ(mem_temp_slot_of(b), 1);
}

TEST_F(MemoryTemps, SweepFreesEveryTemporaryAndNothingElse)
{
    void* a = mem_alloc(4, mem_temporary);
    void* b = mem_alloc(4, mem_temporary | mem_zeroed);
    // The pointer is dropped on purpose: only the sweep can free this block, so one it misses
    // becomes a leak.
    mem_alloc(4, mem_temporary);
    mem_free(b);  // a hole the sweep must step over
    auto* plain = static_cast<uint8_t*>(mem_alloc(4, 0));

    mem_free_temps();
    EXPECT_EQ(mem_temp_used_count(), 0);
    // The block a is already freed; its address is only looked up here, not read through.
    EXPECT_EQ(mem_temp_slot_of(a), -1);
    plain[0] = 1;  // still ours: the sanitizer build catches a wrongly freed block
    mem_free(plain);

    void* fresh = mem_alloc(4, mem_temporary);
    EXPECT_EQ(mem_temp_slot_of(fresh), 0);
    mem_free_temps();
    mem_free_temps();  // a second sweep of an empty table does nothing
    EXPECT_EQ(mem_temp_used_count(), 0);
}

// ---- BYTE_BLOCK_LIST ----

void fill_pattern(uint8_t* bytes, uint32_t length)
{
    // The values run 1, 8, 15 and so on, cut to a byte. Since 7 is odd they repeat only after 256
    // bytes, so data shifted by a smaller distance is noticed.
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
}

bool has_pattern(const uint8_t* bytes, uint32_t length)
{
    // With length 0 the loop does not run and the answer is true, which the empty blocks in the
    // copy test rely on.
    for (uint32_t i = 0; i < length; ++i) {
        if (bytes[i] != static_cast<uint8_t>(i * 7 + 1))
            return false;
    }
    return true;
}

TEST(MemoryByteBlockList, TrimLastReallocatesOnlyWhenMoreThan256BytesWouldBeWasted)
{
    // What counts is from minus the new length: 1000 to 744 spares 256 and stays in place, 1000 to
    // 743 spares 257 and moves. A target of 0 is treated as 1, so the 1000-byte block spares 999
    // and moves, while the 10-byte block spares 9 and stays.
    const struct {
        const char* name;
        int64_t from;
        int64_t to;
        uint32_t length;
        bool kept;
    } cases[] = {
        {"small shrink", 1000, 900, 900, true},
        {"exactly 256 spare", 1000, 744, 744, true},
        {"257 spare", 1000, 743, 743, false},
        {"large shrink", 1000, 700, 700, false},
        {"zero counts as one", 1000, 0, 1, false},
        {"zero on a short block", 10, 0, 1, true},
        {"same length", 1000, 1000, 1000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE_BLOCK_LIST list;
        // A block in front of the trimmed one shows that its length and its share of the total are
        // left alone.
        list.AddBlock(16);
        uint8_t* before = list.AddBlock(c.from);
        fill_pattern(before, static_cast<uint32_t>(c.from));

        // The caller must go on with the returned pointer, since before is no longer valid once
        // the block has moved.
        uint8_t* after = list.TrimLast(c.to);
        EXPECT_EQ(after, list.LastData());
        EXPECT_EQ(after == before, c.kept);
        EXPECT_EQ(list.LastLength(), c.length);
        EXPECT_EQ(list.TotalLength(), 16 + int64_t(c.length));
        EXPECT_TRUE(has_pattern(after, c.length));
        EXPECT_EQ(list.BlockLength(0), 16u) << "only the last block changes";
    }
}

TEST(MemoryByteBlockList, TrimLastNeverReachesPastTheBlock)
{
    BYTE_BLOCK_LIST empty;
    EXPECT_EQ(empty.TrimLast(10), nullptr);

    BYTE_BLOCK_LIST list;
    uint8_t* bytes = list.AddBlock(1000);
    // Only 100 bytes become spare, so the storage keeps its 1000 bytes and the next call can go
    // back to that length.
    list.TrimLast(900);
    EXPECT_EQ(list.TrimLast(1000), bytes) << "a kept block may grow back within what it holds";
    EXPECT_EQ(list.LastLength(), 1000u);

    // This time 900 bytes would be wasted, so the storage really shrinks and 100 becomes the new
    // upper limit. Both refused calls below leave the length at 100.
    list.TrimLast(100);  // reallocated to 100 bytes
    expect_error([&] { list.TrimLast(101); }, 4, "Cannot trim a block of 100 bytes to 101 bytes");
    expect_error([&] { list.TrimLast(-1); }, 4, "Cannot trim a block of 100 bytes to -1 bytes");
    EXPECT_EQ(list.LastLength(), 100u);
}

TEST(MemoryByteBlockList, AddBlockAppendsZeroedBlocksInOrder)
{
    BYTE_BLOCK_LIST list;
    EXPECT_EQ(list.LastData(), nullptr);
    EXPECT_EQ(list.LastLength(), 0u);
    EXPECT_EQ(list.TotalLength(), 0);

    // A block of length 0 still has a pointer that is not null and still takes a place in the
    // list; it adds nothing to the total of 3 + 0 + 5.
    const int64_t lengths[] = {3, 0, 5};
    for (int64_t length : lengths) {
        uint8_t* bytes = list.AddBlock(length);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(list.LastData(), bytes);
        for (int64_t i = 0; i < length; ++i)
            EXPECT_EQ(bytes[i], 0);
    }
    ASSERT_EQ(list.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.BlockLength(i), uint32_t(lengths[i]));
    EXPECT_EQ(list.BlockData(2), list.LastData());
    EXPECT_EQ(list.TotalLength(), 8);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.LastData(), nullptr);
}

TEST(MemoryByteBlockList, BadLengthsAndIndexesAreErrors)
{
    BYTE_BLOCK_LIST list;
    list.AddBlock(4);
    // Block lengths are 32-bit unsigned. 2 to the 32 is the first length that does not fit and
    // would be cut to 0 if it were not refused.
    for (int64_t length : {int64_t(-1), int64_t(1) << 32}) {
        SCOPED_TRACE(length);
        expect_error([&] { list.AddBlock(length); }, 0, QString("Tried to allocate %1 bytes").arg(length));
    }
    {
        NO_MEMORY no_memory;
        expect_error([&] { list.AddBlock(10); }, 0, "Could not allocate 10 bytes");
    }
    // None of the refused calls may leave an entry behind, so only the first block remains.
    EXPECT_EQ(list.Count(), 1);

    // On a list of one block, 1 is the first index past the end.
    for (int index : {-1, 1}) {
        SCOPED_TRACE(index);
        expect_error([&] { list.BlockData(index); }, 4, QString("Block %1 asked of a list of 1").arg(index));
        expect_error([&] { list.BlockLength(index); }, 4, QString("Block %1 asked of a list of 1").arg(index));
    }
}

TEST(MemoryByteBlockList, CopyFromAppendsIndependentCopies)
{
    BYTE_BLOCK_LIST source;
    fill_pattern(source.AddBlock(300), 300);
    source.AddBlock(0);
    fill_pattern(source.AddBlock(20), 20);

    BYTE_BLOCK_LIST copy;
    // An existing block shows that copies are appended, not put in place of the old content; the
    // copy of block i therefore sits at i + 1.
    copy.AddBlock(2);
    EXPECT_EQ(&copy.CopyFrom(source), &copy);
    ASSERT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy.BlockLength(0), 2u);
    for (int i = 0; i < source.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copy.BlockLength(i + 1), source.BlockLength(i));
        EXPECT_NE(copy.BlockData(i + 1), source.BlockData(i));
        EXPECT_TRUE(has_pattern(copy.BlockData(i + 1), copy.BlockLength(i + 1)));
    }
    // Flipping all bits of the first source byte would break the pattern in the copy if the two
    // shared storage.
    source.BlockData(0)[0] ^= 0xFF;
    EXPECT_TRUE(has_pattern(copy.BlockData(1), 300)) << "the copy shares no bytes";

    // Copying a list into itself copies each block once.
    copy.CopyFrom(copy);
    // The four blocks become eight, not more: the number to copy has to be fixed before appending,
    // or the list would grow ahead of the loop. Block 5 is the copy of block 1, the one of 300
    // bytes.
    ASSERT_EQ(copy.Count(), 8);
    EXPECT_EQ(copy.TotalLength(), 2 * (2 + 300 + 0 + 20));
    EXPECT_TRUE(has_pattern(copy.BlockData(5), 300));

    // Out of memory part way: the list stays as it was.
    NO_MEMORY no_memory;
    expect_error([&] { copy.CopyFrom(source); }, 0, "Could not allocate 300 bytes");
    EXPECT_EQ(copy.Count(), 8);
}

// ---- memory figures and the heap maximum ----

TEST(MemoryHeapMax, RuleForAWorkingSet)
{
    // Up to 20 MiB the result is 1.5 times the set, from there to 42 MiB 0.57 times the set plus
    // 18.5 MiB, and from 42 MiB the set itself. For 30 MiB: 17930649.6 + 19398656 = 37329305.6,
    // cut to 37329305. The result is not steadily rising: it drops slightly just past 20 MiB and
    // again at 42 MiB.
    const struct {
        const char* name;
        int64_t ws;
        int64_t heap_max;
    } cases[] = {
        {"16 MiB: one and a half times", 16 * MiB, 25165824},
        {"20 MiB exactly: still one and a half", 0x1400000, 31457280},
        {"just above 20 MiB", 0x1400001, 31352422},
        {"30 MiB: 0.57 ws + 18.5 MiB truncated", 30 * MiB, 37329305},
        {"just below 42 MiB", 0x29FFFFF, 44501564},
        {"42 MiB: the working set itself", 0x2A00000, 0x2A00000},
        {"64 MiB", 64 * MiB, 67108864},
        {"odd small set rounds down", 3, 4},
        {"nothing known", 0, 0},
        {"negative", -5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heap_max_for_working_set(c.ws), c.heap_max);
    }
}

TEST(MemoryHeapMax, CachedUntilModeZeroClearsIt)
{
    // An earlier test may have left a figure cached, so it is cleared before the empty state is
    // checked.
    compute_heap_max(0);
    EXPECT_EQ(heap_max_get(), 0);
    EXPECT_EQ(compute_heap_max(0), 0) << "nothing cached gives 0";

    const int64_t heap_max = compute_heap_max(1);
    EXPECT_GT(heap_max, 0);
    EXPECT_EQ(heap_max_get(), heap_max);
    // The working set moves as the test runs; the cached figure must not.
    std::vector<char> ballast(8 * MiB, 1);
    // A non-zero mode returns the cached figure if there is one. The ballast is filled with ones
    // so that its pages are really in use and add to the working set.
    EXPECT_EQ(compute_heap_max(7), heap_max);

    // Mode 0 returns the figure it is about to discard; the getter shows 0 only after that.
    EXPECT_EQ(compute_heap_max(0), heap_max);
    EXPECT_EQ(heap_max_get(), 0);
    EXPECT_GT(compute_heap_max(-1), 0) << "any non-zero mode computes it again";
    compute_heap_max(0);
}

TEST(MemoryFigures, ComeFromTheSystem)
{
    const int64_t physical = physical_memory_size();
    const int64_t working_set = working_set_size();
    // The figures differ from machine to machine, so only rough limits and their order can be
    // checked.
    EXPECT_GT(physical, 64 * MiB);
    EXPECT_GT(working_set, 0);
    EXPECT_LT(working_set, physical);
}

TEST(MemoryReport, SevenLinesInWholeMib)
{
    // Clearing first makes the next call compute anew, so the report and the expected text use the
    // same cached heap maximum.
    compute_heap_max(0);
    compute_heap_max(1);
    // The sizes are chosen to show that MiB are cut, not rounded: 3 MiB + 5 bytes prints 3, and
    // one byte less than 2 MiB prints 1.
    const QString text = memory_report_text(3 * MiB + 5, 2 * MiB - 1);

    // The peak working set can only be checked for its form: it moves by itself.
    const QRegularExpression working_set_line("Working Set:\t\t(\\d+) MB\n");
    // The printed working set is read back and put into the expected text, because asking the
    // system again could give another number.
    const QRegularExpressionMatch match = working_set_line.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_GT(match.captured(1).toLongLong(), 0);

    const QString expected = QString("SYSTEM MEMORY UTILIZATION\n\n"
                                     "Physical Memory:\t\t%1 MB\n"
                                     "Working Set:\t\t%2 MB\n"
                                     "Max Heap:\t\t%3 MB\n"
                                     "Max Glyph Cache:\t\t3 MB\n"
                                     "\n\nCurrent Heap Usage:\t0 MB\n"
                                     "Current Glyph Cache Usage:\t1 MB\n")
                                 .arg(physical_memory_size() / MiB)
                                 .arg(match.captured(1))
                                 .arg(heap_max_get() / MiB);
    EXPECT_EQ(text.toStdString(), expected.toStdString());
    compute_heap_max(0);
}

// ---- MEMFILE ----

TEST(MemoryFile, FlagsStartAtZeroAndSettersGiveTheOldValue)
{
    MEMFILE file(64);
    EXPECT_EQ(file.GrowBy(), 64);
    EXPECT_TRUE(file.IsMemoryFile());
    EXPECT_EQ(file.SharingFlag(), 0u);

    const struct {
        const char* name;
        // Pointers to member functions let one loop run the same steps on both flags.
        uint32_t (MEMFILE::*set)(uint32_t);
        uint32_t (MEMFILE::*get)() const;
    } flags[] = {
        {"glyph record", &MEMFILE::SetGlyphRecordFlag, &MEMFILE::GlyphRecordFlag},
        {"file archive", &MEMFILE::SetFileArchiveFlag, &MEMFILE::FileArchiveFlag},
    };
    for (const auto& flag : flags) {
        SCOPED_TRACE(flag.name);
        EXPECT_EQ((file.*flag.get)(), 0u);
        // A setter returns the value it replaces: setting 1 gives the initial 0, and setting 0
        // then gives 1.
        EXPECT_EQ((file.*flag.set)(1), 0u);
        EXPECT_EQ((file.*flag.get)(), 1u);
        EXPECT_EQ((file.*flag.set)(0), 1u);
        EXPECT_EQ((file.*flag.get)(), 0u);
    }
    EXPECT_EQ(file.SharingFlag(), 0u) << "the setters touch only their own flag";
}

TEST(MemoryFile, ResetEmptiesTheFileAndSetsOnlySharing)
{
    MEMFILE file(16);
    file.SetGlyphRecordFlag(1);
    file.SetFileArchiveFlag(1);
    file.Write("abcdefghij", 10);

    // The argument is the new sharing flag. The buffer is released, as the null Data shows, while
    // the growth step and the other two flags survive.
    file.Reset(1);
    EXPECT_EQ(file.Length(), 0);
    EXPECT_EQ(file.Position(), 0);
    EXPECT_EQ(file.Data(), nullptr);
    EXPECT_EQ(file.GrowBy(), 16);
    EXPECT_EQ(file.SharingFlag(), 1u);
    EXPECT_EQ(file.GlyphRecordFlag(), 1u);
    EXPECT_EQ(file.FileArchiveFlag(), 1u);

    file.Write("xyz", 3);  // usable again for the next store
    EXPECT_EQ(file.Length(), 3);
    // The buffer grows in whole steps, so 3 bytes take a buffer of 16.
    EXPECT_EQ(file.BufferSize(), 16);
    file.Reset(0);
    EXPECT_EQ(file.SharingFlag(), 0u);
}

TEST(MemoryFile, CompactShrinksTheBufferToTheLength)
{
    // A file built without an argument grows in steps of 1024: 10 written bytes first occupy 1024
    // and compacting cuts that to 10, while 1024 bytes fill the step exactly and leave nothing to
    // give back.
    const struct {
        const char* name;
        int64_t written;
        int64_t buffer_after;
    } cases[] = {
        {"nothing written, no buffer", 0, 0},
        {"spare room is given back", 10, 10},
        {"full buffer stays", 1024, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MEMFILE file;
        const std::vector<uint8_t> bytes(size_t(c.written), 0x5A);
        file.Write(bytes.data(), c.written);
        file.Compact();
        EXPECT_EQ(file.BufferSize(), c.buffer_after);
        EXPECT_EQ(file.Length(), c.written);
        // With nothing written both pointers may be null, and memcmp does not allow null pointers
        // even for a size of 0.
        if (c.written > 0) {
            EXPECT_EQ(std::memcmp(file.Data(), bytes.data(), bytes.size()), 0);
        }
    }

    // A length set to 0 with the buffer still there: nothing to compact to.
    MEMFILE file;
    file.Write("abc", 3);
    file.SetLength(0);
    file.Compact();
    // Compact leaves the buffer alone when the length is 0, so the 1024 bytes stay allocated;
    // Reset is the call that releases them.
    EXPECT_EQ(file.BufferSize(), 1024);
}
}  // namespace
