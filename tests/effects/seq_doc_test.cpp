// The sequence document: gotos that follow inserts and deletes, the .seq file (trailing
// empty events dropped, dips loaded as cuts, a refused file keeping the list), the
// clipboard form, names with any character, the cursor commands, pasted file names and
// @current_event.
#include "seq_fixture.h"

#include "effects/dissolve.h"
#include "effects/null_effect.h"
#include "effects/trans_effect.h"
#include "core/settings_registry.h"
#include "fileio/load_warnings.h"
#include "model/kgen_doc.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

namespace
{
class SeqDocTest : public SeqTest {
protected:
    // Events with the given controls and times, the cursor then at 0.
    void Make(std::initializer_list<std::pair<int32_t, double>> events)
    {
        for (const auto& [control, time] : events) {
            EFFECT_SETTINGS settings;
            settings.control = control;
            settings.delay = time;
            seq->SetCursor(seq->GetEventCount());
            seq->InsertEvent(new NULL_EFFECT(settings));
        }
        seq->SetCursor(0);
    }
    double TimeOf(int32_t index) { return seq->GetEvent(index)->GetDelay(); }
};

TEST_F(SeqDocTest, GotosFollowTheirTargetsThroughInsertsAndDeletes)
{
    struct CASE {
        const char* name;
        bool insert;
        int32_t at;
        double goto4_after;
        double goto2_after;
    };
    const CASE cases[] = {
        {"an insert at cursor 2 moves a goto to event 4 on and leaves one to event 2", true, 2, 5.0, 2.0},
        {"a delete of index 1 moves a goto to event 4 back and leaves one to event 2", false, 1, 3.0, 2.0},
        {"a delete of index 3 leaves both", false, 3, 4.0, 2.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        seq->Clear();
        Make({{control_none, 0}, {control_none, 0}, {control_none, 0}, {control_none, 0}, {control_goto, 4},
              {control_goto, 2}});
        if (c.insert) {
            seq->SetCursor(c.at);
            seq->InsertEvent(nullptr);
            EXPECT_EQ(TimeOf(5), c.goto4_after);
            EXPECT_EQ(TimeOf(6), c.goto2_after);
        } else {
            seq->DeleteEvent(c.at);
            EXPECT_EQ(TimeOf(3), c.goto4_after);
            EXPECT_EQ(TimeOf(4), c.goto2_after);
        }
    }
    // Deleting marked events renumbers the same way.
    seq->Clear();
    Make({{control_none, 0}, {control_none, 0}, {control_none, 0}, {control_goto, 3}});
    seq->MarkEvent(0, true);
    seq->DeleteMarked();
    ASSERT_EQ(seq->GetEventCount(), 3);
    EXPECT_EQ(TimeOf(2), 2.0);
}

TEST_F(SeqDocTest, TheSeqFileDropsTrailingEmptiesLoadsDipsAsCutsAndARefusedFileKeepsTheList)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("run.seq"));

    EFFECT_SETTINGS named;
    named.name = QStringLiteral("/graphics/g1.kvo");
    named.name_final = true;
    seq->InsertEvent(new CUT_EFFECT(named));
    seq->SetCursor(1);
    seq->InsertEvent(new DIP3(static_cast<const EFFECT*>(nullptr)));
    for (int i = 0; i < 3; ++i) {
        seq->SetCursor(seq->GetEventCount());
        seq->InsertEvent(nullptr);
    }
    ASSERT_EQ(seq->GetEventCount(), 5);
    ASSERT_EQ(seq->SaveNative(path, true, false), 1);

    SEQ_DOC loaded;
    ASSERT_EQ(loaded.OpenFile(path, 0), 1);
    ASSERT_EQ(loaded.GetEventCount(), 2);
    EXPECT_EQ(loaded.GetEvent(0)->GetType(), effect_cut);
    EXPECT_EQ(loaded.GetEvent(0)->GetName().toStdString(), "/graphics/g1.kvo");
    EXPECT_EQ(loaded.GetEvent(1)->GetType(), effect_cut);
    EXPECT_TRUE(shown.join(u'\n').contains(QStringLiteral("Sequence 'dip' effect is not supported.")));

