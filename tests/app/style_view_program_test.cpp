// The style window's form on the real program, recording on: a size typed and tabbed away
// learns one font_edit with only the size (and tabbing again learns nothing); an edge added
// and its size typed, then another row clicked, gives the edge the size before the row
// changes; Width with Fixed aspect learns width and height, Left alone one position; one
// undo each. Values out of range or not numbers are refused by their fields; a style
// changed elsewhere shows on the next idle pass; a rectangle shows the Look page with the
// Font button off. The lines learned are the ones samples/style_window.mcr plays.
// Screenshots of the pages are left for people to look at.
#include "editviews/style/style_doc.h"
#include "editviews/style/style_view.h"
#include "editviews/titleview/tools_doc.h"
#include "../editviews/editviews_fixture.h"

#include "klang/command_registry.h"
#include "klang/presenter.h"
#include "klang/recorder.h"
#include "klang/sysvar.h"
#include "model/field.h"
#include "platform/idle.h"
#include "platform/font_lookup.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "render/details.h"
#include "render/font.h"
#include "shell/child_frame.h"
#include "shell/clipboard.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "support/program_folders.h"
#include "support/program_run.h"
#include "video/channel_controller.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

namespace
{
QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines learned while an action runs, as the recorder hands them over (separators
// and all).
class RAW_RECORDER {
public:
    RAW_RECORDER() : m_saved(command_registry_hooks())
    {
        COMMAND_REGISTRY_HOOKS hooks = m_saved;
        hooks.recording = [] { return On(); };
        hooks.learn_line = [](const QString& line) { Lines() << line; };
        set_command_registry_hooks(hooks);
    }
    ~RAW_RECORDER()
    {
        set_command_registry_hooks(m_saved);
        On() = false;
        Lines().clear();
    }
    RAW_RECORDER(const RAW_RECORDER&) = delete;
    RAW_RECORDER& operator=(const RAW_RECORDER&) = delete;

    QStringList Learned(const std::function<void()>& action)
    {
        Lines().clear();
        On() = true;
        action();
        On() = false;
        return Lines();
    }
    // The lines as the macro window shows them.
    static QString Shown(const QString& line)
    {
        return QString(line).replace(QChar(4), QChar(' ')).replace(QChar(3), QChar('\t')).simplified();
    }

private:
    static bool& On()
    {
        static bool on = false;
        return on;
    }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    COMMAND_REGISTRY_HOOKS m_saved;
};

// The first lines of samples/style_window.mcr's new graphic (before the learned ones).
const char* const preamble[] = {
    "@root = root",
    "font_edit typeface=\"DejaVu Sans\" size=40.",
    "look_replace (look (face (rgb 90 90 90)))",
    "field box=(fbox 100 -100 -250 250)",
    "type \"Style\"",
    "select field",
};

class StyleWindow : public ProgramInProcess {
protected:
    void SetUp() override
    {
        document = StartOnAnEmptyPreview();
        ASSERT_NE(document, nullptr);
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        presenter_scope = std::make_unique<PRESENTER_SCOPE>(&presenter);
        recorder = std::make_unique<RAW_RECORDER>();
        for (const char* line : preamble)
            ASSERT_EQ(Run(QString::fromUtf8(line)), "") << line;
        // The style window, shown as F6 shows it.
        ASSERT_TRUE(main->RunCommand(33163));
        style = get_style_doc(create_never);
        ASSERT_NE(style, nullptr);
        window = frame_of_document(style);
        ASSERT_NE(window, nullptr);
        window->ActivateFrame();
        ASSERT_TRUE(run_events_until([this] { return window->isVisible(); }, 20000));
        view = window->findChild<STYLE_VIEW*>();
        ASSERT_NE(view, nullptr) << "the style window shows its form, not a blank view";
        main->activateWindow();
        run_events_until([] { return false; }, 20);
    }
    void TearDown() override
    {
        recorder.reset();
        presenter_scope.reset();
        Run("channel online");
        ProgramInProcess::TearDown();
    }

    static QString Run(const QString& text) { return ktest::run_text(text).error; }
    QStringList Learned(const std::function<void()>& action) { return recorder->Learned(action); }
    void Undo() { ASSERT_TRUE(main->RunCommand(57643)); }
    // The program's idle passes until the style document has had its turn and the form
    // shows the model (a guard against a hang only).
    void IdlePass()
    {
        // As after an operator's input: the idle passes start over.
        if (IDLE_PROCESSOR* idle = IDLE_PROCESSOR::Current())
            idle->Restart();
        run_event_pass();
        EXPECT_TRUE(run_events_until([this] { return !view->IsStale(); }, 20000)) << "the form never caught up";
    }
    template <class T>
    T* Control(int id) const
    {
        return qobject_cast<T*>(view->Control(id));
    }
    // The text typed into a field, then Tab, as a person does it.
    void TypeAndTab(QLineEdit* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible());
        field->setFocus(Qt::TabFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
        const qsizetype asked = presenter.asked.size();
        QTest::keyClick(field, Qt::Key_Tab);
        // Tab moves on, or a refused value keeps the field and says why.
        EXPECT_TRUE(run_events_until([&] { return !field->hasFocus() || presenter.asked.size() > asked; }, 20000));
    }
    void ShowPage(int page)
    {
        view->OnCommand(id_layer_page + page);
        IdlePass();
        ASSERT_EQ(view->Page(), page);
    }
    LAYER* CurrentLayer() const { return dynamic_cast<LAYER*>(document->GetCurrentNode()); }
    static void Screenshot(QWidget* widget, const QString& name)
    {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
        QDir().mkpath(folder);
        EXPECT_TRUE(widget->grab().save(folder + QStringLiteral("/style_window_") + name + QStringLiteral(".png")));
    }

    MAIN_FRAME* main = nullptr;
    KGEN_DOC* document = nullptr;
    STYLE_DOC* style = nullptr;
    CHILD_FRAME* window = nullptr;
    STYLE_VIEW* view = nullptr;
    SCRIPTED_PRESENTER presenter;
    std::unique_ptr<PRESENTER_SCOPE> presenter_scope;
    std::unique_ptr<RAW_RECORDER> recorder;
};

TEST_F(StyleWindow, ASizeTypedAndTabbedLearnsOneFontEditWithTheSizeAloneAndTabAgainNothing)
{
    ShowPage(STYLE_VIEW::page_font);
    auto* size = Control<NUM_EDIT>(id_size);
    ASSERT_NE(size, nullptr);
    const double before = style->GetFont()->size;
    const QStringList learned = Learned([&] { TypeAndTab(size, QStringLiteral("60")); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join('|'));
    EXPECT_EQ(learned[0], QStringLiteral("font_edit size=60.") + QChar(4));
    EXPECT_DOUBLE_EQ(style->GetFont()->size, 60.0);
    // The selected letters took it too.
    EXPECT_DOUBLE_EQ(document->GetCursorLetter() ? document->GetCursorLetter()->GetFont()->size : 60.0, 60.0);

    // The form shows the new font on the next pass; Tab through it changes nothing.
    IdlePass();
    EXPECT_EQ(view->KeptFont(), style->GetFont());
    EXPECT_TRUE(Learned([&] {
                    size->setFocus(Qt::TabFocusReason);
                    QTest::keyClick(size, Qt::Key_Tab);
                    IdlePass();
                }).isEmpty());
    Undo();
    EXPECT_DOUBLE_EQ(style->GetFont()->size, before);
    IdlePass();
    EXPECT_DOUBLE_EQ(size->text().toDouble(), before);
}

TEST_F(StyleWindow, FieldsRefuseValuesOutOfRangeOrNoNumberWithTheirMessageAndRunNothing)
{
    ShowPage(STYLE_VIEW::page_look);
    ASSERT_TRUE(Learned([&] { view->OnCommand(id_add_edge); }).size() == 1);
    IdlePass();
    const struct {
        int page;
        int id;
        const char* typed;
    } rows[] = {
        {STYLE_VIEW::page_font, id_size, "0"},    {STYLE_VIEW::page_font, id_size, "1e9"},
        {STYLE_VIEW::page_font, id_size, "NaN"},  {STYLE_VIEW::page_font, id_width, "-5"},
        {STYLE_VIEW::page_look, id_blur, "101"},  {STYLE_VIEW::page_look, id_edge_size, "abc"},
    };
    for (const auto& row : rows) {
        ShowPage(row.page);
        KPTR<FONT> font(style->GetFont());
        KPTR<LOOK> look(style->GetLook());
        auto* field = Control<NUM_EDIT>(row.id);
        ASSERT_NE(field, nullptr) << row.typed;
        presenter.asked.clear();
        const QStringList learned = Learned([&] {
            field->setText(QString::fromLatin1(row.typed));
            view->ApplyFocusedControl();
            EXPECT_FALSE(view->ApplyChanges()) << row.typed;
        });
        EXPECT_TRUE(learned.isEmpty()) << row.typed << ": " << qPrintable(learned.join('|'));
        ASSERT_FALSE(presenter.asked.isEmpty()) << row.typed;
        EXPECT_TRUE(presenter.asked[0].startsWith(QStringLiteral("box: Please enter a number between")))
            << qPrintable(presenter.asked[0]);
        EXPECT_EQ(style->GetFont(), font.get()) << row.typed;
        EXPECT_EQ(style->GetLook(), look.get()) << row.typed;
        EXPECT_EQ(field->text(), QString::fromLatin1(row.typed)) << "the value stays in the field";
        // The form shows the model again.
        view->DropKept();
        IdlePass();
    }
}

// A size typed into the style window and entered: the window takes it, and the keyboard is
// back in the title's window, as the shader window gives it back. Ctrl+Z typed next undoes
// the size there, not the field's text; a refused value keeps the field for another try.
TEST_F(StyleWindow, EnterInAFieldGivesTheKeyboardBackToTheTitle)
{
    ShowPage(STYLE_VIEW::page_font);
    auto* size = Control<NUM_EDIT>(id_size);
    ASSERT_NE(size, nullptr);
    const double before = style->GetFont()->size;
    ASSERT_NE(before, 60.0);
    window->ActivateFrame();
    QTest::mouseClick(size, Qt::LeftButton);
    ASSERT_TRUE(run_events_until([&] { return QApplication::focusWidget() == size; }, 20000));
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("60"));
    QTest::keyClick(size, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(style->GetFont()->size, 60.0);

    CHILD_FRAME* title_frame = frame_of_document(document);
    ASSERT_NE(title_frame, nullptr);
    ASSERT_TRUE(wait_for_keyboard_in(title_frame)) << "the keyboard stays in " << keyboard_holder();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(run_events_until([&] { return style->GetFont()->size == before; }, 20000))
        << "Ctrl+Z did not undo the size: " << style->GetFont()->size;

    // Refused: the field keeps the keyboard.
    for (const char* typed : {"0", "abc"}) {
        SCOPED_TRACE(typed);
        window->ActivateFrame();
        QTest::mouseClick(size, Qt::LeftButton);
        ASSERT_TRUE(run_events_until([&] { return QApplication::focusWidget() == size; }, 20000));
        size->selectAll();
        QTest::keyClicks(size, QString::fromLatin1(typed));
        QTest::keyClick(size, Qt::Key_Return);
        run_event_pass();
        run_event_pass();
        EXPECT_EQ(QApplication::focusWidget(), size);
        view->DropKept();
        IdlePass();
    }
}

TEST_F(StyleWindow, AnEdgeAddedAndSizedThenAnotherRowTakesTheSizeFirstOneUndoEach)
{
    ShowPage(STYLE_VIEW::page_look);
    auto* details = Control<QListWidget>(id_details);
    ASSERT_NE(details, nullptr);
    ASSERT_EQ(details->count(), 1);
    QStringList learned = Learned([&] { view->OnCommand(id_add_edge); });
    ASSERT_EQ(learned.size(), 1);
    EXPECT_EQ(RAW_RECORDER::Shown(learned[0]), QStringLiteral("detail_insert (edge) 2"));
    IdlePass();
    ASSERT_EQ(details->count(), 2);
    EXPECT_EQ(details->item(1)->text(), QStringLiteral("edge"));
    EXPECT_EQ(details->currentRow(), 1);
    EXPECT_EQ(view->ShownKind(), kclass_code("edg "));
    Screenshot(window, QStringLiteral("look"));

    // The edge's size typed; the face's row clicked while the field still has the focus.
    auto* size = Control<NUM_EDIT>(id_edge_size);
    ASSERT_NE(size, nullptr);
    ASSERT_TRUE(size->isVisible());
    learned = Learned([&] {
        size->setFocus(Qt::TabFocusReason);
        size->selectAll();
        QTest::keyClicks(size, QStringLiteral("7"));
        const QRect row = details->visualItemRect(details->item(0));
        QTest::mouseClick(details->viewport(), Qt::LeftButton, {}, row.center());
        IdlePass();
    });
    QStringList shown;
    for (const QString& line : learned)
        shown << RAW_RECORDER::Shown(line);
    // The first row is detail_set's default.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("detail_edit 2 size=7."), QStringLiteral("detail_set")}));
    auto* edge = dynamic_cast<EDGE*>(style->GetDetail(1));
    ASSERT_NE(edge, nullptr);
    EXPECT_DOUBLE_EQ(edge->size, 7.0);
    EXPECT_EQ(style->GetDetailIndex(), 0);
    EXPECT_EQ(view->ShownKind(), kclass_code("face"));

    // Hide turned on, then off again, sends hide=1 and hide=0.
    auto* hide = Control<QCheckBox>(id_detail_hide);
    ASSERT_NE(hide, nullptr);
    learned = Learned([&] { hide->click(); });
    ASSERT_EQ(learned.size(), 1);
    EXPECT_EQ(RAW_RECORDER::Shown(learned[0]), QStringLiteral("detail_edit 1 hide=1"));
    IdlePass();
    learned = Learned([&] { hide->click(); });
    ASSERT_EQ(learned.size(), 1);
    EXPECT_EQ(RAW_RECORDER::Shown(learned[0]), QStringLiteral("detail_edit 1 hide=0"));

    // Undo takes the steps back one by one: each hide, the row, the size.
    const struct {
        const char* title;
        int index;
        int face_hidden;
        double edge_size;
    } steps[] = {{"detail change", 0, 1, 7.0}, {"detail change", 0, 0, 7.0}, {"detail set", 1, 0, 7.0},
                 {"detail change", 1, 0, 4.0}};
    for (const auto& step : steps) {
        EXPECT_EQ(get_undoer()->UndoTitle(), QString::fromLatin1(step.title));
        Undo();
        EXPECT_EQ(style->GetDetailIndex(), step.index) << step.title;
        EXPECT_EQ(int(style->GetDetail(0)->hide), step.face_hidden) << step.title;
        edge = dynamic_cast<EDGE*>(style->GetDetail(1));
        ASSERT_NE(edge, nullptr);
        EXPECT_DOUBLE_EQ(edge->size, step.edge_size) << step.title;
    }
}

TEST_F(StyleWindow, AStyleChangedElsewhereShowsOnTheNextIdlePass)
{
    ShowPage(STYLE_VIEW::page_look);
    auto* details = Control<QListWidget>(id_details);
    ASSERT_EQ(details->count(), 1);
    ASSERT_EQ(Run("look_replace (look (face) (edge) (shadow))"), "");
    IdlePass();
    EXPECT_FALSE(view->IsStale());
    ASSERT_EQ(details->count(), 3);
    EXPECT_EQ(details->item(2)->text(), QStringLiteral("shadow"));
    EXPECT_EQ(view->KeptLook(), style->GetLook());

    ShowPage(STYLE_VIEW::page_font);
    ASSERT_EQ(Run("font_edit size=33."), "");
    IdlePass();
    EXPECT_DOUBLE_EQ(Control<NUM_EDIT>(id_size)->text().toDouble(), 33.0);
    Screenshot(window, QStringLiteral("font"));
    // Nothing changed: an idle pass keeps what the form shows and compares nothing in full.
    const uint32_t serial = view->KeptFont()->Serial();
    IdlePass();
    EXPECT_EQ(view->KeptFont()->Serial(), serial);
}

TEST_F(StyleWindow, WidthWithFixedAspectLearnsWidthAndHeightLeftAloneOnePositionOneUndoEach)
{
    // With the cursor on a letter the Layer button selects the letter's layer first.
    ASSERT_EQ(Run("text_cursor home"), "");
    ASSERT_NE(dynamic_cast<LETTER*>(document->GetCurrentNode()), nullptr);
    QStringList learned = Learned([&] { view->OnCommand(id_layer_page); });
    IdlePass();
    ASSERT_EQ(view->Page(), STYLE_VIEW::page_layer);
    ASSERT_EQ(learned.size(), 1);
    EXPECT_TRUE(RAW_RECORDER::Shown(learned[0]).startsWith(QStringLiteral("layer_select"))) << qPrintable(learned[0]);
    LAYER* layer = CurrentLayer();
    ASSERT_NE(layer, nullptr);
    view->OnCommand(id_layer_more);
    ASSERT_TRUE(view->LayerMore());
    Screenshot(window, QStringLiteral("layer"));
    const DRECT box = layer->GetBox();
    const double width = box.right - box.left, height = box.top - box.bottom;
    ASSERT_GT(height, 0.0);

    auto* fixed = Control<QCheckBox>(id_fixed_aspect);
    ASSERT_NE(fixed, nullptr);
    fixed->setChecked(true);
    learned = Learned([&] { TypeAndTab(Control<NUM_EDIT>(id_box_width), QStringLiteral("250")); });
    QStringList shown;
    for (const QString& line : learned)
        shown << RAW_RECORDER::Shown(line);
    ASSERT_EQ(shown.size(), 2) << qPrintable(shown.join('|'));
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("width"))) << qPrintable(shown[0]);
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("height"))) << qPrintable(shown[1]);
    layer = CurrentLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_NEAR(layer->GetBox().right - layer->GetBox().left, 250.0, 1e-6);
    EXPECT_NEAR(layer->GetBox().top - layer->GetBox().bottom, 250.0 * height / width, 0.05);
    Undo();
    Undo();
    layer = CurrentLayer();
    EXPECT_NEAR(layer->GetBox().right - layer->GetBox().left, width, 1e-6);
    EXPECT_NEAR(layer->GetBox().top - layer->GetBox().bottom, height, 1e-6);

    // A scale by hand forgets the fixed aspect.
    IdlePass();
    style_view_clear_fixed_aspect();
    EXPECT_FALSE(fixed->isChecked());

    // Left alone moves the box by x only: one position with y 0.
    IdlePass();
    learned = Learned([&] { TypeAndTab(Control<NUM_EDIT>(id_box_left), QString::number(box.left + 20)); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join('|'));
    EXPECT_TRUE(RAW_RECORDER::Shown(learned[0]).startsWith(QStringLiteral("position 20"))) << qPrintable(learned[0]);
    layer = CurrentLayer();
    EXPECT_NEAR(layer->GetBox().left, box.left + 20, 1e-6);
    EXPECT_NEAR(layer->GetBox().top, box.top, 1e-6);
    Undo();
    EXPECT_NEAR(CurrentLayer()->GetBox().left, box.left, 1e-6);
}

