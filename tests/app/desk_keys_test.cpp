// Every key of every kind of window, pressed on the desk as the operator presses it: each is
// bound once while that window is worked in, runs what the menu entry showing it runs (the
// lines learned by the two roads compared), no entry shows a key that runs something else,
// and the guide that Help Contents opens lists the same keys.
#include "editviews/editviews_fixture.h"
#include "editviews/style/style_view.h"
#include "editviews/textinput/keyboard.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "shell/child_frame.h"
#include "shell/controls/num_edit.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "app/help_commands.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/program_run.h"
#include "video/channel_controller.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <map>
#include <set>

namespace
{
QString key_text(const QKeySequence& key)
{
    return key.toString(QKeySequence::PortableText);
}

// A menu label that names one key, in the form the shortcuts are written; empty for a label
// that names none (a preset's "01", the title view's own "Alt +" or "Alt Page Down").
QString label_key(const QString& label)
{
    if (label.contains(QLatin1Char(' ')))
        return QString();
    const QKeySequence key = QKeySequence::fromString(label, QKeySequence::PortableText);
    if (key.count() != 1 || key[0].key() == Qt::Key_unknown)
        return QString();
    return key_text(key);
}

// The keys the guide lists in its key tables; "A &hellip; B" stands for the keys between.
std::set<QString> guide_keys(const QString& page)
{
    std::set<QString> keys;
    static const QRegularExpression rows(QStringLiteral("<table class=\"keys\"[^>]*>(.*?)</table>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression range(QStringLiteral("<kbd>([^<]*?)(\\d+)</kbd>\\s*&hellip;\\s*<kbd>\\1(\\d+)</kbd>"));
    static const QRegularExpression one(QStringLiteral("<kbd>([^<]+)</kbd>"));
    for (auto table = rows.globalMatch(page); table.hasNext();) {
        QString text = table.next().captured(1);
        for (auto r = range.globalMatch(text); r.hasNext();) {
            const auto m = r.next();
            for (int n = m.captured(2).toInt(); n <= m.captured(3).toInt(); ++n)
                keys.insert(label_key(m.captured(1) + QString::number(n)));
        }
        text.remove(range);
        for (auto k = one.globalMatch(text); k.hasNext();) {
            const QString written = k.next().captured(1);
            const QString key = label_key(written);
            keys.insert(key.isEmpty() ? QStringLiteral("(unreadable) ") + written : key);
        }
    }
    return keys;
}

struct ENTRY {
    QMenu* menu;
    QAction* item;
};

class DeskKeys : public ProgramInProcess {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start({sample_file("lower_third_edit.mcr")}));
        ASSERT_TRUE(WaitUntilSettled());
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        ASSERT_NE(main, nullptr);
        // Help Contents hands the guide to the desktop's browser, which a test does not start.
        help_hooks().guide_folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../help");
        help_hooks().open_url = [this](const QUrl& url) {
            guide_opened << url;
            return true;
        };
        // Every dialog a key or an entry opens is answered as the operator's Escape would.
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                    dialog->reject();
        });
        closer.start();
    }
    void TearDown() override
    {
        closer.stop();
        help_hooks() = HELP_HOOKS();
        ProgramInProcess::TearDown();
    }

    static CHILD_FRAME* PreviewFrame()
    {
        CHANNEL_CONTROLLER* channels = get_channel_controller();
        DIVUD_DOC* preview = channels ? channels->FindPreviewDocument() : nullptr;
        CHILD_FRAME* frame = preview ? frame_of_document(preview) : nullptr;
        return frame && frame->isVisible() ? frame : nullptr;
    }
    static CHILD_FRAME* ProgramFrame()
    {
        CHANNEL_CONTROLLER* channels = get_channel_controller();
        DIVUD_DOC* program = channels ? channels->FindProgramDocument() : nullptr;
        CHILD_FRAME* frame = program ? frame_of_document(program) : nullptr;
        return frame && frame->isVisible() ? frame : nullptr;
    }
    // The program window: a graphic window too, told apart by its channel.
    static constexpr int kind_program_window = -1;
    // The graphic window is the preview's.
    static CHILD_FRAME* FrameOfKind(int kind)
    {
        if (kind == kind_graphic)
            return PreviewFrame();
        if (kind == kind_program_window)
            return ProgramFrame();
        for (CHILD_FRAME* frame : desktop_frames_top_down())
            if (frame->Document() && frame->Document()->GetKind() == kind && frame->isVisible())
                return frame;
        return nullptr;
    }
    // The window of the kind, shown and worked in; null when it cannot be.
    CHILD_FRAME* WorkIn(int kind, const QString& show)
    {
        CHILD_FRAME* frame = FrameOfKind(kind);
        if (!frame) {
            ktest::run_text(show);
            WaitUntilSettled();
            frame = FrameOfKind(kind);
        }
        if (!frame)
            return nullptr;
        // The operator edits the preview's title: it is the graphic last worked in, whichever
        // window has the keyboard now.
        if (kind != kind_graphic)
            if (CHILD_FRAME* preview = PreviewFrame())
                preview->ActivateFrame();
        // A box that went leaves the desk's window to be activated again, as the program
        // does when its boxes close.
        main->activateWindow();
        frame->ActivateFrame();
        WaitUntilSettled();
        if (!run_events_until([this] { return QApplication::activeWindow() == main->window(); }, 60000))
            return nullptr;
        return active_child_frame() == frame ? frame : nullptr;
    }

    // The keys bound now and the commands they name (a window's own keys name none).
    std::map<QString, std::vector<int>> BoundKeys(CHILD_FRAME* frame) const
    {
        std::map<QString, std::vector<int>> keys;
        for (QAction* action : main->actions())
            if (!action->shortcut().isEmpty() && action->isEnabled())
                keys[key_text(action->shortcut())].push_back(action->data().toInt());
        for (QShortcut* shortcut : frame->findChildren<QShortcut*>())
            if (shortcut->isEnabled())
                keys[key_text(shortcut->key())].push_back(0);
        // The window's own menu, should it bind a key.
        for (QAction* action : frame->systemMenu()->actions())
            if (!action->shortcut().isEmpty() && action->isEnabled())
                keys[key_text(action->shortcut())].push_back(0);
        return keys;
    }
    // The entries of the menu bar shown now that show a key, by key.
    std::map<QString, std::vector<ENTRY>> LabelledEntries() const
    {
        std::map<QString, std::vector<ENTRY>> entries;
        const auto walk = [&](QMenu* menu, auto& self) -> void {
            emit menu->aboutToShow();
            for (QAction* action : menu->actions()) {
                if (!action->isVisible() || action->isSeparator())
                    continue;
                if (QMenu* sub = action->menu()) {
                    self(sub, self);
                    continue;
                }
                const int tab = int(action->text().indexOf(QLatin1Char('\t')));
                const QString key = tab < 0 ? QString() : label_key(action->text().mid(tab + 1));
                if (key.isEmpty())
                    continue;
                // The title view takes these keys itself (they are no shortcuts).
                const GRAPHIC_MENU_ROW* row = find_graphic_menu_row(action->data().toInt());
                if (row && row->key && QString::fromUtf16(row->key) == QStringLiteral("view"))
                    continue;
                // The window list names each window with the key that shows it.
                const int command = action->data().toInt();
                if (command >= id_window_list_first && command < id_window_list_first + window_list_max_entries)
                    continue;
                entries[key].push_back({menu, action});
            }
        };
        for (QAction* top : main->menuBar()->actions())
            if (top->menu() && main->TopMenuShown(top->menu()))
                walk(top->menu(), walk);
        return entries;
    }

    // What a road did: the shortcuts it fired (a window's own key as 0), what it learned,
    // and the windows it left.
    struct RUN {
        std::vector<int> fired;
        QStringList learned;
        QString active;
        QStringList shown;
    };
    void Finish(RUN& run)
    {
        const CHILD_FRAME* active = active_child_frame();
        run.active = active ? active->windowTitle() : QString();
        for (const CHILD_FRAME* frame : desktop_frames_top_down())
            if (frame->isVisible() && !frame->isMinimized())
                run.shown << frame->windowTitle();
        run.shown.sort();
    }
    RUN Press(CHILD_FRAME* frame, const QString& key)
    {
        const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != main->window())
            target = frame;
        RUN run;
        std::vector<QMetaObject::Connection> watched;
        for (QAction* action : main->actions())
            if (!action->shortcut().isEmpty())
                watched.push_back(QObject::connect(action, &QAction::triggered, [&run, action] {
                    run.fired.push_back(action->data().toInt());
                }));
        for (QShortcut* shortcut : frame->findChildren<QShortcut*>())
            watched.push_back(QObject::connect(shortcut, &QShortcut::activated, [&run] { run.fired.push_back(0); }));
        for (QAction* action : frame->systemMenu()->actions())
            if (!action->shortcut().isEmpty())
                watched.push_back(QObject::connect(action, &QAction::triggered, [&run] { run.fired.push_back(0); }));
        run.learned = learner.Learned([&] {
            QTest::keyClick(target, sequence[0].key(), sequence[0].keyboardModifiers());
            WaitUntilSettled();
        });
        for (const QMetaObject::Connection& connection : watched)
            QObject::disconnect(connection);
        Finish(run);
        return run;
    }
    RUN Choose(const ENTRY& entry)
    {
        RUN run;
        run.learned = learner.Learned([&] {
            emit entry.menu->aboutToShow();
            emit entry.menu->triggered(entry.item);
            WaitUntilSettled();
        });
        Finish(run);
        return run;
    }
    static std::string Told(const RUN& run)
    {
        return QStringLiteral("learned [%1], worked in '%2', shown [%3]")
            .arg(run.learned.join(QStringLiteral(" | ")), run.active, run.shown.join(QStringLiteral(", ")))
            .toStdString();
    }
    static bool Same(const RUN& a, const RUN& b)
    {
        return a.learned == b.learned && a.active == b.active && a.shown == b.shown;
    }

    MAIN_FRAME* main = nullptr;
    QList<QUrl> guide_opened;
    QTimer closer;
    ktest::LEARN_RECORDER learner;
};

