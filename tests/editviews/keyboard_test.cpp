// The keyboard object on real widgets: lamps and the display through a recording device,
// nothing without one or with the lights off, the modifier helpers during a key, the
// function keys on the text bar, the dedicated accelerators, the keypad line, and the
// keyboard layouts fonts name.
#include "klang/preference.h"
#include "editviews/kedit/kedit_doc.h"
#include "editviews/textinput/keyboard.h"
#include "editviews/textinput/keyboard_combo.h"
#include "editviews/textinput/keyboard_device.h"
#include "editviews/textinput/keyboard_layouts.h"
#include "editviews_fixture.h"
#include "keyboard_fake.h"
#include "klang/macro_files.h"
#include "klang/macro_player.h"
#include "klang/recorder.h"
#include "shell/main_frame.h"
#include "shell/read_into_window.h"
#include "support/language_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Builds the value of a lamp request: the lamp code in the high word, with bit 0x40 for on. Lamp
// 32 gives 0x00600000 when on and 0x00200000 when off.
uint32_t lamp_value(int lamp, bool on)
{
    return uint32_t(lamp | (on ? 0x40 : 0)) << 16;
}

// A key the test tool cannot name (a dedicated key), pressed or released on a widget.
void send_key(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

// sendEvent returns only after the event has been handled, so the effects of both halves can be
// checked straight after the call.
void click_key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    send_key(widget, QEvent::KeyPress, key, modifiers);
    send_key(widget, QEvent::KeyRelease, key, modifiers);
}

// The preferences the keyboard reads (through the language), put back after.
class PREFERENCE_SCOPE {
public:
    PREFERENCE* operator->() const { return language.Preferences(); }
    LANGUAGE_SCOPE language;
};

// Each call leaves one word in actions, and a command leaves its number, so the list shows both
// what the keyboard object asked for and in which order.
class TEXT_BAR : public KEYBOARD_TEXT_BAR {
public:
    bool HasTypefaceList() override { return has_list; }
    void ToggleTypefaceList() override { actions << "list"; }
    void FocusSizeField() override { actions << "size"; }
    void PostCommand(int id) override { actions << QString::number(id); }
    // Cleared by a test to see F1 pass on to the widget instead of being consumed.
    bool has_list = true;
    QStringList actions;
};

// A widget that notes what the helpers say while it handles a key.
class KEY_SPY : public QLineEdit {
public:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The helpers are asked inside the handler because they describe the key being handled at
        // that moment. The key code comes first so that tests can pick out the notes of one key.
        seen << QStringLiteral("%1 shift=%2 ctrl=%3 alt=%4 f21=%5 212=%6 213=%7 214=%8")
                    .arg(event->key())
                    .arg(shift_key_down())
                    .arg(ctrl_key_down())
                    .arg(alt_key_down())
                    .arg(f21_key_down())
                    .arg(key212_down())
                    .arg(key213_down())
                    .arg(key214_down());
        // The line edit still does its normal work, so a test can also check which characters were
        // typed into it.
        QLineEdit::keyPressEvent(event);
    }
    QStringList seen;
};

// Each test gets a fresh recorder behind the keyboard opener, but creates the keyboard itself with
// Make, so that it can first change the opener, the layouts or the preferences.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = std::make_shared<RECORDING_KEYBOARD_DEVICE>();
        scope = std::make_unique<KEYBOARD_DEVICE_SCOPE>(device);
        // A fixed locale makes the start-up layout 00000409 whatever the machine's own settings
        // are.
        reset_keyboard_layouts(QLocale(QStringLiteral("en_US")));
    }
    void TearDown() override
    {
        // The keyboard goes first, while its device and opener are still in place; the layouts and
        // key state are reset only after it, so nothing it does on its way out carries over into
        // the next test.
        keyboard.reset();
        scope.reset();
        reset_keyboard_layouts();
        reset_key_state();
    }
    void Make() { keyboard = create_keyboard(); }
    // The requests after the construction's all-lamps-off, once count of them arrived.
    std::vector<KEYBOARD_REQUEST_ENTRY> After(size_t count)
    {
        // One more than count, because the request sent by the construction is in the list too and
        // is removed below. Requests beyond count that have already arrived are returned as well,
        // so a comparison of the whole list can catch extra ones.
        EXPECT_TRUE(device->WaitFor(count + 1));
        std::vector<KEYBOARD_REQUEST_ENTRY> requests = device->Requests();
        requests.erase(requests.begin());
        return requests;
    }

    std::shared_ptr<RECORDING_KEYBOARD_DEVICE> device;
    std::unique_ptr<KEYBOARD_DEVICE_SCOPE> scope;
    std::unique_ptr<KEYBOARD> keyboard;
};

