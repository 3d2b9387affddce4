// Building a request: the clip's record checked, the display aspect, the places of the areas,
// the flags and texts, the background frame, and a mapping a request before left behind.
#include "plugin_client_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plugin_client;
using namespace plugin_block;

namespace
{
// Requests are built by run_host_request on the fixture's globals, then read back through a second
// opening of the mapping by name, so the checks see what another process would see rather than the
// client's own copy.
class PluginClientRequest : public PluginClientFixture {
protected:
    // The block as the program would open it.
    std::vector<uint8_t> Block()
    {
        // The bytes are copied out and this opening ends on return, so a caller can go on reading
        // after the request itself is closed. A failed open gives an empty vector, because a fatal
        // assertion cannot be used in a function that returns a value; callers therefore assert
        // that the block is not empty before indexing it.
        SHARED_REQUEST block;
        std::string error;
        EXPECT_TRUE(block.Open(Name(memory_name), &error)) << error;
        if (!block.IsOpen())
            return {};
        return std::vector<uint8_t>(block.Data(), block.Data() + block.Size());
    }

    // Makes a record whose size field holds the number given, even where the buffer does not
    // follow: 0xFFFFFFFF gives 600 bytes that claim 4294967295. Up to 600 the field and the buffer
    // agree, so 585 is refused for its size alone and not for missing bytes.
    std::vector<uint8_t> Record(uint32_t size)
    {
        std::vector<uint8_t> record(std::clamp<uint32_t>(size, 4, 600), 0);
        write_u32(record.data(), record_size_at, size);
        write_u32(record.data(), record_head_size_at, 64);
        return record;
    }
};

// One stated record size and the message it must lead to.
struct RECORD_CASE {
    uint32_t size;
    const char* shown;   // null: accepted
};

class PluginClientRecords : public PluginClientRequest, public ::testing::WithParamInterface<RECORD_CASE> {};

TEST_P(PluginClientRecords, TheClipsRecordIsCheckedAndTheAreasFollowALongOne)
{
    const RECORD_CASE& row = GetParam();
    HOST_REQUEST request = Execute(4, 2);
    request.record = Record(row.size);
    // Everything after the 64-byte head gets a value other than zero, so that a last byte
    // overwritten by the text area's leading zero would show. A record of 63 or 64 bytes has
    // nothing to fill, which is why the check of the last byte is skipped for them.
    std::memset(request.record.data() + 64, 0x5A, request.record.size() > 64 ? request.record.size() - 64 : 0);
    const bool made = run_host_request(globals, request);
    // A refused record must also leave no request open, not just show its message.
    if (row.shown) {
        EXPECT_FALSE(made);
        EXPECT_EQ(shown, std::vector<std::string>{row.shown});
        EXPECT_FALSE(globals.request.IsOpen());
        return;
    }
    ASSERT_TRUE(made) << shown.front();
    const std::vector<uint8_t> block = Block();
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(check_request(block.data(), block.size(), true), CHECK::ok) << "the program takes it";
    EXPECT_EQ(std::memcmp(block.data() + record_at, request.record.data(), row.size), 0) << "copied whole";
    const uint32_t text_offset = read_u32(block.data(), text_offset_at);
    const uint32_t frame_offset = read_u32(block.data(), frame_offset_at);
    EXPECT_GE(text_offset, record_at + row.size) << "the text area lies after the record";
    // Up to 520 bytes the text area stays at its fixed place, 1872. A longer record pushes it to
    // the record's end rounded up to a multiple of four: an end one byte past such a multiple
    // moves up by three, an end already on one stays.
    EXPECT_EQ(text_offset, row.size <= 520 ? 1872u : (record_at + row.size + 3) & ~3u);
    EXPECT_EQ(frame_offset, text_offset + 260);
    EXPECT_EQ(read_u32(block.data(), frame_size_at), 4u * 2 * 4);
    EXPECT_EQ(read_u32(block.data(), total_size_at), block.size());
    // The frame of 4 by 2 pixels at 4 bytes takes 32 bytes, and the mapping runs 64 bytes beyond
    // it. The frame's place in turn follows the text area, so a long record makes the whole block
    // larger.
    EXPECT_EQ(block.size(), frame_offset + 32 + 64);
    EXPECT_EQ(block[text_offset], 0);
    if (row.size > 64)
        EXPECT_EQ(block[record_at + row.size - 1], 0x5A) << "the record's last byte survives the text area";
}

// The sizes stand in pairs on both sides of each bound: 63 and 64 for the smallest record, 520 and
// 521 for the text area starting to move, 584 and 585 for the largest. The last one claims far
// more than the 600 bytes it comes with and is reported as no good, not as too large.
INSTANTIATE_TEST_SUITE_P(Sizes, PluginClientRecords,
                         ::testing::Values(RECORD_CASE{63, "Saved parameters no good"}, RECORD_CASE{64, nullptr},
                                           RECORD_CASE{324, nullptr}, RECORD_CASE{520, nullptr},
                                           RECORD_CASE{521, nullptr}, RECORD_CASE{584, nullptr},
                                           RECORD_CASE{585, "Saved parameters too large?"},
                                           RECORD_CASE{0xFFFFFFFFu, "Saved parameters no good"}));

TEST_F(PluginClientRequest, ARecordLongerThanTheBytesGivenIsRefused)
{
    HOST_REQUEST request = Execute();
    request.record = Record(324);
    // Cutting the buffer leaves the size field at 324, a size that is accepted when the bytes are
    // there, so only the missing 124 bytes can cause the refusal.
    request.record.resize(200);
    EXPECT_FALSE(run_host_request(globals, request));
    EXPECT_EQ(shown, std::vector<std::string>{"Saved parameters no good"});
}

// The display aspect a raster is sent with: near 4:3 and 16:9 as two numbers, the rest as
// a real, the bounds themselves included.
struct ASPECT_CASE {
    // The project's size and pixel aspect go into the globals, while code, width and height belong
    // to the request. The expected answer takes one of two forms: x and y with a ratio of 0, or a
    // ratio with x and y both 0.
    const char* name;
    int32_t project_width, project_height, num, den;
    int32_t code, width, height;
    int16_t x, y;
    double ratio;
};

class PluginClientAspects : public PluginClientRequest, public ::testing::WithParamInterface<ASPECT_CASE> {};

TEST_P(PluginClientAspects, TheRasterGoesWithItsAspect)
{
    const ASPECT_CASE& row = GetParam();
    globals.build = PLUGIN_BUILD::premiere_qvx;
    globals.project_width = row.project_width;
    globals.project_height = row.project_height;
    globals.pixel_aspect_num = row.num;
    globals.pixel_aspect_den = row.den;
    HOST_REQUEST request = Execute(row.width, row.height);
    request.code = row.code;
    request.aspect_from_project = true;
    ASSERT_TRUE(run_host_request(globals, request));
    const std::vector<uint8_t> block = Block();
    ASSERT_FALSE(block.empty());
    // Put together low byte first and then narrowed to 16 signed bits, so the bytes 16 and 0 read
    // as 16.
    EXPECT_EQ(int16_t(block[aspect_x_at] | block[aspect_x_at + 1] << 8), row.x);
    EXPECT_EQ(int16_t(block[aspect_y_at] | block[aspect_y_at + 1] << 8), row.y);
    double ratio = 0;
    // Copied as bytes, so the field's place in the block need not be aligned for a double.
    std::memcpy(&ratio, block.data() + aspect_at, sizeof ratio);
    // Exact comparison works here: 13 divided by 10 rounds to the same double as the literal 1.3,
    // and likewise for the other ratios.
    EXPECT_EQ(ratio, row.ratio);
}

// 720 by 486 at 9/10 is 1.4815 times 0.9, or 1.333, and goes as 4:3; 720 by 480 at 6/5 is 1.8 and
// goes as 16:9. Ratios of exactly 1.3, 1.4, 1.7 and 1.82 go as reals, so the two ranges leave out
// their ends. 500 by 400 goes as 1.25, its plain ratio; with the pixel aspect applied it would be
// 1.125.
INSTANTIATE_TEST_SUITE_P(
    Rasters, PluginClientAspects,
    ::testing::Values(ASPECT_CASE{"SixteenByNineWithoutPixelAspect", 720, 486, 0, 0, 4, 720, 405, 16, 9, 0.0},
                      ASPECT_CASE{"ProjectRasterAtNineTenths", 720, 486, 9, 10, 4, 720, 486, 4, 3, 0.0},
                      ASPECT_CASE{"WideProjectPixels", 720, 480, 6, 5, 4, 720, 480, 16, 9, 0.0},
                      ASPECT_CASE{"ExactlyOnePointThree", 13, 10, 1, 1, 4, 13, 10, 0, 0, 1.3},
                      ASPECT_CASE{"ExactlyOnePointFour", 14, 10, 1, 1, 4, 14, 10, 0, 0, 1.4},
                      ASPECT_CASE{"ExactlyOnePointSeven", 17, 10, 1, 1, 4, 17, 10, 0, 0, 1.7},
                      ASPECT_CASE{"ExactlyOnePointEightTwo", 182, 100, 1, 1, 4, 182, 100, 0, 0, 1.82},
                      ASPECT_CASE{"SquarePixelsGoAsAReal", 100, 100, 1, 1, 4, 100, 100, 0, 0, 1.0},
                      // Half the project's size keeps the project's shape: the pixel aspect counts.
                      ASPECT_CASE{"HalfTheProject", 720, 486, 9, 10, 4, 360, 243, 4, 3, 0.0},
                      // Square pixels of the shape the project is shown at: the raster's own ratio.
                      ASPECT_CASE{"SquarePixelsOfTheShownShape", 720, 486, 9, 10, 4, 500, 400, 0, 0, 1.25},
                      ASPECT_CASE{"SetUpAtTheProjectsRaster", 720, 486, 9, 10, 3, 720, 486, 4, 3, 0.0}),
    [](const ::testing::TestParamInfo<ASPECT_CASE>& info) { return std::string(info.param.name); });

TEST_F(PluginClientRequest, FlagsAndTextsFollowTheBuildAndTheHost)
{
    // An empty host name brings out the build's own name. A mask of 0 in flags_on or flags_off
    // checks nothing, so the premiere_vellastro rows say nothing about flag_premultiplied. The
    // long name is cut to 22 characters.
    struct ROW {
        PLUGIN_BUILD build;
        bool straight_alpha;
        std::string host_name;
        uint32_t flags_on, flags_off;
        const char* host_name_in_block;   // 8-bit; null: UTF-16
    } rows[] = {
        {PLUGIN_BUILD::premiere_qvx, false, "", flag_premultiplied, flag_wide_in, "Premiere"},
        {PLUGIN_BUILD::premiere_qvx, true, "", 0, flag_premultiplied | flag_wide_in, "Premiere"},
        {PLUGIN_BUILD::speed_razor, true, "", flag_premultiplied, flag_wide_in, "Speed Razor"},
        {PLUGIN_BUILD::premiere_vellastro, false, "An editor whose name runs long", 0, flag_wide_in,
         "An editor whose name r"},
        {PLUGIN_BUILD::premiere_vellastro, false, "Редактор", flag_wide_in, 0, nullptr},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.host_name + std::to_string(int(row.build)));
        globals.build = row.build;
        globals.straight_alpha_key = row.straight_alpha;
        HOST_REQUEST request = Execute();
        request.host_name = row.host_name;
        request.extra_flags = flag_host_file_name;
        ASSERT_TRUE(run_host_request(globals, request));
        const std::vector<uint8_t> block = Block();
        ASSERT_FALSE(block.empty());
        const uint32_t flags = read_u32(block.data(), flags_at);
        EXPECT_EQ(flags & row.flags_on, row.flags_on);
        EXPECT_EQ(flags & row.flags_off, 0u);
        EXPECT_TRUE(flags & flag_host_file_name);
        EXPECT_EQ(read_u32(block.data(), version_at), 3u);
        EXPECT_EQ(read_i32(block.data(), status_at), status_written);
        EXPECT_EQ(read_i32(block.data(), request_at), request_execute);
        if (row.host_name_in_block) {
            EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + host_name_at), row.host_name_in_block);
        } else {
            // The eight Cyrillic letters take two bytes each, 16 in all, and the text must end
            // right after them.
            EXPECT_EQ(utf8_from_utf16le(block.data() + host_name_at, 16), row.host_name);
            EXPECT_EQ(block[host_name_at + 16], 0);
        }
        // Closed before the next row, which makes its mapping under the same name.
        close_request_objects(globals);
    }
}