TEST_F(StyleWindow, AnArrowKeyThatScalesOrSizesClearsFixedAspectAMoveKeepsIt)
{
    view->OnCommand(id_layer_page);
    IdlePass();
    view->OnCommand(id_layer_more);
    auto* fixed = Control<QCheckBox>(id_fixed_aspect);
    ASSERT_NE(fixed, nullptr);
    auto* title = dynamic_cast<QWidget*>(document->GetView());
    ASSERT_NE(title, nullptr);
    TOOLS_DOC* tools = get_tools_doc(create_hidden);
    ASSERT_NE(tools, nullptr);
    // The text selected: the arrow keys act on it.
    ASSERT_EQ(Run("select field"), "");
    const struct {
        int mode;
        bool cleared;
    } rows[] = {{TOOLS_DOC::arrow_move, false}, {TOOLS_DOC::arrow_scale, true}};
    for (const auto& row : rows) {
        tools->SetArrowMode(row.mode);
        fixed->setChecked(true);
        const QStringList learned = Learned([&] { QTest::keyClick(title, Qt::Key_Right, Qt::AltModifier); });
        EXPECT_EQ(learned.size(), 1) << row.mode << ": " << qPrintable(learned.join('|'));
        EXPECT_EQ(fixed->isChecked(), !row.cleared) << row.mode << qPrintable(learned.join('|'));
        IdlePass();
    }
    tools->SetArrowMode(TOOLS_DOC::arrow_move);
}

