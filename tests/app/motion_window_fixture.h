// The motion window in the real program run inside the test's process: the program
// started with samples/motion_window.mcr (without its last line, so that it stays up),
// and the operator's clicks and typing on the window's controls.
#pragma once

#include "motion/motion_doc.h"
#include "motionedit/window/mot_child_frm.h"
#include "motionedit/window/mot_toolbars.h"
#include "support/app_in_process.h"
#include "support/test_env.h"

#include <QFile>
#include <QLineEdit>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QToolBar>

class MotionWindow : public ProgramInProcess {
protected:
    // The sample without its last line, so that the program stays up for the test.
    static QString PreparedMacro()
    {
        QFile sample(source_path(QStringLiteral("samples/motion_window.mcr")));
        if (!sample.open(QIODevice::ReadOnly))
            return {};
        QStringList kept;
        for (const QString& line : QString::fromUtf8(sample.readAll()).split(u'\n'))
            if (line.trimmed() != "shutdown")
                kept << line;
        const QString path = qEnvironmentVariable("TMPDIR") + QStringLiteral("/motion_window.mcr");
        QFile macro(path);
        if (!macro.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        macro.write(kept.join(u'\n').toUtf8());
        return path;
    }

    // The program up with the sample played; the motion window, or null (failure noted).
    MOT_CHILD_FRM* StartWithTheSample()
    {
        const QString macro = PreparedMacro();
        EXPECT_FALSE(macro.isEmpty());
        if (macro.isEmpty() || !Start({macro}) || !WaitUntilSettled())
            return nullptr;
        EXPECT_TRUE(read_program_log().contains("Motion window: ready")) << read_program_log().toStdString();
        MOT_CHILD_FRM* window = motion_window();
        EXPECT_NE(window, nullptr);
        return window;
    }

    static void TypeInto(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    static void Click(QToolBar* bar, int id)
    {
        QAction* action = toolbar_action(*bar, id);
        ASSERT_NE(action, nullptr) << id;
        QWidget* button = bar->widgetForAction(action);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // A drag of the splitter's first bar by 40 pixels with the mouse; the sizes after it.
    static QList<int> DragFirstBar(QSplitter* splitter)
    {
        QSplitterHandle* handle = splitter->handle(1);
        const QPoint middle = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, middle);
        QTest::mouseMove(handle, middle + QPoint(40, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(40, 0));
        return splitter->sizes();
    }
};

// The motion window of the sample shown at a size of the test's, for the tests of its panes.
class ShownMotionWindow : public MotionWindow {
protected:
    // The sample played, its window (frame) and document set and the window shown at the
    // size; a failure fatal to the test where either did not come.
    void ShowTheSample(int width, int height)
    {
        frame = StartWithTheSample();
        ASSERT_NE(frame, nullptr);
        document = frame->MotionDocument();
        ASSERT_NE(document, nullptr);
        frame->resize(width, height);
        frame->show();
    }

    MOT_CHILD_FRM* frame = nullptr;
    MOTION_DOC* document = nullptr;
};
