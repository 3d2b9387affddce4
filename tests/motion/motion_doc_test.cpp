// The motion document as the editor and the commands use it: a new motion's two objects,
// the cursor, deleting and inserting objects, the points of the current channel's curve,
// object properties, timing with links, the messages the listeners hear and in which
// order, and the commands each undone in one step.
#include "motion_doc_fixture.h"

#include "effects/dve_plugin.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "geometry/curve.h"
#include "motion/motion_doc_commands.h"
#include "motion/motion_param.h"
#include "shell/undoer.h"
#include "support/undo_scope.h"

#include <cmath>

namespace
{
// Reads the channel's curve directly, so t runs along the curve from 0 to 1 and is not scaled by
// the object's start and end. The object must already have a motion.
double opacity_at(MOTION_OBJ* object, double t)
{
    return object->GetMotion()->Channel(channel_opacity)->GetValue(t);
}
} // namespace

// Does not use Make, because the objects under test have to come from OnNewDocument itself. The
// listener was emptied in SetUp, so whatever Reset sends is counted too.
TEST_F(MotionDocTest, ANewMotionFadesTheOutgoingGraphicOutAndTheIncomingOneIn)
{
    document->Reset();
    ASSERT_TRUE(document->OnNewDocument());
    ASSERT_EQ(document->GetObjectCount(), 2);
    // Adding the two starting objects must not leave the new motion marked as changed.
    EXPECT_FALSE(document->IsModified());
    MOTION_OBJ* out = document->GetMotionObj(0);
    MOTION_OBJ* in = document->GetMotionObj(1);
    ASSERT_TRUE(out && in);
    EXPECT_EQ(out->GetKind(), MOTION_OBJ::kind_graphic);
    EXPECT_EQ(in->GetKind(), MOTION_OBJ::kind_graphic);
    EXPECT_EQ(out->outgoing, 1);
    EXPECT_EQ(in->outgoing, 0);
    EXPECT_FALSE(out->GetMotion()->Channel(channel_opacity)->IsIgnored());
    EXPECT_FALSE(in->GetMotion()->Channel(channel_opacity)->IsIgnored());
    EXPECT_EQ(out->GetMotion()->timing.start, 0.0);
    // The outgoing graphic is gone after a tenth of the effect, while the incoming one takes the
    // whole of it. Timing values are compared exactly because they are stored numbers; the
    // opacities below are computed from a curve and get a tolerance.
    EXPECT_EQ(out->GetMotion()->timing.end, 0.1);
    EXPECT_EQ(in->GetMotion()->timing.end, 1.0);
    EXPECT_NEAR(opacity_at(out, 0.0), 1.0, 1e-9);
    EXPECT_NEAR(opacity_at(out, 1.0), 0.0, 1e-9);
    EXPECT_NEAR(opacity_at(in, 0.0), 0.0, 1e-9);
    EXPECT_NEAR(opacity_at(in, 1.0), 1.0, 1e-9);
    EXPECT_EQ(document->GetCurrentObjectIndex(), 1);
    // Reset and OnNewDocument together send a single 9254, although two objects were added.
    EXPECT_EQ(listener.heard, std::vector<uint16_t>({9254}));
    EXPECT_EQ(document->GetSchemaToWrite(), 3);
}

