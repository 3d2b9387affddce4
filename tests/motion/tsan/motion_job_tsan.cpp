// The motion job under ThreadSanitizer (scripts/tsan_effect_thread.sh builds this file with the
// job's own sources instrumented: the motion effect, the transition loop, the effect worker,
// the motion document, applier and sprites, the hold list, the renderings, the trigger event,
// the objects' counts; the rest of the program as the normal build made it). Arguments: the
// number of runs (3,000) and the random seed. Each run plays a real MOTION on the real worker,
// on a target of its own whose clock moves only when the main thread releases the step a
// waiting pass asks for:
//   - a hold reached, a few more steps released while it waits, then the trigger;
//   - the trigger set before the hold (the hold drops it: the job still waits there), then
//     again once the job waits; or set while the worker draws a pass, the job holding or
//     going on by where the race fell;
//   - the job cancelled while it waits at a hold, or while it draws a pass;
//   - the job ending by itself (no hold, or holds in a sequence that ignores pauses).
// Every run checks the end state: one field shown per pass, positions that never go back, the
// held field (the hold's time, exactly) on air on every pass until the trigger, the last field
// the incoming graphic at 1.0, no hold left waiting, the worker idle, no pass left waiting for
// the clock, and the motion window's sprites let go.
#include "core/errors.h"
#include "core/kobj.h"
#include "klang/preference.h"
#include "core/sorted_object_list.h"
#include "effects/effect_documents.h"
#include "effects/effect_sequence.h"
#include "effects/effect_target.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "klang/command_language.h"
#include "klang/kframe.h"
#include "klang/macro_player.h"
#include "model/kgen_doc.h"
#include "motion/hold_point.h"
#include "motion/motion.h"
#include "motion/motion_doc.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "shell/status_line.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A small picture: the fields are drawn as on air, at a size the sanitizer gets through fast.
constexpr int32_t field_width = 180;
constexpr int32_t field_height = 122;
constexpr uint32_t program_colour = 0xFFFFFFFFu;
constexpr uint32_t preview_colour = 0xFF804020u;

KGEN_DOC* g_preview = nullptr;
KGEN_DOC* g_program = nullptr;
MOTION_DOC* g_window_doc = nullptr;

// A sequence without a document; it ignores pauses when told to.
class SEQUENCE : public EFFECT_SEQUENCE {
public:
    void InsertEvent(EFFECT* effect) override { events.emplace_back(effect); }
    EFFECT* GetItemEffect(int32_t) override { return nullptr; }
    int LoadEventGraphic(EFFECT*) override { return 1; }
    bool IgnoresPauses() const override { return ignores_pauses; }

    std::vector<KPTR<EFFECT>> events;
    bool ignores_pauses = false;
};

// The output: a field buffer and the frame clock the main thread moves. A pass waiting for
// a step beyond the clock waits until the main thread releases it (or the job is cancelled),
// so the worker never runs ahead of the main thread. Each field shown is noted by its first
// pixel.
class CLOCK_TARGET : public EFFECT_TARGET {
public:
    CLOCK_TARGET() : m_buffer(new FBUF(field_width, field_height)) {}
    FBUF* FieldBuffer() override { return m_buffer.get(); }
    void ShowField(FBUF* field) override
    {
        const uint32_t pixel = field->GetPixel(3, 3);
        std::lock_guard lock(m_lock);
        m_fields.push_back(pixel);
    }
    int64_t CurrentStep() override
    {
        std::lock_guard lock(m_lock);
        return m_clock;
    }
    int64_t WaitForStep(int64_t step, const std::function<bool()>& cancelled) override
    {
        std::unique_lock lock(m_lock);
        m_waiting = step;
        // The cancel does not reach this lock: the wait looks at it now and then.
        while (m_clock < step && !cancelled())
            m_moved.wait_for(lock, std::chrono::milliseconds(1));
        m_waiting = -1;
        return m_clock;
    }
    // Moves the clock to the step a waiting pass asks for; false when no pass waits.
    bool ReleaseWaiting()
    {
        {
            std::lock_guard lock(m_lock);
            if (m_waiting <= m_clock)
                return false;
            m_clock = m_waiting;
        }
        m_moved.notify_all();
        return true;
    }
    bool PassWaiting() const
    {
        std::lock_guard lock(m_lock);
        return m_waiting > m_clock;
    }
    std::vector<uint32_t> Fields() const
    {
        std::lock_guard lock(m_lock);
        return m_fields;
    }

private:
    KPTR<FBUF> m_buffer;
    mutable std::mutex m_lock;
    std::condition_variable m_moved;
    int64_t m_clock = 5000;
    int64_t m_waiting = -1;
    std::vector<uint32_t> m_fields;
};

