// The sequence window's cursor while a sequence plays: not-allowed over the window and its
// bar, the arrow over RUN, PAWS and STOP, and the window's own cursor back afterwards.
#include "effects/seq_frame.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace
{
TEST(SeqFrameTest, PlayingShowsTheNotAllowedCursorExceptOverTheTransport)
{
    SEQ_FRAME frame;
    frame.ShowPlayCursor(true);
    EXPECT_EQ(frame.cursor().shape(), Qt::ForbiddenCursor);
    for (const int id : {sequence_stop_id, sequence_pause_id, sequence_run_id}) {
        ASSERT_NE(frame.Bar()->Button(id), nullptr) << id;
        EXPECT_EQ(frame.Bar()->Button(id)->cursor().shape(), Qt::ArrowCursor) << id;
    }
    // The other buttons of the bar take the window's cursor.
    ASSERT_NE(frame.Bar()->Button(1751), nullptr);
    EXPECT_EQ(frame.Bar()->Button(1751)->cursor().shape(), Qt::ForbiddenCursor);
    frame.ShowPlayCursor(false);
    EXPECT_NE(frame.cursor().shape(), Qt::ForbiddenCursor);
}
} // namespace
