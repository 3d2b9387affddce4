// What the tests of the shader window's pages share: the form on a shader presets document
// whose target is a swatch that keeps what it is given, and the operator's gestures on a
// page (a field typed and left, a list choice, a check box); and the real program's shader
// window opened on the text bar's face swatch, recording on.
#pragma once

#include "editviews/shaders/shader_buttons.h"
#include "editviews/shaders/shader_cap_page.h"
#include "editviews/shaders/shader_doc.h"
#include "editviews/shaders/shader_ramp_page.h"
#include "editviews/shaders/shader_texture_page.h"
#include "editviews/shaders/shader_video_page.h"
#include "editviews/shaders/shader_view.h"
#include "editviews/textbar/text_bar.h"
#include "editviews_fixture.h"
#include "fileio/picture_filters.h"
#include "fileio/picture_import.h"
#include "klang/presenter.h"
#include "model/kgen_doc.h"
#include "model/dnode.h"
#include "model/look.h"
#include "model/root.h"
#include "render/details.h"
#include "pixels/kcolor.h"
#include "pixels/shader.h"
#include "shell/child_frame.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"
#include "support/app_in_process.h"
#include "video/channel_controller.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace shader_pages
{
// A swatch as the document sees it: it keeps what it is given.
struct KEEPING_TARGET : SHADER_TARGET {
    KPTR<SHADER> shader;
    int given = 0;
    int accepts_frame_buffer = 0;
    QString name = QStringLiteral("face");
    SHADER* GetShader() override { return shader.get(); }
    void SetShader(SHADER* s) override
    {
        ++given;
        shader = s;
    }
    QString GetName() override { return name; }
    int AcceptsFrameBufferTexture() const override { return accepts_frame_buffer; }
};

// Typed into an edit and left, as the operator does (Qt's signal of a finished edit).
inline void type_and_leave(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    emit edit->editingFinished();
}

// A row of a drop-down list chosen.
inline void choose(FCOMBO* list, const QString& text)
{
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << qPrintable(text);
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// A command text as the recorder learns it (break markers as blanks and tabs, simplified).
inline QString learned_form(QString text)
{
    return text.replace(QChar(4), QChar(' ')).replace(QChar(3), QChar('\t')).simplified();
}

// The folder of the pictures people look at.
inline QString test_output_folder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    return folder;
}

// The form on its own document, the target a keeping swatch; the status line and the
// message boxes are the test's.
class PageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        language = std::make_unique<LANGUAGE_SCOPE>(true);
        // Texture and clip files load only while a title document is open; pictures other
        // than the program's own formats (PNG) are read by the imaging library.
        ASSERT_NE(get_kgen_doc(), nullptr);
        saved_picture_hooks = picture_import_hooks();
        install_picture_library_hooks();
        saved_host = set_shader_target_host(nullptr);
        saved_status = status_line_hooks();
        STATUS_LINE_HOOKS hooks = saved_status;
        hooks.main_window_exists = [] { return true; };
        hooks.set_status_text = [this](const QString& text) { status = text; };
        hooks.beep = [this](int, int) { ++beeps; };
        set_status_line_hooks(hooks);
        presenter_scope = std::make_unique<PRESENTER_SCOPE>(&presenter);
        doc = std::make_unique<SHADER_DOC>();
        doc->SetKind(8);
        set_shader_target_host(doc.get());
        ASSERT_TRUE(doc->OnNewDocument());
        target.shader = new KCOLOR(color_model_rgb, 100.0, 50.0, 0.0, 100.0);
        target.Activate();
        view = std::make_unique<SHADER_VIEW>();
        view->AttachDocument(doc.get());
        view->OnInitialUpdate();
    }
    void TearDown() override
    {
        view.reset();
        doc.reset();
        presenter_scope.reset();
        set_status_line_hooks(saved_status);
        set_shader_target_host(saved_host);
        set_picture_import_hooks(saved_picture_hooks);
        language.reset();
    }
    // The target holds the shader (a copy) and the form shows it.
    void Show(const SHADER* shader)
    {
        target.shader = static_cast<SHADER*>(shader->Clone());
        view->OnUpdate(nullptr, 0, nullptr);
    }
    // The message boxes shown so far.
    QStringList Boxes() const { return presenter.asked.filter(QStringLiteral("box: ")); }

    std::unique_ptr<LANGUAGE_SCOPE> language;
    SHADER_TARGET_HOST* saved_host = nullptr;
    PICTURE_IMPORT_HOOKS saved_picture_hooks;
    STATUS_LINE_HOOKS saved_status;
    SCRIPTED_PRESENTER presenter;
    std::unique_ptr<PRESENTER_SCOPE> presenter_scope;
    std::unique_ptr<SHADER_DOC> doc;
    KEEPING_TARGET target;
    std::unique_ptr<SHADER_VIEW> view;
    QString status;
    int beeps = 0;
};

// The real program, recording on, with letters typed and selected in its preview graphic;
// the shader window opened by the text bar's face swatch, which is its target.
class WindowFixture : public ProgramInProcess {
protected:
    void SetUp() override
    {
        document = StartOnAnEmptyPreview();
        ASSERT_NE(document, nullptr);
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        recorder = std::make_unique<ktest::LEARN_RECORDER>();
        presenter_scope = std::make_unique<PRESENTER_SCOPE>(&presenter);
        ASSERT_EQ(Run(QStringLiteral("field box=(fbox 200 -200 -300 300) string=\"Face\"\ntext_cursor home\n"
                                     "select letters")),
                  QString());
    }
    void TearDown() override
    {
        presenter_scope.reset();
        recorder.reset();
        Run(QStringLiteral("channel online"));
        ProgramInProcess::TearDown();
    }

    static QString Run(const QString& text) { return ktest::run_text(text).error; }
    QStringList Learned(const std::function<void()>& action) { return recorder->Learned(action); }
    void Undo() { ASSERT_TRUE(main->RunCommand(57643)); }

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

    MAIN_FRAME* main = nullptr;
    KGEN_DOC* document = nullptr;
    CHILD_FRAME* frame = nullptr;
    DETAIL_SHADER_BUTTON* face = nullptr;
    SCRIPTED_PRESENTER presenter;
    std::unique_ptr<PRESENTER_SCOPE> presenter_scope;
    std::unique_ptr<ktest::LEARN_RECORDER> recorder;
};
} // namespace shader_pages