// The motion effect, noting the position of every field its job composes.
class NOTING_MOTION : public MOTION {
public:
    bool ComposeField(double position, FBUF& field) override
    {
        {
            std::lock_guard lock(m_lock);
            m_positions.push_back(position);
        }
        return MOTION::ComposeField(position, field);
    }
    std::vector<double> Positions() const
    {
        std::lock_guard lock(m_lock);
        return m_positions;
    }
    size_t Composed() const
    {
        std::lock_guard lock(m_lock);
        return m_positions.size();
    }

private:
    mutable std::mutex m_lock;
    std::vector<double> m_positions;
};

enum SCENARIO {
    hold_then_trigger,
    trigger_before_hold,
    trigger_while_drawing,
    cancel_at_hold,
    cancel_while_drawing,
    ends_by_itself,
    scenario_count
};
const char* const scenario_names[] = {"hold then trigger",  "trigger before the hold", "trigger while drawing",
                                      "cancel at the hold", "cancel while drawing",    "ends by itself"};

struct RUN {
    SCENARIO scenario = hold_then_trigger;
    int frames = 10;
    bool hold = true;            // the incoming graphic holds before it moves
    double start = 0.5;          // where it starts (the hold's time)
    bool ignores_pauses = false;
    int extra_held = 0;          // steps released while held, before the trigger or the cancel
    int early_passes = 0;        // passes before the early trigger or the cancel while drawing
};

struct RESULT {
    std::string fault;
    bool holding_seen = false;
    bool cancelled = false;
};

class MOTION_JOB_RUNS {
public:
    MOTION_JOB_RUNS()
    {
        reset_video_world();
        set_current_raster(VIDEO_RASTER(field_width, field_height, 4.0 / 3.0), vs_ntsc);
        set_world_height(480.0);
        start_command_language();
        m_manager = std::make_unique<GLYPH_MEMORY_MANAGER>();
        m_previous_manager = set_glyph_manager(m_manager.get());
        m_preview = std::make_unique<KGEN_DOC>();
        m_program = std::make_unique<KGEN_DOC>();
        m_preview->GetRoot();
        m_program->GetRoot();
        solid(*m_program, program_colour);
        solid(*m_preview, preview_colour);
        g_preview = m_preview.get();
        g_program = m_program.get();
        m_previous_documents = set_effect_document_hooks({[] { return g_preview; }, [] { return g_program; }});
        m_window_doc = std::make_unique<MOTION_DOC>();
        m_window_doc->MakeDefaultObjects();
        g_window_doc = m_window_doc.get();
        m_previous_source = set_motion_doc_source([](int) { return g_window_doc; });
        acquire_effect_worker();
    }
    ~MOTION_JOB_RUNS()
    {
        release_effect_worker();
        set_motion_doc_source(m_previous_source);
        g_window_doc = nullptr;
        m_window_doc.reset();
        set_effect_document_hooks(m_previous_documents);
        KOBJ::FreeTempList();
        g_preview = nullptr;
        g_program = nullptr;
        m_preview.reset();
        m_program.reset();
        KOBJ::FreeTempList();
        m_manager->Flush();
        set_glyph_manager(m_previous_manager);
        m_manager.reset();
        kframe_pop_to(bottom_kframe());
        stop_command_language();
        reset_preferences();
        reset_video_world();
        KOBJ::FreeTempList();
    }

