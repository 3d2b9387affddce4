// Looks: priorities kept in order, details inserted by kind, the summary flags and the
// representative colour, the span shape of edges and shadows, shaders set by kind, live
// shaders replaced and counted when read, the archive's count checks, the command and
// the preset library.
#include "model/look.h"

#include "core/memfile.h"
#include "klang/preference.h"
#include "klang/kval.h"
#include "model/title_links.h"
#include "model_fixture.h"
#include "platform/archive.h"
#include "platform/file_error.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "shell/divud_doc.h"
#include "support/language_support.h"
#include "test_shaders.h"

#include <QtEndian>
#include <functional>
#include <vector>

namespace
{
// Builds looks detail by detail, with chosen priorities and shaders, and checks what LOOK derives
// from them. The helpers leave numbering, summary and span marks alone, so a test that needs them
// calls RenumberPriorities or Update itself, while insertion by kind and the look command are
// expected to renumber unasked. The tests of live shaders and of the whole preset library also
// depend on the render link in force, and change what it offers or put another in its place before
// they read or build a look.
class LookTest : public LinkedModelTest {};

// A look of the given details, taken as they are (no renumbering, no update).
KPTR<LOOK> look_of(const std::vector<KPTR<DETAIL>>& details)
{
    KPTR<LOOK> look(new LOOK(int(details.size())));
    for (size_t i = 0; i < details.size(); ++i)
        look->SetAt(int(i), details[i].get());
    return look;
}

// Without a shader the detail keeps what its constructor gave it, which is enough for the tests of
// order and numbering.
template <class T>
KPTR<DETAIL> detail(double priority, SHADER* shader = nullptr)
{
    KPTR<DETAIL> made(new T);
    made->priority = priority;
    if (shader)
        made->SetShader(shader);
    return made;
}

std::vector<double> priorities(const LOOK& look)
{
    std::vector<double> out;
    for (int i = 0; i < look.GetDetailCount(); ++i)
        out.push_back(look.DetailAt(i)->priority);
    return out;
}

std::vector<uint32_t> kinds(const LOOK& look)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < look.GetDetailCount(); ++i)
        out.push_back(look.DetailAt(i)->ClassCode());
    return out;
}

// The details keep their places and just the numbers change. A priority less than 1 above the one
// before it is raised to that one plus 1: in 40, 10, 10.5 the 10 becomes 41 and the 10.5 becomes
// 42. A value already far enough up stays, as 20 does after 6. A first priority of -5 comes out as
// -1, so the second becomes 0.
TEST_F(LookTest, PrioritiesAreRenumberedUpward)
{
    struct CASE {
        std::vector<double> before;
        std::vector<double> after;
    };
    const CASE cases[] = {
        {{10, 10}, {10, 11}},
        {{5, 3, 20}, {5, 6, 20}},
        {{-5, -5}, {-1, 0}},
        {{40, 10, 10.5}, {40, 41, 42}},
        {{}, {}},
    };
    for (const CASE& c : cases) {
        std::vector<KPTR<DETAIL>> details;
        for (double p : c.before)
            details.push_back(detail<FACE>(p));
        KPTR<LOOK> look = look_of(details);
        look->RenumberPriorities();
        EXPECT_EQ(priorities(*look), c.after);
    }
}

// A new detail brings a priority of its own kind, and an equal one already in the look does not
// count as higher, so a second frame goes after the first.
TEST_F(LookTest, NewDetailsGoBeforeTheFirstDetailOfAHigherPriority)
{
    struct CASE {
        uint32_t kind;
        std::vector<uint32_t> order;
    };
    const uint32_t face = kclass_code("face"), edge = kclass_code("edg "), shadow = kclass_code("shad"),
                   frame = kclass_code("frm "), underline = kclass_code("ulin");
    const CASE cases[] = {
        {edge, {face, edge, shadow, frame}},        // 30 goes before the shadow (40)
        {underline, {face, underline, shadow, frame}},
        {frame, {face, shadow, frame, frame}},      // 50 is not below the frame's 50
    };
    for (const CASE& c : cases) {
        KPTR<LOOK> look = look_of({detail<FACE>(10), detail<SHADOW>(40), detail<FRAME>(50)});
        DETAIL* added = look->InsertNewOfKind(c.kind);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->ClassCode(), c.kind);
        EXPECT_EQ(kinds(*look), c.order);
        const std::vector<double> p = priorities(*look);
        // Insertion has to leave neighbours at least 1 apart, so two frames that both start at 50
        // cannot both keep that number.
        for (size_t i = 1; i < p.size(); ++i)
            EXPECT_GE(p[i], p[i - 1] + 1.0);
    }
}