TEST_F(Keyboard, LampsAndTheDisplayGoToTheDevice)
{
    Make();
    ASSERT_TRUE(keyboard->HasDevice());
    ASSERT_TRUE(device->WaitFor(1));
    EXPECT_EQ(device->Requests().front(), (KEYBOARD_REQUEST_ENTRY{keyboard_all_lamps_off, 0}));

    // Seven requests come of these six calls: the lampless key adds none, while the text adds an
    // address and two characters.
    keyboard->SetKeyLight(204, true);
    keyboard->SetKeyLight(144, true);   // no lamp: nothing is sent
    keyboard->FlashKeyLight(209);
    keyboard->SetKeyLight(204, false);
    keyboard->ClearDisplay();
    keyboard->WriteDisplayText(QStringLiteral("Hi"), 21);
    const std::vector<KEYBOARD_REQUEST_ENTRY> sent = After(7);
    // Key 204 has lamp 32 and key 209 lamp 40, and a flash carries the on bit too. Position 21 is
    // the second column of row 2, so its address command is 0x80 + 0x40 + 1 = 0xC1.
    const std::vector<KEYBOARD_REQUEST_ENTRY> expected = {
        {keyboard_set_lamp, lamp_value(32, true)},
        {keyboard_flash_lamp, lamp_value(40, true)},
        {keyboard_set_lamp, lamp_value(32, false)},
        {keyboard_display_command, 0x01u << 16},
        {keyboard_display_command, 0xC1u << 16},
        {keyboard_display_character, uint32_t('H') << 16},
        {keyboard_display_character, uint32_t('i') << 16},
    };
    EXPECT_EQ(sent, expected);

    // The keyboard going switches every lamp off.
    keyboard.reset();
    // Read without waiting: the last request must have reached the device by the time the
    // destructor returns.
    EXPECT_EQ(device->Requests().back(), (KEYBOARD_REQUEST_ENTRY{keyboard_all_lamps_off, 0}));
}

TEST_F(Keyboard, RecordingLightsTheRecordKeyThenPutsItOut)
{
    // The recorder reaches the lamp through the macro window's link, installed as at
    // start-up and put back after.
    LANGUAGE_SCOPE language;
    // Saved before install_macro_editor runs, so that the restoring calls below have the earlier
    // values to put back.
    const MACRO_EDITOR_LINK editor = macro_editor_link();
    const MACRO_PLAYER_HOST player = macro_player_host();
    const MACRO_FILE_HOOKS files = macro_file_hooks();
    install_macro_editor();
    Make();
    ASSERT_TRUE(device->WaitFor(1));
    // The same command works as a switch: the first run starts recording and the second stops it,
    // so the state has to be read between the two.
    const ktest::TEXT_RESULT on = ktest::run_text(QStringLiteral("learn"));
    const bool recording = recording_on();
    const ktest::TEXT_RESULT off = ktest::run_text(QStringLiteral("learn"));
    const std::vector<KEYBOARD_REQUEST_ENTRY> sent = After(2);
    set_macro_file_hooks(files);
    set_macro_player_host(player);
    set_macro_editor_link(editor);
    EXPECT_TRUE(on.error.isEmpty()) << on.error.toStdString();
    EXPECT_TRUE(off.error.isEmpty()) << off.error.toStdString();
    EXPECT_TRUE(recording);
    EXPECT_FALSE(recording_on());
    // Key 137's lamp is lamp 1.
    EXPECT_EQ(sent, (std::vector<KEYBOARD_REQUEST_ENTRY>{{keyboard_set_lamp, lamp_value(1, true)},
                                                         {keyboard_set_lamp, lamp_value(1, false)}}));
}