    RESULT Run(const RUN& run, std::mt19937& random);

private:
    static void solid(KGEN_DOC& document, uint32_t colour)
    {
        KPTR<KCOLOR> shader(new KCOLOR(RGBA::FromWord(colour)));
        document.SetBackgroundShader(shader.get(), false);
    }

    std::unique_ptr<GLYPH_MEMORY_MANAGER> m_manager;
    GLYPH_MEMORY_MANAGER* m_previous_manager = nullptr;
    std::unique_ptr<KGEN_DOC> m_preview;
    std::unique_ptr<KGEN_DOC> m_program;
    EFFECT_DOCUMENT_HOOKS m_previous_documents;
    std::unique_ptr<MOTION_DOC> m_window_doc;
    MOTION_DOC_SOURCE m_previous_source = nullptr;
};

// What the main thread does to a running job, one step at a time. Every step polls the job
// (RunJobStep) as playback does.
class DRIVER {
public:
    DRIVER(NOTING_MOTION& motion, CLOCK_TARGET& target) : m_motion(motion), m_target(target) {}

    // Polls until the pass released last is composed, or the job ended; false when it ended.
    bool AwaitPass()
    {
        for (;;) {
            if (m_motion.Composed() >= m_passes)
                return true;
            if (m_motion.RunJobStep() == 0)
                return m_motion.Composed() >= m_passes;
            std::this_thread::yield();
        }
    }
    // Releases the next step once a pass waits for it; false when the job ended first.
    bool ReleaseOne()
    {
        for (;;) {
            if (m_target.ReleaseWaiting()) {
                ++m_passes;
                return true;
            }
            if (m_motion.RunJobStep() == 0)
                return false;
            std::this_thread::yield();
        }
    }
    // Releases steps and waits for their passes until the job ends.
    void RunToEnd()
    {
        while (m_motion.RunJobStep() != 0) {
            m_target.ReleaseWaiting();
            std::this_thread::yield();
        }
    }

private:
    NOTING_MOTION& m_motion;
    CLOCK_TARGET& m_target;
    // The first pass runs on the clock as it stands; each later one is released.
    size_t m_passes = 1;
};

