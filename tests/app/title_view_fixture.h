// The title's window in the real program, run inside the test's process: offline, so that
// the view renders at its own size (a new size is a render made afresh), on the preview
// graphic made new, one empty field holding the cursor, the view sized and holding the keys.
#pragma once

#include "editviews/titleview/kgen_view.h"
#include "model/kgen_doc.h"
#include "platform/frame_window.h"
#include "shell/doc_manager.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "video/channel_controller.h"

#include <QString>

class TitleViewProgram : public ProgramInProcess {
protected:
    // The program started offline on a new preview graphic, its view 420 by 300 with the
    // keyboard and settled; a fatal failure where any step did not come.
    void StartOnANewGraphic()
    {
        ASSERT_TRUE(Start({}));
        ASSERT_EQ(Run("channel offline"), "");
        document = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindPreviewDocument());
        ASSERT_NE(document, nullptr);
        get_doc_manager()->SetActiveDocument(document, false);
        NewGraphic();
        view = dynamic_cast<KGEN_VIEW*>(document->GetView());
        ASSERT_NE(view, nullptr);
        child_frame_of(view)->resize(420, 300);
        view->setFocus();
        ASSERT_TRUE(WaitUntilSettled());
    }

    // Runs command text; the language error's message, or empty.
    static QString Run(const QString& text) { return ktest::run_text(text).error; }

    void NewGraphic()
    {
        document->DeleteContents();
        document->OnNewDocument();
    }

    KGEN_DOC* document = nullptr;
    KGEN_VIEW* view = nullptr;
};