// The colour comes from the first detail that can give one. A hidden detail, a fully transparent
// colour, a texture and a video are passed over, a ramp gives its average, and white is the answer
// when nothing is left. The flags name the kinds and fillings found; the two flags for spaces are
// expected just where the detail has spaces set to 1.
TEST_F(LookTest, TheSummaryAndColourFollowTheDetails)
{
    KPTR<TEST_FILL_SHADER> texture(new TEST_FILL_SHADER);
    KPTR<TEST_FILL_SHADER> ramp(new TEST_FILL_SHADER);
    ramp->ramp = true;
    ramp->average = RGBA(10, 20, 30, 255);
    KPTR<TEST_VIDEO_SHADER> video(new TEST_VIDEO_SHADER);
    KPTR<KCOLOR> clear(new KCOLOR(RGBA::Clear));
    KPTR<KCOLOR> black(new KCOLOR(RGBA::Black));
    KPTR<KCOLOR> blue(new KCOLOR(RGBA(255, 0, 0, 255)));

    KPTR<DETAIL> hidden_face = detail<FACE>(10, blue.get());
    hidden_face->hide = 1;
    KPTR<UNDERLINE> spaced(new UNDERLINE);
    spaced->spaces = 1;
    KPTR<UNDERLINE> plain_underline(new UNDERLINE);
    plain_underline->spaces = 0;
    KPTR<FRAME> spaced_frame(new FRAME);
    spaced_frame->spaces = 1;
    spaced_frame->SetShader(black.get());

    struct CASE {
        const char* name;
        std::vector<KPTR<DETAIL>> details;
        uint32_t flags;
        RGBA colour;
    };
    const CASE cases[] = {
        {"empty", {}, 0, RGBA::White},
        {"transparent face, black shadow", {detail<FACE>(10, clear.get()), detail<SHADOW>(40, black.get())}, 0,
         RGBA::Black},
        {"hidden blue face, black edge", {hidden_face, detail<EDGE>(30, black.get())}, 0, RGBA::Black},
        {"texture only", {detail<FACE>(10, texture.get())}, LOOK::has_texture, RGBA::White},
        {"ramp", {detail<FACE>(10, ramp.get())}, LOOK::has_ramp, RGBA(10, 20, 30, 255)},
        {"video", {detail<FACE>(10, video.get())}, 0, RGBA::White},
        {"underline with spaces", {KPTR<DETAIL>(spaced.get())}, LOOK::has_underline | LOOK::underline_spaces,
         RGBA::White},
        {"underline", {KPTR<DETAIL>(plain_underline.get())}, LOOK::has_underline, RGBA::White},
        {"frame with spaces", {KPTR<DETAIL>(spaced_frame.get())}, LOOK::has_frame | LOOK::frame_spaces,
         RGBA::Black},
    };
    for (const CASE& c : cases) {
        KPTR<LOOK> look = look_of(c.details);
        // look_of does no update, so the flags and the colour have to be worked out here before
        // they are read.
        look->Update(false, true);
        EXPECT_EQ(look->SummaryFlags(), c.flags) << c.name;
        EXPECT_EQ(look->Colour(), c.colour) << c.name;
    }
    // A colour with some transparency has the window colour composited under it.
    GetPreferences()->window_color = new KCOLOR(RGBA(0, 0, 200, 255));
    // Half-opaque pure blue over a window colour whose red is 200 gives about 127 blue and 100
    // red. The bounds of 100 and 90 below leave room for rounding.
    KPTR<KCOLOR> half(new KCOLOR(color_model_rgb, 0, 0, 100, 50));
    KPTR<LOOK> look = look_of({detail<FACE>(10, half.get())});
    look->Update(false, true);
    EXPECT_EQ(look->Colour().alpha, 255);
    EXPECT_GT(look->Colour().red, 90);
    EXPECT_GT(look->Colour().blue, 100);
}

