// A time-cursor step of the motion editor through the effect form: the motion document's
// time changes (message 9253), the form renders its motion effect's frame at that time and
// puts it on program, for a 1920 x 1080 motion of ten layer sprites; against the motion
// effect's own RenderFrame of the same position on a set-up of its own, the two by turns
// in every iteration. Before timing, the frame on program is checked against the peer's
// picture at the same position, pixel for pixel.
#include "app/install_subsystems.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"
#include "core/geometry.h"
#include "core/world_coords.h"
#include "effects/effect_doc.h"
#include "effects/effect_documents.h"
#include "effects/effect_target.h"
#include "effects/effect_view.h"
#include "effects/effect_worker.h"
#include "effects/seq_doc.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "motion/motion.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

namespace
{
constexpr int width = 1920;
constexpr int height = 1080;
// Nine layers and the background: ten sprites.
constexpr int sprites = 10;
constexpr int layers = sprites - 1;
constexpr int frames = 60;

KGEN_DOC* g_preview = nullptr;
KGEN_DOC* g_program = nullptr;
MOTION_DOC* g_motion = nullptr;

// The program output the form's frames go to: one field buffer, kept as handed over.
class BENCH_TARGET : public EFFECT_TARGET {
public:
    BENCH_TARGET() : m_buffer(new FBUF(width, height)) {}
    FBUF* FieldBuffer() override { return m_buffer.get(); }
    void ShowField(FBUF* field) override { shown = field; }
    int64_t CurrentStep() override { return 0; }
    int64_t WaitForStep(int64_t step, const std::function<bool()>&) override { return step; }
    FBUF* shown = nullptr;

private:
    KPTR<FBUF> m_buffer;
};

class BENCH_OUTPUT : public SEQUENCE_OUTPUT {
public:
    EFFECT_TARGET* Target() override { return &target; }
    BENCH_TARGET target;
};

void make_solid(KGEN_DOC& document, uint32_t colour)
{
    KPTR<KCOLOR> shader(new KCOLOR(RGBA::FromWord(colour)));
    document.SetBackgroundShader(shader.get(), false);
}

KOBJ* object_of(const QString& text)
{
    KVAL* value = execute_command_text(text);
    return value ? k_object_or_null(*value) : nullptr;
}

// A field of text in the box (world units) as the document's last layer.
void add_field(KGEN_DOC& document, const QString& text, const DRECT& box)
{
    FONT_VALUES values;
    values.typeface = QStringLiteral("DejaVu Sans");
    values.size = 40.0;
    KPTR<FONT> font(new FONT(values));
    FIELD_SETTINGS settings;
    settings.font = font.get();
    settings.wordwrap = 0;
    KPTR<LOOK> look(dynamic_cast<LOOK*>(object_of(QStringLiteral("look (face @white)"))));
    KPTR<FBOX> fbox(new FBOX(box));
    auto* field = new FIELD(fbox.get(), look.get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(), usage_none, 0.0,
                            0, QString());
    document.GetRoot()->AttachLastChild(field);
    field->SetText(text, false, false, false);
    field->LayoutIfNeeded();
}

struct WORLD {
    WORLD()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        reset_video_world();
        set_current_raster(VIDEO_RASTER(vs_1080i29), vs_1080i29);
        set_world_height(480.0);
        start_command_language();
        set_glyph_manager(&manager);
        preview = std::make_unique<KGEN_DOC>();
        program = std::make_unique<KGEN_DOC>();
        preview->GetRoot();
        program->GetRoot();
        g_preview = preview.get();
        g_program = program.get();
        make_solid(*program, 0xFF0000C0);
        make_solid(*preview, 0xFFC08000);
        for (int i = 0; i < layers; ++i) {
            const double top = 200.0 - 40.0 * i;
            add_field(*preview, QStringLiteral("SPRITE %1").arg(i + 1), DRECT(-400.0 + 20 * i, top, 200.0 + 20 * i, top - 36));
        }
        set_effect_document_hooks({[] { return g_preview; }, [] { return g_program; }});
        set_sequence_output(&output);
        acquire_effect_worker();

