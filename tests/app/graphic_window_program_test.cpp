// The graphic window's entries on the real main frame of the running program: every entry
// chosen from its item or key while recording learns its command line, the update rules,
// the justification toggle, the Clear Layers double press on an injected clock, the layer
// list, find and Find Next, the Set Tab Stop dialog, Insert Picture, the restored window
// at the video aspect, printing to a PDF read back with poppler's tools, and a screenshot
// of the open Layer menu for people to look at.
#include "editviews/titleview/kgen_frame.h"
#include "editviews/titleview/kgen_view.h"
#include "../editviews/editviews_fixture.h"

#include "klang/preference.h"
#include "core/rescalable.h"
#include "klang/settings.h"
#include "core/world_coords.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "model/field.h"
#include "model/find_replace_dialog.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/ma_handle.h"
#include "model/root.h"
#include "model/title_links.h"
#include "model/shape.h"
#include "model/tab_stop_dialog.h"
#include "model/tablist.h"
#include "render/details.h"
#include "render/texture.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/read_into_window.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "video/channel_controller.h"
#include "video/hardware.h"
#include "support/tool_locale.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace
{
class GraphicWindow : public ProgramInProcess {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start({}));
        ASSERT_EQ(Run("channel offline"), "");
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        ASSERT_NE(main, nullptr);
        document = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindPreviewDocument());
        ASSERT_NE(document, nullptr);
        frame = dynamic_cast<KGEN_FRAME*>(frame_of_document(document));
        ASSERT_NE(frame, nullptr) << "the graphic window's frame is a KGEN_FRAME";
        frame->ActivateFrame();
        run_events_until([] { return false; }, 20);
        get_doc_manager()->SetActiveDocument(document, false);
        show_graphic_window_menus(main, true);
        NewGraphic();
        ASSERT_TRUE(WaitUntilSettled());
        recorder = std::make_unique<ktest::LEARN_RECORDER>();
        GRAPHIC_MENU_LINKS& links = graphic_menu_links();
        m_links = links;
        links.message_box = [](const QString& text) { Messages() << text; };
        links.clock_ms = [] { return Clock(); };
        Messages().clear();
        Clock() = 100000;
        reset_clear_layers_press();
    }

    void TearDown() override
    {
        close_find_replace_dialog();
        graphic_menu_links() = m_links;
        reset_clear_layers_press();
        recorder.reset();
        Run("channel online");
        ProgramInProcess::TearDown();
    }

    static QString Run(const QString& text) { return ktest::run_text(text).error; }
    static QStringList& Messages()
    {
        static QStringList messages;
        return messages;
    }
    static int64_t& Clock()
    {
        static int64_t now = 0;
        return now;
    }

    void NewGraphic()
    {
        document->DeleteContents();
        document->OnNewDocument();
    }
    // A field with the text, its cursor at the end.
    void TextField(const QString& text)
    {
        ASSERT_EQ(Run(QStringLiteral("field box=(fbox 200 -200 -300 300) string=\"%1\"").arg(text)), "");
    }

    // The item of the entry in the main frame's menus, and the menu that holds it.
    QAction* Item(int id, QMenu** holder = nullptr) const
    {
        for (QAction* top : main->menuBar()->actions())
            if (QAction* found = FindIn(top->menu(), id, holder))
                return found;
        return nullptr;
    }
    static QAction* FindIn(QMenu* menu, int id, QMenu** holder)
    {
        if (!menu)
            return nullptr;
        for (QAction* action : menu->actions()) {
            if (QAction* found = FindIn(action->menu(), id, holder))
                return found;
            if (!action->menu() && action->data().toInt() == id && action->isVisible()) {
                if (holder)
                    *holder = menu;
                return action;
            }
        }
        return nullptr;
    }
    // The key's action of the entry on the main frame.
    QAction* Key(int id) const
    {
        for (QAction* action : main->actions())
            if (action->data().toInt() == id && !action->shortcut().isEmpty())
                return action;
        return nullptr;
    }
    // Chooses the entry as the operator does: its item (after its menu's update), else its
    // key, else the command reaches the frame as a button's would.
    void Choose(int id)
    {
        QMenu* holder = nullptr;
        if (QAction* item = Item(id, &holder)) {
            main->UpdateMenu(holder);
            emit holder->triggered(item);
        } else if (QAction* key = Key(id)) {
            key->trigger();
        } else {
            main->RunCommand(id);
        }
    }
    QStringList Learned(const std::function<void()>& action) { return recorder->Learned(action); }
    COMMAND_UI Update(int id)
    {
        QMenu* holder = nullptr;
        QAction* item = Item(id, &holder);
        return main->UpdateCommand(id, item, holder);
    }

    MAIN_FRAME* main = nullptr;
    KGEN_DOC* document = nullptr;
    KGEN_FRAME* frame = nullptr;

private:
    std::unique_ptr<ktest::LEARN_RECORDER> recorder;
    GRAPHIC_MENU_LINKS m_links;
};

// What an entry needs before it is chosen.
enum SETUP { plain, selected_text, speed_letter, rectangle_selected, chosen_file };

struct LEARN_ROW {
    int id;
    SETUP setup;
    const char* learned;   // the lines, "|" between them; "" for none
    // The command's own implementation runs a program whose lines are learned after it
    // (keyer_test): only the first line is the entry's.
    bool first_only = false;
};