// An edge or shadow spans letters when the shape it imports is that of an underline. Importing the
// previous shape depends on what the detail before it exports: an underline that exports itself
// gives 1, while one that hands on the previous shape has nothing before it and gives 0. Importing
// the underline by kind gives 1 even when that underline exports the previous shape. A kind that
// is absent, such as the frame here, gives 0.
TEST_F(LookTest, EdgesAndShadowsFollowTheShapeTheyImport)
{
    struct CASE {
        const char* name;
        std::function<KPTR<DETAIL>()> first;
        uint8_t import;
        uint8_t span;
    };
    const auto underline_exporting = [](uint8_t exported) {
        // Returns a factory and not a detail, so each case makes an underline of its own. The
        // export mode is captured by value because the factory runs after this call has returned.
        return [exported]() {
            KPTR<DETAIL> made(new UNDERLINE);
            made->exported = exported;
            return made;
        };
    };
    const CASE cases[] = {
        {"previous after an underline exporting itself", underline_exporting(detail_export_this),
         detail_import_previous, 1},
        {"previous after a face exporting itself", [] { return detail<FACE>(10); }, detail_import_previous, 0},
        {"previous after an underline that hands on the previous", underline_exporting(detail_export_previous),
         detail_import_previous, 0},
        {"underline after an underline", underline_exporting(detail_export_previous), detail_import_underline, 1},
        {"frame without a frame", underline_exporting(detail_export_this), detail_import_frame, 0},
        {"face", underline_exporting(detail_export_this), detail_import_face, 0},
    };
    for (const CASE& c : cases) {
        KPTR<DETAIL> edge(new EDGE);
        edge->import = c.import;
        KPTR<LOOK> look = look_of({c.first(), edge});
        look->Update(false, true);
        EXPECT_EQ(look->DetailAt(1)->spans_letters, c.span) << c.name;
    }
}

// Setting a shader on a kind the look already has changes that detail in place, gives it a copy
// and clears its hide flag. For a kind it lacks, a detail is inserted and returned. With a null
// shader the detail is removed and null comes back, so the look ends with its face alone.
TEST_F(LookTest, ShadersAreSetByKind)
{
    KPTR<KCOLOR> red(new KCOLOR(color_model_rgb, 100, 0, 0, 100));
    KPTR<LOOK> look = look_of({detail<FACE>(10)});
    look->DetailAt(0)->hide = 1;
    // The face takes a copy and is shown again.
    DETAIL* face = look->SetDetailShader(kclass_code("face"), red.get());
    ASSERT_EQ(face, look->DetailAt(0));
    EXPECT_NE(face->Shader(), red.get());
    EXPECT_TRUE(face->Shader()->IsEquivalent(red.get()));
    EXPECT_EQ(face->hide, 0);
    // A missing kind is made; a null shader removes the kind again.
    DETAIL* shadow = look->SetDetailShader(kclass_code("shad"), red.get());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(look->CountOfKind(kclass_code("shad")), 1u);
    EXPECT_EQ(look->SetDetailShader(kclass_code("shad"), nullptr), nullptr);
    EXPECT_EQ(look->CountOfKind(kclass_code("shad")), 0u);
    EXPECT_EQ(look->GetDetailCount(), 1);
}

// The swap happens on reading, not in the stored bytes: the same bytes are read twice, first with
// the link refusing live shaders and then with it allowing them. The face and the shadow hold a
// video and the edge a clip, so the first reading counts 2 video and 1 cap substitutions and
// leaves a fully transparent colour in place of the shader.
TEST_F(LookTest, LiveShadersThatCannotShowAreReplacedAndCountedWhenRead)
{
    KPTR<TEST_VIDEO_SHADER> video(new TEST_VIDEO_SHADER);
    KPTR<TEST_CLIP_SHADER> clip(new TEST_CLIP_SHADER);
    KPTR<LOOK> look = look_of({detail<FACE>(10, video.get()), detail<EDGE>(30, clip.get()), detail<SHADOW>(40, video.get())});
    const QByteArray bytes = memory_bytes(look.get());

    link.live_available = false;
    DIVUD_DOC document;
    MEMFILE image;
    image.Attach(bytes.constData(), bytes.size());
    // The archive is given the document because the counts of replaced shaders are read from its
    // load warnings afterwards.
    ARCHIVE archive(&image, ARCHIVE::load, &document);
    KPTR<LOOK> back(static_cast<LOOK*>(archive.ReadObject(LOOK::StaticSerialClass())));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetVideoShader(), nullptr);
    EXPECT_EQ(back->GetClipShader(), nullptr);
    const auto* replaced = dynamic_cast<const KCOLOR*>(back->DetailAt(0)->Shader());
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->Pixel().alpha, 0);
    EXPECT_EQ(document.GetLoadWarnings().video_substitutions, 2);
    EXPECT_EQ(document.GetLoadWarnings().cap_substitutions, 1);
    EXPECT_EQ(document.GetLoadWarnings().keyhole_substitutions, 0);

    // Where they can show they stay; the look remembers the first of each.
    link.live_available = true;
    KPTR<LOOK> kept(static_cast<LOOK*>(read_memory_object(bytes)));
    EXPECT_NE(kept->GetVideoShader(), nullptr);
    EXPECT_NE(kept->GetClipShader(), nullptr);
}