        motion = std::make_unique<MOTION_DOC>();
        for (int layer = 1; layer <= layers; ++layer) {
            KPTR<LAYER_MOTION_OBJ> object(new LAYER_MOTION_OBJ(layer, 0, nullptr));
            object->MakeDefaultMotion();
            motion->AppendObject(object.get());
        }
        motion->SetRate(double(frames));
        motion->SetRateUnits(units_frames);
        g_motion = motion.get();
        set_motion_doc_source([](int) { return g_motion; });
        set_motion_window_state([](DIVUD_DOC*) { return 1; });

        // The peer plays the same motion from a file, in a document of its own.
        motion_file = folder.filePath(QStringLiteral("ten.mot"));
        motion->SaveNative(motion_file, true, false);
        peer = new MOTION();
        peer->SetMotionName(motion_file);
        peer->SetRateUnits(units_frames);
        peer->SetRate(double(frames));

        document = std::make_unique<EFFECT_DOC>();
        view = std::make_unique<EFFECT_VIEW>();
        view->AttachDocument(document.get());
        KPTR<MOTION> form_effect(new MOTION());
        form_effect->SetRateUnits(units_frames);
        form_effect->SetRate(double(frames));
        view->SetEffect(form_effect.get());
    }
    ~WORLD() { release_effect_worker(); }

    int argc = 1;
    char name[6] = "bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    GLYPH_MEMORY_MANAGER manager;
    std::unique_ptr<KGEN_DOC> preview, program;
    BENCH_OUTPUT output;
    std::unique_ptr<MOTION_DOC> motion;
    QTemporaryDir folder;
    QString motion_file;
    KPTR<MOTION> peer;
    bool peer_ready = false;
    std::unique_ptr<EFFECT_DOC> document;
    std::unique_ptr<EFFECT_VIEW> view;
};

WORLD& world()
{
    static WORLD made;
    return made;
}

// The step: the editor's time cursor moves to the position of the field index.
const FBUF* step_to(int32_t index)
{
    world().output.target.shown = nullptr;
    world().motion->SetCurrentTime(double(index) / double(2 * frames), nullptr);
    return world().output.target.shown;
}

// The peer: the motion effect's frame at the same position, its renderings made once.
const FBUF* peer_frame(int32_t index)
{
    MOTION& peer = *world().peer;
    if (!world().peer_ready) {
        peer.SetupRenderings();
        peer.Renderings().started = true;
        while (peer.StepRenderings() != 0) {
        }
        world().peer_ready = true;
    }
    peer.RenderFrame(index);
    return peer.GetLocalBuffer(false);
}

bool same_picture(benchmark::State& state, const FBUF* ours, const FBUF* peer)
{
    if (!ours || !peer || ours->Width() != width || ours->Height() != height || peer->Width() != width ||
        peer->Height() != height) {
        state.SkipWithError("no 1920 x 1080 frame on one side");
        return false;
    }
    const PICTURE_TOLERANCE exact{0.0, 0, 0.0};
    const PICTURE_DIFFERENCE difference =
        compare_pictures(ours->Row(height - 1), width, peer->Row(height - 1), width, width, height, 0);
    if (!difference.Within(exact)) {
        state.SkipWithError(("the step's frame is not the motion's: " + difference.Describe(exact)).c_str());
        return false;
    }
    return true;
}
} // namespace

static void BM_TimeCursorStepVsRenderFrame(benchmark::State& state)
{
    world();
    for (const int32_t index : {2, 30, 64}) {
        const FBUF* ours = step_to(index);
        if (!same_picture(state, ours, peer_frame(index)))
            return;
    }
    state.counters["sprites"] = world().motion->GetSpriteCount();
    PAIR_TIMER timer;
    int32_t index = 0;
    for (auto _ : state) {
        index = (index + 2) % (2 * frames);
        timer.Ours([&] { benchmark::DoNotOptimize(step_to(index)); });
        timer.Peer([&] { benchmark::DoNotOptimize(peer_frame(index)); });
        KOBJ::FreeTempList();
        benchmark::ClobberMemory();
    }
    timer.Report(state);
}
BENCHMARK(BM_TimeCursorStepVsRenderFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_TimeCursorStepVsRenderFrame", "time-cursor step of a 1080p motion of ten sprites / RenderFrame", 1.2},
    });
}