// clang-format off
const LEARN_ROW learn_rows[] = {
    {32925, plain, "clear graphic preview"},
    {33229, chosen_file, "replace_background \"@FILE\""},
    {33478, chosen_file, "replace_background \"@FILE\""},
    {33555, chosen_file, "replace_background \"@FILE\" preview"},
    {33556, chosen_file, "replace_background \"@FILE\" program"},
    {33232, chosen_file, "replace_bgd_key \"@FILE\""},
    {33230, chosen_file, "replace_layers \"@FILE\""},
    {33479, chosen_file, "replace_layers \"@FILE\""},
    {33553, chosen_file, "replace_layers \"@FILE\" preview"},
    {33554, chosen_file, "replace_layers \"@FILE\" program"},
    {33231, chosen_file, "file_append \"@FILE\""},
    {32818, selected_text, "cut"},
    {32823, selected_text, "copy"},
    {32824, plain, "copy style"},
    {32825, plain, "copy font"},
    {32826, plain, "copy look"},
    {32827, plain, "copy tabstops"},
    {32819, plain, "cut style"},
    {32820, plain, "cut font"},
    {32821, plain, "cut look"},
    {32822, plain, "cut tabstops"},
    {33107, selected_text, "text_delete selected"},
    {57633, plain, "clear graphic"},
    {33557, plain, "clear graphic program"},
    {33558, plain, "clear graphic preview"},
    {33200, plain, "clear background"},
    {33549, plain, "clear background program"},
    {33550, plain, "clear background preview"},
    {33228, plain, "clear layers"},
    {33547, plain, "clear layers program"},
    {33548, plain, "clear layers preview"},
    {57642, plain, "select letters"},
    {33204, plain, "select field"},
    {33205, plain, "select layers"},
    {33201, plain, "select style"},
    {33761, plain, "select all_at_tab"},
    {33202, plain, "select more"},
    {33303, plain, "wordwrap off"},
    {33065, plain, "center_row on"},
    {33066, plain, "row_exchange up"},
    {33067, plain, "row_exchange down"},
    {33048, plain, "tab_set"},
    {33049, plain, "tab_set center"},
    {33050, plain, "tab_set right"},
    {33051, plain, "tab_set decimal"},
    {33080, plain, "tab_clear"},
    {33081, plain, "tab_clear -all"},
    {33052, plain, "case upper"},
    {33053, plain, "case lower"},
    {33042, plain, "case capitalize"},
    {33039, selected_text, "text_to_field"},
    {33040, selected_text, "text_to_field -multiple"},
    {33427, plain, "scroll on"},
    {33278, plain, "scroll vertical=on"},
    {33068, plain, "bold on"},
    {33069, plain, "italic on"},
    {33030, plain, "justify off off"},
    {33255, plain, "justify left bottom"},
    {33256, plain, "justify center bottom"},
    {33257, plain, "justify right bottom"},
    {33258, plain, "justify left center"},
    {33259, plain, "justify center center"},
    {33260, plain, "justify right center"},
    {33261, plain, "justify left top"},
    {33262, plain, "justify center top"},
    {33263, plain, "justify right top"},
    {33300, plain, "justify left"},
    {33291, plain, "justify center"},
    {33292, plain, "justify right"},
    {33293, plain, "justify full"},
    {33294, plain, "justify spread"},
    {33290, plain, "justify off"},
    {33295, plain, "justify vertical=top"},
    {33296, plain, "justify vertical=center"},
    {33297, plain, "justify vertical=bottom"},
    {33298, plain, "justify vertical=full"},
    {33299, plain, "justify vertical=off"},
    {33709, plain, "text_control speed"},
    {33787, plain, "text_control speed control_info=-1."},
    {33715, plain, "text_control speed control_info=.6"},
    {33719, plain, "text_control speed control_info=1."},
    {33720, speed_letter, "text_delete letter|text_control speed"},
    {33725, speed_letter, "text_delete letter|text_control speed control_info=.5"},
    {33029, plain, "field -add"},
    {33217, plain, "rectangle (fbox 97.2 -97.2 -97.2 97.2) -add"},
    {33218, plain, "ellipse (fbox 97.2 -97.2 -97.2 97.2) -add"},
    {33015, plain, "text_delete field"},
    {33032, plain, "layer_position to_front"},
    {33033, plain, "layer_position to_back"},
    {33018, plain, "layer_position forward"},
    {33034, plain, "layer_position backward"},
    {33779, plain, "reorder_layers horizontally"},
    {33780, plain, "reorder_layers vertically"},
    // The current layer is not selected: Select Next Layer selects it first.
    {33035, plain, "layer_select layer 1"},
    {33036, plain, "layer_select layer 1"},
    {33019, plain, "layer_select layer 1"},
    {33177, plain, "view_show outline"},
    {33037, plain, "layers_to_bgd"},
    {33098, plain, "bgd_to_layer"},
    {32863, plain, "colorbars"},
    {33375, plain, "keyer_test", true},
    {32892, plain, "motion_suppress"},
    {32893, plain, ""},
    {32894, plain, ""},
    {33592, plain, "grab_alpha_options -in_alpha"},
    {33593, plain, "grab_alpha_options -in_shaped"},
    {33078, rectangle_selected, "full_screen"},
    {33014, plain, "layer_delete"},
    {33390, plain, ""},
    {33075, plain, ""},
    {33076, plain, ""},
    {57636, plain, ""},
};
// clang-format on

TEST_F(GraphicWindow, EveryEntryChosenWhileRecordingLearnsItsCommandLine)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("other.kvo"));
    TextField(QStringLiteral("Other graphic"));
    ASSERT_EQ(Run(QStringLiteral("file_save_as \"%1\"").arg(file)), "");
    graphic_menu_links().open_file = [file](const QString&, int) { return file; };

    HARDWARE* hardware = get_hardware();
    const int32_t in_alpha = hardware->in_alpha;
    const int32_t in_shaped = hardware->in_shaped;
    for (const LEARN_ROW& row : learn_rows) {
        SCOPED_TRACE(row.id);
        reset_clear_layers_press();
        // An entry that showed another window (Edit Baseline) took the activation.
        frame->ActivateFrame();
        show_graphic_window_menus(main, true);
        NewGraphic();
        TextField(QStringLiteral("Hello world"));
        switch (row.setup) {
        case plain:
        case chosen_file: break;
        case selected_text: ASSERT_EQ(Run("select letters"), ""); break;
        case speed_letter:
            ASSERT_EQ(Run("text_control speed control_info=0.3\ntext_cursor left"), "");
            break;
        case rectangle_selected:
            ASSERT_EQ(Run("rectangle box=(fbox 50 -50 -50 50) -add"), "");
            break;
        }
        // The hardware's alpha options start off for each entry.
        get_hardware()->in_alpha = 0;
        get_hardware()->in_shaped = 0;
        QStringList learned = Learned([&] { Choose(row.id); });
        if (row.first_only)
            learned = learned.mid(0, 1);
        QString expected = QString::fromLatin1(row.learned);
        expected.replace(QStringLiteral("@FILE"), file);
        const QStringList wanted = expected.isEmpty() ? QStringList() : expected.split(QLatin1Char('|'));
        EXPECT_EQ(learned, wanted) << learned.join(QStringLiteral(" | ")).toStdString();
        close_find_replace_dialog();
    }
    hardware->in_alpha = in_alpha;
    hardware->in_shaped = in_shaped;
}

