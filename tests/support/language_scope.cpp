/*
 * Starts the command language for one test and puts process-wide state back afterwards. The
 * constructor saves both hook sets, installs sinks that append to one static list, then starts the
 * language and, on request, a document manager; the destructor takes these down again. Since the
 * list and the hooks belong to the process, only one scope may live at a time.
 */
#include "support/language_scope.h"

#include "core/kobj.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "klang/settings.h"
#include "klang/command_language.h"
#include "klang/kframe.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/status_line.h"
#include "support/language_support.h"
#include "support/program_templates.h"
#include "pixels/video_raster.h"

namespace ktest
{
namespace
{
// The sinks are plain function pointers and can capture nothing, so their list is kept here. It is
// not owned and must outlive the hooks.
QStringList* g_noted = nullptr;

void note(const QString& text)
{
    if (g_noted && !text.isEmpty())
        *g_noted << text;
}
} // namespace

void install_noting_runtime(QStringList* noted)
{
    g_noted = noted;
    install_language_runtime([](const QString& text, int) { note(text); }, note);
    STATUS_LINE_HOOKS status;
    status.main_window_exists = [] { return true; };
    status.set_status_text = note;
    status.verbose = [] { return false; };
    status.beep = [](int, int) {};
    set_status_line_hooks(status);
}

QStringList LANGUAGE_SCOPE::shown;

LANGUAGE_SCOPE::LANGUAGE_SCOPE(bool with_documents)
{
    shown.clear();
    // Saved before the noting runtime replaces them; saved later, the destructor would put the
    // noting sinks back.
    m_error_ui = error_ui_hooks();
    m_status_line = status_line_hooks();
    ktest::install_noting_runtime(&shown);
    set_default_world(720, 486, 640.0, 480.0);
    start_command_language();
    if (with_documents) {
        set_doc_template_hooks({});
        set_doc_manager_hooks({});
        m_manager = std::make_unique<DOC_MANAGER>();
        set_doc_manager(m_manager.get());
        register_program_templates(*m_manager);
    }
}

LANGUAGE_SCOPE::~LANGUAGE_SCOPE()
{
    kframe_pop_to(bottom_kframe());
    if (m_manager) {
        m_manager->CloseAllDocumentsNow();
        m_manager.reset();
        set_doc_manager(nullptr);
        set_doc_manager_hooks({});
        set_doc_template_hooks({});
    }
    release_settings();
    stop_command_language();
    reset_preferences();
    reset_video_world();
    KOBJ::FreeTempList();
    // Restored after the teardown steps, so text those report still goes to the list, which is
    // then cleared.
    set_status_line_hooks(m_status_line);
    set_error_ui_hooks(m_error_ui);
    shown.clear();
}

PREFERENCE* LANGUAGE_SCOPE::Preferences() const
{
    return GetPreferences();
}
} // namespace ktest