// The cursor may stand anywhere from 0 to the object count. With three objects, index 3 is a legal
// position that means no object is current.
TEST_F(MotionDocTest, TheCursorMovesAsTheCommandSays)
{
    Make({Graphic(1), Graphic(), Graphic()});
    // In the goto_event row the index given to the command counts from 1, so index=3 lands on
    // object 2. The home and end rows start and finish at 1 because those words do not move
    // between objects; top and bottom do.
    const struct {
        const char* command;
        int32_t from;
        int32_t to;
    } cases[] = {
        {"motion_cursor down", 2, 3},            // past the last: nothing current
        {"motion_cursor up", 0, 0},              // before the first: ignored
        {"motion_cursor goto_event index=3", 0, 2},
        {"motion_cursor top", 2, 0},
        {"motion_cursor bottom", 0, 2},
        {"motion_cursor home", 1, 1},
        {"motion_cursor end", 1, 1},
        {"motion_cursor up", 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Places the cursor afresh for every row, since the first row leaves it past the last
        // object and the next would otherwise start from there.
        document->SetCurrentObject(c.from, false);
        Run(QString::fromLatin1(c.command));
        EXPECT_EQ(document->GetCurrentObjectIndex(), c.to);
    }
    document->SetCurrentObject(2, false);
    Run(QStringLiteral("motion_cursor down"));
    EXPECT_EQ(document->GetCurrentObject(), nullptr);
    // Every operation then does nothing.
    document->SetStart(0.5, nullptr);
    document->SetOutgoing(1, nullptr);
    // With nothing current the getters fall back to the full range, 0 to 1, and a null parameter.
    // The 0.5 given to SetStart above was therefore not stored in a place GetStart reads.
    EXPECT_EQ(document->GetStart(), 0.0);
    EXPECT_EQ(document->GetEnd(), 1.0);
    EXPECT_EQ(document->GetCurrentParam(), nullptr);
}

// Covers both ways motion_list takes objects away: delete acts on the current object when none is
// marked, and insert first removes the marked ones.
TEST_F(MotionDocTest, DeletingLeavesOneObjectThenClearsTheMotion)
{
    Make({Graphic(1), Graphic()});
    document->SetCurrentObject(0, false);
    Run(QStringLiteral("motion_list delete"));
    ASSERT_EQ(document->GetObjectCount(), 1);
    // The outgoing graphic was current and went; the flag of 0 shows that the survivor is the
    // incoming one.
    EXPECT_EQ(document->GetMotionObj(0)->outgoing, 0);
    Run(QStringLiteral("motion_list delete"));
    EXPECT_EQ(document->GetObjectCount(), 0);

    // Insert: the marked objects go, a new incoming background object is appended.
    Make({Graphic(1), Graphic(), Graphic()});
    // Marking the first and last of three gives 3 - 2 + 1 = 2 objects after the insert: the old
    // middle one at index 0 and the new one at index 1.
    document->GetMotionObj(0)->SetFlags(KOBJ::flag_selected);
    document->GetMotionObj(2)->SetFlags(KOBJ::flag_selected);
    Run(QStringLiteral("motion_list insert"));
    ASSERT_EQ(document->GetObjectCount(), 2);
    EXPECT_FALSE(document->AnyObjectMarked());
    EXPECT_EQ(document->GetMotionObj(1)->GetKind(), MOTION_OBJ::kind_background);
    EXPECT_EQ(document->GetMotionObj(1)->outgoing, 0);
    // The inserted object becomes current, so edits that follow go to it.
    EXPECT_EQ(document->GetCurrentObjectIndex(), 1);
    EXPECT_TRUE(document->IsModified());
}

TEST_F(MotionDocTest, WithoutAMotionDocumentMotionListSaysSo)
{
    Make({Graphic()});
    // The source is a global setting and the call hands back the one it replaces, which has to be
    // kept for restoring. The fixture's own document pointer stays usable, so the test can still
    // see that nothing reached it.
    const MOTION_DOC_SOURCE previous = set_motion_doc_source([](int) -> MOTION_DOC* { return nullptr; });
    // Drops earlier output so that the text searched below can come only from this command.
    shown.clear();
    Run(QStringLiteral("motion_list insert"));
    EXPECT_TRUE(shown.join(u'\n').contains(QStringLiteral("No Motion!"))) << shown.join(u'\n').toStdString();
    Run(QStringLiteral("motion_cursor down"));
    Run(QStringLiteral("motion_obj_edit start=0.5"));
    // Put back before the document is checked. The checks made while the source is replaced are
    // EXPECTs, which do not leave the function, so this line is reached even when one fails.
    set_motion_doc_source(previous);
    EXPECT_EQ(document->GetObjectCount(), 1);
    EXPECT_EQ(document->GetStart(), 0.0);
}

TEST_F(MotionDocTest, PointsOfTheCurrentCurveAreClampedAndWrapped)
{
    Make({Graphic()});
    document->SetCurrentChannel(channel_opacity, nullptr, false);
    MOTION_PARAM* opacity = document->GetCurrentParam();
    ASSERT_TRUE(opacity);
    KPTR<CURVE> line(CURVE::FromLine(DPOINT(0, 0), DPOINT(1, 1)));
    document->SetChannelCurve(line.get(), nullptr);
    // Fetched from the document rather than taken from line, so the checks look at the curve the
    // document is really editing.
    CURVE* curve = document->GetCurrentCurve();
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->Count(), 2);

    // The end point pushed above the opacity's limit stays at 1.0.
    document->SetCurrentPoint(1, nullptr, false);
    // The arguments are offsets, not a position: the point is at y 1.0, and 1.0 + 0.4 = 1.4 is cut
    // back to 1.0.
    document->MovePoint(0.0, 0.4, 0.0, nullptr);
    EXPECT_NEAR(curve->Points()[1].y, 1.0, 1e-12);
    // Pushed left of the start it stays at x 0.
    document->SetCurrentPoint(0, nullptr, false);
    // 0 - 0.2 would give x -0.2, before the start of the curve.
    document->MovePoint(-0.2, 0.0, 0.0, nullptr);
    EXPECT_EQ(curve->Points()[0].x, 0.0);

    // Stepping wraps both ways.
    document->SetCurrentPoint(1, nullptr, false);
    // With two points, stepping on from index 1 comes round to 0, and stepping back from 0 comes
    // round to 1.
    document->NextPoint(nullptr);
    EXPECT_EQ(document->GetCurrentPointIndex(), 0);
    document->PrevPoint(nullptr);
    EXPECT_EQ(document->GetCurrentPointIndex(), 1);

    // The first point is never deleted.
    document->SetCurrentPoint(0, nullptr, false);
    document->DeletePoint(nullptr);
    EXPECT_EQ(curve->Count(), 2);

    // A Bezier control is refused; a joint between two segments merges them.
    KPTR<CURVE> two(new CURVE);
    // One start point and two segments of two controls and an end point each, 1 + 3 + 3 = 7
    // points. Index 2 is a control and index 3 is the joint where the segments meet.
    two->SetPoints({{0, 0, 0, curve_moveto}, {0.1, 0.2, 0, curve_control}, {0.2, 0.3, 0, curve_control},
                    {0.5, 0.5, 0, curve_bezier}, {0.6, 0.6, 0, curve_control}, {0.8, 0.9, 0, curve_control},
                    {1.0, 1.0, 0, curve_bezier}});
    document->SetChannelCurve(two.get(), nullptr);
    // The pointer is fetched again because another curve has just been set on the channel.
    curve = document->GetCurrentCurve();
    document->SetCurrentPoint(2, nullptr, false);
    document->DeletePoint(nullptr);
    EXPECT_EQ(curve->Count(), 7);
    document->SetCurrentPoint(3, nullptr, false);
    ASSERT_TRUE(curve->IsJoint(3));
    // Emptied directly before the deletion, so the single 9255 expected below belongs to it alone.
    listener.heard.clear();
    document->DeletePoint(nullptr);
    // Merging takes out the joint and two controls, 7 - 3 = 4, which leaves a start point, two
    // controls and an end point.
    EXPECT_EQ(curve->Count(), 4);
    // Wherever the current point lands after the merge, it must not be a control. The exact index
    // is left open.
    EXPECT_NE(document->GetCurrentPointType(), int(curve_control));
    EXPECT_EQ(listener.heard, std::vector<uint16_t>({9255}));
    EXPECT_EQ(document->LastHintCode(), hint_point_deleted);
}