TEST_F(GraphicWindow, TheUpdateRules)
{
    TextField(QStringLiteral("Hello"));
    bool locked = false;
    graphic_menu_links().plugin_edit_locked = [&locked] { return locked; };
    // Copy > Tabs: without tab stops, with one, and while a host holds the edit lock.
    EXPECT_FALSE(Update(32827).enabled);
    ASSERT_EQ(Run("text_cursor home\ntext_cursor right\ntab_set"), "");
    EXPECT_TRUE(Update(32827).enabled);
    locked = true;
    EXPECT_FALSE(Update(32827).enabled);
    EXPECT_FALSE(Update(32824).enabled);
    locked = false;
    EXPECT_TRUE(Update(32824).enabled);
    // Cut and Copy > Selected want a selection; Delete says what it deletes.
    EXPECT_FALSE(Update(32823).enabled);
    EXPECT_EQ(Update(33107).text, QStringLiteral("&Delete\tDelete"));
    ASSERT_EQ(Run("select letters"), "");
    EXPECT_TRUE(Update(32823).enabled);
    EXPECT_TRUE(Update(33039).enabled);
    EXPECT_EQ(Update(33107).text, QStringLiteral("Clear Selecte&d Text\tDelete"));

    // The motion-suppress interpolate items are checked opposite each other; the
    // when-grabbing item shows its setting and is never enabled.
    SETTINGS* settings = GetSettings();
    const SETTINGS before = *settings;
    for (int value : {0, 1}) {
        settings->motion_suppress_interpolate = value;
        settings->motion_suppress_when_grabbing = value;
        EXPECT_EQ(Update(32894).checked, value == 1);
        EXPECT_EQ(Update(32895).checked, value == 0);
        const COMMAND_UI grabbing = Update(32893);
        EXPECT_EQ(grabbing.checked, value == 1);
        EXPECT_FALSE(grabbing.enabled);
    }
    main->RunCommand(32894);
    EXPECT_EQ(settings->motion_suppress_interpolate, 0);
    settings->motion_suppress_interpolate = before.motion_suppress_interpolate;
    settings->motion_suppress_when_grabbing = before.motion_suppress_when_grabbing;

    // Background to Layer: only with a shown background that is no grabbed frame.
    ASSERT_EQ(Run("background_shader (rgb 0 0 80)"), "");
    EXPECT_TRUE(Update(33098).enabled);
    ASSERT_EQ(Run("background_shader (rgb 0 0 80) -hide"), "");
    EXPECT_FALSE(Update(33098).enabled);
    ASSERT_EQ(Run("colorbars"), "");
    EXPECT_FALSE(Update(33098).enabled);
    ASSERT_EQ(Run("background_shader (rgb 0 0 80)"), "");

    // Another kind's window active: the graphic's entries are not answered.
    show_graphic_window_menus(main, false);
    EXPECT_FALSE(Update(33098).enabled);
    EXPECT_EQ(Item(33098), nullptr);
    show_graphic_window_menus(main, true);
    EXPECT_NE(Item(33098), nullptr);
}

// In the File menu Save Graphic and Save Graphic As stand right under Revert, above the
// desk's own entries and Exit; a panel made active leaves them there (and working, without
// the Ctrl+S that saves the window worked in) while the title is open, and takes the
// graphic's other entries away.
TEST_F(GraphicWindow, SaveGraphicStandsUnderRevertWhileATitleIsOpen)
{
    constexpr int revert = 33501, save = 33103, save_as = 33105, exit = 57665, insert_picture = 33134;
    const auto visible_ids = [this] {
        QList<int> ids;
        for (QAction* action : main->TopMenu(QStringLiteral("&File"))->actions())
            if (action->isVisible() && action->data().toInt())
                ids << action->data().toInt();
        return ids;
    };
    for (const bool graphic_active : {true, false}) {
        SCOPED_TRACE(graphic_active ? "the graphic window active" : "a panel active");
        show_graphic_window_menus(main, graphic_active);
        const QList<int> ids = visible_ids();
        const qsizetype at = ids.indexOf(revert);
        ASSERT_GE(at, 0);
        EXPECT_EQ(ids.indexOf(save), at + (graphic_active ? 2 : 1));   // New Graphic first while active
        EXPECT_EQ(ids.indexOf(save_as), ids.indexOf(save) + 1);
        EXPECT_LT(ids.indexOf(save_as), ids.indexOf(exit));
        EXPECT_EQ(ids.contains(insert_picture), graphic_active);
        EXPECT_TRUE(main->UpdateCommand(save).enabled);
        // Ctrl+S saves the window worked in: its label stands beside Save Graphic only while
        // that is the graphic's window.
        QAction* save_row = MAIN_FRAME::FindMenuItem(main->TopMenu(QStringLiteral("&File")), save);
        ASSERT_NE(save_row, nullptr);
        EXPECT_EQ(save_row->text().endsWith(QStringLiteral("\tCtrl+S")), graphic_active) << save_row->text().toStdString();
    }
    show_graphic_window_menus(main, true);
}