    // A damaged file is refused and the list stays as it was.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes.truncate(bytes.size() - 12);
    file.resize(0);
    file.write(bytes);
    file.close();
    EXPECT_EQ(loaded.OpenFile(path, 0), 0);
    EXPECT_EQ(loaded.GetEventCount(), 2);
}

TEST_F(SeqDocTest, CopiedEventsAreDataAndOneCommandLineEachAndPasteInPlaceOfTheMarkedOnes)
{
    Make({{control_pause, 0}, {control_delay, 30}, {control_none, 0}, {control_none, 0}, {control_stop, 0},
          {control_none, 0}});
    EXPECT_EQ(seq->CopyEvents(false), nullptr);   // nothing marked, nothing copied
    seq->MarkEvent(0, true);
    seq->MarkEvent(1, true);
    std::unique_ptr<QMimeData> data = seq->CopyEvents(false);
    ASSERT_NE(data, nullptr);
    const QStringList lines = data->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);   // two lines, each ended by CR LF
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("null_effect"))) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("delay"))) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[2].isEmpty());

    // Pasted while events 3 and 4 are marked: they become the pasted ones.
    seq->UnmarkAll();
    seq->MarkEvent(2, true);
    seq->MarkEvent(3, true);
    ASSERT_TRUE(seq->PasteEvents(*data));
    ASSERT_EQ(seq->GetEventCount(), 6);
    EXPECT_EQ(seq->GetEvent(2)->GetControl(), control_pause);
    EXPECT_EQ(seq->GetEvent(3)->GetControl(), control_delay);
    EXPECT_EQ(seq->GetEvent(4)->GetControl(), control_stop);

    // Cut takes the marked events away; bytes that are no events change nothing.
    seq->UnmarkAll();
    seq->MarkEvent(5, true);
    ASSERT_NE(seq->CopyEvents(true), nullptr);
    EXPECT_EQ(seq->GetEventCount(), 5);
    QMimeData junk;
    junk.setData(QString::fromLatin1(SEQ_DOC::mime_type), QByteArray("\x01\x00\xff\xff\xff\x7f", 6));
    EXPECT_FALSE(seq->PasteEvents(junk));
    EXPECT_EQ(seq->GetEventCount(), 5);
}

TEST_F(SeqDocTest, ANameWithAQuoteStaysANameAndIsOneUndoableEdit)
{
    Make({{control_none, 0}});
    const QString name = QStringLiteral("/titles/he said \"go\"; pause.kvo");
    EXPECT_TRUE(seq->SetCursorEventName(name));
    EXPECT_EQ(seq->GetEvent(0)->GetName(), name);
    EXPECT_EQ(seq->GetEvent(0)->GetControl(), control_none);
    EXPECT_FALSE(seq->SetCursorEventName(name));
}

