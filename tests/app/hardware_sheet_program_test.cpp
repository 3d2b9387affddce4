// The Hardware Settings sheet from the program's own menu entry, in the running program:
// headless it says why nothing opened; where it may show, it opens over the main window
// and its OK gives the new standard.
#include "support/app_in_process.h"
#include "support/sheet_test_support.h"

#include "shell/main_frame.h"
#include "video/channel_controller.h"
#include "video/hardware.h"
#include "video/hardware_sheet.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QComboBox>
#include <QPushButton>

namespace
{
using sheet_test::output_path;

// The program's own menu entry, in the running program.
class HardwareSheetProgram : public ProgramInProcess {
protected:
    void TearDown() override
    {
        hardware_sheet_hooks() = m_hooks;
        // The standard is a setting the next start reads: back to the one it was.
        if (HARDWARE* settings = get_hardware(); settings && settings->video_standard != vs_ntsc) {
            KPTR<HARDWARE> ntsc(static_cast<HARDWARE*>(settings->Clone()));
            ntsc->video_standard = vs_ntsc;
            HARDWARE::Install(ntsc.get());
        }
        ProgramInProcess::TearDown();
    }
    HARDWARE_SHEET_HOOKS m_hooks = hardware_sheet_hooks();
};

TEST_F(HardwareSheetProgram, TheMenuEntryOpensTheSheetOverTheMainWindow)
{
    ASSERT_TRUE(Start({}));
    auto* main = static_cast<MAIN_FRAME*>(app->MainFrame());
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(get_hardware()->video_standard, vs_ntsc);

    // Headless the entry says why nothing opened.
    ASSERT_TRUE(main->RunCommand(menu_hardware_sheet));
    EXPECT_TRUE(read_program_log().contains("The Hardware Settings sheet was not opened"));
    EXPECT_EQ(get_hardware()->video_standard, vs_ntsc);

    // Where it may show, the entry opens it; PAL chosen and OK.
    QWidget* parent = nullptr;
    hardware_sheet_hooks().run_modal = [&parent](HARDWARE_PROPERTY_SHEET& sheet) {
        parent = sheet.parentWidget();
        auto* standard = sheet.CommonPage()->StandardBox();
        standard->setCurrentIndex(standard->findText("pal"));
        sheet.show();
        EXPECT_TRUE(sheet.grab().save(output_path("hardware_sheet_in_program.png")));
        sheet.OkButton()->click();
    };
    ASSERT_TRUE(main->RunCommand(menu_hardware_sheet));
    EXPECT_EQ(parent, main);
    EXPECT_EQ(get_hardware()->video_standard, vs_pal);
    EXPECT_EQ(current_raster().Height(), 576);
    ASSERT_TRUE(WaitUntilSettled());
}
} // namespace