TEST_F(GraphicWindow, JustificationItemsToggleAndCheck)
{
    TextField(QStringLiteral("Centre"));
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
    ASSERT_NE(field, nullptr);
    // Ctrl+5 sets middle-centre, and on a middle-centred field turns both off.
    QAction* key = Key(33259);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->shortcut(), QKeySequence(QStringLiteral("Ctrl+5")));
    key->trigger();
    EXPECT_EQ(field->GetHorizontal(), 4);
    EXPECT_EQ(field->GetVertical(), 4);
    EXPECT_TRUE(Update(33259).checked);
    EXPECT_TRUE(Update(33291).checked);   // Horizontal > Center: 10 matches any vertical
    key->trigger();
    EXPECT_EQ(field->GetHorizontal(), 1);
    EXPECT_EQ(field->GetVertical(), 1);
    EXPECT_FALSE(Update(33259).checked);
    // Horizontal > Center on a horizontally centred field leaves the vertical alone.
    ASSERT_EQ(Run("justify center bottom"), "");
    Choose(33291);
    EXPECT_EQ(field->GetHorizontal(), 1);
    EXPECT_EQ(field->GetVertical(), 8);
    // Undone as one step each.
    ASSERT_EQ(Run("undo"), "");
    EXPECT_EQ(field->GetHorizontal(), 4);
}

TEST_F(GraphicWindow, ClearLayersTwiceWithinHalfASecondClearsTheGraphic)
{
    struct PRESS {
        int64_t after_ms;
        const char* learned;
    };
    const PRESS presses[] = {
        {0, "clear layers"}, {499, "clear graphic"},  // a double press
        {100, "clear layers"}, {600, "clear layers"}, // too slow: layers again
        {10, "clear graphic"},
    };
    QAction* f8 = Key(33228);
    ASSERT_NE(f8, nullptr);
    EXPECT_EQ(f8->shortcut(), QKeySequence(Qt::Key_F8));
    for (const PRESS& press : presses) {
        Clock() += press.after_ms;
        const QStringList learned = Learned([&] { f8->trigger(); });
        ASSERT_EQ(learned.size(), 1);
        EXPECT_TRUE(learned[0].startsWith(QString::fromLatin1(press.learned))) << learned[0].toStdString();
    }
    // The background goes only with the double press.
    ASSERT_EQ(Run("colorbars"), "");
    TextField(QStringLiteral("Text"));
    Clock() += 1000;
    f8->trigger();
    EXPECT_FALSE(document->GetCurrentFieldText().contains(QStringLiteral("Text")));
    EXPECT_NE(document->GetBackgroundShader(), nullptr);
    Clock() += 200;
    f8->trigger();
    EXPECT_TRUE(!document->GetBackgroundShader() || document->IsBackgroundHidden());
}

TEST_F(GraphicWindow, TheLayerListShowsNineLayersAndMore)
{
    // The new graphic's empty field goes first.
    ASSERT_EQ(Run("layer_select layer 1\nlayer_delete"), "");
    ASSERT_EQ(document->GetLayerCount(), 0);
    for (int i = 1; i <= 12; ++i)
        ASSERT_EQ(Run(QStringLiteral("rectangle box=(fbox 10 -10 -10 10) layer_name=\"R&D %1\"").arg(i)), "");
    ASSERT_EQ(Run("layer_select layer 2\nlock 1\nlayer_select layer 3"), "");
    QMenu* layers = graphic_layer_menu(main);
    ASSERT_NE(layers, nullptr);
    emit layers->aboutToShow();
    QStringList items;
    for (QAction* action : layers->actions()) {
        const int id = action->data().toInt();
        if (id >= id_layer_item_first && id <= id_more_layers)
            items << action->text();
    }
    ASSERT_EQ(items.size(), 10) << items.join('|').toStdString();
    EXPECT_EQ(items[0], QStringLiteral("1 - R&&D 1"));
    EXPECT_EQ(items[1], QStringLiteral("2 - R&&D 2\tLOCKED"));
    EXPECT_EQ(items[8], QStringLiteral("9 - R&&D 9"));
    EXPECT_EQ(items[9], QStringLiteral("&More Layers..."));
    EXPECT_TRUE(MAIN_FRAME::FindMenuItem(layers, 33021)->isChecked());
    // A graphic with fewer layers: the list shrinks, the More item goes.
    ASSERT_EQ(Run("layer_select layer 1\nlayer_delete\nlayer_delete\nlayer_delete\nlayer_delete"), "");
    emit layers->aboutToShow();
    EXPECT_EQ(MAIN_FRAME::FindMenuItem(layers, id_more_layers), nullptr);
    // Eight layers left: eight items.
    EXPECT_NE(MAIN_FRAME::FindMenuItem(layers, 33026), nullptr);
    EXPECT_EQ(MAIN_FRAME::FindMenuItem(layers, 33027), nullptr);
    // Choosing an item selects its layer, learned.
    QAction* fourth = MAIN_FRAME::FindMenuItem(layers, 33022);
    const QStringList learned = Learned([&] { emit layers->triggered(fourth); });
    ASSERT_EQ(learned.size(), 1);
    EXPECT_TRUE(learned[0].startsWith("layer_select layer 4")) << learned[0].toStdString();
    EXPECT_EQ(document->GetCurrentLayerNumber(), 4);

    // For people to look at: the open Layer menu.
    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(output);
    layers->popup(main->mapToGlobal(QPoint(200, 30)));
    run_events_until([] { return false; }, 50);
    const QImage shot = layers->grab().toImage();
    layers->hide();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(output + QStringLiteral("/graphic_layer_menu.png")));
}

