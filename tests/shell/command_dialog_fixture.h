// The command dialog on a real main window with the command bar: the hooks it runs through
// put back after each test, and the dialog values of the `font` command (when a test looks
// it up) cleared before and after.
#pragma once

#include "support/desktop_test_support.h"

#include "core/errors.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kparam.h"
#include "klang/kval.h"
#include "platform/control_table.h"
#include "shell/command_bar/command_bar.h"
#include "shell/command_bar/command_dialog.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/file_list_edit.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <array>

namespace
{
class CommandDialogFixture : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        m_idle = idle_hooks();
        m_dialog_hooks = command_dialog_hooks();
        bar = create_command_bar(frame);
        install_command_dialog();
    }
    void TearDown() override
    {
        ClearDialogValues();
        command_dialog_hooks() = m_dialog_hooks;
        idle_hooks() = m_idle;
        DesktopTest::TearDown();
    }

    void ClearDialogValues()
    {
        if (font)
            for (KPARAM* param = font->FirstParam(); param; param = param->NextParam())
                k_free(param->dialog_value);
    }

    // The slot of the parameter of that name.
    static int SlotOf(COMMAND_DIALOG& dialog, const char* name)
    {
        for (int i = 0; i < dialog.SlotCount(); ++i)
            if (dialog.Param(i)->Name() == QLatin1String(name))
                return i;
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }

    // Runs a line as the bar does, to its end; a language error is reported, not thrown.
    void RunToEnd(const QString& line)
    {
        const KFRAME* bottom = bottom_kframe();
        try {
            execute_command_text(line);
            run_until_frame(bottom);
        } catch (const DIVUD_EXCEPTION&) {
            kframe_pop_to(bottom);
        }
    }

    COMMAND_BAR* bar = nullptr;
    // A command with parameters of every kind, whose dialog values are cleared before and after.
    KCOMMAND* font = nullptr;

private:
    IDLE_HOOKS m_idle;
    COMMAND_DIALOG_HOOKS m_dialog_hooks;
};
} // namespace