TEST_F(MotionDocTest, ThePointValueGoesToTheFrameAsTwoNumbers)
{
    Make({Graphic()});
    std::vector<std::pair<double, double>> shown_values;
    MOTION_DOC_HOOKS hooks;
    // The lambda holds shown_values by reference, so the hook must not stay installed after this
    // test returns.
    hooks.show_point_value = [&](double x, double y) { shown_values.emplace_back(x, y); };
    const MOTION_DOC_HOOKS previous = set_motion_doc_hooks(hooks);
    document->SetCurrentChannel(channel_opacity, nullptr, false);
    KPTR<CURVE> line(CURVE::FromLine(DPOINT(0, 0.25), DPOINT(1, 0.75)));
    document->SetChannelCurve(line.get(), nullptr);
    document->SetCurrentPoint(1, nullptr, false);
    document->MovePoint(0.0, -0.5, 0.0, nullptr);
    // Restored before the ASSERT below, which would leave the function at once if it failed.
    set_motion_doc_hooks(previous);
    ASSERT_EQ(shown_values.size(), 2u);
    // Two reports are expected in all: the point as selected, at 0.75, and the point after the
    // move, at 0.75 - 0.5 = 0.25. Quarters are exact in binary, so the pairs can be compared
    // without a tolerance.
    EXPECT_EQ(shown_values[0], std::make_pair(1.0, 0.75));
    EXPECT_EQ(shown_values[1], std::make_pair(1.0, 0.25));
}