TEST_F(StyleWindow, AHeightOrAspectOfZeroIsRefusedAndNamesAreQuoted)
{
    view->OnCommand(id_layer_page);
    IdlePass();
    view->OnCommand(id_layer_more);
    const DRECT box = CurrentLayer()->GetBox();
    for (const int id : {int(id_box_height), int(id_box_aspect)}) {
        presenter.asked.clear();
        const QStringList learned = Learned([&] { TypeAndTab(Control<NUM_EDIT>(id), QStringLiteral("0")); });
        EXPECT_TRUE(learned.isEmpty()) << id << ": " << qPrintable(learned.join('|'));
        ASSERT_FALSE(presenter.asked.isEmpty()) << id;
        EXPECT_EQ(presenter.asked[0], QStringLiteral("box: Please enter a number other than 0."));
        EXPECT_NEAR(CurrentLayer()->GetBox().top - CurrentLayer()->GetBox().bottom, box.top - box.bottom, 1e-9);
        view->DropKept();
        IdlePass();
    }

    // A name with a quote, a separator and a lock in it names the layer and locks nothing.
    const QString name = QStringLiteral("a\"") + QChar(4) + QStringLiteral("lock=1");
    auto* edit = Control<QLineEdit>(id_layer_name);
    ASSERT_NE(edit, nullptr);
    const QStringList learned = Learned([&] {
        edit->setText(name);
        view->ApplyChanges();
    });
    ASSERT_EQ(learned.size(), 1);
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("layer_edit layer_name=\"a\"\""))) << qPrintable(learned[0]);
    LAYER* layer = CurrentLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->IsLocked());
    QString stored;
    layer->GetLayerName(stored);
    EXPECT_EQ(stored, QStringLiteral("a\" lock=1"));
}

