// The channel controller with title documents in windows of the main frame: the channel
// usage, which document sits in which slot and reaches which output, the window labels,
// swap, copy and read-next with undo, the window rules, the keyer commands and the menu
// entries, the video standard chosen for the next start among them.
#include "video_test_support.h"

#include "core/notification.h"
#include "klang/settings.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "platform/settings_store.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "video/channel_controller.h"
#include "video/hardware.h"
#include "video/tv_platform.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QAction>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

namespace
{
// Hears one notification id on a channel.
class LISTENER final : public NOTIFY_TARGET {
public:
    // Subscribes to a single id, so `heard` holds that message alone even when the channel carries
    // others. The tests call deliver_posted_notifications() before they look at `heard`.
    LISTENER(NOTIFY_CHANNEL& channel, uint16_t message) { channel.Subscribe(message, this); }
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t) override
    {
        // Keeps the id and wparam and drops the last argument: message 9257 with wparam 0 is heard
        // as "9257 0".
        heard << QStringLiteral("%1 %2").arg(message).arg(wparam);
        return 0;
    }
    QStringList heard;
};

// A registered class the graphic template may name for its titles (it makes FAKE_TITLEs
// all the same).
class NAMED_TITLE : public FAKE_TITLE {
    DECLARE_SERIAL_CLASS(NAMED_TITLE)
};
IMPLEMENT_SERIAL_CLASS(NAMED_TITLE, DIVUD_DOC, 1)

// The test classes register as the program loads: the registry takes records in any order.
static const bool channel_controller_test_classes_registered = (register_class_NAMED_TITLE(), true);

// Counts the entries that are exactly "connect". The count runs from the title's start or the last
// clearing of `calls`, so a caller compares a value from before with one from after.
int connects(const FAKE_TITLE* title)
{
    return int(title->calls.count("connect"));
}