TEST_F(DeskKeys, EachKeyOfEachWindowIsBoundOnceRunsItsEntryAndIsInTheGuide)
{
    struct KIND {
        const char* name;
        int kind;
        const char* show;
    };
    const KIND kinds[] = {
        {"graphic", kind_graphic, "view_show preview"},
        {"style", kind_style, "view_show style"},
        {"shader", kind_shader, "view_show shader"},
        {"presets", kind_presets, "view_show presets"},
        {"sequence", kind_sequence, "view_show sequence"},
        {"E-MEM", kind_emem, "view_show emem"},
        {"browser", kind_browser, "view_show browser"},
        {"program", kind_program_window, "view_show program"},
    };
    std::set<QString> bound_anywhere;
    for (const KIND& k : kinds) {
        SCOPED_TRACE(k.name);
        CHILD_FRAME* frame = WorkIn(k.kind, QString::fromUtf8(k.show));
        ASSERT_NE(frame, nullptr);
        const std::map<QString, std::vector<int>> bound = BoundKeys(frame);
        ASSERT_FALSE(bound.empty());
        const std::map<QString, std::vector<ENTRY>> labelled = LabelledEntries();

        for (const auto& [key, commands] : bound) {
            bound_anywhere.insert(key);
            EXPECT_EQ(commands.size(), 1u) << qPrintable(key) << " is bound " << commands.size() << " times";
        }
        for (const auto& [key, entries] : labelled) {
            EXPECT_EQ(entries.size(), 1u) << qPrintable(key) << " is shown on " << entries.size() << " entries, the first "
                                          << qPrintable(entries[0].item->text());
            EXPECT_TRUE(bound.count(key)) << qPrintable(entries[0].item->text()) << " shows a key nothing binds";
        }

        for (const auto& [key, commands] : bound) {
            SCOPED_TRACE(qPrintable(key));
            frame = WorkIn(k.kind, QString::fromUtf8(k.show));
            ASSERT_NE(frame, nullptr);
            const RUN pressed = Press(frame, key);
            // The key reached its shortcut (nothing in the window ate it), and only that one.
            EXPECT_EQ(pressed.fired.size(), 1u) << "the key fired " << pressed.fired.size() << " shortcuts";
            if (pressed.fired.empty())
                continue;
            EXPECT_EQ(pressed.fired[0], commands[0]);
            const auto entry = labelled.find(key);
            if (entry == labelled.end() || entry->second.empty())
                continue;
            const ENTRY& shown = entry->second[0];
            if (pressed.fired[0] == shown.item->data().toInt())
                continue;
            // Another command of the same meaning: the entry does what the key did. An entry
            // that switches a window the key only shows hides it where the key found it
            // shown, so it is chosen once more, and then shows it as the key did.
            frame = WorkIn(k.kind, QString::fromUtf8(k.show));
            ASSERT_NE(frame, nullptr);
            RUN chosen = Choose(shown);
            if (!Same(chosen, pressed))
                chosen = Choose(shown);
            EXPECT_TRUE(Same(chosen, pressed)) << "the key: " << Told(pressed) << "\nits entry "
                                               << qPrintable(shown.item->text()) << ": " << Told(chosen);
        }
    }

    // The guide Help Contents opens (F1 opened it above) lists the keys that are bound, and
    // only those.
    ASSERT_FALSE(guide_opened.isEmpty()) << "F1 did not open the guide";
    QFile guide(guide_opened.last().toLocalFile());
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly)) << qPrintable(guide.fileName());
    const std::set<QString> listed = guide_keys(QString::fromUtf8(guide.readAll()));
    for (const QString& key : bound_anywhere)
        EXPECT_TRUE(listed.count(key)) << qPrintable(key) << " is bound but not in the guide";
    for (const QString& key : listed)
        EXPECT_TRUE(bound_anywhere.count(key)) << qPrintable(key) << " is in the guide but bound nowhere";
}