TEST_F(GraphicWindow, FindAndFindNextAndAMissingText)
{
    TextField(QStringLiteral("one two one two"));
    ASSERT_EQ(Run("text_cursor home"), "");
    Key(id_find)->trigger();
    FIND_REPLACE_DIALOG* dialog = find_replace_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsFindOnly());
    dialog->FindEdit()->setText(QStringLiteral("two"));
    const QStringList learned = Learned([&] { dialog->FindNext(); });
    ASSERT_EQ(learned.size(), 1);
    EXPECT_EQ(learned[0], QStringLiteral("text_find two -quiet"));
    EXPECT_TRUE(dialog->Found());
    LETTER* first_end = nullptr;
    EXPECT_EQ(document->GetSelectedText(nullptr, &first_end, true), QStringLiteral("two"));
    // Ctrl+G moves on to the next one.
    Key(id_find_next)->trigger();
    LETTER* second_end = nullptr;
    EXPECT_EQ(document->GetSelectedText(nullptr, &second_end, true), QStringLiteral("two"));
    EXPECT_NE(first_end, second_end);
    EXPECT_TRUE(Messages().isEmpty());
    // A text that is not there: the Find dialog's message.
    dialog->FindEdit()->setText(QStringLiteral("three"));
    dialog->FindNext();
    EXPECT_FALSE(dialog->Found());
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("The string \"three\" was not found.")});
    // Ctrl+F again only brings the open dialog up.
    Key(id_find)->trigger();
    EXPECT_EQ(find_replace_dialog(), dialog);
    close_find_replace_dialog();
    // The Replace dialog reports its end of search otherwise, and replaces all.
    Key(id_replace)->trigger();
    dialog = find_replace_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->IsFindOnly());
    dialog->FindEdit()->setText(QStringLiteral("two"));
    dialog->ReplaceEdit()->setText(QStringLiteral("2"));
    dialog->ReplaceAll();
    EXPECT_EQ(document->GetCurrentFieldText().trimmed(), QStringLiteral("one 2 one 2"));
    Messages().clear();
    dialog->FindNext();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Finished searching for two.")});
}

TEST_F(GraphicWindow, SetTabStopsLeftButtonLearnsTabSetLeft)
{
    TextField(QStringLiteral("abc def"));
    ASSERT_EQ(Run("text_cursor home\ntext_cursor right"), "");
    QStringList learned = Learned([&] {
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<TAB_STOP_DIALOG*>(QApplication::activeModalWidget());
            if (dialog)
                dialog->Button(id_tab_left)->click();
        });
        Choose(id_tab_stop_dialog);
    });
    ASSERT_EQ(learned.size(), 1);
    EXPECT_EQ(learned[0], QStringLiteral("tab_set"));
    const FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
    ASSERT_TRUE(field && field->GetTabList());
    EXPECT_EQ(field->GetTabList()->Count(), 1);
    // Closed without a button: nothing runs.
    learned = Learned([&] {
        QTimer::singleShot(0, [] {
            if (QWidget* dialog = QApplication::activeModalWidget())
                dialog->close();
        });
        Choose(id_tab_stop_dialog);
    });
    EXPECT_TRUE(learned.isEmpty());
}