TEST_F(StyleWindow, ARectangleShowsTheLookPageWithTheFontButtonOffAndAltFDoesNothing)
{
    ShowPage(STYLE_VIEW::page_font);
    ASSERT_EQ(Run("rectangle box=(fbox 50 -50 -100 100)\nlayer_select last"), "");
    ASSERT_NE(dynamic_cast<RECTANGLE*>(document->GetCurrentNode()), nullptr);
    IdlePass();
    EXPECT_EQ(view->Page(), STYLE_VIEW::page_look);
    EXPECT_FALSE(view->Control(id_font_page)->isEnabled());
    view->OnCommand(id_font_page);
    EXPECT_EQ(view->Page(), STYLE_VIEW::page_look);
    // Alt+F is the form's and does nothing; Alt+L and Alt+M are the Look page's.
    EXPECT_TRUE(view->HandleAltKey(Qt::Key_F));
    IdlePass();
    EXPECT_EQ(view->Page(), STYLE_VIEW::page_look);
    EXPECT_TRUE(view->HandleAltKey(Qt::Key_M));
    IdlePass();
    EXPECT_TRUE(view->LookMore());
    // The detail is offered to the clipboard only from the Look page.
    EXPECT_EQ(style->GetCopyFormat(), clip_format_detail);
    // The Layer page shows a shape's box but no justification.
    ShowPage(STYLE_VIEW::page_layer);
    EXPECT_FALSE(view->Control(id_horizontal)->isVisible());
    EXPECT_EQ(style->GetCopyFormat(), clip_format_none);
}