// The keyboard lent to a style field comes back to the title: letters typed after the
// field's Enter are typed into the graphic worked in, not into the field. (A clicked menu's
// Escape is shown on the display: the offscreen platform leaves the closed menu active.)
TEST_F(DeskKeys, LettersTypedAfterAStyleFieldsEnterGoToTheTitle)
{
    // The letters are typed where the keyboard is, and come into the preview's title.
    const auto typed_reach_the_title = [&](const QString& letters) {
        CHANNEL_CONTROLLER* channels = get_channel_controller();
        auto* title = channels ? dynamic_cast<KGEN_DOC*>(channels->FindPreviewDocument()) : nullptr;
        ASSERT_NE(title, nullptr) << "no title in the preview";
        const QString before = title->GetCurrentFieldText();
        QTest::keyClicks(QApplication::focusWidget(), letters);
        WaitUntilSettled();
        const QString after = title->GetCurrentFieldText();
        EXPECT_TRUE(after.contains(letters) && after.count(letters) > before.count(letters))
            << "typed " << qPrintable(letters) << " into " << keyboard_holder() << "; the field held [" << qPrintable(before)
            << "], holds [" << qPrintable(after) << "]";
    };

    {
        SCOPED_TRACE("a style field's Enter");
        CHILD_FRAME* frame = WorkIn(kind_style, QStringLiteral("view_show style"));
        ASSERT_NE(frame, nullptr);
        auto* view = frame->findChild<STYLE_VIEW*>();
        ASSERT_NE(view, nullptr);
        view->OnCommand(id_font_page);
        WaitUntilSettled();
        auto* size = qobject_cast<NUM_EDIT*>(view->Control(id_size));
        ASSERT_NE(size, nullptr);
        ASSERT_TRUE(run_events_until([&] { return size->isVisible(); }, 20000));
        QTest::mouseClick(size, Qt::LeftButton);
        ASSERT_TRUE(run_events_until([&] { return QApplication::focusWidget() == size; }, 20000)) << keyboard_holder();
        size->selectAll();
        QTest::keyClicks(size, QStringLiteral("60"));
        QTest::keyClick(size, Qt::Key_Return);
        ASSERT_TRUE(wait_for_keyboard_in(PreviewFrame())) << "the keyboard stays in " << keyboard_holder();
        typed_reach_the_title(QStringLiteral("QX"));
    }
}

