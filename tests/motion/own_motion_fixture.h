// An effect document of the test's own, as in the sequence tests, with a motion document of
// the test's own (its default objects made) that the motion effects reach; the program
// output keeps a target picture.
#pragma once

#include "../effects/seq_fixture.h"

#include "motion/motion.h"
#include "motion/motion_doc.h"

#include <memory>

class OwnMotionDocTest : public OwnEffectDocTest {
protected:
    void SetUp() override
    {
        OwnEffectDocTest::SetUp();
        output.with_target = true;
        motion = std::make_unique<MOTION_DOC>();
        motion->MakeDefaultObjects();
        current_motion() = motion.get();
        m_previous_motion = set_motion_doc_source([](int) { return current_motion(); });
    }
    void TearDown() override
    {
        // The effect document goes before the motion: a still it holds is a motion effect
        // that lets its motion document go as it ends.
        current() = nullptr;
        doc.reset();
        set_motion_doc_source(m_previous_motion);
        current_motion() = nullptr;
        motion.reset();
        OwnEffectDocTest::TearDown();
    }
    static MOTION_DOC*& current_motion()
    {
        static MOTION_DOC* document = nullptr;
        return document;
    }

    std::unique_ptr<MOTION_DOC> motion;

private:
    MOTION_DOC_SOURCE m_previous_motion = nullptr;
};