TEST_F(Keyboard, WithTheLightsOffOrNoDeviceNothingIsSent)
{
    Make();
    ASSERT_TRUE(device->WaitFor(1));
    // The four calls that follow must send nothing until the lights are enabled again.
    keyboard->DisableLights();
    keyboard->SetKeyLight(204, true);
    keyboard->ResetLights();
    keyboard->WriteDisplayText(QStringLiteral("Hello"), 0);
    keyboard->SendDisplayByte('x', false);
    keyboard->EnableLights();
    keyboard->SetKeyLight(159, true);
    // Requests go out in order, so anything let through while the lights were off would stand
    // before this one. Key 159 has lamp 15, which makes the high word 0x4F.
    EXPECT_EQ(After(1), (std::vector<KEYBOARD_REQUEST_ENTRY>{{keyboard_set_lamp, lamp_value(15, true)}}));
    keyboard.reset();

    // No device: no queue, and every operation is quietly nothing.
    scope.reset();
    // The old scope has to be gone before this one is made. With a plain assignment the new scope
    // would install its opener first, and the old one's destructor would then replace it with the
    // opener from before the test.
    scope = std::make_unique<KEYBOARD_DEVICE_SCOPE>(nullptr);
    Make();
    EXPECT_FALSE(keyboard->HasDevice());
    EXPECT_EQ(keyboard->Queue(), nullptr);
    // Without a queue these calls have nowhere to send to; the test passes if they simply return.
    keyboard->SetKeyLight(204, true);
    keyboard->ClearDisplay();
    keyboard->WriteDisplayText(QStringLiteral("Hello"), 0);
    keyboard->ResetLights();
}