TEST_F(PluginClientRequest, ANameOutsideTheCodePageTravelsAsUtf16)
{
    struct ROW {
        // Both letters with marks in the first name exist in code page 1252, so it stays 8-bit in
        // a record of 324 bytes; the second name's character does not. After the 64-byte head that
        // leaves 260 bytes for the one and 520 for the other, 260 units either way.
        std::string name;
        uint32_t record_size;
    } rows[] = {{"/graphics/Grüße.qvx", 324}, {"/graphics/画.qvx", 584}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        HOST_REQUEST request = Execute();
        request.record = make_name_record(row.name, 17);
        ASSERT_EQ(request.record.size(), row.record_size);
        ASSERT_TRUE(run_host_request(globals, request));
        const std::vector<uint8_t> block = Block();
        ASSERT_FALSE(block.empty());
        const bool wide = row.record_size == 584;
        EXPECT_EQ((read_u32(block.data(), flags_at) & flag_wide_in) != 0, wide);
        EXPECT_EQ(check_request(block.data(), block.size(), true), CHECK::ok);
        const uint8_t* name = block.data() + record_at + 64;
        size_t length = 0;
        // A wide name ends only where both bytes of a unit are zero: its first character, a slash,
        // is already 2F 00, and a search for a single zero byte would stop there.
        while (wide ? (name[2 * length] || name[2 * length + 1]) : name[length] != 0)
            ++length;
        EXPECT_EQ(wide ? utf8_from_utf16le(name, 2 * length) : utf8_from_cp1252(name, length), row.name);
        close_request_objects(globals);
    }
}

