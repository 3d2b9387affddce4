// The tools window on the real desktop: the document's tool, arrow mode and step size
// and the commands that set them, the lamps of the arrow modes, the commands posted to
// the main frame, the bar's buttons and their check marks, Cut and Copy passed to the last
// edited document, and a screenshot of the window for people to look at.
#include "editviews/textinput/keyboard.h"
#include "editviews/titleview/tools_doc.h"
#include "editviews/titleview/tools_window.h"
#include "keyboard_fake.h"
#include "tools_fixture.h"
#include "klang/execute.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"
#include "support/desktop_test_support.h"
#include "support/language_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using tools_fixture::NOTING_DOC;
using tools_fixture::Tools;

namespace
{
class COMMAND_NOTES : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        if (id != id_arrow_mode_changed && id != id_tool_changed)
            return false;
        ids << id;
        return true;
    }
    bool OnUpdateCommand(COMMAND_UI&) override { return false; }
    QList<int> ids;
};

TEST_F(Tools, TheCommandsSetToolModeAndStep)
{
    TOOLS_DOC* tools = get_tools_doc(create_hidden);
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->GetTitle(), QStringLiteral("Tools"));
    struct ROW {
        int id;
        int tool, mode, step;
    };
    const ROW rows[] = {
        {id_tool_text, 1, 0, 0},      {id_tool_rectangle, 2, 0, 0}, {id_tool_ellipse, 3, 0, 0},
        {id_tool_curve, 1, 0, 0},     {id_tool_select, 0, 0, 0},    {id_arrow_scale, 0, 1, 0},
        {id_arrow_rotate, 0, 2, 0},   {id_arrow_kern, 0, 3, 0},     {id_arrow_move, 0, 0, 0},
        {id_step_fine, 0, 0, 1},      {id_step_coarse, 0, 0, 0},
        // Ctrl+spacebar: coarse becomes fine, fine coarse.
        {id_step_toggle, 0, 0, 1},    {id_step_toggle, 0, 0, 0},
    };
    for (const ROW& row : rows) {
        EXPECT_TRUE(tools->OnCommand(row.id)) << row.id;
        EXPECT_EQ(tools->GetTool(), row.tool) << row.id;
        EXPECT_EQ(tools->GetArrowMode(), row.mode) << row.id;
        EXPECT_EQ(tools->GetStepSize(), row.step) << row.id;
        EXPECT_EQ(tools_current_tool(), row.tool);
        EXPECT_EQ(tools_arrow_mode(), row.mode);
        EXPECT_EQ(tools_step_size(), row.step);
    }
    EXPECT_FALSE(tools->OnCommand(57600));

    // The menus show the state through the main frame's update handlers.
    tools->SetArrowMode(TOOLS_DOC::arrow_rotate);
    EXPECT_TRUE(frame->UpdateCommand(id_arrow_rotate).checked);
    EXPECT_FALSE(frame->UpdateCommand(id_arrow_move).checked);
    EXPECT_TRUE(frame->UpdateCommand(id_step_coarse).checked);
    EXPECT_TRUE(frame->RunCommand(id_step_toggle));
    EXPECT_EQ(tools->GetStepSize(), TOOLS_DOC::step_fine);
}

TEST_F(Tools, WithoutAToolsWindowTheDefaultsHold)
{
    EXPECT_EQ(get_tools_doc(create_never), nullptr);
    EXPECT_EQ(tools_current_tool(), TOOLS_DOC::tool_select);
    EXPECT_EQ(tools_arrow_mode(), TOOLS_DOC::arrow_move);
    EXPECT_EQ(tools_step_size(), TOOLS_DOC::step_coarse);
}

TEST_F(Tools, ChangesArePostedToTheMainFrameAndLightTheModesKey)
{
    auto device = std::make_shared<RECORDING_KEYBOARD_DEVICE>();
    KEYBOARD_DEVICE_SCOPE devices(device);
    std::unique_ptr<KEYBOARD> keyboard = create_keyboard();
    COMMAND_NOTES notes;
    frame->AddCommandTarget(&notes);

    TOOLS_DOC* tools = get_tools_doc(create_hidden);
    tools->SetArrowMode(TOOLS_DOC::arrow_scale);
    tools->SetArrowMode(TOOLS_DOC::arrow_rotate);
    tools->SetTool(TOOLS_DOC::tool_rectangle);
    Settle();
    EXPECT_EQ(notes.ids, (QList<int>{id_arrow_mode_changed, id_arrow_mode_changed, id_tool_changed}));
    // Rotate mode lights only the lamp of key 204.
    ASSERT_TRUE(device->WaitFor(1 + 8));
    EXPECT_EQ(device->Lamps(), (std::map<int, bool>{{32, true}}));
    frame->RemoveCommandTarget(&notes);

    // Without the device nothing happens.
    keyboard.reset();
    KEYBOARD_DEVICE_SCOPE none(nullptr);
    keyboard = create_keyboard();
    tools->SetArrowMode(TOOLS_DOC::arrow_kern);
    EXPECT_EQ(tools->GetArrowMode(), TOOLS_DOC::arrow_kern);
}

