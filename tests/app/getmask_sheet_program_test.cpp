// The background key sheet in the running program, on a graphic whose background is the
// colour bars: the graphic window's entry opens it (headless it says why it did not).
#include "support/sheet_test_support.h"
#include "../editviews/getmask_sheet_fixture.h"

#include "core/memfile.h"
#include "klang/settings.h"
#include "editviews/shaders/shader_buttons.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "platform/control_table.h"
#include "pixels/color_shader.h"
#include "shell/child_frame.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "video/channel_controller.h"
#include "editviews/titleview/getmask_sheet.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace
{
using sheet_test::learned;
using sheet_test::output_path;

constexpr int luma = GETMASK_PROPERTY_SHEET::page_luma;
constexpr int chroma = GETMASK_PROPERTY_SHEET::page_chroma;

class GetmaskSheetTest : public GetmaskSheetFixture<ProgramInProcess> {
protected:
    void OpenTheGraphic() override
    {
        document = StartOnAnEmptyPreview();
        ASSERT_NE(document, nullptr);
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
    }
    bool Settled() override { return WaitUntilSettled(); }
    void PutBack() override { Run("channel online"); }
};

TEST_F(GetmaskSheetTest, TheGraphicWindowEntryOpensTheSheet)
{
    // Headless the entry says why nothing opened.
    ASSERT_TRUE(graphic_menu_links().background_key_sheet);
    const QByteArray before = Bytes();
    main->RunCommand(33477);
    EXPECT_TRUE(read_program_log().contains("The Background Key sheet was not opened")) << read_program_log().toStdString();
    EXPECT_EQ(Bytes(), before);

    // Where it may show, the entry opens it on the Luminance page with 75 % green.
    int runs = 0;
    getmask_sheet_hooks().run_modal = [&runs, this](GETMASK_PROPERTY_SHEET& sheet) {
        ++runs;
        EXPECT_EQ(sheet.parentWidget(), main);
        EXPECT_EQ(sheet.ActiveIndex(), luma);
        KPTR<KCOLOR> green(new KCOLOR(color_model_rgb, 0.0, 75.0, 0.0, 100.0));
        EXPECT_TRUE(sheet.ChromaPage()->KeyColor()->IsEquivalent(green.get()));
        EXPECT_EQ(sheet.LumaPage()->KeyColor()->Component(0), green->GetComponent(color_component_y, 0));
        sheet.show();
        sheet.ApplyButton()->click();
        EXPECT_TRUE(sheet.grab().save(output_path("getmask_sheet_luminance.png")));
        ASSERT_TRUE(sheet.SetActivePage(chroma));
        EXPECT_TRUE(sheet.grab().save(output_path("getmask_sheet_chrominance.png")));
        sheet.OkButton()->click();
    };
    learned().clear();
    main->RunCommand(33477);
    EXPECT_EQ(runs, 1);
    // The Luminance key applied, the Chrominance page's key on OK.
    ASSERT_EQ(learned().size(), 2) << learned().join('|').toStdString();
    EXPECT_TRUE(learned()[0].startsWith("mask_key_luma"));
    EXPECT_TRUE(learned()[1].startsWith("mask_key_color"));
    EXPECT_NE(Bytes(), before);
}

} // namespace
