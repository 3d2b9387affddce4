/*
 * Runs the whole program inside a gtest process and drives it from the test. Starting it takes a
 * snapshot of the process-wide hooks, points the state folder at the test's own directory and only
 * then builds the application; teardown undoes this in reverse. In between, the waiting helpers
 * share one loop that tests a condition and then gives the Qt event loop a short pass, so programs
 * and tests take turns on one thread. Sequence playback adds a clock that the test moves by hand,
 * held back while a worker still owes a field.
 */
#include "support/app_in_process.h"

#include "app/vellastro_app.h"

#include "devices/comm_channel.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "effects/effect.h"
#include "effects/effect_thread.h"
#include "effects/program_output.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "klang/builtins.h"
#include "klang/kframe.h"
#include "klang/macro_player.h"
#include "model/kgen_doc.h"
#include "model/title_render_view.h"
#include "platform/idle.h"
#include "pixels/fbuf.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "video/channel_controller.h"
#include "pixels/video_raster.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

QString read_program_log()
{
    QString all;
    const QStringList names = get_log_file().FileNames();
    // The names are walked backwards because the list has the newest file first, and the text is
    // to read oldest first. A file that cannot be opened adds nothing and does not stop the rest.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QFile file(*it);
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

void use_private_state_dir()
{
    const QString state = test_root_dir() + "/state";
    QDir().mkpath(state);
    qputenv("XDG_STATE_HOME", state.toLocal8Bit());
}

// The members are values, not references, so each keeps what its hook getter answered at the
// moment this object was made, whatever is installed later.
struct PROCESS_STATE_KEPT::HELD {
    const UNDOER_HOOKS undoer = undoer_hooks();
    const MACRO_PLAYER_HOST host = macro_player_host();
    const ERROR_UI_HOOKS errors = error_ui_hooks();
    const BUILTIN_HOOKS builtins = builtin_hooks();
    const FBUF_HOOKS fbuf = fbuf_hooks();
    const IDLE_HOOKS idle = idle_hooks();
};

// Making HELD is what takes the snapshot, through its member initialisers, so this must run before
// the application installs anything.
PROCESS_STATE_KEPT::PROCESS_STATE_KEPT() : m_held(std::make_unique<HELD>()) {}

// Defined here because HELD is an incomplete type in the header, and the unique_ptr needs the full
// type to delete it.
PROCESS_STATE_KEPT::~PROCESS_STATE_KEPT()
{
    set_undoer_hooks(m_held->undoer);
    set_macro_player_host(m_held->host);
    set_error_ui_hooks(m_held->errors);
    set_builtin_hooks(m_held->builtins);
    set_fbuf_hooks(m_held->fbuf);
    // The idle hooks have no setter: the getter gives a reference that is assigned through.
    idle_hooks() = m_held->idle;
    // From here on nothing was held: the channel hooks are set to an empty value, and the
    // preferences, settings and video world are reset, not put back to an earlier content.
    set_comm_channel_hooks({});
    reset_preferences();
    release_settings();
    reset_video_world();
}

bool run_events_until(const std::function<bool()>& done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is asked before the clock, so one that already holds returns true without a
    // pass, and one that comes true in the last pass still counts even if the time is up by then.
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        run_event_pass();
    }
    return true;
}

bool wait_for_keyboard_in(const QWidget* window)
{
    // With a null window the condition cannot hold, so the call uses up its twenty seconds and
    // answers false.
    return run_events_until(
        [window] {
            const QWidget* focus = QApplication::focusWidget();
            return window && focus && window->isAncestorOf(focus);
        },
        20000);
}

std::string keyboard_holder()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus ? focus->metaObject()->className() : "nothing";
}

void run_event_pass()
{
    // A loop that may block lets the program's idle passes run.
    QEventLoop loop;
    // The timer is what ends exec(); without it a quiet program would block here for good. Ten
    // milliseconds is thus about the shortest time a pass takes.
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
}