TEST_F(GraphicWindow, InsertPictureAddsOneRectangleFilledByThePicture)
{
    QTemporaryDir folder;
    const QString bmp = folder.filePath(QStringLiteral("blue.bmp"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    ASSERT_TRUE(picture.save(bmp, "BMP"));
    QString chosen = bmp;
    graphic_menu_links().open_picture = [&chosen](const QString&, const QString&) { return chosen; };
    ASSERT_EQ(Run("layer_select layer 1\nlayer_delete"), "");
    ASSERT_EQ(document->GetLayerCount(), 0);

    Choose(33134);
    ASSERT_EQ(document->GetLayerCount(), 1);
    auto* rectangle = dynamic_cast<RECTANGLE*>(document->GetLayer(1));
    ASSERT_NE(rectangle, nullptr);
    const LOOK* look = rectangle->GetLook();
    ASSERT_NE(look, nullptr);
    const DETAIL* face = look->FindDetail(kclass_code("face"));
    ASSERT_NE(face, nullptr);
    const auto* texture = dynamic_cast<const TEXTURE*>(face->Shader());
    ASSERT_NE(texture, nullptr);
    // Half the safe-title box wide and high, about the origin.
    const FBOX* safe = get_safe_title_box();
    const DRECT box = rectangle->GetBox();
    EXPECT_NEAR(box.right - box.left, (safe->rect.right - safe->rect.left) * 0.5, 1e-6);
    EXPECT_NEAR(box.top - box.bottom, (safe->rect.top - safe->rect.bottom) * 0.5, 1e-6);
    EXPECT_NEAR(box.left + box.right, 0.0, 1e-6);

    // A missing file and a native graphic are refused with their messages.
    chosen = folder.filePath(QStringLiteral("gone.bmp"));
    Choose(33134);
    const QString graphic = folder.filePath(QStringLiteral("title.kvo"));
    ASSERT_EQ(Run(QStringLiteral("file_save_as \"%1\"").arg(graphic)), "");
    chosen = graphic;
    Choose(33134);
    ASSERT_EQ(Messages().size(), 2);
    EXPECT_EQ(Messages()[0], QStringLiteral("Cannot open file \"%1\"").arg(folder.filePath("gone.bmp")));
    EXPECT_EQ(Messages()[1], QStringLiteral("File %1 is invalid type for import").arg(graphic));
    EXPECT_EQ(document->GetLayerCount(), 1);
}

TEST_F(GraphicWindow, ARestoredWindowKeepsTheVideoAspect)
{
    frame->showMaximized();
    run_events_until([] { return false; }, 20);
    frame->showNormal();
    frame->resize(500, 200);
    frame->showMaximized();
    run_events_until([] { return false; }, 20);
    frame->showNormal();
    run_events_until([this] { return !frame->isMaximized(); }, 2000);
    run_events_until([] { return false; }, 50);
    const QWidget* view = frame->widget();
    ASSERT_NE(view, nullptr);
    const double aspect = world_width() / world_height();
    EXPECT_NEAR(double(view->width()) / view->height(), aspect, 0.02) << view->width() << "x" << view->height();
}

TEST_F(GraphicWindow, PrintToAPdfHasTheHeaderLineAndThePicture)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_FAIL() << "pdftotext is missing: scripts/setup.sh installs poppler-utils";
    QTemporaryDir folder;
    // Letters a font joins into ligatures (ffi, fl): the header gives them back one by one.
    const QString graphic = folder.filePath(QStringLiteral("affixed_flag.kvo"));
    TextField(QStringLiteral("Printed"));
    ASSERT_EQ(Run(QStringLiteral("file_save_as \"%1\"").arg(graphic)), "");
    const QString pdf = folder.filePath(QStringLiteral("graphic.pdf"));
    graphic_menu_links().print_to_file = [pdf] { return pdf; };
    EXPECT_TRUE(Update(id_print).enabled);
    Choose(id_print);
    ASSERT_TRUE(QFileInfo::exists(pdf));

    QProcess text;
    pin_tool_locale(text);
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    // pdftotext may break a long line or put a space where two letters stand apart: the
    // header is compared without white space.
    const auto squeezed = [](QString line) { return line.remove(QRegularExpression(QStringLiteral("\\s"))); };
    const QString header_text = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(squeezed(header_text).contains(squeezed(document->GetPathName())))
        << header_text.toStdString() << " / " << document->GetPathName().toStdString();
    QProcess images;
    pin_tool_locale(images);
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    ASSERT_TRUE(images.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(images.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // A heading, a rule and one image.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
}

// A print's name as a document is what a print to a file proposes for the file's name and
// what the PDF gives as its title: a name a file can have. An untitled graphic once printed
// as its window's title, modified mark and all ("Graphic - Untitled*").
TEST_F(GraphicWindow, APrintIsNamedAsAFileCanBeNamed)
{
    for (const char* tool : {"pdfinfo", "pdftotext"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_FAIL() << tool << " is missing: scripts/setup.sh installs poppler-utils";
    QTemporaryDir folder;
    const auto print = [&](const QString& pdf) {
        graphic_menu_links().print_to_file = [pdf] { return pdf; };
        Choose(id_print);
        EXPECT_TRUE(QFileInfo::exists(pdf));
        QProcess info;
        pin_tool_locale(info);
        info.start(QStringLiteral("pdfinfo"), {pdf});
        EXPECT_TRUE(info.waitForFinished(60000));
        const QString lines = QString::fromUtf8(info.readAllStandardOutput());
        const QRegularExpressionMatch title = QRegularExpression(QStringLiteral("(?m)^Title:\\s*(.*)$")).match(lines);
        QProcess text;
        pin_tool_locale(text);
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.waitForFinished(60000));
        return std::make_pair(title.captured(1).trimmed(), QString::fromUtf8(text.readAllStandardOutput()));
    };

    TextField(QStringLiteral("Not saved"));
    ASSERT_TRUE(document->GetPathName().isEmpty());
    ASSERT_TRUE(document->IsModified());
    const QString untitled = document->GetTypeName() + QStringLiteral(" - Untitled");
    ASSERT_TRUE(document->GetTitle().startsWith(untitled + u'*')) << document->GetTitle().toStdString();
    const auto [untitled_title, untitled_page] = print(folder.filePath(QStringLiteral("untitled.pdf")));
    EXPECT_EQ(untitled_title, untitled);
    EXPECT_TRUE(untitled_page.contains(untitled)) << untitled_page.toStdString();
    EXPECT_FALSE(untitled_page.contains(u'*')) << untitled_page.toStdString();

    // A saved graphic: the page shows its path, the document its file's name.
    const QString graphic = folder.filePath(QStringLiteral("news at six.kvo"));
    ASSERT_EQ(Run(QStringLiteral("file_save_as \"%1\"").arg(graphic)), "");
    const auto [saved_title, saved_page] = print(folder.filePath(QStringLiteral("saved.pdf")));
    EXPECT_EQ(saved_title, QStringLiteral("news at six"));
}

TEST_F(GraphicWindow, TheCursorPaneInPixelsAndInScreenUnits)
{
    PREFERENCE* preference = GetPreferences();
    const int32_t unit = preference->cursor_unit;
    preference->cursor_unit = PREFERENCE::cursor_pixels;
    // Fields on the screen and far off it on either side: the pane tells the cursor's
    // pixel with its sign.
    const char* const boxes[] = {"200 -200 -300 300", "9000 8000 -9000 -8000", "-8000 -9000 8000 9000"};
    bool negative = false;
    QString shown;
    for (const char* box : boxes) {
        SCOPED_TRACE(box);
        ASSERT_EQ(Run(QStringLiteral("field box=(fbox %1) string=\"Pane\"").arg(QLatin1String(box))), "");
        // The cursor goes to the end of the new field (the last in the tree).
        ROOT* root = document->GetRootIfAny();
        FIELD* made = nullptr;
        for (KNODE* at = root; at; at = next_in_preorder(at, root))
            if (auto* field = dynamic_cast<FIELD*>(at))
                made = field;
        ASSERT_NE(made, nullptr);
        document->SetCurrentNode(made);
        document->GetCurrentField(KGEN_DOC::field_place_cursor);
        ASSERT_EQ(Run(QStringLiteral("text_cursor end")), "");
        main->RefreshStatusBar();
        const DPOINT dot = document->GetCursorDotPoint();
        EXPECT_EQ(main->PaneText(pane_cursor),
                  QStringLiteral("Ln %1, Dot %2").arg(int(dot.y + 0.5)).arg(int(dot.x + 0.5)));
        negative = negative || int(dot.y + 0.5) < 0 || int(dot.x + 0.5) < 0;
        shown += main->PaneText(pane_cursor) + QLatin1Char('|');
    }
    EXPECT_TRUE(negative) << shown.toStdString();
    preference->cursor_unit = PREFERENCE::cursor_screen_units;
    main->RefreshStatusBar();
    EXPECT_TRUE(main->PaneText(pane_cursor).startsWith(QStringLiteral("X: "))) << main->PaneText(pane_cursor).toStdString();
    EXPECT_TRUE(main->PaneText(pane_cursor).contains(QStringLiteral(" Y: ")));
    preference->cursor_unit = unit;

    // The title's window closed (the preview is hidden, never closed): no cursor is told.
    frame->hide();
    main->RefreshStatusBar();
    EXPECT_EQ(main->PaneText(pane_cursor), QString());
    frame->show();
}

TEST_F(GraphicWindow, ActivatingAGraphicClearsTheOtherGraphicsSelection)
{
    auto* program = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindProgramDocument());
    ASSERT_NE(program, nullptr);
    auto* program_frame = dynamic_cast<KGEN_FRAME*>(frame_of_document(program));
    ASSERT_NE(program_frame, nullptr);
    program_frame->ActivateFrame();
    run_events_until([&] { return active_child_frame() == program_frame; }, 2000);
    get_doc_manager()->SetActiveDocument(program, false);
    ASSERT_EQ(Run("field box=(fbox 200 -200 -300 300) string=\"On air\"\nselect letters"), "");
    ASSERT_TRUE(program->HasSelection());
    frame->ActivateFrame();
    run_events_until([&] { return active_child_frame() == frame; }, 2000);
    EXPECT_FALSE(program->HasSelection());
}

TEST_F(GraphicWindow, AClickThatActivatesTheGraphicOnlyActivatesIt)
{
    TextField(QStringLiteral("Click here"));
    auto* program = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindProgramDocument());
    ASSERT_NE(program, nullptr);
    CHILD_FRAME* program_frame = frame_of_document(program);
    ASSERT_NE(program_frame, nullptr);
    QWidget* view = frame->widget();
    ASSERT_NE(view, nullptr);
    PREFERENCE* preference = GetPreferences();
    const int32_t remember = preference->remember_cursor_posn;
    const QPoint point(view->width() / 3, view->height() / 2);
    struct CASE {
        int remember;
        bool learned;   // the press reached the view (it moved the cursor)
    };
    for (const CASE& c : {CASE{1, false}, CASE{0, true}}) {
        preference->remember_cursor_posn = c.remember;
        program_frame->ActivateFrame();
        run_events_until([&] { return active_child_frame() == program_frame; }, 2000);
        const QStringList learned = Learned([&] {
            QTest::mouseClick(view, Qt::LeftButton, {}, point);
            run_events_until([] { return false; }, 20);
        });
        EXPECT_EQ(active_child_frame(), frame) << c.remember;
        // The switch of windows is learned either way; the cursor moves only when the press
        // reaches the view.
        EXPECT_TRUE(learned.value(0).startsWith(QStringLiteral("view_show preview"))) << learned.join('|').toStdString();
        const bool cursor_moved = !learned.filter(QStringLiteral("text_cursor")).isEmpty();
        EXPECT_EQ(cursor_moved, c.learned) << c.remember << ": " << learned.join('|').toStdString();
    }
    preference->remember_cursor_posn = remember;
    // A press in the active graphic is the view's.
    run_events_until([] { return false; }, 20);
    const QStringList learned = Learned([&] { QTest::mouseClick(view, Qt::LeftButton, {}, point); });
    EXPECT_FALSE(learned.filter(QStringLiteral("text_cursor")).isEmpty()) << learned.join('|').toStdString();
}

TEST_F(GraphicWindow, PrintPreviewShowsThePageAndCloses)
{
    TextField(QStringLiteral("Preview"));
    bool shown = false;
    QTimer::singleShot(0, [&shown] {
        if (QWidget* preview = QApplication::activeModalWidget()) {
            shown = true;
            preview->close();
        }
    });
    Choose(id_print_preview);
    EXPECT_TRUE(shown);
}

// A keypad line that names one file.
class ONE_FILE_KEYPAD : public KEYPAD_LINE {
public:
    explicit ONE_FILE_KEYPAD(const QString& path) : m_path(path) {}
    QString GetEntry(int kind, bool resolve) override { return kind == kind_graphic && resolve ? m_path : QString(); }
    void SetText(const QString&) override {}
    void MarkTaken() override {}

private:
    QString m_path;
};

TEST_F(GraphicWindow, ReplaceBackgroundFromTheKeypadKeyAsksNoDialog)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("keyed.kvo"));
    TextField(QStringLiteral("Keyed"));
    ASSERT_EQ(Run(QStringLiteral("file_save_as \"%1\"").arg(file)), "");
    int dialogs = 0;
    graphic_menu_links().open_file = [&dialogs](const QString&, int) {
        ++dialogs;
        return QString();
    };
    ONE_FILE_KEYPAD keypad(file);
    KEYPAD_LINE* before = set_keypad_line(&keypad);
    QStringList learned = Learned([&] { main->RunCommand(33478); });
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(learned, QStringList{QStringLiteral("replace_background \"%1\"").arg(file)});
    // The menu item itself always asks; a cancelled dialog does nothing.
    learned = Learned([&] { Choose(33229); });
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(learned.isEmpty());
    set_keypad_line(before);
}

