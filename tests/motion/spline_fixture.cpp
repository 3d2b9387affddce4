#include "spline_fixture.h"

#include "core/kobj.h"
#include "core/preference.h"
#include "core/rescalable.h"
#include "klang/command_language.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "render/typeface.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "support/language_support.h"
#include "video/video_raster.h"

QStringList SplineTest::shown;

SplineTest::SplineTest() = default;
SplineTest::~SplineTest() = default;

void SplineTest::SetUp()
{
    shown.clear();
    m_error_ui = error_ui_hooks();
    m_status_line = status_line_hooks();
    ktest::install_noting_runtime(&shown);
    set_default_world(720, 486, 640.0, 480.0);
    start_command_language();
    set_doc_template_hooks({});
    set_doc_manager_hooks({});
    m_manager = std::make_unique<DOC_MANAGER>();
    set_doc_manager(m_manager.get());
    register_standard_templates(*m_manager);
}

void SplineTest::TearDown()
{
    // Variables, frames and results of the programs run go with the test: the other
    // tests of the program count the objects left alive.
    ktest::reset_language_state();
    m_manager.reset();
    set_doc_manager(nullptr);
    set_doc_manager_hooks({});
    set_doc_template_hooks({});
    stop_command_language();
    reset_preferences();
    reset_video_world();
    KOBJ::FreeTempList();
    purge_unused_typefaces();
    set_status_line_hooks(m_status_line);
    set_error_ui_hooks(m_error_ui);
}

KOBJ* SplineTest::Run(const QString& text)
{
    const ktest::TEXT_RESULT result = ktest::run_text(text);
    EXPECT_TRUE(result.error.isEmpty()) << qPrintable(text) << ": " << qPrintable(result.error);
    return result.value.type == KT::OBJ ? k_object_or_null(result.value) : nullptr;
}

double SplineTest::Number(const QString& text)
{
    const ktest::TEXT_RESULT result = ktest::run_text(text);
    EXPECT_TRUE(result.error.isEmpty()) << qPrintable(text) << ": " << qPrintable(result.error);
    EXPECT_TRUE(result.value.type == KT::DOUBLE || result.value.type == KT::INT) << qPrintable(text);
    if (result.value.type == KT::DOUBLE)
        return result.value.payload.d;
    return result.value.type == KT::INT ? double(result.value.payload.i) : 0.0;
}

QString SplineTest::ErrorOf(const QString& text)
{
    const ktest::TEXT_RESULT result = ktest::run_text(text);
    return result.error.isEmpty() ? QStringLiteral("no error") : result.error;
}
