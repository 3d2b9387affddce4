/*
 * Builds a working desktop around each test and takes it down again. SetUp saves the process-wide
 * hooks before replacing them, then creates the document manager, main frame, desktop manager and
 * undo manager; TearDown frees these and puts the saved hooks back. The hooks carry no state of
 * their own, so they reach the running test through one global pointer and the recorder through
 * static members. That allows one active fixture at a time.
 */
#include "support/desktop_test_support.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/kobj.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "klang/settings.h"
#include "klang/settings_registry.h"
#include "klang/command_language.h"
#include "klang/command_registry.h"
#include "klang/kframe.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "support/program_templates.h"
#include "pixels/video_raster.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMdiArea>

namespace
{
// Set first in SetUp and cleared last in TearDown, because the hooks installed between the two
// dereference it without a check.
DesktopTest* g_test = nullptr;

bool test_recording()
{
    return DesktopTest::Recording();
}

// The recorder writes the line as the macro editor shows it: break markers as blanks.
void test_learn(const QString& line)
{
    FSTRING text(line);
    text.ExpandMarkers();
    DesktopTest::Learned() << text;
}
} // namespace

// What was in force before the test, kept so that TearDown can put it back.
struct DesktopTest::SAVED {
    COMMAND_REGISTRY_HOOKS registry;
    UNDOER_HOOKS undo;
    DOC_MANAGER_HOOKS documents;
    ERROR_UI_HOOKS errors;
    PRESENTER* presenter = nullptr;
};

// Defined here because the header only forward-declares SAVED and the managers, and the unique_ptr
// members need the full types to delete them.
DesktopTest::DesktopTest() = default;
DesktopTest::~DesktopTest() = default;

QStringList& DesktopTest::Learned()
{
    // Static lines outlive the fixture, so SetUp and TearDown both clear them.
    static QStringList lines;
    return lines;
}

bool& DesktopTest::Recording()
{
    static bool on = false;
    return on;
}