// The kind and the plugin have to agree: setting a plugin changes the kind to kind_plugin, and
// choosing another kind removes the plugin. The outgoing flag is tied to the curves in a similar
// way, as changing it reverses them.
TEST_F(MotionDocTest, KindsPluginsAndTheOutgoingFlag)
{
    Make({Graphic()});
    KPTR<DVE_PLUGIN> plugin(new DVE_PLUGIN);
    document->SetDvePlugin(plugin.get(), nullptr);
    EXPECT_EQ(document->GetMotionKind(), uint32_t(SPLINE_MOTION_DESC::kind_plugin));
    ASSERT_NE(document->GetCurrentObject()->GetMotion()->GetPlugin(), nullptr);
    document->SetMotionKind(3, nullptr);
    EXPECT_EQ(document->GetMotionKind(), 3u);
    EXPECT_EQ(document->GetCurrentObject()->GetMotion()->GetPlugin(), nullptr);
    EXPECT_EQ(document->LastHintCode(), hint_kind_changed);

    // Flipping twice reverses twice: a curve inside 0..1 comes back as it was.
    document->SetCurrentChannel(channel_opacity, nullptr, false);
    // The end values are deliberately not symmetrical about 0.5, so that a reversal in time, in
    // value or in both can be told apart.
    KPTR<CURVE> line(CURVE::FromLine(DPOINT(0, 0.25), DPOINT(1, 0.875)));
    document->SetChannelCurve(line.get(), nullptr);
    // A separate copy is needed as the reference, because SetOutgoing alters the curve the
    // document holds.
    KPTR<CURVE> before(static_cast<CURVE*>(document->GetCurrentCurve()->Clone()));
    listener.heard.clear();
    document->SetOutgoing(1, nullptr);
    EXPECT_EQ(document->IsOutgoing(), 1);
    // The curve is turned round in time and in value: the old end, 0.875, becomes the new start as
    // 1 - 0.875 = 0.125. Turning it in time alone would give 0.875, and in value alone 0.75.
    EXPECT_NEAR(document->GetCurrentParam()->GetValue(0.0), 0.125, 1e-9);
    document->SetOutgoing(0, nullptr);
    EXPECT_TRUE(document->GetCurrentCurve()->IsEquivalent(before.get()));
    // One 9254 for each change of the flag, with no separate 9255 for the altered curve.
    EXPECT_EQ(listener.heard, std::vector<uint16_t>({9254, 9254}));
    EXPECT_EQ(document->LastHintCode(), hint_outgoing_changed);
}

TEST_F(MotionDocTest, LinkedWordsOfOneLayerMoveTogether)
{
    // Objects 0 and 1 share layer 2. Object 2 on layer 3 is the control that must stay as it was.
    Make({Word(2), Word(2), Word(3)});
    document->SetCurrentObject(0, false);
    listener.heard.clear();
    document->SetLinked(1, nullptr);
    // One message for the whole link, even though the flag changed on two objects.
    EXPECT_EQ(listener.heard, std::vector<uint16_t>({9258}));
    EXPECT_EQ(document->IsLinked(1), 1);
    EXPECT_EQ(document->IsLinked(2), 0);
    document->SetStart(0.25, nullptr);
    document->SetEnd(0.75, nullptr);
    // The setters were called for the current object 0; the index asks for object 1, which
    // followed through the link. Object 2 below still has the default range of 0 to 1.
    EXPECT_EQ(document->GetStart(1), 0.25);
    EXPECT_EQ(document->GetEnd(1), 0.75);
    EXPECT_EQ(document->GetStart(2), 0.0);
    EXPECT_EQ(document->GetEnd(2), 1.0);
    EXPECT_EQ(document->LastHintCode(), hint_end_changed);
}