// The dedicated keyboard's keys of fixed number, pressed on the desk while the graphic is
// worked in: each runs its command once, with the modifiers its row names and with no other.
// The keys the toolkit names come as the window system gives them; the others as the
// device's key map gives them (an unnamed key with the vendor's keysym).
TEST_F(DeskKeys, EachDedicatedKeyRunsItsCommandOnce)
{
    ASSERT_NE(get_keyboard(), nullptr);
    ASSERT_NE(WorkIn(kind_graphic, QStringLiteral("view_show preview")), nullptr);
    // The commands are noted where the frame hands them on, and go no further: what each
    // does (browsers, recording, playback, file dialogs) is its own window's test.
    std::vector<int> run;
    const auto before = main->Hooks().run_command;
    main->Hooks().run_command = [&run](int command) {
        run.push_back(command);
        return true;
    };
    constexpr Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier,
                                    shift_ctrl = Qt::ShiftModifier | Qt::ControlModifier;
    struct CASE {
        int key;         // the key's number
        int named;       // the toolkit's name for it; 0 for none
        Qt::KeyboardModifiers modifiers;
        int command;     // 0: the key means nothing with these modifiers
    };
    // clang-format off
    const CASE cases[] = {
        {136, 0, none, 32799}, {137, 0, none, 32801}, {138, 0, none, 33378}, {138, 0, ctrl, 0},
        {175, Qt::Key_VolumeUp, none, 33377}, {175, Qt::Key_VolumeUp, alt, 0},
        {139, 0, none, 33057}, {140, 0, none, 33058}, {141, 0, none, 33059}, {142, 0, none, 33060},
        {143, 0, none, 33061}, {152, 0, none, 33062}, {153, 0, none, 33063}, {154, 0, none, 33064},
        {139, 0, alt, 33190}, {140, 0, alt, 33191}, {141, 0, alt, 33192}, {142, 0, alt, 33193},
        {143, 0, alt, 33194}, {152, 0, alt, 33195}, {153, 0, alt, 33196}, {154, 0, alt, 33197},
        {141, 0, ctrl, 0},
        {155, 0, none, 1198}, {156, 0, none, 1197}, {157, 0, none, 32831}, {158, 0, none, 32830},
        {159, 0, none, 32923}, {168, Qt::Key_Refresh, none, 32913}, {204, 0, none, 32906}, {205, 0, none, 32909},
        {169, Qt::Key_Stop, none, 33544}, {169, Qt::Key_Stop, ctrl, 33548}, {169, Qt::Key_Stop, shift_ctrl, 33550},
        {169, Qt::Key_Stop, alt, 33546}, {169, Qt::Key_Stop, Qt::ShiftModifier, 0},
        {197, 0, none, 33543}, {197, 0, ctrl, 33547}, {197, 0, shift_ctrl, 33549}, {197, 0, alt, 33545},
        {171, Qt::Key_Favorites, none, 33241}, {198, 0, none, 57604}, {198, 0, alt, 57603},
        {173, Qt::Key_VolumeMute, none, 57670},
        {176, Qt::Key_MediaNext, none, 33465}, {177, Qt::Key_MediaPrevious, none, 33466},
        {178, Qt::Key_MediaStop, none, 33467}, {179, Qt::Key_MediaTogglePlayPause, none, 33468},
        {199, 0, none, 33469}, {181, Qt::Key_LaunchMedia, none, 33470}, {182, Qt::Key_Launch0, none, 33471},
        {183, Qt::Key_Launch1, none, 33472},
        {200, 0, none, 32812}, {201, 0, none, 33425}, {206, 0, none, 32816}, {206, 0, alt, 32829},
        {207, 0, none, 32810}, {208, 0, none, 33283}, {209, 0, none, 33282}, {210, 0, none, 32814},
        {211, 0, none, 32815}, {211, 0, ctrl, 33428}, {211, 0, alt, 0},
        {215, 0, none, 33542}, {215, 0, ctrl, 33553}, {215, 0, shift_ctrl, 33555}, {215, 0, alt, 33273},
        {216, 0, none, 33541}, {216, 0, ctrl, 33554}, {216, 0, shift_ctrl, 33556}, {216, 0, alt, 33272},
    };
    // clang-format on
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " modifiers " << int(c.modifiers));
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != main->window())
            target = main;
        run.clear();
        if (c.named) {
            // No text: the toolkit gives these keys none (keyClick would ask for one).
            QTest::sendKeyEvent(QTest::Press, target, Qt::Key(c.named), QString(), c.modifiers);
            QTest::sendKeyEvent(QTest::Release, target, Qt::Key(c.named), QString(), c.modifiers);
        } else {
            const uint32_t keysym = keysym_dedicated_base + uint32_t(c.key);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, c.modifiers, 0, keysym, 0);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, c.modifiers, 0, keysym, 0);
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
        }
        EXPECT_EQ(run, c.command ? std::vector<int>{c.command} : std::vector<int>{});
    }
    main->Hooks().run_command = before;
}
} // namespace
