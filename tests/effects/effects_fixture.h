// What the effects' tests share: the program's language, an NTSC raster (720 x 486, 60
// fields a second) and a glyph cache, a preview and a program title document that the
// effects render (in place of the channel controller's), the effect worker while a test
// holds it, a frame clock and field target of the test's own, and a sequence that plays
// effects without a document. Everything is put back afterwards.
#pragma once

#include "core/kobj.h"
#include "effects/effect_documents.h"
#include "effects/effect_sequence.h"
#include "effects/effect_target.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class EFFECT;
class FIELD;
struct DRECT;
class FBUF;
class GLYPH_MEMORY_MANAGER;
class KGEN_DOC;
class TITLE_RENDER_LINK;

// A sequence without a document: it records the events inserted and answers the previous
// event's effect it is given.
class TEST_SEQUENCE : public EFFECT_SEQUENCE {
public:
    void InsertEvent(EFFECT* effect) override;
    EFFECT* GetItemEffect(int32_t) override { return previous; }
    int LoadEventGraphic(EFFECT*) override { return 1; }
    void SignalSpeed() override { ++speed_signals; }

    std::vector<KPTR<EFFECT>> events;
    EFFECT* previous = nullptr;
    int speed_signals = 0;
};

// A field target on a clock that moves only when a pass waits for it: each wait brings
// the clock to the step asked (plus the steps a test makes it skip once). Every field
// shown is kept as bytes.
class TEST_TARGET : public EFFECT_TARGET {
public:
    explicit TEST_TARGET(int width = 720, int height = 486);
    ~TEST_TARGET() override;
    FBUF* FieldBuffer() override;
    void ShowField(FBUF* field) override;
    int64_t CurrentStep() override;
    int64_t WaitForStep(int64_t step, const std::function<bool()>& cancelled) override;

    // The fields shown, in order (worker thread writes, the test reads after the job).
    std::vector<QByteArray> Fields() const;
    // The next wait lands this many steps late.
    std::atomic<int64_t> skip_once{0};

private:
    KPTR<FBUF> m_buffer;
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_fields;
    std::atomic<int64_t> m_step{1000};
};

// A field target whose clock the test's main thread moves: a pass waiting for a step beyond
// the clock waits until the main thread releases it (ReleaseWaiting), so the worker never
// runs ahead of what the main thread has prepared, and no field is late.
class PACED_TARGET : public TEST_TARGET {
public:
    int64_t CurrentStep() override;
    int64_t WaitForStep(int64_t step, const std::function<bool()>& cancelled) override;
    // The clock moves to the step a waiting pass asks for; false when none waits.
    bool ReleaseWaiting();

private:
    std::mutex m_lock;
    std::condition_variable m_moved;
    int64_t m_clock = 5000;
    int64_t m_waiting = -1;
};

class EffectsTest : public ::testing::Test {
protected:
    EffectsTest();
    ~EffectsTest() override;
    void SetUp() override;
    void TearDown() override;

    // The object the command text gives (null when it gives none); a language error
    // fails the test.
    KOBJ* Run(const QString& text);
    // The message of the error the text raises, or "no error".
    QString ErrorOf(const QString& text);

    // A solid title: no layers, the background shown in the colour (a pixel word).
    static void MakeSolid(KGEN_DOC& document, uint32_t colour);
    // A field of the text (DejaVu Sans at 40 units, no word wrap) in the box (world units),
    // laid out, as the last child of the document's root; white letters unless a look's
    // text is given.
    static FIELD* AddField(KGEN_DOC& document, const QString& text, const DRECT& box,
                           const QString& look_text = QStringLiteral("look (face @white)"));
    // The effect's archive form, and an effect read from such bytes (an archive error or a
    // refusal throws).
    static QByteArray SavedBytes(EFFECT& effect);
    static void LoadBytes(EFFECT& effect, const QByteArray& bytes);
    // Steps the effect's renderings to the end (a failing step fails the test).
    static void RenderAll(EFFECT& effect);
    // Starts the effect's job on the worker and resumes it until it is idle.
    static void RunJob(EFFECT& effect);
    // The same on a paced target: each main-thread step releases the next field.
    static void RunPaced(EFFECT& effect, PACED_TARGET& target);

    std::unique_ptr<KGEN_DOC> preview;
    std::unique_ptr<KGEN_DOC> program;
    std::unique_ptr<GLYPH_MEMORY_MANAGER> manager;
    TEST_SEQUENCE sequence;
    static QStringList shown;

private:
    EFFECT_DOCUMENT_HOOKS m_previous_documents;
    GLYPH_MEMORY_MANAGER* m_previous_manager = nullptr;
};

// The bytes of a frame buffer's pixels, top row first.
QByteArray pixels_of(const FBUF& buffer);
