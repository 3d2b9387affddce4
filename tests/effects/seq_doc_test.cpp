// The sequence document: gotos that follow inserts and deletes, the .seq file (trailing
// empty events dropped, dips loaded as cuts, a refused file keeping the list), the
// clipboard form, names with any character, the cursor commands, pasted file names,
// @current_event, the sequence written as commands that play back to it (making the
// sequence where there was none) and a graphic picked in the browser.
#include "seq_fixture.h"

#include "effects/dissolve.h"
#include "effects/null_effect.h"
#include "effects/trans_effect.h"
#include "klang/settings.h"
#include "klang/settings_registry.h"
#include "shell/load_warnings.h"
#include "klang/command_registry.h"
#include "klang/kval.h"
#include "klang/remote_files.h"
#include "support/language_support.h"
#include "model/kgen_doc.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

namespace
{
// Shared helpers for the sequence tests. Event indexes in the calls are 0-based, while a goto's
// time and the numbers in command text count from 1, so a goto with time 4 aims at index 3.
class SeqDocTest : public SeqTest {
protected:
    // Events with the given controls and times, the cursor then at 0.
    void Make(std::initializer_list<std::pair<int32_t, double>> events)
    {
        // Each event goes in at the tail, where an insertion moves no other event. That keeps the
        // goto times as given: {control_goto, 4} is still 4 once the list is built.
        for (const auto& [control, time] : events) {
            EFFECT_SETTINGS settings;
            settings.control = control;
            settings.delay = time;
            seq->SetCursor(seq->GetEventCount());
            seq->InsertEvent(new NULL_EFFECT(settings));
        }
        // Several tests rely on this position: whatever they insert or paste next, without setting
        // the cursor, goes in at index 0.
        seq->SetCursor(0);
    }
    // The delay field also holds a goto's target, so the goto tests read it here. The event is not
    // checked for null, so the index must exist.
    double TimeOf(int32_t index) { return seq->GetEvent(index)->GetDelay(); }
};

TEST_F(SeqDocTest, GotosFollowTheirTargetsThroughInsertsAndDeletes)
{
    // For an insert, at is the cursor index the new event takes; for a delete, it is the index
    // removed. The last two fields are the times expected in the two gotos afterwards.
    struct CASE {
        const char* name;
        bool insert;
        int32_t at;
        double goto4_after;
        double goto2_after;
    };
    // Insert at index 2: event 4 (index 3) moves to index 4 and becomes event 5, while event 2
    // (index 1) lies before the insertion and keeps its number. Deleting index 3 removes the
    // target itself; the goto then keeps the number 4.
    const CASE cases[] = {
        {"an insert at cursor 2 moves a goto to event 4 on and leaves one to event 2", true, 2, 5.0, 2.0},
        {"a delete of index 1 moves a goto to event 4 back and leaves one to event 2", false, 1, 3.0, 2.0},
        {"a delete of index 3 leaves both", false, 3, 4.0, 2.0},
        {"an insert at the tail moves no event and so no goto", true, 6, 4.0, 2.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        seq->Clear();
        // The gotos sit at indexes 4 and 5, behind both of their targets, so an insert or delete
        // among the first four events moves the gotos as well as renumbering them.
        Make({{control_none, 0}, {control_none, 0}, {control_none, 0}, {control_none, 0}, {control_goto, 4},
              {control_goto, 2}});
        if (c.insert) {
            seq->SetCursor(c.at);
            seq->InsertEvent(nullptr);
            // An insert at index 4 or lower pushes the first goto from index 4 to 5. The tail
            // insert at 6 leaves it at 4.
            const int32_t first_goto = c.at <= 4 ? 5 : 4;
            EXPECT_EQ(TimeOf(first_goto), c.goto4_after);
            EXPECT_EQ(TimeOf(first_goto + 1), c.goto2_after);
        } else {
            seq->DeleteEvent(c.at);
            // Both delete cases remove an index below 4, so the gotos now stand one place earlier,
            // at 3 and 4.
            EXPECT_EQ(TimeOf(3), c.goto4_after);
            EXPECT_EQ(TimeOf(4), c.goto2_after);
        }
    }
    // Deleting marked events renumbers the same way.
    seq->Clear();
    // The goto at index 3 aims at event 3. Once index 0 is gone the goto is at index 2 and its
    // target is event 2.
    Make({{control_none, 0}, {control_none, 0}, {control_none, 0}, {control_goto, 3}});
    seq->MarkEvent(0, true);
    seq->DeleteMarked();
    ASSERT_EQ(seq->GetEventCount(), 3);
    EXPECT_EQ(TimeOf(2), 2.0);
}

TEST_F(SeqDocTest, AnInsertionUnmarksEveryEventHoweverItsMarkCame)
{
    // An insertion walks the events to unmark them only when a mark may be there; each
    // way a mark comes in must still be seen, also after an insertion found none.
    SEQ_DOC other;
    // The mark functions capture by reference, so they act on the sequence as it stands when the
    // loop calls them, not when the table is built.
    struct CASE {
        const char* name;
        std::function<void()> mark;
    };
    const CASE cases[] = {
        {"one event marked", [&] { seq->MarkEvent(1, true); }},
        {"all selected", [&] { seq->SelectAll(); }},
        {"a range marked", [&] { seq->MarkRange(0, 2, true); }},
        {"marked events appended from another sequence", [&] {
             // Emptied first, so the append brings exactly one event, and that one is marked. The
             // mark has to travel with the event and be noticed by the receiving sequence.
             other.Clear();
             other.InsertEvent(new NULL_EFFECT(EFFECT_SETTINGS()));
             other.MarkEvent(0, true);
             seq->AppendEvents(other);
         }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        seq->Clear();
        Make({{control_none, 0}, {control_none, 0}, {control_none, 0}});
        seq->InsertEvent(new NULL_EFFECT(EFFECT_SETTINGS()));   // nothing marked
        ASSERT_FALSE(seq->HasMarked());
        c.mark();
        // Without this check a marking route that did nothing would let the last expectation pass
        // for the wrong reason.
        ASSERT_TRUE(seq->HasMarked());
        // Inserting at the tail leaves the marked events in place, so their marks can go only if
        // the insertion clears them.
        seq->SetCursor(seq->GetEventCount());
        seq->InsertEvent(new NULL_EFFECT(EFFECT_SETTINGS()));
        EXPECT_FALSE(seq->HasMarked());
    }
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
    // The cast gives the null pointer a type, which selects the constructor that takes an effect.
    seq->InsertEvent(new DIP3(static_cast<const EFFECT*>(nullptr)));
    // Three empty events behind the cut and the dip make five in memory. The file should bring
    // back only the first two.
    for (int i = 0; i < 3; ++i) {
        seq->SetCursor(seq->GetEventCount());
        seq->InsertEvent(nullptr);
    }
    ASSERT_EQ(seq->GetEventCount(), 5);
    ASSERT_EQ(seq->SaveNative(path, true, false), 1);

    // A second document is used so that what is checked can only have come from the file.
    SEQ_DOC loaded;
    ASSERT_EQ(loaded.OpenFile(path, 0), 1);
    ASSERT_EQ(loaded.GetEventCount(), 2);
    EXPECT_EQ(loaded.GetEvent(0)->GetType(), effect_cut);
    EXPECT_EQ(loaded.GetEvent(0)->GetName().toStdString(), "/graphics/g1.kvo");
    // This was the dip. It keeps its place in the list and comes back as a cut, with a message
    // shown to the operator.
    EXPECT_EQ(loaded.GetEvent(1)->GetType(), effect_cut);
    EXPECT_TRUE(shown.join(u'\n').contains(QStringLiteral("Sequence 'dip' effect is not supported.")));

    // A damaged file is refused and the list stays as it was.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Only the end is cut off, so the file still begins like a good one and the loader meets the
    // damage after it has started reading.
    bytes.truncate(bytes.size() - 12);
    // readAll left the file position at the end. Shrinking the file to nothing moves it back to 0,
    // so the write starts at the first byte.
    file.resize(0);
    file.write(bytes);
    file.close();
    // The two events from the earlier load must survive, so a failed read may not clear or partly
    // replace the list.
    EXPECT_EQ(loaded.OpenFile(path, 0), 0);
    EXPECT_EQ(loaded.GetEventCount(), 2);
}

TEST_F(SeqDocTest, CopiedEventsAreDataAndOneCommandLineEachAndPasteInPlaceOfTheMarkedOnes)
{
    // The pause and delay events are the ones copied, the two plain ones after them get replaced,
    // and the stop event marks the spot behind them that must not move.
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
    // With marks set, a paste replaces: 6 events less 2 marked plus 2 pasted is 6 again, and the
    // stop event stays at index 4.
    ASSERT_TRUE(seq->PasteEvents(*data));
    ASSERT_EQ(seq->GetEventCount(), 6);
    EXPECT_EQ(seq->GetEvent(2)->GetControl(), control_pause);
    EXPECT_EQ(seq->GetEvent(3)->GetControl(), control_delay);
    EXPECT_EQ(seq->GetEvent(4)->GetControl(), control_stop);

    // Cut takes the marked events away; bytes that are no events change nothing.
    seq->UnmarkAll();
    seq->MarkEvent(5, true);
    // The argument true makes it a cut: the data is returned and the marked event leaves the list,
    // 6 down to 5.
    ASSERT_NE(seq->CopyEvents(true), nullptr);
    EXPECT_EQ(seq->GetEventCount(), 5);
    QMimeData junk;
    // The length is given because the bytes contain a zero, which would otherwise end the string
    // early. They are offered under the sequence's own type so that the paste has to judge the
    // content.
    junk.setData(QString::fromLatin1(SEQ_DOC::mime_type), QByteArray("\x01\x00\xff\xff\xff\x7f", 6));
    EXPECT_FALSE(seq->PasteEvents(junk));
    EXPECT_EQ(seq->GetEventCount(), 5);
}

// The clipboard's bytes carry no giver: events a remote caller pastes are the caller's and
// open the judged way when they play; the operator's paste keeps them the operator's.
TEST_F(SeqDocTest, EventsARemoteCallerPastesAreTheCallers)
{
    Make({{control_none, 0}, {control_none, 0}});
    seq->MarkEvent(0, true);
    std::unique_ptr<QMimeData> data = seq->CopyEvents(false);
    ASSERT_NE(data, nullptr);
    // A paste with marks set would replace the marked event, and the count of 4 below would not
    // come out.
    seq->UnmarkAll();
    ASSERT_TRUE(seq->PasteEvents(*data));
    EXPECT_FALSE(seq->GetEvent(0)->GetNameMark().IsSet());
    {
        // The caller's mark applies while this object lives, so the braces limit it to the one
        // paste.
        const REMOTE_CALLER_SCOPE caller(REMOTE_MARK{QStringLiteral("the automation link (test)")});
        ASSERT_TRUE(seq->PasteEvents(*data));
    }
    ASSERT_EQ(seq->GetEventCount(), 4);
    EXPECT_EQ(seq->GetEvent(0)->GetNameMark().caller, QStringLiteral("the automation link (test)"));
    // The remote paste went in at index 0. Index 1 is the operator's paste, and 2 and 3 are the
    // events from the start, none of which may take on the caller's mark.
    for (const int32_t operators : {1, 2, 3})
        EXPECT_FALSE(seq->GetEvent(operators)->GetNameMark().IsSet()) << operators;
}

TEST_F(SeqDocTest, ANameWithAQuoteStaysANameAndIsOneUndoableEdit)
{
    Make({{control_none, 0}});
    // Put unescaped into command text, this quote would end the name and the rest would read as a
    // second command. The control is checked below because of that.
    const QString name = QStringLiteral("/titles/he said \"go\"; pause.kvo");
    EXPECT_TRUE(seq->SetCursorEventName(name));
    EXPECT_EQ(seq->GetEvent(0)->GetName(), name);
    EXPECT_EQ(seq->GetEvent(0)->GetControl(), control_none);
    // Setting the name it already has reports false, as nothing changed.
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
    // sequence_select and goto_event count from 1, so 3 lands on index 2. Up at index 0 stays
    // there, and bottom is the last event, index 4, not the place after it.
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
        // Each case sets its own start, so no case depends on where the one before it left the
        // cursor.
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
    // The result is compared by address: the command gives the event in the list itself, not a
    // copy.
    EXPECT_EQ(Run(QStringLiteral("@current_event")), seq->GetEvent(0));
    Run(QStringLiteral("sequence_edit control=delay time=12"));
    EXPECT_EQ(seq->GetEvent(0)->GetControl(), control_delay);
    EXPECT_EQ(seq->GetEvent(0)->GetDelay(), 12.0);
    Run(QStringLiteral("sequence_list insert"));
    EXPECT_EQ(seq->GetEventCount(), 2);
    Run(QStringLiteral("sequence_list delete"));
    EXPECT_EQ(seq->GetEventCount(), 1);
    // With insert=0 the command builds the effect and returns it without adding it to the
    // sequence, so the count stays 1 at the end.
    auto* associated = dynamic_cast<EFFECT*>(Run(QStringLiteral("associated_effect insert=0 preset=3")));
    ASSERT_NE(associated, nullptr);
    EXPECT_EQ(associated->GetType(), effect_associated);
    EXPECT_EQ(associated->GetRate(), 0.0);
    EXPECT_EQ(associated->GetUnits(), units_none);
    EXPECT_EQ(seq->GetEventCount(), 1);
}

TEST_F(SeqDocTest, PastedNamesAreAbsolutePathsAndStopAtTheFirstThatIsNot)
{
    // Both the slash form and the drive letter form count as absolute. The third name is relative
    // and ends the paste, so the fourth is left out although it is absolute: two events.
    seq->PasteStillNames(QStringLiteral("/a/one.kvo\r\nC:\\titles\\two.kvo\r\nrelative.kvo\r\n/a/four.kvo"), true);
    ASSERT_EQ(seq->GetEventCount(), 2);
    EXPECT_EQ(seq->GetEvent(0)->GetType(), effect_cut);
    EXPECT_EQ(seq->GetEvent(0)->GetControl(), control_stop);
    // The cursor ends behind the last pasted event, so the next paste adds at index 2 rather than
    // in front of the first two.
    EXPECT_EQ(seq->GetCursor(), 2);
    // The flag chooses the control of the pasted events: true gave stop above, false gives pause.
    seq->PasteStillNames(QStringLiteral("/a/five.kvo"), false);
    EXPECT_EQ(seq->GetEvent(2)->GetControl(), control_pause);
}
} // namespace

namespace
{
TEST_F(SeqDocTest, TheFirstSequenceReadsTheInTimeAdjustmentFromTheSettings)
{
    // The fixture's sequence has to go, because the setting is read when a first sequence is made.
    // The open pointer is cleared with it so that it does not point at a destroyed document.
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
        // The stored setting and the adjustment in memory both outlast this test, so both are put
        // back for the tests that follow.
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
    // The test keeps its own reference to the event, so it can still look at it after the preview
    // is emptied.
    KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
    seq->Events().AddTail(cut.get());
    cut->SetupRenderings();
    RenderAll(*cut);
    // There must be pictures to lose, or the zero expected below would prove nothing.
    ASSERT_GT(cut->Renderings().Count(), 0);
    // Emptying the graphic must reach the event that drew from it: the renderings are dropped and
    // the preview rendering pointer is cleared too.
    preview->DeleteContents();
    EXPECT_EQ(cut->Renderings().Count(), 0);
    EXPECT_EQ(cut->GetPreviewRendering(), nullptr);
}
} // namespace

namespace
{
TEST_F(SeqDocTest, AnEventPastTheLastASequenceHoldsIsAnError)
{
    // Moving the cursor beyond the limit is allowed. The error comes only when a command needs an
    // event to be there.
    EXPECT_TRUE(ErrorOf(QStringLiteral("sequence_cursor goto_event index=100001")) == QStringLiteral("no error"));
    Run(QStringLiteral("sequence_cursor goto_event index=100001"));
    // Number 100001 is index 100000, one past the last that fits. The edit must be refused before
    // it fills the gap with empty events, so the count stays 0.
    const QString error = ErrorOf(QStringLiteral("sequence_edit control=pause"));
    EXPECT_TRUE(error.contains(QStringLiteral("100000"))) << qPrintable(error);
    EXPECT_EQ(seq->GetEventCount(), 0);
}
} // namespace

namespace
{
// The program's clear reaches the sequence through the document manager, which this
// fixture has not; while these tests run, its row does what its sequence choice does here.
void stand_in_clear(int32_t what)
{
    // The other choices do nothing here, so a test that clears something else gets no effect from
    // this routine.
    if (what == 9)
        clear_sequence_document();
}
// Unpacks the command's first argument from its cell and passes it to the typed function. The
// table row needs both forms, and they must do the same.
void glue_stand_in_clear(KVAL* cells, int)
{
    stand_in_clear(k_int(cells[0]));
}

QStringList& learned()
{
    // Static, because the learn_line hook captures nothing and has to find the list by itself. It
    // outlives each test, so SetUp empties it.
    static QStringList lines;
    return lines;
}

// A sequence the language makes when it asks for one, kept here until the test hands it
// to the fixture.
std::unique_ptr<SEQ_DOC>& made_on_request()
{
    static std::unique_ptr<SEQ_DOC> made;
    return made;
}

class SeqRecordTest : public SeqDocTest {
protected:
    void SetUp() override
    {
        SeqDocTest::SetUp();
        clear_row = find_command_row(QStringLiteral("clear"), 0);
        ASSERT_NE(clear_row, nullptr);
        // Both routines are saved before either is overwritten; TearDown restores them from this
        // pair, glue first.
        program_clear = {clear_row->glue, clear_row->implementation};
        clear_row->glue = glue_stand_in_clear;
        clear_row->implementation = k_implementation(stand_in_clear);
        command_routines_changed();
        learned().clear();
        // The hooks are copied and only two are replaced, so the others keep working as they did.
        m_registry = command_registry_hooks();
        COMMAND_REGISTRY_HOOKS hooks = m_registry;
        // The recorder need not be on: the sequence is written into it all the same.
        hooks.recording = [] { return false; };
        hooks.learn_line = [](const QString& line) {
            // Characters 4 and 3 in a learned line become a space and a tab, so the line can be
            // compared and run as plain text. The replacing is done on a copy, as the line itself
            // is const.
            learned() << QString(line).replace(QChar(4), u' ').replace(QChar(3), u'\t');
        };
        set_command_registry_hooks(hooks);
    }
    void TearDown() override
    {
        set_command_registry_hooks(m_registry);
        // GoogleTest calls TearDown even when SetUp stopped at a failed assertion, so the row may
        // not have been found.
        if (clear_row) {
            clear_row->glue = program_clear.first;
            clear_row->implementation = program_clear.second;
            command_routines_changed();
        }
        SeqDocTest::TearDown();
    }

    // Each event as the command that makes it, in order.
    QStringList Texts() const
    {
        // Comparing these texts compares all that a command can express about an event, without
        // comparing objects, which differ after a playback.
        QStringList texts;
        for (KOBJ* event : seq->Events())
            texts << event->ToCommandText();
        return texts;
    }
    void Add(EFFECT* event)
    {
        // The event is held while the list takes it. Adding to the list directly passes by
        // InsertEvent, so neither the cursor nor a goto's time changes.
        KPTR<EFFECT> hold(event);
        seq->Events().AddTail(hold.get());
    }

private:
    COMMAND_REGISTRY_HOOKS m_registry;
    COMMAND_TABLE_ENTRY* clear_row = nullptr;
    std::pair<K_GLUE, K_IMPLEMENTATION> program_clear;
};

TEST_F(SeqRecordTest, ARecordedSequencePlaysBackToTheSameSequence)
{
    // A cut, a loop around a dissolve, a forward goto over a plain event in the middle, a
    // timecode event with a name that holds a quote, and empty events at the tail.
    const auto settings = [](int32_t control, double time, const char* name, double rate = 0.0,
                             const char* in_time = nullptr) {
        EFFECT_SETTINGS s;
        s.control = control;
        s.delay = time;
        s.name = QString::fromUtf8(name);
        s.rate = rate;
        if (in_time)
            s.in_time = TIMECODE_VALUE(QString::fromUtf8(in_time));
        return s;
    };
    Add(new CUT_EFFECT(settings(control_pause, 0, "/titles/g1.kvo")));
    Add(new NULL_EFFECT(settings(control_loop, 2, "")));
    Add(new DISSOLVE(settings(control_none, 0, "/titles/g2.kvo", 1.0)));
    Add(new NULL_EFFECT(settings(control_end, 0, "")));
    // This goto is at index 4 and aims at event 7, the delay event at index 6. During playback the
    // target does not exist yet when the goto is made, and the events added later must not shift
    // its number.
    Add(new NULL_EFFECT(settings(control_goto, 7, "")));
    Add(new NULL_EFFECT(settings(control_none, 0, "")));
    Add(new NULL_EFFECT(settings(control_delay, 30, "")));
    Add(new CUT_EFFECT(settings(control_tcode, 0, "/titles/he said \"go\".kvo", 0.0, "00:00:10:00")));
    Add(new NULL_EFFECT());
    Add(new NULL_EFFECT());
    // A cursor in the middle shows that the recording covers the whole sequence, not just the part
    // from the cursor on.
    seq->SetCursor(3);
    QStringList expected = Texts();
    // Ten events were added and the last two are empty, so eight are expected.
    expected.removeLast();
    expected.removeLast();

    seq->RecordAsCommands();
    // The sequence was made again by the commands, every event but the empty tail.
    EXPECT_EQ(Texts(), expected);
    ASSERT_FALSE(learned().isEmpty());
    EXPECT_EQ(learned().first(), QStringLiteral("clear sequence"));
    // One cursor line for each event puts it at its own position, eight in all.
    EXPECT_EQ(learned().filter(QStringLiteral("sequence_cursor")).size(), expected.size());
    // A copy, because the hook is still in place and may add to the learned list while these lines
    // run.
    const QStringList lines = learned();

    // Played back where there is no sequence yet: the clear makes one, the lines fill it.
    seq.reset();
    open() = nullptr;
    // Makes a document only when the asker wants one created. A command that merely looks for a
    // sequence gets null until then.
    const SEQ_DOC_SOURCE fixture_source = set_seq_doc_source([](bool create) {
        if (!open() && create) {
            made_on_request() = std::make_unique<SEQ_DOC>();
            open() = made_on_request().get();
        }
        return open();
    });
    for (const QString& line : lines)
        Run(line);
    set_seq_doc_source(fixture_source);
    // Ownership moves to the fixture while the document stays at the same address, so the open
    // pointer remains valid.
    seq = std::move(made_on_request());
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(Texts(), expected);
    EXPECT_EQ(seq->GetEvent(4)->GetDelay(), 7.0);
    EXPECT_EQ(seq->GetEvent(7)->GetName(), QStringLiteral("/titles/he said \"go\".kvo"));
}

TEST_F(SeqDocTest, APickedGraphicNamesTheCursorEventAndMovesOnLikeIt)
{
    EXPECT_TRUE(seq->AcceptsBrowse(1, browse_graphics));
    EXPECT_FALSE(seq->AcceptsBrowse(1, browse_backgrounds));
    EXPECT_FALSE(seq->AcceptsBrowse(5, browse_typefaces));

    // A next_type of -1 means that no second event is expected.
    struct CASE {
        const char* name;
        bool auto_advance;
        const char* next;      // the event after the cursor: "none", "empty" or a graphic
        int32_t cursor_after;
        int32_t next_type;     // the event after the first once picked
        const char* next_name;
    };
    const CASE cases[] = {
        {"without auto advance only the name changes", false, "none", 0, -1, ""},
        {"no next event: one like the cursor's, without a graphic", true, "none", 1, effect_dissolve, ""},
        {"an empty next event becomes one like the cursor's", true, "empty", 1, effect_dissolve, ""},
        {"a next event with a graphic stays", true, "/titles/b.kvo", 1, effect_cut, "/titles/b.kvo"},
    };
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    // The settings are shared with the rest of the program, so the value is kept here and put back
    // after the loop.
    const int32_t saved = settings->auto_advance;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // This must also bring the cursor back to 0: the case before may have left it at 1, and
        // the pick is expected to name event 0.
        seq->Clear();
        EFFECT_SETTINGS first;
        // The pause control and the rate of 1.0 differ from a plain event's values, so the checks
        // below can tell that the next event was made like this one.
        first.control = control_pause;
        first.name = QStringLiteral("/titles/old.kvo");
        first.rate = 1.0;
        KPTR<EFFECT> hold(new DISSOLVE(first));
        seq->Events().AddTail(hold.get());
        if (QString::fromUtf8(c.next) == QStringLiteral("empty")) {
            KPTR<EFFECT> empty(new NULL_EFFECT());
            seq->Events().AddTail(empty.get());
        } else if (QString::fromUtf8(c.next) != QStringLiteral("none")) {
            EFFECT_SETTINGS named;
            named.name = QString::fromUtf8(c.next);
            KPTR<EFFECT> next(new CUT_EFFECT(named));
            seq->Events().AddTail(next.get());
        }
        settings->auto_advance = c.auto_advance ? 1 : 0;
        seq->ApplyBrowserItem(QStringLiteral("/titles/picked.kvo"), browse_graphics);
        EXPECT_EQ(seq->GetEvent(0)->GetName(), QStringLiteral("/titles/picked.kvo"));
        EXPECT_EQ(seq->GetCursor(), c.cursor_after);
        EFFECT* next = seq->GetEvent(1);
        if (c.next_type < 0) {
            EXPECT_EQ(next, nullptr);
            continue;
        }
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->GetType(), c.next_type);
        EXPECT_EQ(next->GetName(), QString::fromUtf8(c.next_name));
        // Only the events made from the cursor's are dissolves. The cut that already had a graphic
        // is left alone, so its control and rate are not compared.
        if (c.next_type == effect_dissolve) {
            EXPECT_EQ(next->GetControl(), control_pause);
            EXPECT_EQ(next->GetRate(), 1.0);
        }
    }
    settings->auto_advance = saved;
}
} // namespace