// Two kinds of failure are told apart. A count of 1000001 or more is refused as bad input by its
// size alone. Counts of 100000 and 3 pass that check, but the look holds two details, so reading
// runs out of data and ends in an archive error. The undamaged bytes are read first to show that
// the count alone causes the failures.
TEST_F(LookTest, ArchivedCountsAreCheckedBeforeAnythingIsMade)
{
    KPTR<LOOK> look = look_of({detail<FACE>(10), detail<EDGE>(30)});
    const QByteArray bytes = memory_bytes(look.get());
    KPTR<LOOK> back(static_cast<LOOK*>(read_memory_object(bytes)));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->IsEquivalent(look.get()));

    // Class record "LOOK" (10 bytes), schema word, then the count.
    const qsizetype count_at = 12;
    struct CASE {
        uint32_t count;
        bool bad_input;   // else an archive error
    };
    const CASE cases[] = {{1000001u, true}, {0xFFFFFFFFu, true}, {100000u, false}, {3u, false}};
    for (const CASE& c : cases) {
        QByteArray damaged = bytes;
        // Asking for writable data detaches the copy, so the original bytes stay whole for the
        // next case.
        qToLittleEndian<uint32_t>(c.count, damaged.data() + count_at);
        if (c.bad_input)
            EXPECT_THROW(KPTR<KOBJ>(read_memory_object(damaged)), DIVUD_EXCEPTION) << c.count;
        else
            EXPECT_THROW(KPTR<KOBJ>(read_memory_object(damaged)), ARCHIVE_ERROR) << c.count;
    }
}

// The command with no arguments gives a look with one face. Given details are renumbered, so two
// at priority 10 become 10 and 11, and an argument of another type is refused even when a proper
// detail comes before it.
TEST_F(LookTest, TheLookCommandTakesDetailsOnly)
{
    KPTR<LOOK> plain(RunAs<LOOK>(QStringLiteral("look")));
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->GetDetailCount(), 1);
    EXPECT_EQ(plain->DetailAt(0)->ClassCode(), kclass_code("face"));

    KPTR<LOOK> two(RunAs<LOOK>(QStringLiteral("look (face priority=10) (edge priority=10)")));
    EXPECT_EQ(priorities(*two), (std::vector<double>{10, 11}));
    EXPECT_TRUE(ErrorOf(QStringLiteral("look 5")).contains(QStringLiteral("Not a detail")));
    EXPECT_TRUE(ErrorOf(QStringLiteral("look (face) (fbox)")).contains(QStringLiteral("Not a detail")));
    // Calling the function directly with no arguments raises an error, unlike the bare command
    // text above, which yields a face.
    EXPECT_TRUE(ktest::raised([] { cmd_look(nullptr, 0); }).contains(QStringLiteral("no details")));

    // The command text makes an equivalent look; the details are copies.
    const QString text = ktest::creating_text(two.get());
    KPTR<LOOK> again(RunAs<LOOK>(text));
    EXPECT_TRUE(again->IsEquivalent(two.get())) << text.toStdString();
    EXPECT_NE(again->DetailAt(0), two->DetailAt(0));
}