// Each row stores a usage, runs a channel command and checks both the usage that results and
// whether a title was connected again. The rows share the same two titles, and the refusals after
// the loop rely on the last row having left the usage offline.
TEST_F(TitleWindowsTest, ChannelUsageRequestsAndStoredValues)
{
    const struct {
        const char* name;
        // Written straight into the settings, so setting up a row connects nothing by itself.
        int before;
        const char* command;
        int after;
        bool reattached;
    } cases[] = {
        {"online while offline", usage_offline, "channel online", usage_program_preview, true},
        {"online while online changes nothing", usage_single_channel, "channel online", usage_single_channel, false},
        {"dual program turns into program and preview at the reattach", usage_program_preview,
         "channel dual_program", usage_program_preview, true},
        {"single channel", usage_program_preview, "channel single_channel", usage_single_channel, true},
        {"offline", usage_program_preview, "channel offline", usage_offline, true},
    };
    // Makes the program and preview titles before the rows start, so that `created` must stay at 2
    // from here on.
    channels->SetUsage(usage_program_preview);
    ASSERT_EQ(created, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GetSettings()->usage = c.before;
        // Summed over both titles, so a connect of either one shows as a reattach. In the row that
        // asks for online while already online, the sum has to stay the same.
        const int connects_before = connects(Program()) + connects(Preview());
        ASSERT_EQ(Run(c.command), "");
        EXPECT_EQ(get_channel_usage(), c.after);
        EXPECT_EQ(connects(Program()) + connects(Preview()) > connects_before, c.reattached);
        EXPECT_EQ(created, 2);
    }
    // A missing word, an unknown word and a usage given as a number are each answered with an
    // error text, and the stored usage stays as it was.
    for (const char* refused : {"channel", "channel sideways", "channel usage=7"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(Run(refused).isEmpty());
        EXPECT_EQ(get_channel_usage(), usage_offline);
    }
    // Under a high-definition standard the usage has a value of its own.
    ASSERT_EQ(Run("@hardware = hardware video_standard=1080i"), "");
    ASSERT_EQ(Run("channel single_channel"), "");
    // The command writes only the high-definition value; the ordinary one still holds offline from
    // the rows above, and get_channel_usage() answers from the former.
    EXPECT_EQ(GetSettings()->hidef_usage, usage_single_channel);
    EXPECT_EQ(GetSettings()->usage, usage_offline);
    EXPECT_EQ(get_channel_usage(), usage_single_channel);
}

// The program gives the controller no maker of titles: it makes them through the graphic
// template, and only while the template names a registered class of its own for them (a
// template of plain documents would give it documents that no channel can show).
TEST_F(TitleWindowsTest, WithoutAMakerTheGraphicTemplateMakesTheTitlesOnceItNamesTheirClass)
{
    // An empty set of hooks replaces the fixture's, its maker of titles among them.
    set_channel_controller_hooks({});
    DOC_TEMPLATE* graphics = manager->GetTemplate(kind_graphic);
    ASSERT_EQ(graphics->GetDocumentClass(), nullptr);
    EXPECT_EQ(channels->GetProgramDocument(), nullptr);
    // The base class's own name is not enough, and neither is the unregistered name below. Both
    // must give null without leaving a half-made document in the template.
    graphics->SetDocumentClassName(QStringLiteral("DIVUD_DOC"));
    EXPECT_EQ(channels->GetProgramDocument(), nullptr);
    graphics->SetDocumentClassName(QStringLiteral("NO_SUCH_TITLE"));
    EXPECT_EQ(channels->GetProgramDocument(), nullptr);
    EXPECT_EQ(graphics->GetDocumentCount(), 0);

    graphics->SetDocumentClassName(QStringLiteral("NAMED_TITLE"));
    // The cast holds for either class the template might make here, because NAMED_TITLE derives
    // from FAKE_TITLE.
    auto* program = dynamic_cast<FAKE_TITLE*>(channels->GetProgramDocument());
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(graphics->GetDocumentCount(), 1);
    // Still 0 while the template counts one document: the title came through the template and not
    // by the way that `created` counts.
    EXPECT_EQ(created, 0);
    // Asked again, the controller keeps the one it made.
    EXPECT_EQ(channels->GetProgramDocument(), program);
    EXPECT_EQ(graphics->GetDocumentCount(), 1);
}

// Puts a place of the test's own where the renderers ask, then installs and removes the controller
// around it. `earlier_asked` tells who answers: it stays 0 while the controller does and rises
// once the earlier function is back.
TEST_F(TitleWindowsTest, RenderersLearnWhetherVideoIsOfflineWhileTheControllerIsInstalled)
{
    // The renderers' place for the question, with what stood there before the controller.
    int earlier_asked = 0;
    std::function<bool()> place = [&earlier_asked] {
        ++earlier_asked;
        return false;
    };
    // The controller has to be out before the place is changed, so that its next installation
    // takes over the test's place and keeps the function standing there.
    install_channel_controller(nullptr);
    // The previous place is kept for the end of the test, since `place` is a local and must not
    // stay registered after it.
    std::function<bool()>* renderers = set_video_offline_question(&place);
    install_channel_controller(channels.get());
    ASSERT_TRUE(place);
    channels->SetUsage(usage_program_preview);
    EXPECT_FALSE(place());
    channels->SetUsage(usage_offline);
    EXPECT_TRUE(place());
    EXPECT_EQ(earlier_asked, 0);
    // A second controller takes the first one's place without losing what stood there.
    install_channel_controller(channels.get());
    EXPECT_TRUE(place());
    install_channel_controller(nullptr);
    ASSERT_TRUE(place);
    // The usage is still offline, so an answer of false can only come from the earlier function,
    // which is asked here for the first time.
    EXPECT_FALSE(place());
    EXPECT_EQ(earlier_asked, 1);
    // The renderers' place goes back before the controller does, so that the controller installs
    // itself there and not in the local one.
    set_video_offline_question(renderers);
    install_channel_controller(channels.get());
}

// The first half checks numbers, outputs and titles online and then offline. The second half walks
// through the labels, which depend on the usage, the document's slot and its A or B letter.
TEST_F(TitleWindowsTest, SlotsOutputsAndLabels)
{
    channels->SetUsage(usage_program_preview);
    FAKE_TITLE* program = Program();
    FAKE_TITLE* preview = Preview();
    ASSERT_TRUE(program && preview);
    EXPECT_EQ(program->GetNumber(), 1);
    EXPECT_EQ(preview->GetNumber(), 2);
    // One output: the program reaches it, the preview no output.
    VIDEO_CHANNEL* output = platform->GetOutputChannel();
    EXPECT_EQ(program->platform, platform.get());
    EXPECT_EQ(program->channel, output);
    // Only the program is attached. The preview has the platform but a null channel, so it does
    // not count here.
    EXPECT_EQ(output->Attached(), 1);
    EXPECT_EQ(preview->platform, platform.get());
    EXPECT_EQ(preview->channel, nullptr);
    EXPECT_EQ(channels->GetOutputChannel(1), output);
    EXPECT_EQ(channels->GetOutputChannel(2), nullptr);
    EXPECT_EQ(channels->GetOutputChannel(3), nullptr);
    EXPECT_EQ(program->GetTitle(), "Program - Untitled");
    ASSERT_EQ(Run("channel offline"), "");
    // Going offline takes away the platform as well as the channel, while the title itself stays
    // in its slot.
    EXPECT_EQ(program->platform, nullptr);
    EXPECT_EQ(program->channel, nullptr);
    EXPECT_EQ(channels->GetOutputChannel(1), nullptr);

    // A title on the stack that has no window, for the last row of the labels.
    FAKE_TITLE render;
    render.SetKind(kind_graphic);
    render.SetChannel(1);
    const struct {
        const char* name;
        int usage;
        const DIVUD_DOC* document;
        int letter;
        const char* label;
    } labels[] = {
        {"program", usage_program_preview, program, letter_a, "Program"},
        {"program with A and B windows", usage_ab_windows, program, letter_a, "Program A"},
        {"program of two programs", usage_dual_program, program, letter_a, "Program A"},
        {"program B", usage_program_preview, program, letter_b, "Program B"},
        {"graphic", usage_dual_program, preview, letter_a, "Graphic"},
        {"graphic with A and B windows", usage_ab_windows, preview, letter_a, "Graphic A"},
        {"graphic B", usage_program_preview, preview, letter_b, "Graphic B"},
        {"a document without a view", usage_program_preview, &render, letter_a, "Render"},
    };
    for (const auto& c : labels) {
        SCOPED_TRACE(c.name);
        // Stored directly, because a label is worked out from the current usage and a reattach
        // could move windows between A and B.
        GetSettings()->usage = c.usage;
        auto* document = const_cast<DIVUD_DOC*>(c.document);
        // The rows share the program and preview titles, so the letter is put back after each one.
        // Without that, the "program B" row would leave the program on B for the rest of the test.
        const int letter = document->GetChannel();
        document->SetChannelIndex(c.letter);
        EXPECT_EQ(channels->GetChannelLabel(document), c.label);
        document->SetChannelIndex(letter);
    }
}

// Swaps twice online and twice offline. The second swap of each pair must restore everything,
// which also gives the next usage the same start.
TEST_F(TitleWindowsTest, SwapTwiceRestoresDocumentsSlotsAndWindows)
{
    channels->SetUsage(usage_program_preview);
    FAKE_TITLE* program = Program();
    FAKE_TITLE* preview = Preview();
    program->content = "news";
    preview->content = "weather";
    QMdiSubWindow* program_frame = FrameOf(program);
    QMdiSubWindow* preview_frame = FrameOf(preview);
    // The two windows differ in place and in size, so an exchange of their geometries can be told
    // from windows that stayed put.
    program_frame->setGeometry(10, 20, 300, 200);
    preview_frame->setGeometry(400, 60, 320, 240);
    // The operator works in the program window.
    main_frame->MdiArea()->setActiveSubWindow(program_frame);
    manager->SetActiveDocument(program, false);
    LISTENER swapped(motion_notifier(), notify_motion_swap);

    for (const char* usage : {"channel online", "channel offline"}) {
        SCOPED_TRACE(usage);
        ASSERT_EQ(Run(usage), "");
        const bool online = !is_video_offline();
        // Cleared just before the swap, so that the first two entries read below belong to it and
        // not to the usage command.
        program->calls.clear();
        preview->calls.clear();

        ASSERT_EQ(Run("transfer swap"), "");
        // The old preview is the program now, in its slot, window and output.
        EXPECT_EQ(Program(), preview);
        EXPECT_EQ(Preview(), program);
        EXPECT_EQ(preview->GetNumber(), 1);
        EXPECT_EQ(program->GetNumber(), 2);
        // The windows trade places along with their titles: the old preview's frame moves to 10,20
        // at 300x200, where the program's frame stood.
        EXPECT_EQ(preview_frame->geometry(), QRect(10, 20, 300, 200));
        EXPECT_EQ(program_frame->geometry(), QRect(400, 60, 320, 240));
        EXPECT_EQ(preview->GetTitle(), "Program - Untitled");
        EXPECT_EQ(program->GetTitle(), "Graphic.2 - Untitled");
        EXPECT_EQ(preview->channel, online ? platform->GetOutputChannel() : nullptr);
        EXPECT_EQ(program->channel, nullptr);
        // The operator was in the program window, and the current title follows the program slot
        // to its new occupant instead of staying with the old document.
        EXPECT_EQ(channels->CurrentTitleDocument(), preview);
        EXPECT_EQ(main_frame->MdiArea()->currentSubWindow(), preview_frame);
        // Both were brought up to date and deselected first.
        const char* render = online ? "render all" : "render pending";
        // Online the titles are rendered in full, offline only what is pending; the deselection
        // comes after the render in both cases.
        EXPECT_EQ(program->calls.mid(0, 2), QStringList({render, "select 0"}));
        EXPECT_EQ(preview->calls.mid(0, 2), QStringList({render, "select 0"}));
        // The documents change slots and nothing is copied, so each keeps its own content.
        EXPECT_EQ(preview->content, "weather");

        ASSERT_EQ(Run("transfer swap"), "");
        EXPECT_EQ(Program(), program);
        EXPECT_EQ(Preview(), preview);
        EXPECT_EQ(program->GetNumber(), 1);
        EXPECT_EQ(preview->GetNumber(), 2);
        EXPECT_EQ(program_frame->geometry(), QRect(10, 20, 300, 200));
        EXPECT_EQ(preview_frame->geometry(), QRect(400, 60, 320, 240));
        EXPECT_EQ(program->channel, online ? platform->GetOutputChannel() : nullptr);
        EXPECT_EQ(channels->CurrentTitleDocument(), program);
        EXPECT_EQ(main_frame->MdiArea()->currentSubWindow(), program_frame);
        EXPECT_EQ(created, 2);
    }
    // The swaps only post their notifications, so all of them arrive here: two usages with two
    // swaps each make the 4 counted below.
    deliver_posted_notifications();
    EXPECT_EQ(swapped.heard.count("9257 0"), 4);
}

// The step recorded by a transfer is undone by swapping back, which restores slots, numbers and
// window places together.
TEST_F(TitleWindowsTest, UndoOfASwapSwapsAgain)
{
    UNDOER undoer(false);
    set_undoer(&undoer);
    ASSERT_EQ(undoer.Enable(), 0);
    channels->SetUsage(usage_program_preview);
    FAKE_TITLE* program = Program();
    FAKE_TITLE* preview = Preview();
    QMdiSubWindow* program_frame = FrameOf(program);
    program_frame->setGeometry(5, 5, 200, 150);
    FrameOf(preview)->setGeometry(300, 5, 200, 150);

    ASSERT_EQ(Run("transfer swap"), "");
    ASSERT_EQ(Program(), preview);
    EXPECT_EQ(undoer.UndoTitle(), "channel transfer");
    undoer.Undo();
    EXPECT_EQ(Program(), program);
    EXPECT_EQ(Preview(), preview);
    EXPECT_EQ(program->GetNumber(), 1);
    EXPECT_EQ(program_frame->geometry(), QRect(5, 5, 200, 150));
    // Undo recorded nothing of its own.
    EXPECT_FALSE(undoer.CanUndo());
    // The undoer is a local, so the program's pointer to it is cleared before it is disabled and
    // goes out of scope.
    set_undoer(nullptr);
    undoer.Disable();
}

// A transfer can start the external clip of the document that becomes the program. It plays when
// the program changes, unless that document has an associated clip or a sequence is playing; a
// copy from program to preview plays none.
TEST_F(TitleWindowsTest, CopiesAndTheProgramsExternalClip)
{
    channels->SetUsage(usage_program_preview);
    QStringList played;
    // Starts from the hooks already set and replaces two of them, so the fixture's others keep
    // working.
    CHANNEL_CONTROLLER_HOOKS hooks = channel_controller_hooks();
    hooks.play_external_clip = [&played](const QString& clip) { played << clip; };
    bool playing = false;
    FAKE_TITLE sequence;
    // Reads `playing` by reference at each call, so a row can switch the sequence on after the
    // hooks were handed over.
    hooks.playing_document = [&]() -> DIVUD_DOC* { return playing ? &sequence : nullptr; };
    set_channel_controller_hooks(hooks);

    const struct {
        const char* name;
        const char* command;
        const char* clip;        // of the document that ends up the program
        bool sequence_plays;
        const char* program;     // the program's content afterwards
        const char* preview;
        bool external_played;
    } cases[] = {
        {"preview to program", "transfer", "", false, "weather", "weather", true},
        {"program to preview", "transfer program_to_preview", "", false, "news", "news", false},
        {"swap", "transfer swap", "", false, "weather", "news", true},
        {"an associated clip plays instead", "transfer swap", "intro.cap", false, "weather", "news", false},
        {"a sequence is in charge", "transfer preview_to_program", "", true, "weather", "weather", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Looked up anew in each row, because a swap in an earlier row leaves the two titles in
        // each other's slots.
        FAKE_TITLE* program = Program();
        FAKE_TITLE* preview = Preview();
        program->content = "news";
        preview->content = "weather";
        const bool swapping = QString(c.command).contains("swap");
        // After a swap the old preview is the program; after a copy the same title stays there and
        // takes the other's content. In the "swap" row, `preview` holds "weather" and ends up in
        // the program slot.
        FAKE_TITLE* next_program = swapping ? preview : program;
        next_program->clip = c.clip;
        // Set in every row, so whether it plays depends only on the direction, the associated clip
        // and the sequence.
        next_program->external_clip = "ext.mov";
        playing = c.sequence_plays;
        played.clear();

        ASSERT_EQ(Run(c.command), "");
        EXPECT_EQ(Program()->content, c.program);
        EXPECT_EQ(Preview()->content, c.preview);
        EXPECT_EQ(played, c.external_played ? QStringList{"ext.mov"} : QStringList{});
        // The titles go on to the next rows, where a leftover clip name could sit on the wrong
        // document.
        next_program->clip.clear();
        next_program->external_clip.clear();
    }
}

TEST_F(TitleWindowsTest, ThePreviewWindowRefusesToCloseAndAClosedProgramIsMadeAgain)
{
    channels->SetUsage(usage_program_preview);
    FAKE_TITLE* program = Program();
    FAKE_TITLE* preview = Preview();
    DOC_TEMPLATE* graphics = manager->GetTemplate(kind_graphic);

    EXPECT_FALSE(channels->CanCloseDocument(preview));
    // The template refuses as well, so closing by that way cannot empty the preview slot either.
    EXPECT_FALSE(graphics->CloseDocument(preview));
    EXPECT_EQ(Preview(), preview);
    EXPECT_TRUE(graphics->HasDocument(preview));

    EXPECT_TRUE(channels->CanCloseDocument(program));
    // The frame is found through the document, so it is looked up before the close.
    QMdiSubWindow* frame = FrameOf(program);
    ASSERT_TRUE(graphics->CloseDocument(program));
    delete frame;
    // The slot let go of the closed document.
    EXPECT_EQ(channels->GetSlotDocument(DIVUD_DOC::display_program, letter_a), nullptr);

    FAKE_TITLE* remade = dynamic_cast<FAKE_TITLE*>(channels->GetProgramDocument());
    ASSERT_NE(remade, nullptr);
    // The preview is not moved up to fill the empty slot; a third title is made and takes number 1
    // and the output.
    EXPECT_NE(remade, preview);
    EXPECT_EQ(created, 3);
    EXPECT_EQ(remade->GetNumber(), 1);
    EXPECT_EQ(preview->GetNumber(), 2);
    EXPECT_EQ(Preview(), preview);
    EXPECT_EQ(remade->channel, platform->GetOutputChannel());
}

TEST_F(TitleWindowsTest, LeavingAAndBWindowsMovesBWindowsToA)
{
    channels->SetUsage(usage_program_preview);
    // B windows are made while two programs are kept.
    GetSettings()->usage = usage_dual_program;
    // The third document beside the program and preview, which is why its number below is 3.
    DIVUD_DOC* b_window = manager->GetTemplate(kind_graphic)->NewDocument(true, letter_b, 0);
    ASSERT_NE(b_window, nullptr);
    ASSERT_EQ(b_window->GetChannel(), letter_b);
    // Stored without the controller, so the window keeps its letter and only its title is worked
    // out for the new usage. The command below goes through the controller and does move it.
    GetSettings()->usage = usage_ab_windows;
    EXPECT_EQ(b_window->GetTitle(), "Program B - Untitled");

    ASSERT_EQ(Run("channel program_preview"), "");
    EXPECT_EQ(b_window->GetChannel(), letter_a);
    EXPECT_EQ(b_window->GetNumber(), 3);
    EXPECT_EQ(b_window->GetTitle(), "Graphic.3 - Untitled");
}

// The rows run in order on one controller, and a command that appears twice is checked once in the
// controller and once in the stored settings.
TEST_F(TitleWindowsTest, KeyerAndOutputCommands)
{
    channels->SetUsage(usage_program_preview);
    manager->SetActiveDocument(Program(), false);
    const struct {
        const char* command;
        // Called after the command has run, so it reads the state the command left.
        std::function<int()> value;
        int expected;
    } cases[] = {
        {"keyer on", [this] { return channels->Keyer(); }, 1},
        {"keyer on", [] { return GetSettings()->keying; }, 1},
        {"keyer off", [this] { return channels->Keyer(); }, 0},
        {"keyer_priority over", [this] { return channels->KeyOver(); }, 1},
        {"keyer_priority over", [] { return GetSettings()->key_over; }, 1},
        {"keyer_freeze freeze", [this] { return channels->KeyerFreeze(); }, 1},
        {"keyer_control -frame_based", [this] { return channels->KeyerFrameBased(); }, 1},
        {"set_unshaper 1 1", [] { return GetSettings()->shaped_video + GetSettings()->expand_fill; }, 2},
        {"show_key_output 1", [this] { return Program()->show_key ? Program()->GetChangeLevel() : -1; }, 3},
        {"activate_channel b", [] { return get_channel_usage(); }, usage_program_preview},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Run(c.command), "");
        EXPECT_EQ(c.value(), c.expected);
    }
    // A missing word and an unknown one are both refused with an error text.
    for (const char* refused : {"keyer", "keyer maybe", "keyer_freeze", "transfer sideways"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(Run(refused).isEmpty());
    }
    // A controller that goes with its keyer on leaves it stored off.
    ASSERT_EQ(Run("keyer on"), "");
    // The controller is uninstalled before it is destroyed, so the program is not left with a
    // pointer to it.
    install_channel_controller(nullptr);
    channels.reset();
    EXPECT_EQ(GetSettings()->keying, 0);
}

// Goes from the swap entry to the keyer's and then to the standards, whose choice is stored at
// once but only becomes live when the hardware is made again.
TEST_F(TitleWindowsTest, MenuCommandsAndTheStandardForTheNextStart)
{
    channels->SetUsage(usage_program_preview);
    FAKE_TITLE* program = Program();
    LISTENER swapped(channel_notifier(), notify_channels_swapped);
    EXPECT_TRUE(channels->OnCommand(menu_swap));
    EXPECT_EQ(Preview(), program);
    deliver_posted_notifications();
    EXPECT_EQ(swapped.heard, QStringList{"9288 0"});
    // An id the controller does not know is answered with false, which tells it apart from a
    // command that was handled.
    EXPECT_FALSE(channels->OnCommand(12345));

    CHANNEL_MENU_STATE state;
    ASSERT_TRUE(channels->OnUpdateCommand(menu_keyer_on, state));
    EXPECT_TRUE(state.enabled);
    EXPECT_FALSE(state.checked);
    ASSERT_TRUE(channels->OnCommand(menu_keyer_on));
    ASSERT_TRUE(channels->OnUpdateCommand(menu_keyer_on, state));
    EXPECT_TRUE(state.checked);
    ASSERT_EQ(Run("channel offline"), "");
    // True still means the entry is the controller's own; that it cannot be used while offline is
    // told by `enabled`.
    ASSERT_TRUE(channels->OnUpdateCommand(menu_keyer_on, state));
    EXPECT_FALSE(state.enabled);
    ASSERT_TRUE(channels->OnUpdateCommand(menu_single_program, state));
    EXPECT_FALSE(state.enabled);

    // The standard menu picks the standard for the next start; the live one stays.
    const struct {
        int id;
        // Each row starts from the choice before it. With NTSC live, the first three go to PAL, to
        // PAL 16x9 and to NTSC 16x9, so changing the family keeps the aspect. The aspect entry
        // leaves 1080i as it is, and the PAL entry then goes to plain PAL. Choosing NTSC again
        // matches the live standard, so nothing is pending.
        int chosen;
        bool pending;
        bool checked;
    } standards[] = {
        {menu_standard_pal_ntsc, vs_pal, true, true},       {menu_standard_aspect, vs_pal_16x9, true, true},
        {menu_standard_ntsc_pal, vs_ntsc_16x9, true, true}, {33234, vs_1080i, true, true},
        {menu_standard_aspect, vs_1080i, true, true},       {menu_standard_pal_ntsc, vs_pal, true, true},
        {menu_standard_ntsc_pal, vs_ntsc, false, true},     {menu_standard_aspect, vs_ntsc_16x9, true, true},
        {menu_standard_aspect, vs_ntsc, false, false},      {33763, vs_1035i29, true, true},
    };
    for (const auto& c : standards) {
        SCOPED_TRACE(c.id);
        // Emptied in each row, so the message checked after the loop is the one from the last row.
        presenter.asked.clear();
        ASSERT_TRUE(channels->OnCommand(c.id));
        // The pending standard is 0 when the choice equals the live one, though the choice is
        // stored in the settings either way.
        EXPECT_EQ(channels->PendingVideoStandard(), c.pending ? c.chosen : 0);
        EXPECT_EQ(GetSettings()->video_standard, c.chosen);
        EXPECT_EQ(get_hardware()->video_standard, vs_ntsc);
        EXPECT_EQ(current_raster(), VIDEO_RASTER(vs_ntsc));
        ASSERT_TRUE(channels->OnUpdateCommand(c.id, state));
        EXPECT_EQ(state.checked, c.checked);
    }
    EXPECT_EQ(presenter.asked.first(),
              "box: The video standard change will take effect the next time the application is started.");
    // The last row chose a high-definition standard, and the aspect entry has no other aspect to
    // offer there.
    ASSERT_TRUE(channels->OnUpdateCommand(menu_standard_aspect, state));
    EXPECT_FALSE(state.enabled);
    // Settings made current meanwhile keep the choice; the next start takes it.
    ASSERT_EQ(Run("@hardware = hardware out_key_gain=3"), "");
    EXPECT_EQ(GetSettings()->video_standard, vs_1035i29);
    // Stands in for the next start: the hardware made after the release takes its standard from
    // the settings.
    release_hardware();
    EXPECT_EQ(get_hardware()->video_standard, vs_1035i29);
}

// Read-next swaps the titles and opens a file for the one that has just left the program. The hook
// only records the path, so nothing is loaded.
TEST_F(TitleWindowsTest, ReadNextAndTheMenusOfOneOutput)
{
    channels->SetUsage(usage_program_preview);
    FAKE_TITLE* program = Program();
    FAKE_TITLE* preview = Preview();
    QStringList opened;
    CHANNEL_CONTROLLER_HOOKS hooks = channel_controller_hooks();
    hooks.open_file = [&opened](const QString& path) { opened << path; };
    set_channel_controller_hooks(hooks);

    ASSERT_EQ(Run("read_next \"/titles/next.kvo\""), "");
    EXPECT_EQ(Program(), preview);
    EXPECT_EQ(opened, QStringList{"/titles/next.kvo"});
    // The old program, now in the preview slot, is the last active document, although the swap put
    // the other title on the program.
    EXPECT_EQ(manager->GetDocument(select_last_active, create_never), program);

    // From the menu: the next file of the graphics folder, or a message when it has none.
    presenter.asked.clear();
    // The command counts as handled even without a file to read, and the titles stay unswapped.
    ASSERT_TRUE(channels->OnCommand(menu_read_next));
    EXPECT_EQ(presenter.asked.value(0), "box: " + TitlesFolder() + " has no files that support 'Read Next'.");
    EXPECT_EQ(Program(), preview);
    // An empty file will do, because the hook takes the path and does not read it.
    QFile file(TitlesFolder() + "/forecast.kvo");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The folder watch would tell the template between idle passes.
    manager->GetTemplate(kind_graphic)->RefreshFileList();
    ASSERT_TRUE(channels->OnCommand(menu_read_next));
    // Two swaps have now taken place, so the first program is back in its slot.
    EXPECT_EQ(Program(), program);
    EXPECT_EQ(opened.value(1), TitlesFolder() + "/forecast.kvo");

    // With one output the entries of a second channel go, and no separator stands alone.
    QMenu menu;
    // A 0 stands for a separator. Only the keyer entry is to survive.
    const int ids[] = {menu_single_program, 0, 0, menu_disable_second_channel, menu_keyer_off, 0,
                       menu_pair_of_programs};
    for (int id : ids) {
        QAction* action = id ? menu.addAction(QString::number(id)) : menu.addSeparator();
        action->setData(id);
    }
    CHANNEL_MENU_STATE state;
    // Updating this one entry with the menu given tidies the whole menu. Once the three entries of
    // a second channel are gone, the separators have nothing left to divide and go too, so one of
    // the seven actions remains.
    ASSERT_TRUE(channels->OnUpdateCommand(menu_keyer_routing, state, &menu));
    QStringList left;
    for (QAction* action : menu.actions())
        left << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(left, QStringList{QString::number(menu_keyer_off)});
}
} // namespace