// The wanted range is base + start_offset to base + end_offset. When it sticks out of 0 to 1 it is
// shifted, not cut, so the length survives.
TEST_F(MotionDocTest, MoveRangeKeepsTheLengthInsideTheEffect)
{
    Make({Graphic()});
    // First row: 0.9 to 1.2 passes the end, so the end becomes 1.0 and the start 1.0 - 0.3 = 0.7.
    // Second row: -0.1 to 0.2 begins too early and becomes 0.0 to 0.3. Third row: 0.3 to 0.6 fits
    // and is kept.
    const struct {
        double base, start_offset, end_offset, length, start, end;
    } cases[] = {
        {0.9, 0.0, 0.3, 0.3, 0.7, 1.0},
        {-0.1, 0.0, 0.3, 0.3, 0.0, 0.3},
        {0.2, 0.1, 0.4, 0.3, 0.3, 0.6},
    };
    for (const auto& c : cases) {
        // Each call gives the full range anew, so a row does not depend on where the previous one
        // left the object.
        document->MoveRange(c.base, c.start_offset, c.end_offset, c.length, nullptr);
        EXPECT_NEAR(document->GetStart(), c.start, 1e-12) << c.base;
        EXPECT_NEAR(document->GetEnd(), c.end, 1e-12) << c.base;
    }
    EXPECT_EQ(document->LastHintCode(), hint_range_moved);
}

// Comparing whole vectors checks the order and the number of messages together; an extra or
// repeated message fails as well.
TEST_F(MotionDocTest, MessagesComeInTheOrderListenersRelyOn)
{
    Make({Graphic()});
    document->SetChannelActive(channel_x_blur, true, nullptr);
    // Activating this channel sends 9254 before 9255, whereas channel_kern below sends 9255 alone.
    EXPECT_EQ(listener.heard, std::vector<uint16_t>({9254, 9255}));
    EXPECT_EQ(document->IsChannelIgnored(channel_x_blur), 0);
    listener.heard.clear();
    document->SetChannelActive(channel_kern, true, nullptr);
    EXPECT_EQ(listener.heard, std::vector<uint16_t>({9255}));
    listener.heard.clear();
    // A start value outside 0 to 1 tells a hook that was never called from one called with time 0.
    double followed = -1.0;
    MOTION_DOC_HOOKS hooks;
    hooks.effect_time = [&](double t) { followed = t; };
    const MOTION_DOC_HOOKS previous = set_motion_doc_hooks(hooks);
    document->SetCurrentTime(0.4, nullptr);
    // The hook refers to the local variable followed, so the earlier hooks are put back as soon as
    // the call is done.
    set_motion_doc_hooks(previous);
    EXPECT_EQ(followed, 0.4);
    EXPECT_EQ(document->GetCurrentTime(), 0.4);
    EXPECT_EQ(listener.heard, std::vector<uint16_t>({9253}));
    listener.heard.clear();
    document->NotifyRate();
    document->NotifyWaitForGpi();
    document->NotifyAffectedChannel();
    EXPECT_EQ(listener.heard, std::vector<uint16_t>({9264, 9324, 9325}));
}

TEST_F(MotionDocTest, ConflictsOfTheObjectForm)
{
    // Neither object is given a motion here; Make adds a default one to any object that lacks it.
    auto* background = new BACKGROUND_MOTION_OBJ(0, nullptr);
    auto* layer = new LAYER_MOTION_OBJ(4, 0, nullptr);
    Make({background, layer, Word(2), Graphic(1)});
    // The current object is the one being edited and is left out of the comparison, so each
    // question below is about the other three objects.
    document->SetCurrentObject(1, false);
    EXPECT_EQ(document->CheckConflict(0, MOTION_OBJ::kind_graphic, LAYER_DESC(0), QString()), 0);
    // A background object beside an incoming background met before it.
    EXPECT_EQ(document->CheckConflict(0, MOTION_OBJ::kind_background, LAYER_DESC(0), QString()), 1);
    // The outgoing side has only a graphic object: a background one conflicts with it.
    EXPECT_EQ(document->CheckConflict(1, MOTION_OBJ::kind_background, LAYER_DESC(0), QString()), 1);
    // The word on layer 2 is already there, and this clash has its own result, 2, distinct from
    // the 1 of the other conflicts. Layer 3 is free, and the same layer with the text 1-2 no
    // longer counts as the same word.
    EXPECT_EQ(document->CheckConflict(0, MOTION_OBJ::kind_word, LAYER_DESC(2), QString()), 2);
    EXPECT_EQ(document->CheckConflict(0, MOTION_OBJ::kind_word, LAYER_DESC(3), QString()), 0);
    EXPECT_EQ(document->CheckConflict(0, MOTION_OBJ::kind_word, LAYER_DESC(2), QStringLiteral("1-2")), 0);
    // A second object on one numbered layer is ignored as on a layer pattern.
    document->SetCurrentObject(2, false);
    // With the word current, the layer object on layer 4 is now one of the others and clashes.
    EXPECT_EQ(document->CheckConflict(0, MOTION_OBJ::kind_layer, LAYER_DESC(4), QString()), 1);
    EXPECT_EQ(document->CheckConflict(0, MOTION_OBJ::kind_layer, LAYER_DESC(5), QString()), 0);
    document->SetCurrentObject(1, false);
    // The same question as before with the layer object itself current: it does not conflict with
    // itself, so the answer turns from 1 to 0.
    EXPECT_EQ(document->CheckConflict(0, MOTION_OBJ::kind_layer, LAYER_DESC(4), QString()), 0);
}

