// What the sequence tests share: a sequence document of the test's own that the commands
// reach (as the open sequence), an injected step clock, and a program output whose target
// keeps the fields and whose transfers are counted; the title being edited, as undo sees it.
#pragma once

#include "effects_fixture.h"

#include "effects/effect.h"
#include "effects/effect_doc.h"
#include "effects/effect_doc_hooks.h"
#include "effects/seq_doc.h"
#include "klang/macro_player.h"
#include "model/kgen_doc.h"
#include "model/root.h"
#include "shell/checkpoint.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

class TEST_OUTPUT : public SEQUENCE_OUTPUT {
public:
    EFFECT_TARGET* Target() override { return with_target ? &target : nullptr; }
    void Attach() override { ++attaches; }
    void Detach() override { ++detaches; }
    void Transfer(EFFECT*, bool) override { ++transfers; }
    void LockUserInterface(bool locked) override { this->locked = locked; }
    bool WindowHidden() override { return hidden; }
    void ShowProgramWindow(bool activate) override
    {
        ++program_shows;
        program_activated = activate;
    }

    bool with_target = false;
    bool hidden = false;
    bool locked = false;
    int attaches = 0;
    int detaches = 0;
    int transfers = 0;
    int program_shows = 0;
    bool program_activated = false;
    TEST_TARGET target;
};

// The node records of undo name places in the tree of the title being edited: while this
// lives, that title is the test's graphic (or none).
class EDITED_TITLE_MODEL : public NODE_UNDO_MODEL {
public:
    explicit EDITED_TITLE_MODEL(KGEN_DOC* title) : m_title(title), m_previous(set_node_undo_model(this)) {}
    ~EDITED_TITLE_MODEL() override { set_node_undo_model(m_previous); }
    EDITED_TITLE_MODEL(const EDITED_TITLE_MODEL&) = delete;
    EDITED_TITLE_MODEL& operator=(const EDITED_TITLE_MODEL&) = delete;
    DIVUD_DOC* TreeDocument() override { return m_title; }
    KNODE* TreeRoot() override { return m_title ? m_title->GetRootIfAny() : nullptr; }

private:
    KGEN_DOC* m_title;
    NODE_UNDO_MODEL* m_previous;
};

class SeqTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        now() = 1000;
        m_previous_clock = set_step_clock([] { return now().load(); });
        set_trigger_event();
        seq = std::make_unique<SEQ_DOC>();
        open() = seq.get();
        m_previous_source = set_seq_doc_source([](bool) { return open(); });
        m_previous_sequence = set_current_sequence_source([]() -> EFFECT_SEQUENCE* { return open(); });
        m_previous_output = set_sequence_output(&output);
    }
    void TearDown() override
    {
        set_sequence_output(m_previous_output);
        set_current_sequence_source(m_previous_sequence);
        set_seq_doc_source(m_previous_source);
        open() = nullptr;
        seq.reset();
        set_trigger_event();
        set_step_clock(m_previous_clock);
        EffectsTest::TearDown();
    }

    static std::atomic<int64_t>& now()
    {
        static std::atomic<int64_t> clock{1000};
        return clock;
    }
    static SEQ_DOC*& open()
    {
        static SEQ_DOC* document = nullptr;
        return document;
    }

    // Runs the idle work until the run ends or waits; at most the given rounds.
    int Drive(int rounds = 1000)
    {
        int round = 0;
        for (; round < rounds && seq->IsPlaying(); ++round)
            if (seq->OnIdleWork() == 0 && seq->WakeStep() != 0)
                break;
        return round;
    }

    std::unique_ptr<SEQ_DOC> seq;
    TEST_OUTPUT output;

private:
    STEP_CLOCK m_previous_clock = nullptr;
    SEQ_DOC_SOURCE m_previous_source = nullptr;
    CURRENT_SEQUENCE_SOURCE m_previous_sequence = nullptr;
    SEQUENCE_OUTPUT* m_previous_output = nullptr;
};

// A sequence fixture with an effect document of the test's own, the one the effect
// commands and the effect form reach while the test runs.
class OwnEffectDocTest : public SeqTest {
protected:
    void SetUp() override
    {
        SeqTest::SetUp();
        doc = std::make_unique<EFFECT_DOC>();
        current() = doc.get();
        m_previous_source = set_effect_doc_source([](bool) { return current(); });
    }
    void TearDown() override
    {
        set_effect_doc_source(m_previous_source);
        current() = nullptr;
        doc.reset();
        SeqTest::TearDown();
    }
    static EFFECT_DOC*& current()
    {
        static EFFECT_DOC* document = nullptr;
        return document;
    }
    // Runs the idle work until the document's run is over (the worker draws meanwhile; a
    // minute at most, as a guard against a hang).
    void Finish()
    {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (doc->IsPlaying() && std::chrono::steady_clock::now() < guard) {
            doc->OnIdleWork();
            std::this_thread::yield();
        }
        ASSERT_FALSE(doc->IsPlaying());
    }

    std::unique_ptr<EFFECT_DOC> doc;

private:
    EFFECT_DOC_SOURCE m_previous_source = nullptr;
};