TEST_F(GraphicWindow, BoldAndItalicStateOfTheSelectedLetters)
{
    TextField(QStringLiteral("Plain Bold"));
    ASSERT_EQ(Run("text_cursor home\nselect letters"), "");
    EXPECT_EQ(graphic_bold_state(document), 0);
    ASSERT_EQ(Run("bold on"), "");
    EXPECT_EQ(graphic_bold_state(document), 1);
    EXPECT_EQ(graphic_italic_state(document), 0);
    // Ctrl+B on all-bold letters turns bold off.
    const QStringList learned = Learned([&] { Key(33068)->trigger(); });
    EXPECT_EQ(learned, QStringList{QStringLiteral("bold off")});
    EXPECT_EQ(graphic_bold_state(document), 0);
    // The default typeface of the tests has its own bold and italic faces.
    EXPECT_EQ(graphic_can_bold(document), 1);
    EXPECT_EQ(graphic_can_italic(document), 1);
}

TEST_F(GraphicWindow, TheDetailStateOfTheSelectedLettersAndOfTheStyle)
{
    TextField(QStringLiteral("ab"));
    ASSERT_EQ(Run("text_cursor home\nselect letters\nface_shader (rgb 100 0 0)"), "");
    std::vector<LETTER*> selected;
    for (KNODE* node = document->GetRootIfAny(); node; node = node->GetNode('n', false))
        if (auto* letter = dynamic_cast<LETTER*>(node); letter && letter->IsSelected())
            selected.push_back(letter);
    // The text's letters and the field's closing letters are selected.
    ASSERT_GE(selected.size(), 2u);
    const uint32_t face = kclass_code("face");
    std::vector<DETAIL*> details;
    for (LETTER* letter : selected) {
        DETAIL* detail = letter->GetLook()->FindDetail(face);
        ASSERT_NE(detail, nullptr) << char(letter->Code());
        details.push_back(detail);
    }
    ASSERT_EQ(std::count(details.begin(), details.end(), details[0]), 1) << "the first letter's look is its own";
    const auto hide = [&](uint8_t first, uint8_t others) {
        for (DETAIL* detail : details)
            detail->hide = detail == details[0] ? first : others;
    };
    struct CASE {
        uint8_t first_hidden, others_hidden;
        int state;
    };
    for (const CASE& c : {CASE{0, 0, 0}, CASE{1, 0, 2}, CASE{0, 1, 2}, CASE{1, 1, 1}}) {
        hide(c.first_hidden, c.others_hidden);
        EXPECT_EQ(graphic_detail_state(document, face), c.state) << int(c.first_hidden) << int(c.others_hidden);
    }
    hide(0, 0);
    // A letter without the detail has it neither on nor off.
    EXPECT_EQ(graphic_detail_state(document, kclass_code("edg ")), 0);

    // Without a selection the current style answers.
    document->SelectAll(false);
    ASSERT_FALSE(document->HasSelection());
    LOOK* style = title_style_link().CurrentLook();
    ASSERT_NE(style, nullptr);
    DETAIL* style_face = style->FindDetail(face);
    ASSERT_NE(style_face, nullptr);
    EXPECT_EQ(graphic_detail_state(document, face), 0);
    style_face->hide = 1;
    EXPECT_EQ(graphic_detail_state(document, face), 1);
    style_face->hide = 0;
    EXPECT_EQ(graphic_detail_state(nullptr, face), 0);
    // The default typeface is an outline typeface: small capitals are offered.
    EXPECT_EQ(graphic_can_small_cap(document), 1);
}