TEST_F(Tools, TheWindowShowsTheBarAndItsButtonsSetTheTools)
{
    TOOLS_DOC* tools = ShowTools();
    ASSERT_NE(tools, nullptr);
    CHILD_FRAME* window = frame_of_document(tools);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(qobject_cast<TOOLS_FRAME*>(window), nullptr);
    EXPECT_TRUE(window->isVisible());
    TOOLS_BAR* bar = BarOf(tools);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // Eleven buttons show: the text and the baseline-curve tools share one place.
    int shown = 0;
    for (const TOOLS_BAR::BUTTON& button : TOOLS_BAR::buttons)
        shown += bar->Button(button.id)->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 11);
    EXPECT_TRUE(bar->Button(id_tool_select)->isChecked());
    EXPECT_TRUE(bar->Button(id_arrow_move)->isChecked());

    QTest::mouseClick(bar->Button(id_arrow_rotate), Qt::LeftButton);
    EXPECT_EQ(tools->GetArrowMode(), TOOLS_DOC::arrow_rotate);
    EXPECT_EQ(Status(), QStringLiteral("Alt + up/down arrow rotates; Alt + left/right arrow skews (italicizes)"));
    EXPECT_TRUE(bar->Button(id_arrow_rotate)->isChecked());
    EXPECT_FALSE(bar->Button(id_arrow_move)->isChecked());

    QTest::mouseClick(bar->Button(id_tool_text), Qt::LeftButton);
    EXPECT_EQ(tools->GetTool(), TOOLS_DOC::tool_text);
    EXPECT_TRUE(bar->Button(id_tool_text)->isChecked());
    EXPECT_FALSE(bar->Button(id_tool_select)->isChecked());

    // The curve editor shows the curve button in the text button's place.
    tools->ShowCurveButton();
    EXPECT_TRUE(bar->Button(id_tool_curve)->isVisible());
    EXPECT_FALSE(bar->Button(id_tool_text)->isVisible());
    tools->ShowTextButton();
    EXPECT_FALSE(bar->Button(id_tool_curve)->isVisible());
    EXPECT_TRUE(bar->Button(id_tool_text)->isVisible());

    // Hidden and shown again, it is the same window.
    execute_command_text(QStringLiteral("view_hide tools"));
    Settle();
    EXPECT_FALSE(window->isVisible());
    ShowTools();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(Tools, CutAndCopyGoToTheLastEditedDocument)
{
    TOOLS_DOC* tools = ShowTools();
    auto* edited = new NOTING_DOC;
    manager->GetTemplate(kind_curve)->AddDocument(edited);
    manager->SetActiveDocument(edited, false);
    manager->SetActiveDocument(tools, false);
    QTest::mouseClick(BarOf(tools)->Button(id_edit_copy), Qt::LeftButton);
    QTest::mouseClick(BarOf(tools)->Button(id_edit_cut), Qt::LeftButton);
    EXPECT_EQ(edited->ids, (QList<int>{id_edit_copy, id_edit_cut}));
    // The frame's own Cut, Copy and Paste are not the tools window's.
    COMMAND_UI ui = frame->UpdateCommand(id_edit_copy);
    EXPECT_FALSE(ui.checked);
}

TEST_F(Tools, AScreenshotOfTheToolsWindow)
{
    TOOLS_DOC* tools = ShowTools();
    tools->SetArrowMode(TOOLS_DOC::arrow_scale);
    tools->SetTool(TOOLS_DOC::tool_ellipse);
    Settle();
    CHILD_FRAME* window = frame_of_document(tools);
    ASSERT_NE(window, nullptr);
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/tools_window.png")));
    // Every button is drawn: a pressed-in check differs from a button that is not.
    const QImage checked = BarOf(tools)->Button(id_arrow_scale)->grab().toImage();
    const QImage unchecked = BarOf(tools)->Button(id_arrow_move)->grab().toImage();
    EXPECT_NE(checked, unchecked);
}
} // namespace
