// What the tests of the shader window's pages share: the form on a shader presets document
// whose target is a swatch that keeps what it is given, and the operator's gestures on a
// page (a field typed and left, a list choice, a check box); numbered pictures and a ramp
// with one number changed.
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
#include "render/ramp.h"
#include "pixels/kcolor.h"
#include "pixels/shader.h"
#include "shell/child_frame.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"
#include "video/channel_controller.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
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

// Numbered pictures of one size: name0001.png ... in the folder; the first one's path.
inline QString numbered_pictures(const QTemporaryDir& folder, const QString& name, int count)
{
    for (int n = 1; n <= count; ++n)
        if (!ktest::solid_picture_file(folder.filePath(QStringLiteral("%1%2.png").arg(name).arg(n, 4, 10, QLatin1Char('0'))),
                                       QSize(16, 8), QColor(20 * n, 80, 200)))
            return {};
    return folder.filePath(name + QStringLiteral("0001.png"));
}

// The ramp with one number changed, made in the ramp's own order.
inline KPTR<RAMP> with_hscale(const RAMP& ramp, double hscale)
{
    return KPTR<RAMP>(new RAMP(ramp.TopLeft(), ramp.TopRight(), ramp.BottomLeft(), ramp.BottomRight(), ramp.opacity,
                               ramp.vscale, hscale, ramp.hilight_enabled != 0, ramp.hilight_hoffset,
                               ramp.hilight_voffset, ramp.hilight_direction, ramp.hilight_thickness,
                               ramp.HilightColour(), ramp.group));
}
} // namespace shader_pages