TEST_F(MotionDocTest, EachCommandIsUndoneInOneStep)
{
    Make({Graphic(1), Graphic()});
    document->SetCurrentObject(1, false);
    // Opened after the motion is built, so that the steps undone below are those of the commands.
    UNDO_SCOPE undoer;

    // Four values in one line must form one step, so the single Undo below has to bring all four
    // back. The value of active is a channel number, which is why channel 1 is checked.
    Run(QStringLiteral("motion_obj_edit start=0.25 end=0.5 outgoing=1 active=1"));
    EXPECT_EQ(document->GetStart(), 0.25);
    EXPECT_EQ(document->GetEnd(), 0.5);
    EXPECT_EQ(document->IsOutgoing(), 1);
    EXPECT_EQ(document->IsChannelIgnored(1), 0);
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("sprite change"));
    undoer->Undo();
    EXPECT_EQ(document->GetStart(), 0.0);
    EXPECT_EQ(document->GetEnd(), 1.0);
    EXPECT_EQ(document->IsOutgoing(), 0);
    EXPECT_EQ(document->IsChannelIgnored(1), 1);
    EXPECT_EQ(document->GetObjectCount(), 2);

    Run(QStringLiteral("motion_cursor top"));
    EXPECT_EQ(document->GetCurrentObjectIndex(), 0);
    // Moving the cursor is itself a step that can be undone.
    undoer->Undo();
    EXPECT_EQ(document->GetCurrentObjectIndex(), 1);

    // Holding a reference here keeps the object alive after the undo takes it out of the motion,
    // and lets the test compare pointers to show that this very object was put in.
    KPTR<MOTION_OBJ> replacement(Word(5));
    KVAL cell;
    k_set_object(replacement.get(), cell);
    // The routine is called directly because its argument is an object in a cell, which a typed
    // command line cannot spell. The flags make it run as an undoable command.
    call_routine_as_command(EXEC_RUN | EXEC_UNDOABLE, cmd_replace_motion_obj, {K_ARG::Cell(cell)});
    EXPECT_EQ(document->GetCurrentObject(), replacement.get());
    undoer->Undo();
    EXPECT_EQ(document->GetCurrentKind(), MOTION_OBJ::kind_graphic);
    EXPECT_EQ(document->GetObjectCount(), 2);

    // No object is marked, so insert removes nothing and the count goes from 2 to 3.
    Run(QStringLiteral("motion_list insert"));
    EXPECT_EQ(document->GetObjectCount(), 3);
    undoer->Undo();
    EXPECT_EQ(document->GetObjectCount(), 2);
    undoer->Redo();
    EXPECT_EQ(document->GetObjectCount(), 3);

    // A name the object does not have is refused and changes nothing.
    EXPECT_FALSE(ErrorOf(QStringLiteral("motion_obj_edit colour=3")).isEmpty());
}

