// A motion keeps its own coordinates: asked how what it reads is to be scaled to the current
// world, a motion answers that it is not, where a plain document gives its world's scale.
#include "motion_doc_fixture.h"

#include <memory>

TEST_F(MotionDocTest, AMotionReadsItsCoordinatesUnscaledWhereAPlainDocumentIsScaled)
{
    struct ROW {
        const char* what;
        std::unique_ptr<DIVUD_DOC> document;
        bool scaled;
    };
    ROW rows[] = {
        {"a plain document", std::make_unique<DIVUD_DOC>(), true},
        {"a motion", std::make_unique<MOTION_DOC>(), false},
    };
    for (ROW& row : rows) {
        SCOPED_TRACE(row.what);
        double world_scale = 0.0;
        bool cap_size_differs = true;
        int32_t cap_size = -1;
        const ARCHIVE_DOCUMENT& asked = *row.document;
        EXPECT_EQ(asked.GetLoadScale(&world_scale, &cap_size_differs, &cap_size), row.scaled);
        if (row.scaled)
            EXPECT_DOUBLE_EQ(world_scale, row.document->GetWorldScale());
    }
}