bool play_sequence_fields(const SEQUENCE_PACING& pacing, const std::function<void(const PROGRAM_FIELD&)>& field)
{
    const auto paced = [&pacing](const EFFECT* effect) { return effect && (!pacing.paced || pacing.paced(*effect)); };
    int64_t last_shown = -1;
    int64_t handed_at_step = -1;
    int64_t shown_at_step = -1;
    int64_t steps_playing = 0;
    bool played = false;
    QElapsedTimer guard;
    guard.start();
    // The event pass sits in the loop's step, so a continue below runs it too. Sequence, output
    // and effect are fetched anew at each look, since a pass may change them.
    for (;; run_event_pass()) {
        SEQ_DOC* sequence = get_seq_doc(false);
        auto* output = dynamic_cast<PROGRAM_OUTPUT*>(&sequence_output());
        EFFECT* effect = sequence ? sequence->CurrentEffect() : nullptr;
        const bool rendering = paced(effect) && effect->GetWorker() && !effect->GetWorker()->IsIdle();
        // Latched, so that a failure can tell a run that played and stopped from one that never
        // began.
        played = played || (sequence && sequence->IsPlaying());
        // What the run had come to when it is given up, so that a failure says which way
        // it stuck.
        const auto given_up = [&](const char* why) {
            ADD_FAILURE() << "the sequence's run " << why << ": it " << (played ? "played" : "never played")
                          << (sequence && sequence->IsPlaying() ? " and still plays" : "") << ", "
                          << steps_playing << " steps of the clock while playing (at step " << current_step_time()
                          << "), fields seen " << (last_shown >= 0 ? "up to " + std::to_string(last_shown) : "none")
                          << ", handed over " << (output ? output->FieldsHandedOver() : -1) << " and shown "
                          << (output ? output->FieldsShown() : -1)
                          << (output && output->FieldWaiting() ? " (a field waits to be shown)" : "")
                          << ", the last shown in step " << (output ? output->PresentedStep() : -1)
                          << ", the worker waiting for step " << (output ? output->WorkerWaitsForStep() : -1)
                          << ", the effect "
                          << (effect ? effect->GetTypeKeyword().toStdString() : "none")
                          << (rendering ? " rendering on the worker" : "") << ", playing document "
                          << (get_playing_doc() ? "set" : "none") << ", command stack "
                          << (current_kframe() == bottom_kframe() ? "at its bottom" : "not at its bottom");
            return false;
        };
        if (guard.elapsed() > pacing.hang_guard_ms)
            return given_up("hung");
        // The clock moves on once the program has done all it can in this step: its job does
        // not render, the field of the step before was handed over and shown since the last
        // move, or the job waits for a later step with no field left to show. A field may be
        // handed over in the step the one before it is shown in (where one event follows
        // another); it is shown in the next step, and the job then waits for the step after,
        // with nothing more handed over in this one.
        const bool caught_up =
            output && output->WorkerWaitsForStep() > current_step_time() && !output->FieldWaiting();
        // For example, if the last move left 3 fields handed over and 2 shown, the clock stands
        // until both counts have changed, say to 4 and 3. Or, at step 10 with the worker waiting
        // for step 12 and no field waiting, it moves at once.
        if (!rendering || !output || caught_up ||
            (output->FieldsHandedOver() != handed_at_step && output->FieldsShown() != shown_at_step)) {
            // Only the steps of the play are counted: how many looks the macro takes before
            // and after it depends on the machine.
            if (sequence && sequence->IsPlaying() && ++steps_playing > pacing.most_steps)
                return given_up("took too many steps");
            pacing.advance();
            // Both counts are read after advance(), so what changes during that call belongs to
            // the baseline and does not release the next step.
            handed_at_step = output ? output->FieldsHandedOver() : -1;
            shown_at_step = output ? output->FieldsShown() : -1;
        }
        // Placed after the clock has moved, so that time goes on while there is no sequence yet.
        if (!sequence || !output)
            continue;
        CHANNEL_CONTROLLER* channels = get_channel_controller();
        DIVUD_DOC* program = channels ? channels->FindProgramDocument() : nullptr;
        if (sequence->IsPlaying() && paced(effect) && program && program->GetView() &&
            output->FieldsShown() != last_shown) {
            // Noted before the call, so that later looks at the same count do not hand the field
            // out again.
            last_shown = output->FieldsShown();
            field({*effect, *program, *channels});
        }
        // Before the macro starts there is also no playing document and the stack may be at its
        // bottom; requiring a field seen keeps that state from passing for the end.
        if (get_playing_doc() == nullptr && last_shown >= 0 && current_kframe() == bottom_kframe())
            return true;
    }
}