TEST_F(GraphicWindow, AnActivatingPressOnASelectionHandleStartsItsDrag)
{
    ASSERT_EQ(Run("rectangle box=(fbox 100 -100 -150 150) look=(look (face (rgb 0 80 0)))"), "");
    LAYER* rectangle = nullptr;
    int number = 0;
    for (int n = 1; n <= document->GetLayerCount() && !rectangle; ++n)
        if (LAYER* layer = document->GetLayer(n); layer && !dynamic_cast<FIELD*>(layer)) {
            rectangle = layer;
            number = n;
        }
    ASSERT_NE(rectangle, nullptr);
    auto* program = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindProgramDocument());
    ASSERT_NE(program, nullptr);
    CHILD_FRAME* program_frame = frame_of_document(program);
    ASSERT_NE(program_frame, nullptr);
    auto* view = dynamic_cast<KGEN_VIEW*>(frame->widget());
    ASSERT_NE(view, nullptr);
    const DRECT before = rectangle->GetBox();
    // Another graphic is active; this one's rectangle is selected and shows its handles.
    program_frame->ActivateFrame();
    run_events_until([&] { return active_child_frame() == program_frame; }, 2000);
    get_doc_manager()->SetActiveDocument(document, false);
    ASSERT_EQ(Run(QStringLiteral("layer_select layer %1").arg(number)), "");
    get_doc_manager()->SetActiveDocument(program, false);
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_TRUE(rectangle->IsSelected());
    ASSERT_NE(view->GetHandleMarker(), nullptr);
    ASSERT_EQ(active_child_frame(), program_frame);

    const QPoint from = view->WorldToClient(before.GetCenter());
    const QPoint to = from + QPoint(30, 0);
    const QStringList learned = Learned([&] {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view, from + QPoint(10, 0));
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    });
    EXPECT_EQ(active_child_frame(), frame);
    const auto moves = [](const QStringList& lines) {
        return std::count_if(lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(QStringLiteral("position ")); });
    };
    EXPECT_EQ(moves(learned), 1) << learned.join('|').toStdString();
    EXPECT_GT(rectangle->GetBox().left, before.left);

    // A press beside the handles that activates the graphic only activates it.
    program_frame->ActivateFrame();
    run_events_until([&] { return active_child_frame() == program_frame; }, 2000);
    const DRECT moved = rectangle->GetBox();
    const QPoint away(2, view->height() - 3);
    const QStringList beside = Learned([&] {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, away);
        QTest::mouseMove(view, away + QPoint(10, -10));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, away + QPoint(10, -10));
    });
    EXPECT_EQ(active_child_frame(), frame);
    EXPECT_EQ(moves(beside), 0) << beside.join('|').toStdString();
    EXPECT_EQ(rectangle->GetBox().left, moved.left);
}

TEST_F(GraphicWindow, EntriesOfLaterPartsSayTheyAreNotAvailableYet)
{
    TextField(QStringLiteral("Text"));
    for (int id : {33072, 33477}) {
        const QStringList learned = Learned([&] { Choose(id); });
        EXPECT_TRUE(learned.isEmpty()) << id;
    }
    // The automation numbers are one undo step and mark the graphic modified.
    document->SetModified(false);
    main->RunCommand(33075);
    EXPECT_EQ(document->GetLayer(1)->AutomationId(), 1u);
    EXPECT_TRUE(document->IsModified());
    ASSERT_EQ(Run("undo"), "");
    EXPECT_EQ(document->GetLayer(1)->AutomationId(), 0u);
}
} // namespace
