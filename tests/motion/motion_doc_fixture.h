// What the motion document tests share: the language and a document manager with the
// standard templates (the motion document is the manager's document of kind 16), the
// motion messages heard on motion_notifier in order, and small builders of motions.
#pragma once

#include "spline_fixture.h"

#include "core/notification.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "shell/doc_manager.h"

#include <vector>

// Hears every motion message the document sends.
class MOTION_LISTENER : public NOTIFY_TARGET {
public:
    MOTION_LISTENER()
    {
        for (uint16_t message : {9253, 9254, 9255, 9258, 9264, 9324, 9325})
            motion_notifier().Subscribe(message, this);
    }
    intptr_t OnNotify(uint16_t message, uintptr_t, intptr_t) override
    {
        heard.push_back(message);
        return 0;
    }
    std::vector<uint16_t> heard;
};

class MotionDocTest : public SplineTest {
protected:
    void SetUp() override
    {
        SplineTest::SetUp();
        document = get_motion_doc(create_hidden);
        ASSERT_NE(document, nullptr);
        listener.heard.clear();
    }

    // A motion of the objects given, the last current, not modified.
    void Make(std::vector<MOTION_OBJ*> objects)
    {
        document->Reset();
        for (MOTION_OBJ* object : objects) {
            KPTR<MOTION_OBJ> held(object);
            if (!object->GetMotion())
                object->MakeDefaultMotion();
            document->AppendObject(object);
        }
        document->SetModified(false);
        listener.heard.clear();
    }
    static MOTION_OBJ* Word(int32_t layer, int32_t outgoing = 0)
    {
        auto* object = new WORD_MOTION_OBJ(layer, outgoing, nullptr);
        object->MakeDefaultMotion();
        return object;
    }
    static MOTION_OBJ* Graphic(int32_t outgoing = 0)
    {
        auto* object = new GRAPHIC_MOTION_OBJ(outgoing, nullptr);
        object->MakeDefaultMotion();
        return object;
    }

    MOTION_DOC* document = nullptr;
    MOTION_LISTENER listener;
};