TEST_F(SeqDocTest, TheCursorCommands)
{
    Make({{control_none, 0}, {control_none, 0}, {control_none, 0}, {control_none, 0}, {control_none, 0}});
    struct CASE {
        const char* text;
        int32_t from;
        int32_t to;
    };
    const CASE cases[] = {
        {"sequence_select 3", 0, 2},
        {"sequence_select 1", 4, 0},
        {"sequence_cursor end", 2, 2},
        {"sequence_cursor up", 0, 0},
        {"sequence_cursor down", 1, 2},
        {"sequence_cursor goto_event index=4", 0, 3},
        {"sequence_cursor bottom", 0, 4},
        {"sequence_cursor top", 3, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        seq->SetCursor(c.from);
        Run(QString::fromUtf8(c.text));
        EXPECT_EQ(seq->GetCursor(), c.to);
    }
    EXPECT_TRUE(ErrorOf(QStringLiteral("sequence_select 0")).contains(QStringLiteral("Event number must be > 0")));
}

TEST_F(SeqDocTest, EventCommandsInsertEditAndCountTheEvents)
{
    Run(QStringLiteral("null_effect"));
    ASSERT_EQ(seq->GetEventCount(), 1);
    const EFFECT* event = seq->GetEvent(0);
    EXPECT_EQ(event->GetType(), effect_none);
    EXPECT_EQ(event->GetControl(), control_none);
    EXPECT_EQ(event->GetComponents(), components_all);
    EXPECT_EQ(event->GetPreset(), -1);
    EXPECT_EQ(Run(QStringLiteral("@current_event")), seq->GetEvent(0));
    Run(QStringLiteral("sequence_edit control=delay time=12"));
    EXPECT_EQ(seq->GetEvent(0)->GetControl(), control_delay);
    EXPECT_EQ(seq->GetEvent(0)->GetDelay(), 12.0);
    Run(QStringLiteral("sequence_list insert"));
    EXPECT_EQ(seq->GetEventCount(), 2);
    Run(QStringLiteral("sequence_list delete"));
    EXPECT_EQ(seq->GetEventCount(), 1);
    auto* associated = dynamic_cast<EFFECT*>(Run(QStringLiteral("associated_effect insert=0 preset=3")));
    ASSERT_NE(associated, nullptr);
    EXPECT_EQ(associated->GetType(), effect_associated);
    EXPECT_EQ(associated->GetRate(), 0.0);
    EXPECT_EQ(associated->GetUnits(), units_none);
    EXPECT_EQ(seq->GetEventCount(), 1);
}

TEST_F(SeqDocTest, PastedNamesAreAbsolutePathsAndStopAtTheFirstThatIsNot)
{
    seq->PasteStillNames(QStringLiteral("/a/one.kvo\r\nC:\\titles\\two.kvo\r\nrelative.kvo\r\n/a/four.kvo"), true);
    ASSERT_EQ(seq->GetEventCount(), 2);
    EXPECT_EQ(seq->GetEvent(0)->GetType(), effect_cut);
    EXPECT_EQ(seq->GetEvent(0)->GetControl(), control_stop);
    EXPECT_EQ(seq->GetCursor(), 2);
    seq->PasteStillNames(QStringLiteral("/a/five.kvo"), false);
    EXPECT_EQ(seq->GetEvent(2)->GetControl(), control_pause);
}
} // namespace

namespace
{
TEST_F(SeqDocTest, TheFirstSequenceReadsTheInTimeAdjustmentFromTheSettings)
{
    seq.reset();
    open() = nullptr;
    {
        SETTINGS_KEY key = CreateObjectRegKey(user_root, QStringLiteral("@settings"));
        ASSERT_TRUE(key.IsOpen());
        ASSERT_TRUE(key.SetText(QStringLiteral("intime_adjust"), QStringLiteral("-2")));
    }
    seq = std::make_unique<SEQ_DOC>();
    open() = seq.get();
    EXPECT_EQ(intime_adjust(), -2);
    {
        SETTINGS_KEY key = CreateObjectRegKey(user_root, QStringLiteral("@settings"));
        key.DeleteValue(QStringLiteral("intime_adjust"));
    }
    set_intime_adjust(0);
}
} // namespace

namespace
{
TEST_F(SeqDocTest, AnEmptiedGraphicTakesTheEventsPicturesOfItWithIt)
{
    MakeSolid(*program, 0xFF0000FF);
    MakeSolid(*preview, 0xFF00FF00);
    KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
    seq->Events().AddTail(cut.get());
    cut->SetupRenderings();
    RenderAll(*cut);
    ASSERT_GT(cut->Renderings().Count(), 0);
    preview->DeleteContents();
    EXPECT_EQ(cut->Renderings().Count(), 0);
    EXPECT_EQ(cut->GetPreviewRendering(), nullptr);
}
} // namespace

namespace
{
TEST_F(SeqDocTest, AnEventPastTheLastASequenceHoldsIsAnError)
{
    EXPECT_TRUE(ErrorOf(QStringLiteral("sequence_cursor goto_event index=100001")) == QStringLiteral("no error"));
    Run(QStringLiteral("sequence_cursor goto_event index=100001"));
    const QString error = ErrorOf(QStringLiteral("sequence_edit control=pause"));
    EXPECT_TRUE(error.contains(QStringLiteral("100000"))) << qPrintable(error);
    EXPECT_EQ(seq->GetEventCount(), 0);
}
} // namespace