TEST_F(Keyboard, TheHelpersTellTheModifiersOfTheKeyBeingHandled)
{
    Make();
    KEY_SPY spy;
    spy.show();
    QTest::keyClick(&spy, Qt::Key_Right, Qt::AltModifier);
    QTest::keyClick(&spy, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    // The dedicated keyboard's F21 and its three extra modifiers, held during a key.
    QTest::keyPress(&spy, Qt::Key_F21);
    // Sent without any modifier flag, so f21=1 in its note can only come from the F21 press before
    // it.
    QTest::keyClick(&spy, Qt::Key_Left);
    QTest::keyRelease(&spy, Qt::Key_F21);
    for (int key : {212, 213, 214}) {
        // These three keys have no name in the toolkit, so they are sent as dedicated key codes,
        // one at a time, to show that each helper answers for its own key.
        send_key(&spy, QEvent::KeyPress, qt_key_of_virtual_key(key));
        QTest::keyClick(&spy, Qt::Key_Up);
        send_key(&spy, QEvent::KeyRelease, qt_key_of_virtual_key(key));
    }
    // Pressed with nothing held: its note must be all zeros, which shows that every release above
    // was noticed.
    QTest::keyClick(&spy, Qt::Key_Down);
    // Keeps the notes of Left, Up, Right and Down, in that order of codes, since the spy may also
    // have noted the modifier keys themselves. The space in the pattern ends the number, so a
    // longer code cannot match.
    const QStringList arrows = spy.seen.filter(QRegularExpression(QStringLiteral("^(16777234|16777235|16777236|16777237) ")));
    const QStringList expected = {
        "16777236 shift=0 ctrl=0 alt=1 f21=0 212=0 213=0 214=0",
        "16777236 shift=1 ctrl=1 alt=0 f21=0 212=0 213=0 214=0",
        "16777234 shift=0 ctrl=0 alt=0 f21=1 212=0 213=0 214=0",
        "16777235 shift=0 ctrl=0 alt=0 f21=0 212=1 213=0 214=0",
        "16777235 shift=0 ctrl=0 alt=0 f21=0 212=0 213=1 214=0",
        "16777235 shift=0 ctrl=0 alt=0 f21=0 212=0 213=0 214=1",
        "16777237 shift=0 ctrl=0 alt=0 f21=0 212=0 213=0 214=0",
    };
    EXPECT_EQ(arrows, expected);
}

TEST_F(Keyboard, VirtualKeysOfTheToolkitsKeys)
{
    struct ROW {
        int qt_key;
        Qt::KeyboardModifiers modifiers;
        int vk;
    };
    // The keypad flag decides between codes for the same toolkit key: 5 is 53 on the main block
    // and 101 on the keypad. Function keys count up from 112, so F13 is 112 + 12 = 124 and F24 is
    // 135.
    const ROW rows[] = {
        {Qt::Key_A, Qt::NoModifier, 65},     {Qt::Key_5, Qt::NoModifier, 53},     {Qt::Key_5, Qt::KeypadModifier, 101},
        {Qt::Key_Slash, Qt::KeypadModifier, 111}, {Qt::Key_Asterisk, Qt::KeypadModifier, 106},
        {Qt::Key_F1, Qt::NoModifier, 112},   {Qt::Key_F13, Qt::NoModifier, 124},  {Qt::Key_F24, Qt::NoModifier, 135},
        {Qt::Key_Refresh, Qt::NoModifier, 168}, {Qt::Key_LaunchMail, Qt::NoModifier, 180},
        {qt_key_dedicated_base + 212, Qt::NoModifier, 212}, {Qt::Key_Left, Qt::NoModifier, 37},
    };
    for (const ROW& row : rows) {
        const QKeyEvent event(QEvent::KeyPress, row.qt_key, row.modifiers);
        EXPECT_EQ(virtual_key_of(event), row.vk) << row.qt_key;
    }
    // The device's own key map: a vendor keysym the toolkit cannot name.
    const QKeyEvent vendor(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, 0, keysym_dedicated_base + 198, 0);
    // The toolkit's key code is unknown here, so the number can come only from the native virtual
    // key, as its distance from keysym_dedicated_base.
    EXPECT_EQ(virtual_key_of(vendor), 198);
    // The way back: 132 is 112 + 20 and so has the toolkit name F21, while 198 has none and is
    // placed above qt_key_dedicated_base.
    EXPECT_EQ(qt_key_of_virtual_key(132), int(Qt::Key_F21));
    EXPECT_EQ(qt_key_of_virtual_key(198), qt_key_dedicated_base + 198);
}

// Adds what the function keys need: the preference that turns them on, a text bar that takes
// notes, and a visible widget to receive the keys that are not consumed.
class FunctionKeys : public Keyboard {
protected:
    void SetUp() override
    {
        // The base part comes first, because Make needs the recorder's opener; the preference and
        // the bar are also in place before the keyboard is created.
        Keyboard::SetUp();
        preferences->kestrelpad_function_keys = 1;
        previous = set_keyboard_text_bar(&bar);
        Make();
        edit.show();
    }
    void TearDown() override
    {
        // The bar is a member of this fixture, so the keyboard code must stop pointing to it
        // before it is destroyed.
        set_keyboard_text_bar(previous);
        Keyboard::TearDown();
    }
    PREFERENCE_SCOPE preferences;
    TEXT_BAR bar;
    KEYBOARD_TEXT_BAR* previous = nullptr;
    KEY_SPY edit;
};

TEST_F(FunctionKeys, TheFunctionKeysWorkTheTextBar)
{
    struct ROW {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* action;   // what reached the text bar; empty: nothing
        bool reaches_widget;  // the key was not consumed
    };
    // A key can end in three ways: it acts on the bar, it is swallowed without any action (an
    // empty action and false), or it is left to the widget (an empty action and true). Plain F3
    // posts 537 and Ctrl+F3 posts 541, while Shift+F4 is swallowed.
    const ROW rows[] = {
        {Qt::Key_F1, Qt::NoModifier, "list", false},
        {Qt::Key_F1, Qt::ControlModifier, "", false},
        {Qt::Key_F2, Qt::NoModifier, "size", false},
        {Qt::Key_F3, Qt::NoModifier, "537", false},
        {Qt::Key_F3, Qt::ControlModifier, "541", false},
        {Qt::Key_F4, Qt::NoModifier, "530", false},
        {Qt::Key_F4, Qt::ControlModifier, "538", false},
        {Qt::Key_F4, Qt::ShiftModifier, "", false},
        {Qt::Key_F4, Qt::AltModifier, "", true},   // Alt+F4 still closes the window
        {Qt::Key_F5, Qt::NoModifier, "535", false},
        {Qt::Key_F6, Qt::ControlModifier, "540", false},
        {Qt::Key_F7, Qt::NoModifier, "542", false},
        {Qt::Key_F8, Qt::ControlModifier, "545", false},
        // Ctrl+Shift counts as Shift.
        {Qt::Key_F8, Qt::ControlModifier | Qt::ShiftModifier, "", false},
        {Qt::Key_F9, Qt::NoModifier, "766", false},
        {Qt::Key_F10, Qt::NoModifier, "768", false},
        {Qt::Key_F11, Qt::NoModifier, "769", false},
        {Qt::Key_F11, Qt::ControlModifier, "", true},   // reaches the accelerators
        {Qt::Key_F12, Qt::NoModifier, "33072", false},
        {Qt::Key_F12, Qt::AltModifier, "", false},
    };
    for (const ROW& row : rows) {
        // Both records start empty for each row, so an action or a note left by the row before
        // cannot count for this one.
        bar.actions.clear();
        edit.seen.clear();
        QTest::keyClick(&edit, row.key, row.modifiers);
        EXPECT_EQ(bar.actions.join(','), QString::fromLatin1(row.action)) << row.key << " " << int(row.modifiers);
        // The trailing space makes the whole key code match; notes of Ctrl, Shift or Alt pressed
        // along with the key do not count as reaching the widget.
        const bool reached = !edit.seen.filter(QString::number(row.key) + QLatin1Char(' ')).isEmpty();
        EXPECT_EQ(reached, row.reaches_widget) << row.key << " " << int(row.modifiers);
    }
}

TEST_F(FunctionKeys, WithoutTheTypefaceListOrThePreferenceTheKeysPass)
{
    bar.has_list = false;
    QTest::keyClick(&edit, Qt::Key_F1);
    EXPECT_TRUE(bar.actions.isEmpty());
    // Exactly one note: the key is handed on once, neither lost nor repeated.
    EXPECT_EQ(edit.seen.filter(QString::number(Qt::Key_F1)).size(), 1);

    // Changed while the keyboard already exists, so this passes only if the preference is looked
    // up again when a key arrives.
    preferences->kestrelpad_function_keys = 0;
    QTest::keyClick(&edit, Qt::Key_F3);
    EXPECT_TRUE(bar.actions.isEmpty());
    EXPECT_EQ(edit.seen.filter(QString::number(Qt::Key_F3)).size(), 1);
}

// A target of the main frame that notes the commands it is given.
class COMMAND_NOTES : public COMMAND_TARGET {
public:
    // Returning true claims every command, so whatever the accelerators send to the frame ends up
    // in ids, in order.
    bool OnCommand(int id) override
    {
        ids << id;
        return true;
    }
    bool OnUpdateCommand(COMMAND_UI&) override { return false; }
    QList<int> ids;
};

TEST_F(Keyboard, DedicatedKeysWithoutAToolkitNameRunTheirAccelerators)
{
    // The optional second argument is the system version: 57604 is on key 172 for version 4,
    // whereas 57603 is on 198 by default. A command without a dedicated key gives 0xFFFF.
    EXPECT_EQ(accelerator_key_for_command(57603), 198);
    EXPECT_EQ(accelerator_key_for_command(57604, 4), 172);
    EXPECT_EQ(accelerator_key_for_command(33469), 199);
    EXPECT_EQ(accelerator_key_for_command(33547), 197);
    EXPECT_EQ(accelerator_key_for_command(57600), 0xFFFF);
    // These keys have no name here: the keyboard object runs their commands itself.
    EXPECT_TRUE(dedicated_accelerator_text(57603).isEmpty());

    Make();
    MAIN_FRAME frame(QStringLiteral("KeyboardTest"));
    COMMAND_NOTES notes;
    frame.AddCommandTarget(&notes);
    frame.show();
    KEY_SPY edit;
    edit.show();
    const int save_key = qt_key_of_virtual_key(198);
    const int slot19 = qt_key_of_virtual_key(197);
    // The modifiers choose the command: key 198 runs 57603 with Alt and 57604 alone, and key 197
    // runs 33547 with Ctrl and 33549 with Ctrl+Shift.
    click_key(&edit, save_key, Qt::AltModifier);
    click_key(&edit, save_key);
    click_key(&edit, slot19, Qt::ControlModifier);
    click_key(&edit, slot19, Qt::ControlModifier | Qt::ShiftModifier);
    click_key(&edit, qt_key_of_virtual_key(199));
    // A key the accelerators do not name with these modifiers runs nothing.
    click_key(&edit, save_key, Qt::ControlModifier);
    // Six clicks but five commands, because Ctrl with key 198 adds nothing.
    EXPECT_EQ(notes.ids, (QList<int>{57603, 57604, 33547, 33549, 33469}));
    // The preset keys select presets 1 to 8, and with Alt store the style in them.
    notes.ids.clear();
    click_key(&edit, qt_key_of_virtual_key(0x8B));
    click_key(&edit, qt_key_of_virtual_key(0x9A));
    click_key(&edit, qt_key_of_virtual_key(0x8D), Qt::AltModifier);
    click_key(&edit, qt_key_of_virtual_key(0x8D), Qt::ControlModifier);
    // Four clicks give three commands: 0x8D stores with Alt as 33192, but with Ctrl it does
    // nothing.
    EXPECT_EQ(notes.ids, (QList<int>{33057, 33064, 33192}));
    // The notes object is declared after the frame and so is destroyed before it; without this
    // call the frame would be left with a dangling pointer.
    frame.RemoveCommandTarget(&notes);
}

// A keypad line that takes the keypad's digits.
class PAD_LINE : public KEYPAD_ENTRY_LINE {
public:
    QString GetEntry(int, bool) override { return text; }
    void SetText(const QString& entry) override { text = entry; }
    void MarkTaken() override {}
    // Takes a key only when it carries the keypad flag. True means the key is used up and the
    // focused widget must not see it; false lets it go on as usual.
    bool FilterKey(const QKeyEvent& event) override
    {
        if (!(event.modifiers() & Qt::KeypadModifier))
            return false;
        text += event.text();
        return true;
    }
    QString text;
};

TEST_F(Keyboard, TheKeypadLineTakesTheKeypadWhileItExists)
{
    // The maker is replaced before Make and before the line is enabled, so that the line created
    // is a PAD_LINE; the cast further down relies on this.
    const KEYPAD_LINE_MAKER previous =
        set_keypad_line_maker([](KEYBOARD&) -> std::unique_ptr<KEYPAD_ENTRY_LINE> { return std::make_unique<PAD_LINE>(); });
    Make();
    ASSERT_TRUE(device->WaitFor(1));
    keyboard->EnableKeypadLine();
    ASSERT_NE(keyboard->KeypadLine(), nullptr);
    EXPECT_EQ(get_keypad_line(), keyboard->KeypadLine());
    KEY_SPY edit;
    edit.show();
    QTest::keyClick(&edit, Qt::Key_4, Qt::KeypadModifier, 0);
    QTest::keyClick(&edit, Qt::Key_2, Qt::KeypadModifier);
    // The same kind of digit without the keypad flag, which the line must refuse and the edit must
    // receive.
    QTest::keyClick(&edit, Qt::Key_7);
    // Two characters in the line and only the 7 in the edit: each key went to exactly one of them.
    EXPECT_EQ(static_cast<PAD_LINE*>(keyboard->KeypadLine())->text.size(), 2);
    EXPECT_EQ(edit.text(), QStringLiteral("7"));
    keyboard->DisableKeypadLine();
    EXPECT_EQ(keyboard->KeypadLine(), nullptr);
    EXPECT_EQ(get_keypad_line(), nullptr);
    // Making and freeing the line cleared the display each time.
    const std::vector<KEYBOARD_REQUEST_ENTRY> sent = After(2);
    // The digits and the typed 7 add no request between the two clearing commands.
    EXPECT_EQ(sent, (std::vector<KEYBOARD_REQUEST_ENTRY>(2, {keyboard_display_command, 0x01u << 16})));
    set_keypad_line_maker(previous);
}

TEST_F(Keyboard, LayoutsFontsCanName)
{
    // Luxembourg's German shares the layout of Germany, and the C locale, which names no country,
    // gets the US layout 00000409.
    EXPECT_EQ(keyboard_layout_of_locale(QLocale(QStringLiteral("de_DE"))), QStringLiteral("00000407"));
    EXPECT_EQ(keyboard_layout_of_locale(QLocale(QStringLiteral("de_LU"))), QStringLiteral("00000407"));
    EXPECT_EQ(keyboard_layout_of_locale(QLocale::c()), QStringLiteral("00000409"));
    EXPECT_TRUE(get_layout_text(QStringLiteral("00000407")).startsWith(QStringLiteral("German")));
    EXPECT_TRUE(get_layout_text(QStringLiteral("0000FFFF")).isEmpty());

    // Follows from the en_US locale that SetUp put in.
    EXPECT_EQ(startup_keyboard_layout(), QStringLiteral("00000409"));
    // The start-up layout is accepted in any case without loading anything.
    EXPECT_TRUE(validate_keyboard_name(QStringLiteral("00000409")));
    // An empty name is accepted as well; an unknown identifier or a plain language name is not.
    EXPECT_TRUE(select_keyboard_layout(QString()));
    EXPECT_TRUE(select_keyboard_layout(QStringLiteral("0000040C")));
    EXPECT_FALSE(select_keyboard_layout(QStringLiteral("0000FFFF")));
    EXPECT_FALSE(validate_keyboard_name(QStringLiteral("French")));
    // Loading leaves the active layout; activating changes it.
    EXPECT_EQ(get_current_layout_name(), QStringLiteral("00000409"));
    EXPECT_TRUE(activate_keyboard_layout(QStringLiteral("00000407")));
    EXPECT_EQ(get_current_layout_name(), QStringLiteral("00000407"));
    // A failed activation must leave the layout chosen just before it, 00000407, active.
    EXPECT_FALSE(activate_keyboard_layout(QStringLiteral("junk")));
    EXPECT_EQ(get_current_layout_name(), QStringLiteral("00000407"));
}

TEST_F(Keyboard, TheStartupLayoutIsActiveAgainWhenTheKeyboardGoes)
{
    // Replaces the fixture's en_US before the keyboard is created, so the start-up layout is now
    // 0000040C.
    reset_keyboard_layouts(QLocale(QStringLiteral("fr_FR")));
    Make();
    EXPECT_EQ(get_current_layout_name(), QStringLiteral("0000040C"));
    // Has to differ from the start-up layout, or the restoring by the keyboard's destructor could
    // not be seen.
    activate_keyboard_layout(QStringLiteral("00000411"));
    keyboard.reset();
    EXPECT_EQ(get_current_layout_name(), QStringLiteral("0000040C"));
}

TEST_F(Keyboard, TheLayoutComboExchangesIdentifiers)
{
    KEYBOARD_COMBO combo;
    ASSERT_GT(combo.count(), 10);
    QString identifier = QStringLiteral("00000407");
    // False carries the identifier into the combo and selects its entry; true writes the
    // identifier of the selected entry back into the string.
    combo.ExchangeText(false, identifier);
    EXPECT_TRUE(combo.currentText().startsWith(QStringLiteral("German")));
    QString saved;
    combo.ExchangeText(true, saved);
    EXPECT_EQ(saved, QStringLiteral("00000407"));
    identifier = QStringLiteral("0000FFFF");
    // An identifier without an entry clears the selection and does not leave the German one
    // standing.
    combo.ExchangeText(false, identifier);
    EXPECT_EQ(combo.currentIndex(), -1);
    // The string still holds 00000407 from the earlier exchange, so finding it empty shows that
    // having no selection is written out too.
    combo.ExchangeText(true, saved);
    EXPECT_TRUE(saved.isEmpty());
}
} // namespace
