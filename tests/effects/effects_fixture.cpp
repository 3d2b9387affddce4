/*
 * Builds the surroundings an effect test runs in and drives effects through them, either by
 * stepping renderings directly or by running a job on the worker. SetUp swaps in the test's glyph
 * manager and document hooks and then takes the worker; TearDown gives the worker up first and
 * then puts the rest back. During a job the main thread loops on RunJobStep, while the target's
 * WaitForStep decides how far the clock goes and ShowField keeps a copy of the pixels. The
 * recorded fields and the clocks are shared between threads, so they sit behind a mutex or an
 * atomic.
 */
#include "effects_fixture.h"

#include "../render/glyph_cache_fixture.h"

#include "core/errors.h"
#include "core/memfile.h"
#include "klang/preference.h"
#include "effects/effect.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "klang/command_language.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "core/world_coords.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "model/look.h"
#include "model/root.h"
#include "render/font.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "shell/status_line.h"
#include "support/language_support.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <algorithm>
#include <chrono>
#include <thread>

QStringList EffectsTest::shown;

namespace
{
// The document hooks are lambdas without captures, so they reach the fixture's documents through
// these two pointers, which are set only between SetUp and TearDown.
KGEN_DOC* g_preview = nullptr;
KGEN_DOC* g_program = nullptr;
} // namespace

void TEST_SEQUENCE::InsertEvent(EFFECT* effect)
{
    events.emplace_back(effect);
}

TEST_TARGET::TEST_TARGET(int width, int height) : m_buffer(new FBUF(width, height)) {}

TEST_TARGET::~TEST_TARGET() = default;

FBUF* TEST_TARGET::FieldBuffer()
{
    return m_buffer.get();
}

void TEST_TARGET::ShowField(FBUF* field)
{
    // The pixels are copied before the lock is taken, so a reader of Fields waits only for the
    // append.
    const QByteArray bytes = pixels_of(*field);
    std::lock_guard lock(m_mutex);
    m_fields.push_back(bytes);
}

int64_t TEST_TARGET::CurrentStep()
{
    return m_step.load();
}

int64_t TEST_TARGET::WaitForStep(int64_t step, const std::function<bool()>&)
{
    // The clock never goes back, and the skip is spent by the exchange. At 1000, a wait for 1003
    // with a skip of 2 returns 1005; the next wait for 1006 returns 1006.
    const int64_t reached = std::max(m_step.load(), step) + skip_once.exchange(0);
    m_step.store(reached);
    return reached;
}

std::vector<QByteArray> TEST_TARGET::Fields() const
{
    std::lock_guard lock(m_mutex);
    return m_fields;
}

int64_t PACED_TARGET::CurrentStep()
{
    std::lock_guard lock(m_lock);
    return m_clock;
}

int64_t PACED_TARGET::WaitForStep(int64_t step, const std::function<bool()>& cancelled)
{
    std::unique_lock lock(m_lock);
    m_waiting = step;
    // Nothing notifies the condition when a job is cancelled, so the wait wakes each millisecond
    // to ask again. After a cancel the clock returned can be below the step asked.
    while (m_clock < step && !(cancelled && cancelled()))
        m_moved.wait_for(lock, std::chrono::milliseconds(1));
    m_waiting = -1;
    return m_clock;
}

bool PACED_TARGET::ReleaseWaiting()
{
    std::lock_guard lock(m_lock);
    // An idle target holds -1, which is below the clock's start of 5000. A released step equals
    // the clock, so a second call before the waiter wakes gives false too.
    if (m_waiting <= m_clock)
        return false;
    m_clock = m_waiting;
    m_moved.notify_all();
    return true;
}

QByteArray pixels_of(const FBUF& buffer)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(buffer.Width()) * buffer.Height() * 4);
    // Rows are copied one by one, so the result holds Width * 4 bytes a row whatever the spacing
    // of rows in memory: 720 x 486 gives 1,399,680 bytes.
    for (int y = 0; y < buffer.Height(); ++y)
        bytes.append(reinterpret_cast<const char*>(buffer.Row(y)), qsizetype(buffer.Width()) * 4);
    return bytes;
}

EffectsTest::EffectsTest() = default;
EffectsTest::~EffectsTest() = default;