void DesktopTest::Settle()
{
    // Deferred deletes are sent explicitly, since processEvents alone does not deliver them
    // outside a running event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

DESKTOP_METRICS DesktopTest::Metrics()
{
    // Fixed numbers keep the layouts the same whatever screen the tests run on.
    DESKTOP_METRICS metrics;
    metrics.desk = INT_RECT(0, 0, 1200, 760);
    metrics.screen_width = 1280;
    metrics.aspect = 4.0 / 3.0;
    return metrics;
}

void DesktopTest::SetUp()
{
    g_test = this;
    m_saved = std::make_unique<SAVED>();
    Learned().clear();
    Recording() = false;

    m_saved->errors = error_ui_hooks();
    // Starts from a copy, so the hooks not replaced below stay as they were.
    ERROR_UI_HOOKS errors = m_saved->errors;
    // An error box becomes a line in the presenter's list: "bad name" is recorded as "error: bad
    // name".
    errors.message_box = [](const QString& text, int) { g_test->presenter.asked << "error: " + text; };
    errors.status_text = [](const QString&) {};
    errors.beep = nullptr;
    set_error_ui_hooks(errors);
    m_saved->presenter = set_presenter(&presenter);
    start_command_language();

    m_saved->registry = command_registry_hooks();
    COMMAND_REGISTRY_HOOKS registry = m_saved->registry;
    registry.recording = test_recording;
    registry.learn_line = test_learn;
    set_command_registry_hooks(registry);

    manager = std::make_unique<DOC_MANAGER>();
    set_doc_manager(manager.get());
    register_program_templates(*manager, stand_in_documents);
    build_kind_choice_tables(*manager);

    // The preview and program graphics, as the channel controller makes them.
    m_saved->documents = doc_manager_hooks();
    DOC_MANAGER_HOOKS documents = m_saved->documents;
    documents.output_document = [](int selector, bool create) -> DIVUD_DOC* {
        // Without create this only looks the graphic up, and may answer null.
        if (selector == select_preview)
            return create ? g_test->Preview() : g_test->FindOutput(select_preview);
        if (selector == select_program)
            return create ? g_test->Program() : g_test->FindOutput(select_program);
        return nullptr;
    };
    set_doc_manager_hooks(documents);

    set_desktop_metrics_source(&DesktopTest::Metrics);
    // Stored layouts are removed before the frame and desktop manager are made, so a test does not
    // start from those of an earlier one.
    SETTINGS_STORE::DeleteKey(user_root, ObjectRegKeyPath(QStringLiteral("layout_list")));
    release_layout_lists();
    GetSettings();
    GetPreferences();

    frame = new MAIN_FRAME(QStringLiteral("DesktopTest"));
    frame->resize(1280, 900);
    frame->show();
    desktop = std::make_unique<DESKTOP_MANAGER>(frame);
    install_layout_sysvar();
    m_saved->undo = undoer_hooks();
    set_undoer_hooks({});
    undoer = std::make_unique<UNDOER>(false);
    undoer->Enable();
    set_undoer(undoer.get());
}

void DesktopTest::TearDown()
{
    // The global pointer is unset before the undoer is freed, so the closing of documents below
    // cannot reach a freed object. The document manager gets the same treatment further down.
    set_undoer(nullptr);
    undoer.reset();
    set_undoer_hooks(m_saved->undo);
    desktop.reset();
    // Documents are closed while the main frame still exists; the frame goes after them.
    manager->CloseAllDocumentsNow();
    delete frame;
    frame = nullptr;
    // Carries out the deletes that closing has posted while the document manager is still there.
    Settle();
    set_doc_manager(nullptr);
    manager.reset();
    release_layout_lists();
    uninstall_layout_sysvar();
    // What a test saved of its layouts stays with it.
    SETTINGS_STORE::DeleteKey(user_root, ObjectRegKeyPath(QStringLiteral("layout_list")));
    set_desktop_metrics_source({});
    set_doc_manager_hooks(m_saved->documents);
    set_command_registry_hooks(m_saved->registry);
    release_settings();
    reset_preferences();
    // Loading the preferences set the video world from their resolution: it goes with the
    // test, as a fresh run has it (a world height set back explicitly would stay the world's
    // source for the program tests that follow in this process).
    reset_video_world();
    // Frames a test left on the stack are popped before the language stops.
    kframe_pop_to(bottom_kframe());
    stop_command_language();
    // The temporaries the test's commands made go with it, not with the next test.
    KOBJ::FreeTempList();
    set_presenter(m_saved->presenter);
    set_error_ui_hooks(m_saved->errors);
    Learned().clear();
    Recording() = false;
    // Cleared only now, when the hooks that read it have been replaced.
    g_test = nullptr;
}

DIVUD_DOC* DesktopTest::FindOutput(int selector) const
{
    DOC_ITERATOR graphics(kind_graphic, 0, channel_any, false);
    while (DIVUD_DOC* document = graphics.Next())
        if (document->GetDisplayKind() == selector)
            return document;
    return nullptr;
}

DIVUD_DOC* DesktopTest::Program()
{
    if (DIVUD_DOC* program = FindOutput(select_program))
        return program;
    return manager->GetTemplate(kind_graphic)->NewDocument(true, channel_a, 1);
}

DIVUD_DOC* DesktopTest::Preview()
{
    if (DIVUD_DOC* preview = FindOutput(select_preview))
        return preview;
    // The program graphic is made first if it is missing, so number 1 is there before number 2 is
    // created.
    Program();
    return manager->GetTemplate(kind_graphic)->NewDocument(true, channel_a, 2);
}

DIVUD_DOC* DesktopTest::Open(int kind)
{
    return new_document_of_kind(kind, 0, channel_a, true);
}

CHILD_FRAME* DesktopTest::FrameOf(const DIVUD_DOC* document) const
{
    return frame_of_document(document);
}