TEST_F(StyleWindow, AltKeysFocusTheFieldsOfTheShownPanel)
{
    ShowPage(STYLE_VIEW::page_font);
    const struct {
        int key;
        int id;
    } rows[] = {{Qt::Key_S, id_size}, {Qt::Key_T, id_typeface}, {Qt::Key_K, id_kerning}, {Qt::Key_A, id_rotation}};
    for (const auto& row : rows) {
        ASSERT_TRUE(view->HandleAltKey(row.key)) << row.id;
        EXPECT_EQ(QApplication::focusWidget(), view->Control(row.id)) << row.id;
    }
    // Alt+L posts the Look page; on it Alt+B is the blur field.
    ASSERT_TRUE(view->HandleAltKey(Qt::Key_L));
    IdlePass();
    EXPECT_EQ(view->Page(), STYLE_VIEW::page_look);
    ASSERT_TRUE(view->HandleAltKey(Qt::Key_B));
    EXPECT_EQ(QApplication::focusWidget(), view->Control(id_blur));
    EXPECT_FALSE(view->HandleAltKey(Qt::Key_J));
}

// The lines a session learns are the ones samples/style_window.mcr plays (the program
// plays it headless in tests/app/style_window_program_test.cpp).
TEST_F(StyleWindow, TheLinesASessionLearnsAreTheOnesTheSampleMacroPlays)
{
    QStringList learned;
    auto keep = [&](const QStringList& lines) {
        for (const QString& line : lines)
            learned << RAW_RECORDER::Shown(line);
    };
    ShowPage(STYLE_VIEW::page_font);
    keep(Learned([&] { TypeAndTab(Control<NUM_EDIT>(id_size), QStringLiteral("60")); }));
    ShowPage(STYLE_VIEW::page_look);
    keep(Learned([&] { view->OnCommand(id_add_edge); }));
    IdlePass();
    keep(Learned([&] { TypeAndTab(Control<NUM_EDIT>(id_edge_size), QStringLiteral("6")); }));
    keep(Learned([&] { view->OnCommand(id_layer_page); }));
    IdlePass();
    view->OnCommand(id_layer_more);
    keep(Learned([&] { TypeAndTab(Control<NUM_EDIT>(id_box_left), QStringLiteral("-230")); }));
    keep(Learned([&] { TypeAndTab(Control<NUM_EDIT>(id_box_width), QStringLiteral("480")); }));

    // The sample's learned part is what the session learned.
    QFile sample(sample_file(QStringLiteral("style_window.mcr")));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList played;
    bool inside = false;
    for (const QString& line : QString::fromUtf8(sample.readAll()).split('\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("# The style window learned")))
            inside = true;
        else if (trimmed.startsWith(QStringLiteral("# End of what it learned")))
            inside = false;
        else if (inside && !trimmed.isEmpty() && !trimmed.startsWith('#'))
            played << trimmed;
    }
    EXPECT_EQ(learned, played);

    // The graphic the session made: what the sample reports when the program plays it
    // headless (tests/app/style_window_program_test.cpp), which saves the same bytes again
    // when it reopens the file.
    ASSERT_EQ(Run("select field"), "");
    LETTER* letter = document->GetCursorLetter();
    ASSERT_NE(letter, nullptr);
    EXPECT_DOUBLE_EQ(letter->GetFont()->size, 60.0);
    ASSERT_NE(letter->GetLook(), nullptr);
    EXPECT_EQ(letter->GetLook()->GetDetailCount(), 2);
    EXPECT_EQ(document->GetLayerCount(), 1);
}

// The session runs in settings and data folders of its own, as fresh as those of a program
// a test starts: what an earlier session left there (a remembered style, say) is in
// neither.
class StyleWindowFreshFolders : public StyleWindow {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folders.IsValid());
        // Fontconfig reads the homes once a process, when first asked: asked now, under the
        // program's own homes, it never keeps a font folder of these, which go at the end.
        font_lookup::fonts_up_to_date();
        for (const char* name : homes) {
            saved_homes << qEnvironmentVariable(name);
            qputenv(name, (folders.Root() + '/' + QString::fromLatin1(name).section('_', 1, 1).toLower()).toLocal8Bit());
        }
        StyleWindow::SetUp();
    }
    void TearDown() override
    {
        // The recorder off and the macro window empty, however the test ended.
        sysvar_store_int(u"recording", 0);
        if (const MACRO_EDITOR_LINK& editor = macro_editor_link(); editor.clear)
            editor.clear();
        StyleWindow::TearDown();
        for (int i = 0; i < saved_homes.size(); ++i)
            qputenv(homes[i], saved_homes[i].toLocal8Bit());
    }

    static constexpr const char* homes[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
    QTemporaryDir session_root;
    ProgramFolders folders{session_root.path()};
    QStringList saved_homes;
};