void EffectsTest::SetUp()
{
    // The list is static and outlives each fixture object, so notes from the test before are
    // dropped here.
    shown.clear();
    ktest::install_noting_runtime(&shown);
    reset_video_world();
    set_current_raster(VIDEO_RASTER(vs_ntsc), vs_ntsc);
    set_world_height(480.0);
    start_command_language();
    manager = std::make_unique<GLYPH_MEMORY_MANAGER>();
    m_previous_manager = set_glyph_manager(manager.get());
    preview = std::make_unique<KGEN_DOC>();
    program = std::make_unique<KGEN_DOC>();
    preview->GetRoot();
    program->GetRoot();
    g_preview = preview.get();
    g_program = program.get();
    m_previous_documents = set_effect_document_hooks({[] { return g_preview; }, [] { return g_program; }});
    acquire_effect_worker();
}

void EffectsTest::TearDown()
{
    // The worker goes before the documents and the glyph manager, which an effect's rendering may
    // still need.
    release_effect_worker();
    sequence.events.clear();
    // The previous hooks return before the pointers are cleared, so the fixture's lambdas are no
    // longer installed when their documents go.
    set_effect_document_hooks(m_previous_documents);
    KOBJ::FreeTempList();
    g_preview = nullptr;
    g_program = nullptr;
    preview.reset();
    program.reset();
    put_back_glyph_cache_and_language(manager, m_previous_manager);
}

KOBJ* EffectsTest::Run(const QString& text)
{
    const ktest::TEXT_RESULT result = ktest::run_text(text);
    EXPECT_TRUE(result.error.isEmpty()) << qPrintable(text) << ": " << qPrintable(result.error);
    return result.value.type == KT::OBJ ? k_object_or_null(result.value) : nullptr;
}

QString EffectsTest::ErrorOf(const QString& text)
{
    const ktest::TEXT_RESULT result = ktest::run_text(text);
    return result.error.isEmpty() ? QStringLiteral("no error") : result.error;
}

void EffectsTest::MakeSolid(KGEN_DOC& document, uint32_t colour)
{
    KPTR<KCOLOR> shader(new KCOLOR(RGBA::FromWord(colour)));
    document.SetBackgroundShader(shader.get(), false);
}

FIELD* EffectsTest::AddField(KGEN_DOC& document, const QString& text, const DRECT& box, const QString& look_text)
{
    FONT_VALUES values;
    values.typeface = QStringLiteral("DejaVu Sans");
    values.size = 40.0;
    KPTR<FONT> font(new FONT(values));
    FIELD_SETTINGS settings;
    settings.font = font.get();
    settings.wordwrap = 0;
    KPTR<LOOK> look(dynamic_cast<LOOK*>(ktest::object_of_text(look_text)));
    KPTR<FBOX> fbox(new FBOX(box));
    auto* field = new FIELD(fbox.get(), look.get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(), usage_none, 0.0,
                            0, QString());
    document.GetRoot()->AttachLastChild(field);
    field->SetText(text, false, false, false);
    field->LayoutIfNeeded();
    return field;
}

QByteArray EffectsTest::SavedBytes(EFFECT& effect)
{
    MEMFILE image;
    {
        // The inner scope destroys the archive before the image's bytes are taken, so the archive
        // has finished with the file by then.
        ARCHIVE archive(&image, ARCHIVE::store);
        effect.Serialize(archive);
    }
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

void EffectsTest::LoadBytes(EFFECT& effect, const QByteArray& bytes)
{
    MEMFILE image;
    image.Write(bytes.constData(), size_t(bytes.size()));
    // Writing leaves the position at the end, so the image is rewound for the archive to read from
    // its first byte.
    image.Seek(0);
    ARCHIVE archive(&image, ARCHIVE::load);
    effect.Serialize(archive);
}

void EffectsTest::RenderAll(EFFECT& effect)
{
    effect.Renderings().started = true;
    // The assertion leaves only this function: after 100000 unfinished steps the test is marked
    // failed, but its caller goes on.
    for (int steps = 0; effect.StepRenderings() != 0; ++steps)
        ASSERT_LT(steps, 100000) << "the renderings never finish";
}

void EffectsTest::RunPaced(EFFECT& effect, PACED_TARGET& target)
{
    effect.SetTarget(&target);
    effect.StartJob();
    while (effect.RunJobStep() != 0) {
        // The release follows the main thread's step, so a waiting pass gets its next field only
        // once that step's work is done.
        target.ReleaseWaiting();
        std::this_thread::yield();
    }
}

void EffectsTest::RunJob(EFFECT& effect)
{
    effect.StartJob();
    while (effect.RunJobStep() != 0)
        std::this_thread::yield();
}
