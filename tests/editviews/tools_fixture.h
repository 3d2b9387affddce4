// What the tools window's tests share: the desktop with the status line caught, the tools
// window shown by its command, its bar, and a document that notes the keyboard commands it
// is given.
#pragma once

#include "editviews/titleview/tools_doc.h"
#include "editviews/titleview/tools_window.h"
#include "klang/execute.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/status_line.h"
#include "support/desktop_test_support.h"

#include <QList>
#include <QString>
#include <gtest/gtest.h>

namespace tools_fixture
{
// A document that notes the keyboard commands it is given.
class NOTING_DOC : public DIVUD_DOC {
public:
    bool OnKeyboardCommand(int id) override
    {
        ids << id;
        return true;
    }
    QList<int> ids;
};

class Tools : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        m_status = status_line_hooks();
        STATUS_LINE_HOOKS status = m_status;
        status.main_window_exists = [] { return true; };
        status.set_status_text = [](const QString& text) { Status() = text; };
        set_status_line_hooks(status);
        Status().clear();
    }
    void TearDown() override
    {
        set_status_line_hooks(m_status);
        DesktopTest::TearDown();
    }
    static QString& Status()
    {
        static QString text;
        return text;
    }
    TOOLS_DOC* ShowTools()
    {
        execute_command_text(QStringLiteral("view_show tools"));
        Settle();
        return get_tools_doc(create_never);
    }
    static TOOLS_BAR* BarOf(TOOLS_DOC* tools)
    {
        CHILD_FRAME* frame = frame_of_document(tools);
        auto* view = frame ? dynamic_cast<TOOLS_VIEW*>(frame->GetView()) : nullptr;
        return view ? view->Bar() : nullptr;
    }

private:
    STATUS_LINE_HOOKS m_status;
};
} // namespace tools_fixture