// The macro the recorder learned while the form was used, played headless by the real
// program on a new graphic (folders of its own, as fresh as the session's), saves the
// bytes the session's own graphic saved.
TEST_F(StyleWindowFreshFolders, TheLearnedMacroPlayedByTheProgramSavesTheSessionsBytes)
{
    // The recorder as the program has it, writing into the macro window.
    recorder.reset();
    const MACRO_EDITOR_LINK& editor = macro_editor_link();
    ASSERT_NE(editor.text, nullptr);
    ASSERT_NE(editor.clear, nullptr);
    editor.clear();
    sysvar_store_int(u"recording", 1);
    ShowPage(STYLE_VIEW::page_font);
    TypeAndTab(Control<NUM_EDIT>(id_size), QStringLiteral("60"));
    ShowPage(STYLE_VIEW::page_look);
    view->OnCommand(id_add_edge);
    IdlePass();
    TypeAndTab(Control<NUM_EDIT>(id_edge_size), QStringLiteral("6"));
    view->OnCommand(id_layer_page);
    IdlePass();
    view->OnCommand(id_layer_more);
    TypeAndTab(Control<NUM_EDIT>(id_box_left), QStringLiteral("-230"));
    TypeAndTab(Control<NUM_EDIT>(id_box_width), QStringLiteral("480"));
    IdlePass();
    sysvar_store_int(u"recording", 0);
    const QString learned = editor.text();
    editor.clear();
    ASSERT_TRUE(learned.contains(QStringLiteral("font_edit size=60."))) << qPrintable(learned);
    ASSERT_TRUE(learned.contains(QStringLiteral("width 480."))) << qPrintable(learned);

    // The graphic is the selected file again, as when the program plays the macro.
    if (CHILD_FRAME* frame = frame_of_document(document))
        frame->ActivateFrame();
    get_doc_manager()->SetActiveDocument(document, false);
    // The letters the window drew carry their drawn glyphs into the file (a cache of the
    // pictures, made for the window's own matrix); the program playing the macro saves
    // before it draws. The session's file is saved as undrawn, like the program's.
    ROOT* root = document->GetRootIfAny();
    ASSERT_NE(root, nullptr);
    root->ClearGlyphs();
    const QString session = session_root.path() + QStringLiteral("/session.kvo");
    ASSERT_EQ(Run(QStringLiteral("file_save_as \"%1\" \"Style window\"").arg(session)), "");
    const QByteArray a = bytes_of(session);
    ASSERT_TRUE(a.startsWith("kavo")) << qPrintable(presenter.asked.join('|'));

    // The program's run: the same new graphic, the learned macro, a save to another name.
    QTemporaryDir run_root;
    ProgramFolders run_folders(run_root.path());
    ASSERT_TRUE(run_folders.IsValid());
    const QString played = run_root.path() + QStringLiteral("/played.kvo");
    QStringList macro;
    for (const char* line : preamble)
        macro << QString::fromUtf8(line);
    macro << learned.trimmed();
    macro << QStringLiteral("file_save_as \"%1\" \"Style window\"").arg(played) << QStringLiteral("shutdown");
    const QString macro_file = run_root.path() + QStringLiteral("/learned.mcr");
    {
        QFile file(macro_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((macro.join('\n') + '\n').toUtf8());
    }
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../VellastroPro"));
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "the program is not built: " << program.toStdString();
    QProcess run;
    run.setProcessEnvironment(run_folders.Environment());
    run.setWorkingDirectory(run_root.path());
    run.start(program, {macro_file});
    // Only a guard against a hang.
    ASSERT_TRUE(run.waitForFinished(120000)) << "still running";
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QByteArray b = bytes_of(played);
    ASSERT_FALSE(b.isEmpty()) << qPrintable(macro.join('\n'));
    if (a != b) {
        // Both files left for a look at what differs.
        const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/style_window_");
        for (const auto& [from, name] : {std::pair{session, "session.kvo"}, std::pair{played, "played.kvo"}}) {
            QFile::remove(output + QLatin1String(name));
            QFile::copy(from, output + QLatin1String(name));
        }
    }
    EXPECT_EQ(a, b) << qPrintable(macro.join('\n'));
}
} // namespace