TEST_F(MotionDocTest, MotionObjEditChecksEveryValueBeforeApplyingAny)
{
    // Each refused line names why and leaves the object, and the undo history, as it was:
    // a good pair before the bad one is not applied either.
    struct ROW {
        // The order of the pairs matters in these lines: a start and end given together are judged
        // against each other whichever comes first, and one given alone is judged against the
        // value the object already has.
        const char* line;
        // A fragment looked for inside the full error text. The position in it counts names and
        // values from 0, so the value of the first pair is value 1 and that of the second is value
        // 3.
        const char* message;
    } rows[] = {
        {"motion_obj_edit start=0.6 end=0.4", "end 0.4 is before start 0.6"},
        {"motion_obj_edit end=0.1 start=0.2", "end 0.1 is before start 0.2"},
        {"motion_obj_edit start=0.9", "end 0.8 is before start 0.9"},
        {"motion_obj_edit start=0.8", "end 0.8 is at start 0.8"},
        {"motion_obj_edit end=0.4 start=0.4", "end 0.4 is at start 0.4"},
        {"motion_obj_edit start=-5", "start must be from 0 to 1 at value 1"},
        {"motion_obj_edit end=1.5", "end must be from 0 to 1 at value 1"},
        {"motion_obj_edit overlap=2", "overlap must be from 0 to 1 at value 1"},
        {"motion_obj_edit start=\"half\"", "Number required at value 1"},
        {"motion_obj_edit outgoing=1 hold=-1", "hold must be 0 or more at value 3"},
        {"motion_obj_edit start=0.3 motion_kind=9", "Motion kind out of range at value 3"},
        {"motion_obj_edit linked=1 active=99", "No channel 99"},
        {"motion_obj_edit start=0.3 colour=3", "Unknown parameter 'colour'"},
    };
    Make({Graphic(1), Graphic()});
    document->SetCurrentObject(1, false);
    // Sets the range several rows depend on: start=0.9 and start=0.8 are refused because the end
    // already stands at 0.8. None of the timing values is a default, so a reset would show up too.
    Run(QStringLiteral("motion_obj_edit start=0.2 end=0.8 overlap=0.5"));
    ASSERT_EQ(document->GetStart(), 0.2);
    ASSERT_EQ(document->GetEnd(), 0.8);
    UNDO_SCOPE undoer;
    // Compared after every row to show that a refused line records no undo step.
    const QString title = undoer->UndoTitle();
    const uint32_t kind = document->GetCurrentObject()->GetMotion()->motion_kind;
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.line);
        const QString error = ErrorOf(QString::fromUtf8(row.line));
        EXPECT_TRUE(error.contains(QString::fromUtf8(row.message))) << error.toStdString();
        // Checked again after each row, because one row's leftovers would change what the next is
        // judged against. The rows that begin with start=0.3, outgoing=1 or linked=1 would show
        // here if the good pair had been applied before the bad one was found.
        EXPECT_EQ(document->GetStart(), 0.2);
        EXPECT_EQ(document->GetEnd(), 0.8);
        EXPECT_EQ(document->GetOverlap(), 0.5);
        EXPECT_EQ(document->GetHoldBeforeMoving(), 0u);
        EXPECT_EQ(document->IsOutgoing(), 0);
        EXPECT_EQ(document->GetCurrentObject()->GetMotion()->timing.linked, 0u);
        EXPECT_EQ(document->GetCurrentObject()->GetMotion()->motion_kind, kind);
        EXPECT_EQ(undoer->UndoTitle(), title);
    }

    // Good values still go in, in the order given, as one step; end may come before the
    // old start when the new start is before it.
    Run(QStringLiteral("motion_obj_edit end=0.3 start=0.25 hold=1 overlap=0"));
    EXPECT_EQ(document->GetStart(), 0.25);
    EXPECT_EQ(document->GetEnd(), 0.3);
    EXPECT_EQ(document->GetHoldBeforeMoving(), 1u);
    EXPECT_EQ(document->GetOverlap(), 0.0);
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("sprite change"));
    undoer->Undo();
    // A single Undo restores the values from before the line, not the defaults of 0 and 1.
    EXPECT_EQ(document->GetStart(), 0.2);
    EXPECT_EQ(document->GetEnd(), 0.8);
    EXPECT_EQ(document->GetHoldBeforeMoving(), 0u);
}

// Clears the motion twice, by the command and by the document's own method, with a fresh pair of
// objects for each.
TEST_F(MotionDocTest, ClearMotionEmptiesIt)
{
    Make({Graphic(1), Graphic()});
    Run(QStringLiteral("clear motion"));
    EXPECT_EQ(document->GetObjectCount(), 0);
    EXPECT_FALSE(document->IsModified());
    Make({Graphic(1), Graphic()});
    listener.heard.clear();
    document->ClearMotion();
    EXPECT_EQ(document->GetObjectCount(), 0);
    // Only the last message is fixed; others may come before it.
    EXPECT_EQ(listener.heard.back(), 9254);
}

TEST_F(MotionDocTest, NamedRangesAreNeverFound)
{
    // Nonzero start values prove that the lookup writes 0 to both results and does not just leave
    // them alone.
    int32_t first = 7, second = 9;
    named_range_lookup(QStringLiteral("anything"), &first, &second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}