ProgramInProcess::ProgramInProcess() = default;
ProgramInProcess::~ProgramInProcess() = default;

bool ProgramInProcess::Start(const QStringList& arguments)
{
    m_kept = std::make_unique<PROCESS_STATE_KEPT>();
    // The environment must be set before the application is made and started, so that the state
    // folder is in place when it is looked up.
    use_private_state_dir();
    app = std::make_unique<VELLASTRO_APP>();
    app->SetArguments(arguments);
    return app->InitInstance();
}

KGEN_DOC* ProgramInProcess::StartOnAnEmptyPreview()
{
    if (!Start({})) {
        ADD_FAILURE() << "the program did not start";
        return nullptr;
    }
    const QString offline = ktest::run_text(QStringLiteral("channel offline")).error;
    // An empty error text is taken as success of the command.
    if (!offline.isEmpty()) {
        ADD_FAILURE() << "channel offline: " << offline.toStdString();
        return nullptr;
    }
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    auto* document = channels ? dynamic_cast<KGEN_DOC*>(channels->FindPreviewDocument()) : nullptr;
    if (!document || !app->MainFrame()) {
        ADD_FAILURE() << "no main window or preview graphic";
        return nullptr;
    }
    if (CHILD_FRAME* frame = frame_of_document(document))
        frame->ActivateFrame();
    get_doc_manager()->SetActiveDocument(document, false);
    document->DeleteContents();
    document->OnNewDocument();
    // Emptying the document can leave render work behind, so the test gets it only after that is
    // done.
    if (!WaitUntilSettled()) {
        ADD_FAILURE() << "the emptied preview did not settle";
        return nullptr;
    }
    return document;
}

bool ProgramInProcess::WaitUntilSettled(int timeout_ms)
{
    // What the test did was no input event: the idle passes start again as after one.
    if (IDLE_PROCESSOR* idle = IDLE_PROCESSOR::Current())
        idle->Restart();
    return run_events_until(
        [] {
            // Asked first: while a command frame is above the bottom one, the documents need not
            // be looked at.
            if (current_kframe() != bottom_kframe())
                return false;
            DOC_ITERATOR graphics(DIVUD_DOC::kind_graphic, 0, channel_any, false);
            graphics.Start();
            while (DIVUD_DOC* document = graphics.Next()) {
                // Graphics of another class are passed over and do not hold up the wait.
                auto* title = dynamic_cast<KGEN_DOC*>(document);
                if (!title)
                    continue;
                // One document with a dirty area, a change level other than zero or render work
                // due is enough to go on waiting; with no such graphics at all the answer is true.
                if (!title->GetDirtyRect().IsEmpty() || title->GetChangeLevel() != 0)
                    return false;
                if (TITLE_RENDER_VIEW* view = title->GetRenderView(); view && view->HasRenderWorkDue())
                    return false;
            }
            return true;
        },
        timeout_ms);
}

void ProgramInProcess::TearDown()
{
    // A test that never called Start() has no application. One whose start failed does have it,
    // and it is ended here in the same way.
    if (app) {
        app->ExitInstance();
        app.reset();
    }
    // Last, because the hooks installed by the start lead into the application object: they are
    // replaced once it has exited and been destroyed.
    m_kept.reset();
}