TEST_F(PluginClientRequest, AnEmptyBackgroundIsNotSentAndTheComposedNameLastsTheRender)
{
    for (const uint8_t fill : {uint8_t(0), uint8_t(7)}) {
        SCOPED_TRACE(int(fill));
        HOST_REQUEST request = Execute(4, 2);
        request.code = request_setup;
        request.background_width = 4;
        request.background_height = 2;
        request.composed_clip_name = "/clips/under.qvx";
        std::string name_while_rendering;
        // The name is read from the globals inside the callback because it is cleared again by the
        // time run_host_request returns. The later comparison also proves that the callback ran
        // for the all-zero picture, so that one is left out after being rendered, not before.
        request.render_background = [&](std::vector<uint8_t>& pixels) {
            name_while_rendering = globals.composed_clip_name;
            pixels.assign(4 * 2 * 4, fill);
            return true;
        };
        ASSERT_TRUE(run_host_request(globals, request));
        EXPECT_EQ(name_while_rendering, "/clips/under.qvx");
        EXPECT_TRUE(globals.composed_clip_name.empty());
        const std::vector<uint8_t> block = Block();
        ASSERT_FALSE(block.empty());
        const uint32_t input = read_u32(block.data(), input_frame_offset_at);
        if (fill == 0) {
            EXPECT_EQ(input, 0u);
        } else {
            // The background lies in the same area as the frame, at the same offset, and takes 4
            // by 2 by 4, or 32 bytes; byte 31 is its last.
            ASSERT_EQ(input, read_u32(block.data(), frame_offset_at));
            EXPECT_EQ(read_u32(block.data(), input_frame_size_at), 32u);
            EXPECT_EQ(block[input + 31], fill);
        }
        close_request_objects(globals);
    }
}

