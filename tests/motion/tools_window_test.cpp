// The tools window over another floor's editing window: a click on the tools bar with a
// curve window the one being edited is no window switch.
#include "../editviews/tools_fixture.h"

#include "shell/main_frame.h"

#include <QTest>
#include <QToolButton>

using tools_fixture::Tools;

namespace
{
TEST_F(Tools, AClickOnTheBarIsNoWindowSwitch)
{
    TOOLS_DOC* tools = ShowTools();
    DIVUD_DOC* graphic = Open(kind_curve);
    CHILD_FRAME* editing = FrameOf(graphic);
    editing->ActivateFrame();
    Settle();
    Recording() = true;
    Learned().clear();
    QTest::mouseClick(BarOf(tools)->Button(id_arrow_kern), Qt::LeftButton);
    EXPECT_EQ(active_child_frame(), editing);
    Settle();
    EXPECT_EQ(tools->GetArrowMode(), TOOLS_DOC::arrow_kern);
    EXPECT_TRUE(Learned().filter(QStringLiteral("view_show")).isEmpty()) << Learned().join('|').toStdString();
}
} // namespace
