// The real program, recording on, with letters typed and selected in its preview graphic,
// and its shader window opened on a target: what the shader pages' tests in the running
// program share.
#pragma once

#include "../editviews/shader_page_fixture.h"
#include "recording_program_fixture.h"

#include "model/dnode.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "shell/child_frame.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"

#include <QImage>
#include <functional>
#include <memory>

namespace shader_pages
{
// The real program, recording on, with letters typed and selected in its preview graphic;
// the shader window opened by the text bar's face swatch, which is its target.
class WindowFixture : public RecordingProgramFixture {
protected:
    void SetUp() override
    {
        RecordingProgramFixture::SetUp();
        if (HasFatalFailure())
            return;
        presenter_scope = std::make_unique<PRESENTER_SCOPE>(&presenter);
        ASSERT_EQ(Run(QStringLiteral("field box=(fbox 200 -200 -300 300) string=\"Face\"\ntext_cursor home\n"
                                     "select letters")),
                  QString());
    }
    void TearDown() override
    {
        presenter_scope.reset();
        RecordingProgramFixture::TearDown();
    }

    // The face swatch of the text bar clicked: the face shown, the shader window open with
    // the swatch as its target; the window's form (null, a failure noted, when there is none).
    SHADER_VIEW* OpenOnFace()
    {
        TEXT_BAR* bar = get_text_bar();
        face = bar ? bar->DetailSwatch(id_bar_face_color) : nullptr;
        if (!face) {
            ADD_FAILURE() << "no face swatch";
            return nullptr;
        }
        return OpenOn(face);
    }
    // The shader window open with the target.
    SHADER_VIEW* OpenOn(SHADER_TARGET* target)
    {
        EXPECT_EQ(Run(QStringLiteral("view_show shader")), QString());
        target->Activate();
        SHADER_DOC* shaders = get_shader_doc(create_never);
        frame = shaders ? frame_of_document(shaders) : nullptr;
        if (!frame) {
            ADD_FAILURE() << "no shader window";
            return nullptr;
        }
        frame->ActivateFrame();
        run_events_until([this] { return frame->isVisible(); }, 5000);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_TRUE(target->IsTarget());
        return frame->findChild<SHADER_VIEW*>();
    }
    // Idle passes until done() (five seconds at most: a guard against a hang), the text
    // bar's swatches refreshed in each as the idle pass refreshes them while the bar shows.
    bool Refreshed(const std::function<bool()>& done)
    {
        return run_events_until(
            [&] {
                if (TEXT_BAR* bar = get_text_bar())
                    bar->OnUpdateCmdUI();
                return done();
            },
            5000);
    }
    // The face shader of the first selected letter.
    SHADER* FirstFaceShader() const
    {
        for (KNODE* node = document->GetRootIfAny(); node; node = node->GetNode('n', false))
            if (auto* selected = dynamic_cast<DNODE*>(node); selected && selected->IsSelected())
                if (const DETAIL* detail =
                        selected->GetLook() ? selected->GetLook()->FindDetail(kclass_code("face")) : nullptr)
                    return detail->Shader();
        return nullptr;
    }
    // The window's picture saved for people to look at.
    void SaveShot(const QString& name)
    {
        ASSERT_NE(frame, nullptr);
        // Wide enough for the page beside the colour controls.
        frame->resize(frame->size().expandedTo(frame->minimumSizeHint()).expandedTo(QSize(730, 420)));
        run_events_until([] { return false; }, 50);
        const QImage shot = frame->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(test_output_folder() + QLatin1Char('/') + name));
    }

    CHILD_FRAME* frame = nullptr;
    DETAIL_SHADER_BUTTON* face = nullptr;
    SCRIPTED_PRESENTER presenter;
    std::unique_ptr<PRESENTER_SCOPE> presenter_scope;
};
} // namespace shader_pages