TEST_F(PluginClientRequest, AMappingLeftByAHostThatEndedIsRemovedAndMadeAgain)
{
    const std::string name = Name(memory_name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SHARED_REQUEST left;
        // Leaving through _exit runs no destructors, so the mapping is not closed on the way out.
        // The exit status tells the parent whether it was made at all.
        _exit(left.Create(name, 4096, nullptr) ? 0 : 1);   // never closed: its name stays
    }
    int status = 0;
    // Waiting also reaps the child, so the creator recorded in the mapping is no longer a process
    // when the request is built.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The fake program must be running before the request is made, or the zero counts below would
    // prove nothing.
    FAKE_PROGRAM& program = StartFake();
    ASSERT_TRUE(run_host_request(globals, Execute()));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(program.Count(message_plugin_request, request_abort), 0) << "a stale mapping is no one's request";
    EXPECT_EQ(program.Count(message_syscommand, sc_close), 0);
    // The mapping now belongs to this process, which shows that it was made anew and the child's
    // was not taken over.
    EXPECT_EQ(globals.request.CreatorPid(), getpid());
}

TEST_F(PluginClientRequest, AMappingALiveRequestHoldsAsksForAnAbortThenACloseThenGivesUp)
{
    for (const bool with_program : {false, true}) {
        SCOPED_TRACE(with_program);
        shown.clear();
        SHARED_REQUEST held;   // a request of this very process, still open
        ASSERT_TRUE(held.Create(Name(memory_name), 4096, nullptr));
        // Only the lock is let go. The mapping stays open and its creator, this process, is alive,
        // which is the difference from the mapping a finished host leaves.
        held.Unlock();
        if (with_program)
            StartFake();
        const int64_t started = clock;
        EXPECT_FALSE(run_host_request(globals, Execute()));
        EXPECT_EQ(shown, std::vector<std::string>{"Shared memory mapping file already exists?"});
        if (with_program) {
            EXPECT_EQ(fake->Count(message_plugin_request, request_abort), 1);
            EXPECT_EQ(fake->Count(message_syscommand, sc_close), 1);
            // Exactly two sleeps pass on the test's clock when there is a program to ask. Without
            // one there is nothing to wait for, and the refusal comes with the clock unmoved.
            EXPECT_EQ(clock - started, 2 * busy_mapping_sleep_ms);
        } else {
            EXPECT_EQ(clock, started);
        }
        fake.reset();
    }
}
} // namespace