RESULT MOTION_JOB_RUNS::Run(const RUN& run, std::mt19937& random)
{
    RESULT result;
    const auto fail = [&](const std::string& why) {
        if (result.fault.empty())
            result.fault = why;
        return result;
    };
    g_window_doc->SetCurrentObject(1, false);
    g_window_doc->SetStart(run.start, nullptr);
    g_window_doc->SetHoldBeforeMoving(run.hold ? 1 : 0, nullptr);

    SEQUENCE sequence;
    sequence.ignores_pauses = run.ignores_pauses;
    CLOCK_TARGET target;
    KPTR<NOTING_MOTION> motion(new NOTING_MOTION());
    // A run that stops early ends the job before the motion goes, as its owner must: the
    // worker calls the effect's own functions until then.
    struct JOB_END {
        MOTION_EFFECT& effect;
        ~JOB_END() { effect.EndJob(); }
    } job_end{*motion};
    motion->SetRateUnits(units_frames);
    motion->SetRate(double(run.frames));
    motion->AttachSequence(&sequence, 0);
    motion->SetupRenderings();
    motion->Renderings().started = true;
    for (int steps = 0; motion->StepRenderings() != 0; ++steps)
        if (steps > 100000)
            return fail("the renderings never finished");
    motion->SetTarget(&target);
    // The trigger event as the program starts with it: set.
    set_trigger_event();
    for (int i = 0; i < 4 && motion->StartJob() != 0; ++i) {
    }
    if (!motion->HasJob())
        return fail("the job was not submitted");
    const bool waits = run.hold && !run.ignores_pauses;
    const size_t hold_count = motion->GetHoldPoints() ? size_t(motion->GetHoldPoints()->GetCount()) : 0;
    if (hold_count != (run.hold ? 1u : 0u))
        return fail("hold points: " + std::to_string(hold_count));

    DRIVER driver(*motion, target);
    bool triggered_at_hold = false;
    // Up to the hold (or a random number of passes): true once the job holds.
    const auto reach_hold = [&] {
        for (;;) {
            if (!driver.AwaitPass())
                return false;
            if (motion->IsHolding())
                break;
            if (!driver.ReleaseOne())
                return false;
        }
        result.holding_seen = true;
        return true;
    };
    // The held field stays on air for the steps released while nobody triggers.
    const auto stay_held = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            if (!driver.ReleaseOne() || !driver.AwaitPass())
                return false;
            if (!motion->IsHolding() || motion->Positions().back() != run.start)
                return false;
        }
        return true;
    };

    switch (run.scenario) {
    case hold_then_trigger:
        if (!reach_hold())
            return fail("the job ended before its hold");
        if (motion->Positions().back() != run.start)
            return fail("the pass that stopped at the hold drew another position");
        if (!stay_held(run.extra_held))
            return fail("the held field left the air without the trigger");
        set_trigger_event();
        triggered_at_hold = true;
        driver.RunToEnd();
        break;
    case trigger_before_hold: {
        // Set while the worker waits for a step before the hold's: the hold drops it.
        for (int i = 0; i < run.early_passes && !motion->IsHolding(); ++i) {
            if (!driver.AwaitPass() || !driver.ReleaseOne())
                return fail("the job ended before its hold");
        }
        if (!driver.AwaitPass())
            return fail("the job ended before its hold");
        while (!target.PassWaiting()) {
            if (motion->RunJobStep() == 0)
                return fail("the job ended before its hold");
            std::this_thread::yield();
        }
        // When the hold came first there is nothing early: the job waits as without it.
        if (!motion->IsHolding())
            set_trigger_event();
        if (!reach_hold())
            return fail("a trigger set before the hold let the job pass it");
        if (!stay_held(run.extra_held))
            return fail("a trigger set before the hold ended the wait");
        set_trigger_event();
        triggered_at_hold = true;
        driver.RunToEnd();
        break;
    }
    case trigger_while_drawing: {
        // Set right after a step is released, while the worker draws its pass: the hold
        // drops it or it ends the wait, as the race falls. The job never stops for good.
        for (int i = 0; i < run.early_passes; ++i)
            if (!driver.AwaitPass() || !driver.ReleaseOne())
                break;
        set_trigger_event();
        int held_passes = 0;
        while (motion->RunJobStep() != 0) {
            if (target.ReleaseWaiting() && motion->IsHolding() && ++held_passes > 3) {
                result.holding_seen = true;
                set_trigger_event();
                triggered_at_hold = true;
            }
            std::this_thread::yield();
        }
        break;
    }
    case cancel_at_hold:
        if (!reach_hold())
            return fail("the job ended before its hold");
        if (!stay_held(run.extra_held))
            return fail("the held field left the air without the trigger");
        // Nobody triggers: the job is cancelled and waited for.
        motion->EndJob();
        result.cancelled = true;
        break;
    case cancel_while_drawing:
        for (int i = 0; i < run.early_passes; ++i)
            if (!driver.AwaitPass() || !driver.ReleaseOne())
                break;
        if (random() % 2 == 0)
            driver.AwaitPass();
        motion->EndJob();
        result.cancelled = true;
        break;
    case ends_by_itself:
    case scenario_count:
        driver.RunToEnd();
        break;
    }

    // The end state, the job over.
    EFFECT_THREAD* worker = effect_worker();
    if (!worker || !worker->IsIdle())
        return fail("the worker still had the job");
    if (motion->JobRunning())
        return fail("the job still ran");
    if (motion->IsHolding())
        return fail("a hold was left waiting");
    if (target.PassWaiting())
        return fail("a pass was left waiting for the clock");
    if (worker->GetStatus() != EFFECT_THREAD::status_ok)
        return fail("the worker's status: " + worker->GetStatusText());
    const std::vector<double> positions = motion->Positions();
    const std::vector<uint32_t> fields = target.Fields();
    if (positions.size() != fields.size())
        return fail("fields shown " + std::to_string(fields.size()) + ", composed " + std::to_string(positions.size()));
    for (size_t i = 1; i < positions.size(); ++i)
        if (positions[i] < positions[i - 1])
            return fail("a field went back");
    // The held field was on air for the pass that reached the hold and every step released
    // while nobody triggered.
    const size_t held = size_t(std::count(positions.begin(), positions.end(), run.start));
    const bool waited = run.scenario == hold_then_trigger || run.scenario == trigger_before_hold ||
                        run.scenario == cancel_at_hold;
    if (waited && held < size_t(run.extra_held) + 1)
        return fail("the held field was on air " + std::to_string(held) + " times");
    if (run.hold && !result.cancelled && held == 0)
        return fail("no field at the hold's time");
    // Unless cancelled before its first pass, the job ends at 1.0 with the incoming graphic
    // (a cancel goes straight there).
    if (!result.cancelled || !positions.empty()) {
        if (positions.empty() || positions.back() != 1.0)
            return fail("the last field was not at the end");
        if (fields.back() != preview_colour)
            return fail("the last field was not the incoming graphic");
    }
    if (run.scenario == cancel_at_hold)
        for (double position : positions)
            if (position > run.start && position != 1.0)
                return fail("a cancelled hold drew a field between the hold and the end");
    if (!result.cancelled && motion->GetHoldPoints() && motion->GetHoldPoints()->GetCount() != 0)
        return fail("a hold point was left unreached");
    if (waits && !result.cancelled && !triggered_at_hold && run.scenario != trigger_while_drawing)
        return fail("the job passed a hold without the trigger");
    motion->EndJob();
    if (motion->GetHoldPoints() && motion->GetHoldPoints()->GetCount() != 0)
        return fail("the hold points outlived the job");
    if (g_window_doc->GetSpriteCount() != 0)
        return fail("the window's sprites outlived the job");
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3000;
    std::mt19937 random(argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 20261214u);
    int by_scenario[scenario_count] = {};
    int held = 0;
    int cancelled = 0;
    int faults = 0;
    int done = 0;
    const auto started = std::chrono::steady_clock::now();
    {
        MOTION_JOB_RUNS jobs;
        for (int n = 0; n < runs; ++n) {
            RUN run;
            run.scenario = SCENARIO(random() % scenario_count);
            run.frames = 4 + int(random() % 9);
            // Starts on a field's position and between two.
            run.start = double(2 + random() % 15) / 20.0 + (random() % 3 == 0 ? 0.013 : 0.0);
            run.hold = run.scenario != ends_by_itself || random() % 2 == 0;
            run.ignores_pauses = run.scenario == ends_by_itself && run.hold;
            run.extra_held = int(random() % 6);
            run.early_passes = int(random() % unsigned(2 * run.frames));
            const RESULT result = jobs.Run(run, random);
            ++done;
            ++by_scenario[run.scenario];
            held += result.holding_seen;
            cancelled += result.cancelled;
            if (!result.fault.empty()) {
                std::printf("fault: run %d (%s, %d frames, start %.3f%s): %s\n", n, scenario_names[run.scenario],
                            run.frames, run.start, run.hold ? ", holding" : "", result.fault.c_str());
                if (++faults >= 5)
                    break;
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("motion job: %d runs in %.1f s (", done, seconds);
    for (int s = 0; s < scenario_count; ++s)
        std::printf("%s%s %d", s ? ", " : "", scenario_names[s], by_scenario[s]);
    std::printf("); %d waited at a hold, %d cancelled\n", held, cancelled);
    return faults == 0 ? 0 : 1;
}
