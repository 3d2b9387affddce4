// The real program started in the test's process on an empty preview graphic, with the
// macro recorder's lines caught: the base of the program's window tests that record what
// the operator's gestures learn. Put back after the test: the recorder stopped, the
// channel online again, the program closed.
#pragma once

#include "../editviews/editviews_fixture.h"

#include "model/kgen_doc.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/language_support.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class RecordingProgramFixture : public ProgramInProcess {
protected:
    void SetUp() override
    {
        document = StartOnAnEmptyPreview();
        ASSERT_NE(document, nullptr);
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        recorder = std::make_unique<ktest::LEARN_RECORDER>();
    }
    void TearDown() override
    {
        recorder.reset();
        ktest::run_text(QStringLiteral("channel online"));
        ProgramInProcess::TearDown();
    }

    static QString Run(const QString& text) { return ktest::run_text(text).error; }
    // The lines the recorder learns while the action runs.
    QStringList Learned(const std::function<void()>& action) { return recorder->Learned(action); }
    // Edit > Undo as the frame runs it.
    void Undo() { ASSERT_TRUE(main->RunCommand(57643)); }

    MAIN_FRAME* main = nullptr;
    KGEN_DOC* document = nullptr;
    std::unique_ptr<ktest::LEARN_RECORDER> recorder;
};