// A name is the group in two digits and the position within it, both counted from 1, with eight
// positions to a group. Index 9 is 9 / 8 = 1 with 1 left over, hence "02-2", and 319 is 39 with 7
// left over, hence "40-8". An index outside 0 to 319 gives an empty name and no look.
TEST_F(LookTest, PresetsAreFoundByTheirNames)
{
    EXPECT_EQ(preset_look_count(), 320);
    EXPECT_EQ(preset_look_name(0), QStringLiteral("01-1"));
    EXPECT_EQ(preset_look_name(9), QStringLiteral("02-2"));
    EXPECT_EQ(preset_look_name(319), QStringLiteral("40-8"));
    EXPECT_EQ(preset_look_name(320), QString());
    EXPECT_EQ(preset_look_name(-1), QString());

    KPTR<LOOK> first(find_preset_look(QStringLiteral("01-1")));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->GetDetailCount(), 3);
    const auto* colour = dynamic_cast<const KCOLOR*>(first->DetailAt(0)->Shader());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->Model(), color_model_hsv);
    EXPECT_NEAR(colour->GetComponent(color_component_hue, color_model_hsv), 353.3, 1e-9);
    EXPECT_EQ(static_cast<const EDGE*>(first->DetailAt(1))->size, 0.0);
    EXPECT_EQ(static_cast<const SHADOW*>(first->DetailAt(2))->distance, 0.0);
    // Each request gets its own copy of the cached preset.
    KPTR<LOOK> second(get_preset_look(0));
    EXPECT_NE(second.get(), first.get());
    EXPECT_TRUE(second->IsEquivalent(first.get()));

    // The leading zero is part of the name, so a search without it finds nothing.
    EXPECT_EQ(find_preset_look(QStringLiteral("1-1")), nullptr);
    EXPECT_EQ(get_preset_look(320), nullptr);
    EXPECT_EQ(get_preset_look(-1), nullptr);
}

// Every preset of the library builds, with the details and the summary of its group: the
// colours change along a group, the details and what they are filled with do not (the
// texture groups' positions vary the texture's use, not the kinds).
TEST_F(LookTest, EveryPresetBuildsWithItsGroupsDetailsAndSummary)
{
    const uint32_t face = kclass_code("face"), edge = kclass_code("edg "), shadow = kclass_code("shad"),
                   frame = kclass_code("frm "), underline = kclass_code("ulin");
    const uint32_t ul = LOOK::has_underline, fr = LOOK::has_frame, spaces = LOOK::frame_spaces,
                   tx = LOOK::has_texture, rp = LOOK::has_ramp;
    // Limits the comparison to the flags listed in the table. The flag for underline spaces is not
    // among them, so a preset may set it without failing here.
    const uint32_t asked = ul | fr | spaces | tx | rp;
    // The model's own link, which knows the program's ramps and textures (the fixture's
    // knows only the test shaders).
    TITLE_RENDER_LINK model_link;
    // Puts the fixture's link back when the test ends, also when a failed assertion returns early.
    // The scope is declared after model_link and so is destroyed before it, which means the link
    // in force never points to a destroyed object.
    struct LINK_SCOPE {
        TITLE_RENDER_LINK* previous;
        ~LINK_SCOPE() { set_title_render_link(previous); }
    } scope{set_title_render_link(&model_link)};
    struct GROUPS {
        int first, last;
        std::vector<uint32_t> kinds;
        uint32_t flags;
    };
    // The ranges run from group 1 to group 40 without gaps or overlaps. A new group needs a row
    // here, or the count at the end no longer matches.
    const GROUPS groups[] = {
        {1, 4, {face, edge, shadow}, 0},
        {5, 12, {face, edge, shadow}, rp},
        {13, 14, {face, frame}, fr},
        {15, 15, {face, frame}, fr | spaces},
        {16, 16, {face, frame}, fr | spaces | rp},
        {17, 18, {face, frame, shadow}, fr},
        {19, 19, {face, frame, shadow}, fr | spaces},
        {20, 20, {face, frame, shadow}, fr | spaces | rp},
        {21, 23, {face, underline, edge}, ul},
        {24, 24, {face, underline, edge}, ul | rp},
        {25, 27, {face, underline}, ul},
        {28, 28, {face, underline}, ul | rp},
        {29, 36, {face, edge, shadow}, tx},
        {37, 37, {face, frame}, fr | spaces | rp},
        {38, 38, {face, underline, shadow}, ul | rp},
        {39, 39, {face, frame}, fr | tx},
        {40, 40, {face, underline, shadow}, ul | tx},
    };
    int checked = 0;
    for (const GROUPS& g : groups)
        for (int group = g.first; group <= g.last; ++group)
            for (int position = 0; position < 8; ++position) {
                // Groups count from 1 and positions from 0, so group 5 starts at index 32.
                const int index = (group - 1) * 8 + position;
                SCOPED_TRACE(preset_look_name(index).toStdString());
                KPTR<LOOK> look(get_preset_look(index));
                ASSERT_TRUE(look) << preset_look_text(index).toStdString();
                EXPECT_EQ(kinds(*look), g.kinds);
                EXPECT_EQ(look->SummaryFlags() & asked, g.flags);
                ++checked;
            }
    // Guards against a table that leaves out presets: 40 groups of 8 must add up to the size of
    // the library.
    EXPECT_EQ(checked, preset_look_count());
}
} // namespace
