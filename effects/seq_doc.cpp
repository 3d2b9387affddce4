// The sequence document's event list, its file and its clipboard form.
#include "effects/seq_doc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/memfile.h"
#include "effects/effects_registrations.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "klang/settings_registry.h"
#include "core/fstring.h"
#include "effects/effect.h"
#include "effects/effect_commands.h"
#include "effects/effect_worker.h"
#include "effects/null_effect.h"
#include "effects/seq_commands.h"
#include "effects/timecode_link.h"
#include "effects/trans_effect.h"
#include "fileio/document_file_commands.h"
#include "klang/action.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "platform/view_window.h"
#include "shell/checkpoint_items.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/status_line.h"
#include "video/channel_controller.h"
#include "video/timecode_reader.h"

#include <QMimeData>
#include <algorithm>
#include <utility>

IMPLEMENT_SERIAL_CLASS(SEQ_DOC, DIVUD_DOC, 1)

const char* const SEQ_DOC::mime_type = "application/x-vellastro-sequence-events";

namespace
{
// The version of the sequence's own part of the archive, kept apart from the class's schema;
// serialize_schema handles it between the base document's data and the event list.
constexpr uint16_t body_schema = 1;
// The mark lives in the event's own flags, not in the document, so it comes along when an event
// object is put into another list.
constexpr uint32_t mark_bit = 0x01;
// Counts every SEQ_DOC alive, also a short-lived one such as AppendFile loads into. The effect
// worker is acquired when the count leaves 0 and released when it returns there.
int g_live_documents = 0;
// When set, it answers get_seq_doc entirely, and the template lookup is not reached.
SEQ_DOC_SOURCE g_source = nullptr;

SEQUENCE_OUTPUT g_default_output;
// Never null: set_sequence_output puts the default output in the place of null, so sequence_output
// can dereference it unasked.
SEQUENCE_OUTPUT* g_output = &g_default_output;

EFFECT* as_effect(KOBJ* object)
{
    return dynamic_cast<EFFECT*>(object);
}

// The new empty event the document makes by itself.
EFFECT* new_empty_event()
{
    return new NULL_EFFECT();
}

// The settings value "intime_adjust": a number of frames as text; a missing key or value
// leaves the adjustment as it was.
void read_intime_adjust()
{
    SETTINGS_KEY key = OpenObjectRegKey(user_root, QStringLiteral("@settings"));
    if (!key.IsOpen())
        return;
    if (const std::optional<QString> value = key.GetText(QStringLiteral("intime_adjust")))
        set_intime_adjust(FSTRING(*value).ToInt());
    key.Close();
}

// Gotos name events by number: an insert or a delete moves the numbers after it.
void shift_gotos(KOBJ_LIST& events, int32_t above, int32_t by)
{
    // A goto keeps its target event's number, counted from 1, in its delay. Only numbers greater
    // than `above` move, so gotos to earlier events keep theirs.
    for (KOBJ* object : events)
        if (EFFECT* event = as_effect(object); event && event->GetControl() == control_goto)
            if (int32_t(event->GetDelay()) > above)
                event->SetDelay(event->GetDelay() + by);
}

// `clear` empties a sequence once it may be cleared.
bool sequence_cleared(DIVUD_DOC& document)
{
    // A document of another kind is left alone and answered with false.
    auto* sequence = dynamic_cast<SEQ_DOC*>(&document);
    if (sequence)
        sequence->Clear();
    return sequence != nullptr;
}
} // namespace

SEQUENCE_OUTPUT::~SEQUENCE_OUTPUT() = default;

void SEQUENCE_OUTPUT::Transfer(EFFECT*, bool copy_back)
{
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    if (!channels)
        return;
    // The order matters: the swap comes first, so copy_back copies the program as it is after the
    // swap, not the picture that was there before.
    channels->SwapPreviewProgram();
    if (copy_back)
        channels->CopyProgramToPreview();
}

SEQUENCE_OUTPUT* set_sequence_output(SEQUENCE_OUTPUT* output)
{
    // The former output is returned so that a caller can put it back later. The pointer is only
    // kept, not owned, so the output must live for as long as it is set.
    return std::exchange(g_output, output ? output : &g_default_output);
}

SEQUENCE_OUTPUT& sequence_output()
{
    return *g_output;
}

SEQ_DOC_SOURCE set_seq_doc_source(SEQ_DOC_SOURCE source)
{
    return std::exchange(g_source, source);
}

SEQ_DOC* get_seq_doc(bool create)
{
    if (g_source)
        return g_source(create);
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(13) : nullptr;
    if (!doc_template)
        return nullptr;
    // A document already open is the answer even when it is not a SEQ_DOC; the cast then gives
    // null and no second document is made.
    if (DIVUD_DOC* open = doc_template->GetCurrentDocument())
        return dynamic_cast<SEQ_DOC*>(open);
    if (!create)
        return nullptr;
    // The template makes no document of this kind on request: the one sequence document
    // is made here, hidden, with its window.
    auto* made = new SEQ_DOC;
    doc_template->AddDocument(made);
    // The document is already in the template's list here, so a failure must take it out again
    // before it is deleted, or the list would keep a dangling pointer.
    if (!made->OnNewDocument() || !create_document_frame(made, false)) {
        doc_template->RemoveDocument(made);
        delete made;
        return nullptr;
    }
    for (CHILD_FRAME* frame : frames_of_document(made))
        frame->ShowFrame(false);
    made->UpdateTitle();
    return made;
}

SEQ_DOC* clear_sequence_document()
{
    SEQ_DOC* sequence = get_seq_doc(true);
    if (sequence)
        sequence->Clear();
    return sequence;
}

// ---------------------------------------------------------------------------------------
// Life

SEQ_DOC::SEQ_DOC()
{
    // The same number by which get_seq_doc asks the document manager for the template.
    SetKind(13);
    m_timecode_reader = std::make_unique<TIMECODE_READER>(sequence_timecode_owner());
    // Only the first live document acquires the worker and reads the adjustment; those made while
    // it lives share both.
    if (g_live_documents++ == 0) {
        acquire_effect_worker();
        read_intime_adjust();
    }
}

SEQ_DOC::~SEQ_DOC()
{
    // Set first, because DeleteContents ends in Changed, which would otherwise update the views of
    // a document that is being destroyed.
    m_going = true;
    SEQ_DOC::DeleteContents();
    // The reader's worker is joined before anything it might signal goes.
    m_timecode_reader.reset();
    // Comes last: the run has been cancelled and the timecode reader is gone before the worker is
    // given up.
    if (--g_live_documents == 0) {
        release_effect_worker();
    }
}

// ---------------------------------------------------------------------------------------
// Events

EFFECT* SEQ_DOC::GetEvent(int32_t index, bool create)
{
    // A negative index gives null even with create, so callers may pass one without a test of
    // their own.
    if (index < 0)
        return nullptr;
    if (create) {
        if (index >= max_events)
            k_error("Event %d is past the last event a sequence can hold (%d)", index + 1, max_events);
        // Fills the gap with empty events up to the index: a list of 2 asked for index 4 grows by
        // three, to 5. The limit is tested before the loop, so a refused index adds nothing.
        while (m_events.GetCount() <= index) {
            KPTR<EFFECT> event(new_empty_event());
            m_events.AddTail(event.get());
        }
    }
    if (index >= m_events.GetCount())
        return nullptr;
    KOBJ_LIST::POSITION position = m_events.GetHeadPosition();
    // The list is walked from its head, so the time taken grows with the index.
    for (int32_t i = 0; i < index; ++i)
        m_events.GetNext(position);
    return as_effect(m_events.GetAt(position));
}

void SEQ_DOC::InsertEvent(EFFECT* effect)
{
    if (m_events.GetCount() >= max_events)
        k_error("A sequence holds at most %d events", max_events);
    UnmarkAll();
    KPTR<EFFECT> event(effect ? effect : new_empty_event());
    // UnmarkAll has only seen the events in the list; one handed in may bring its own mark, so the
    // next UnmarkAll must walk again.
    if (event->Flags() & mark_bit)
        m_marks_possible = true;
    // Worked out before the insertion, since the count grows by one below and the test would then
    // come out differently.
    const bool at_tail = m_cursor >= m_events.GetCount();
    // The cursor stays where it is, so it stands on the new event afterwards unless it was past
    // the tail; a caller that inserts several in a row must step it itself.
    if (m_cursor <= 0) {
        m_events.AddHead(event.get());
    } else if (m_cursor >= m_events.GetCount()) {
        m_events.AddTail(event.get());
    } else {
        // With the cursor at 2 in a list of five, the new event becomes number 3: a goto to 3 is
        // raised to 4 below, and a goto to 2 stays.
        KOBJ_LIST::POSITION position = m_events.GetHeadPosition();
        for (int32_t i = 0; i < m_cursor; ++i)
            m_events.GetNext(position);
        m_events.InsertBefore(position, event.get());
    }
    // The new event took number cursor + 1: gotos past it follow their targets. The new
    // event itself is left alone, and an event added at the tail moves no other, so a
    // goto written before its forward target (a sequence rebuilt from its commands)
    // keeps its number.
    if (!at_tail)
        for (KOBJ* object : m_events)
            if (EFFECT* other = as_effect(object); other && other != event.get() && other->GetControl() == control_goto)
                if (int32_t(other->GetDelay()) > m_cursor)
                    other->SetDelay(other->GetDelay() + 1.0);
    SetModified(true);
}

// An index without an event changes nothing. The cursor is not moved, so it then stands on the
// event that followed, or past the end.
void SEQ_DOC::DeleteEvent(int32_t index)
{
    EFFECT* event = GetEvent(index, false);
    if (!event)
        return;
    m_events.Remove(event);
    // Deleting index 2 removes event number 3: a goto to 5 becomes 4, while a goto to 3 keeps its
    // number and so names the event that moved up into that place.
    shift_gotos(m_events, index + 1, -1);
    SetModified(true);
}

void SEQ_DOC::SetEventAt(int32_t index, EFFECT* effect)
{
    if (!effect || index < 0)
        return;
    // Called only for its effect: it lengthens the list up to the index, so the walk below always
    // ends on an event that can be replaced.
    GetEvent(index, true);
    KOBJ_LIST::POSITION position = m_events.GetHeadPosition();
    for (int32_t i = 0; i < index; ++i)
        m_events.GetNext(position);
    m_events.SetAt(position, effect);
    // The event put in may already carry a mark. The modified state is left to the caller.
    m_marks_possible = true;
    Changed();
}

void SEQ_DOC::MarkEvent(int32_t index, bool on)
{
    // Marking past the end makes the missing events, for `on` false as well.
    if (EFFECT* event = GetEvent(index, true)) {
        if (on) {
            event->SetFlags(mark_bit);
            m_marks_possible = true;
        } else
            event->ClearFlags(mark_bit);
        Changed();
    }
}

void SEQ_DOC::MarkRange(int32_t first, int32_t last, bool on)
{
    // The lower bound is included and the higher one is not, in whichever order they come: 5 and 2
    // cover the indexes 2, 3 and 4.
    for (int32_t i = std::min(first, last); i < std::max(first, last); ++i)
        MarkEvent(i, on);
}

void SEQ_DOC::UnmarkAll()
{
    // Every insertion unmarks all: without a mark set since the last time, the walk of
    // every event is skipped (a list read event by event would take time growing with
    // the square of its length).
    if (m_marks_possible) {
        for (KOBJ* object : m_events)
            object->ClearFlags(mark_bit);
        // True only says that a mark may be set: taking a single mark off in MarkEvent leaves it
        // true, at the cost of one needless walk. Code that brings a possibly marked event into
        // the list must set it, or UnmarkAll would skip that mark.
        m_marks_possible = false;
    }
    Changed();
}

bool SEQ_DOC::HasMarked() const
{
    for (KOBJ* object : m_events)
        if (object->Flags() & mark_bit)
            return true;
    return false;
}

bool SEQ_DOC::IsMarked(int32_t index) const
{
    // The const_cast holds because GetEvent changes the list only when asked to create.
    EFFECT* event = const_cast<SEQ_DOC*>(this)->GetEvent(index, false);
    return event && (event->Flags() & mark_bit);
}

void SEQ_DOC::DeleteMarked()
{
    // From the last event back, so each number is still the one the gotos hold.
    for (int32_t index = m_events.GetCount() - 1; index >= 0; --index)
        if (IsMarked(index))
            DeleteEvent(index);
}

void SEQ_DOC::RemoveTrailingEmpty()
{
    const int32_t before = m_events.GetCount();
    // Only the tail is trimmed: an empty event between others stays, since removing it would
    // renumber the events after it. Cut, empty, cut, empty, empty is left with three events.
    while (!m_events.IsEmpty() && EFFECT::IsEmpty(as_effect(m_events.GetTail())))
        m_events.RemoveAt(m_events.GetTailPosition());
    if (m_events.GetCount() != before)
        Changed();
}

void SEQ_DOC::SetCursor(int32_t index)
{
    if (IsPlaying() || index < 0)
        return;
    // A cursor past the last event is allowed, up to max_events; the events to fill the gap are
    // made only when something asks for the cursor event with create.
    m_cursor = std::min(index, max_events);
    Changed();
}

bool SEQ_DOC::SetCursorEventName(const QString& name)
{
    EFFECT* event = GetEvent(m_cursor, true);
    // The same name again runs no command, so it leaves no undo step behind.
    if (!event || event->GetName() == name)
        return false;
    // The name goes as a value, never into command text, so any character stays a name.
    KVAL keyword;
    k_set_string(QStringLiteral("name"), keyword);
    keyword.marks = KM_KEYWORD;
    // The change goes through the edit command as a keyword and its value, so that it can be
    // undone like a typed one.
    call_sequence_edit(EXEC_RUN | EXEC_UNDOABLE, {K_ARG::Cell(keyword), K_ARG(name)});
    return true;
}

void SEQ_DOC::OffsetTimecodes(int32_t offset, bool add)
{
    // With any event marked, only the marked ones move; with none marked, all do.
    const bool marked_only = HasMarked();
    for (KOBJ* object : m_events) {
        EFFECT* event = as_effect(object);
        if (!event || (marked_only && !(event->Flags() & mark_bit)))
            continue;
        const auto moved = [&](const TIMECODE_VALUE& time) {
            // Summed in 64 bits and then clamped, so neither end overflows: 100 frames less 250
            // gives 0, not -150.
            const int64_t frames = int64_t(time.GetFrames()) + (add ? int64_t(offset) : -int64_t(offset));
            return TIMECODE_VALUE(int32_t(std::clamp<int64_t>(frames, 0, INT32_MAX - 1)));
        };
        // A time that is not set stays unset and does not become a time counted from 0.
        if (event->GetInTime().IsSet())
            event->SetInTime(moved(event->GetInTime()));
        if (event->GetOutTime().IsSet())
            event->SetOutTime(moved(event->GetOutTime()));
    }
}

void SEQ_DOC::PasteStillNames(const QString& text, bool with_stops)
{
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (QString line : lines) {
        if (line.endsWith(u'\r') || line.endsWith(u'\n'))
            line.chop(1);
        // An absolute path: a POSIX one, or one with a drive letter.
        const bool drive = line.size() >= 3 && line[1] == u':' && (line[2] == u'\\' || line[2] == u'/');
        // The first line that is no absolute path ends the paste, and the names before it stay
        // inserted. The empty piece after a final line break ends it in the same way.
        if (line.isEmpty() || line.size() > 260 || !(line.startsWith(u'/') || drive))
            break;
        EFFECT_SETTINGS settings;
        settings.control = with_stops ? control_stop : control_pause;
        settings.name = line;
        InsertEvent(new CUT_EFFECT(settings));
        // Stepping past each new event keeps the names in the order of the text: from cursor 2,
        // three names land at 2, 3 and 4.
        m_cursor = std::min(m_cursor + 1, max_events);
    }
    Changed();
}

void SEQ_DOC::AppendEvents(SEQ_DOC& other)
{
    record_saved_doc_checkpoint(this);
    for (KOBJ* object : other.m_events) {
        // A list that reaches the limit takes no more; the rest of the other sequence's events are
        // left out without an error.
        if (m_events.GetCount() >= max_events)
            break;
        // The same event objects go into this list, not clones, so for a time both documents may
        // hold them.
        m_events.AddTail(object);
    }
    m_marks_possible = true;
    SetModified(true);
    // The cursor ends on the last event, or on 0 when both lists were empty.
    m_cursor = std::max(0, m_events.GetCount() - 1);
    update_all_views(this);
}

void SEQ_DOC::RecordAsCommands()
{
    if (IsPlaying() || IsPaused())
        return;
    // Every event up to the last one that is not empty is written, plain events too: a
    // pause, a loop or a goto's target is an event of its own, and leaving one out would
    // lose it and renumber the rest. The list is held here, since clearing lets it go and
    // the commands make new events.
    std::vector<KPTR<EFFECT>> events;
    for (KOBJ* object : m_events)
        events.emplace_back(as_effect(object));
    while (!events.empty() && EFFECT::IsEmpty(events.back().get()))
        events.pop_back();
    // Looked up before anything is cleared, so a missing command leaves the sequence as it was.
    KCOMMAND* clear = find_command(QStringLiteral("clear"));
    if (!clear)
        k_error("The sequence cannot be recorded: the command 'clear' is missing");
    // Learned whether or not the recorder is on: this is how the sequence goes into a macro.
    constexpr uint32_t flags = EXEC_RUN | EXEC_LEARN_ALWAYS;
    exec_command(flags, nullptr, clear, {K_ARG(int32_t(clear_sequence))});
    for (const KPTR<EFFECT>& event : events) {
        if (!event)
            continue;
        ACTION* action = action_of(event.get());
        if (!action)
            continue;
        exec_command(flags, nullptr, action);
        // Moves the cursor on before the next event's action runs, so that the actions do not all
        // work on one place.
        call_sequence_cursor(flags, cursor_down, 0);
    }
}

bool SEQ_DOC::HoldsEvents() const
{
    // Empty events do not count, so a sequence holding nothing but those answers false.
    for (KOBJ* object : m_events)
        if (!EFFECT::IsEmpty(as_effect(object)))
            return true;
    return false;
}

void SEQ_DOC::Clear()
{
    // OnNewDocument follows so that the emptied document starts again as a new one does.
    DeleteContents();
    OnNewDocument();
}

void SEQ_DOC::SelectAll()
{
    for (KOBJ* object : m_events)
        object->SetFlags(mark_bit);
    m_marks_possible = true;
    update_all_views(this);
}

// ---------------------------------------------------------------------------------------
// The graphics browser

QString SEQ_DOC::GetBrowserTitle(int mode)
{
    // The browser serves graphics for the sequence as it does for the title document.
    auto* title = dynamic_cast<BROWSER_SOURCE*>(find_current_kgen_doc(false));
    return title ? title->GetBrowserTitle(mode) : QString();
}

void SEQ_DOC::ApplyBrowserItem(const QString& item, int)
{
    if (IsPlaying() || IsPaused() || m_cursor >= max_events)
        return;
    // Makes the cursor event if there is none yet and runs the edit command; a name that is
    // already there changes nothing, but the advance below still happens.
    SetCursorEventName(item);
    const SETTINGS* settings = GetSettings();
    const int32_t next = m_cursor + 1;
    if (!settings || !settings->auto_advance || next >= max_events)
        return;
    EFFECT* current = GetEvent(m_cursor, true);
    // Only a missing or empty event is filled in; a following event that already holds something
    // is kept.
    if (EFFECT* following = GetEvent(next, false); !following || EFFECT::IsEmpty(following)) {
        // The next graphic comes on air the way this one did.
        KPTR<EFFECT> made(create_effect_by_type(current, current->GetType()));
        // create_effect_by_type may hand back the very event it was given. It is then cloned,
        // since one object in two places would change both whenever either is edited.
        if (made.get() == current)
            made = dynamic_cast<EFFECT*>(current->Clone());
        if (made) {
            // The copy keeps the effect but not the name, which the next graphic picked will give,
            // nor the mark, which belongs to the event it came from.
            made->SetName(QString());
            made->ClearFlags(mark_bit);
            SetEventAt(next, made.get());
            SetModified(true);
        }
    }
    SetCursor(next);
    update_all_views(this);
}

bool SEQ_DOC::AcceptsBrowse(int kind, int mode)
{
    return kind == 1 && mode == browse_graphics;
}

// ---------------------------------------------------------------------------------------
// The document

void SEQ_DOC::Serialize(ARCHIVE& archive)
{
    // Saving trims the document itself, not just what is written. Loading empties the list first,
    // so the events read do not join the old ones.
    if (archive.IsStoring())
        RemoveTrailingEmpty();
    else
        m_events.RemoveAll();
    DIVUD_DOC::Serialize(archive);
    m_marks_possible = true;
    // The order is the file's format: base document, schema, then events. Loading and storing run
    // through the same calls, so a change of order here changes both.
    serialize_schema(archive, this, body_schema);
    m_events.Serialize(archive);
    if (!archive.IsStoring()) {
        // Much of this class takes the list to hold effects only, so a file with any other object,
        // or a null one, is refused as a whole.
        for (KOBJ* object : m_events)
            if (!as_effect(object))
                throw DIVUD_EXCEPTION(QStringLiteral("Error in input file: bad SEQ_DOC"), DIVUD_EXCEPTION::already_reported);
        if (m_events.GetCount() > max_events)
            throw DIVUD_EXCEPTION(QStringLiteral("A sequence holds at most %1 events").arg(max_events),
                                  DIVUD_EXCEPTION::already_reported);
    }
}

void SEQ_DOC::DeleteContents()
{
    // A run is ended while its events are still in the list; only then are the play list, the play
    // state and the events themselves let go.
    if (IsPlaying()) {
        Cancel();
        if (!m_events.IsEmpty())
            EndPlayback();
    }
    ClearPlayList();
    m_finished.RemoveAll();
    m_play_state = 0;
    m_paused = false;
    m_step_state = step_stopped;
    // An event may live on in another list or behind another handle, so its link back to this
    // sequence is cut. One that already belongs to another sequence keeps its link.
    for (KOBJ* object : m_events)
        if (EFFECT* event = as_effect(object); event && event->GetSequence() == this)
            event->AttachSequence(nullptr, 0);
    m_events.RemoveAll();
    m_cursor = 0;
    // Without this, contents deleted in the middle of a run would leave the user interface locked.
    if (m_ui_locked)
        UnlockUserInterface();
    DIVUD_DOC::DeleteContents();
    Changed();
}

void SEQ_DOC::SetModified(bool modified)
{
    DIVUD_DOC::SetModified(modified);
    // The views are updated on each call, also when the modified state was already the same; code
    // that has changed events relies on this to show them.
    Changed();
}

void SEQ_DOC::Changed()
{
    if (!m_going)
        update_all_views(this);
}

bool SEQ_DOC::OnNewDocument()
{
    if (!DIVUD_DOC::OnNewDocument())
        return false;
    update_all_views(this);
    return true;
}

bool SEQ_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    // The kind is tested before DeleteContents, so a document of the wrong kind leaves this one's
    // contents in place.
    auto* other = dynamic_cast<SEQ_DOC*>(&loaded);
    if (!other)
        return false;
    DeleteContents();
    TakeHeaderFields(loaded);
    // The events move over and are not copied, which leaves the loaded document without them.
    m_events.TakeAll(other->m_events);
    m_marks_possible = true;
    Changed();
    return true;
}

int SEQ_DOC::OpenFile(const QString& path, uint32_t flags)
{
    if (IsPlaying())
        return 0;
    if (!DIVUD_DOC::OpenFile(path, flags))
        return 0;
    // Comes after the load, so what it replaces is marked as a change against the file just read.
    MakePlayable();
    update_all_views(this);
    return 1;
}

int SEQ_DOC::AppendFile(const QString& path)
{
    if (IsPlaying())
        return 0;
    SEQ_DOC loaded;
    // The base class's OpenFile is named outright to skip this class's own, which would run
    // MakePlayable and update views; MakePlayable is called below once the load has succeeded.
    if (!loaded.DIVUD_DOC::OpenFile(path, 0)) {
        ReportSaveLoadException(path, nullptr, false, loaded.GetLoadWarnings().ErrorText());
        return 0;
    }
    loaded.MakePlayable();
    // The events outlive `loaded`: its destructor empties only its own list and detaches only
    // events that name it as their sequence.
    AppendEvents(loaded);
    return 1;
}

void SEQ_DOC::MakePlayable()
{
    // Puts a cut made from the old event in the place of each one the test picks, and answers
    // whether any was replaced. The number of events does not change, so gotos still name the
    // right ones.
    const auto replace_with_cut = [this](const auto& should) {
        bool changed = false;
        KOBJ_LIST::POSITION position = m_events.GetHeadPosition();
        while (position) {
            // GetNext moves `position` on, so the place of the event just read is kept for SetAt.
            KOBJ_LIST::POSITION here = position;
            EFFECT* event = as_effect(m_events.GetNext(position));
            if (event && should(event)) {
                KPTR<EFFECT> cut(new CUT_EFFECT(event));
                m_events.SetAt(here, cut.get());
                m_marks_possible = true;
                changed = true;
            }
        }
        return changed;
    };
    const PREFERENCE* preferences = GetPreferences();
    if (preferences && preferences->IsRestricted()) {
        bool changed = replace_with_cut([](const EFFECT* event) {
            const int32_t type = event->GetType();
            return type == effect_dissolve || type == effect_motion || type == effect_climb || type == 30 || type == 31;
        });
        // Under the restricted preference a choice of single components is widened to all of them;
        // this counts as a change too, so one message covers both kinds.
        for (KOBJ* object : m_events)
            if (EFFECT* event = as_effect(object); event)
                if (const int32_t c = event->GetComponents();
                    c == components_layers || c == components_bgd || c == components_layer) {
                    event->SetComponents(components_all);
                    changed = true;
                }
        if (changed) {
            SetModified(true);
            const QString text = QStringLiteral("Sequence is not compatible with Bastine.  It has been modified.");
            status_message_text(text);
            log_write(text + u'\n');
            error_beep();
        }
    }
    // Plugin and dip effects are replaced whatever the preference says. Each replacement marks the
    // document modified, since it no longer matches its file.
    if (replace_with_cut([](const EFFECT* event) { return event->GetType() == effect_plugin; })) {
        SetModified(true);
        error_beep();
    }
    if (replace_with_cut([](const EFFECT* event) {
            // Takes the dip types as one unbroken range of numbers, so a new type must not be
            // given a value between the first and the last.
            return event->GetType() >= effect_dip1 && event->GetType() <= effect_dip6;
        })) {
        SetModified(true);
        const QString text = QStringLiteral("Sequence 'dip' effect is not supported.  It has been modified.");
        status_message_text(text);
        log_write(text + u'\n');
        error_beep();
    }
}

// ---------------------------------------------------------------------------------------
// Clipboard

std::unique_ptr<QMimeData> SEQ_DOC::CopyEvents(bool cut)
{
    KOBJ_LIST marked;
    QString text;
    for (KOBJ* object : m_events)
        if (object->Flags() & mark_bit) {
            marked.AddTail(object);
            text += object->ToCommandText() + QStringLiteral("\r\n");
        }
    // Null means nothing was marked, so a caller can leave the clipboard as it is.
    if (marked.IsEmpty())
        return nullptr;
    MEMFILE image;
    {
        // The inner block ends the archive's life before the image's bytes are taken, so nothing
        // is left waiting in it.
        ARCHIVE archive(&image, ARCHIVE::store);
        marked.Serialize(archive);
    }
    auto data = std::make_unique<QMimeData>();
    // Two forms go out together: the archive form, which PasteEvents reads back, and the events as
    // command text, one line each, for whatever takes plain text.
    data->setData(QString::fromLatin1(mime_type),
                  QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length())));
    data->setText(text);
    // The marked events go only once both forms are complete.
    if (cut) {
        DeleteMarked();
        update_all_views(this);
    }
    return data;
}

bool SEQ_DOC::PasteEvents(const QMimeData& data)
{
    const QByteArray bytes = data.data(QString::fromLatin1(mime_type));
    if (bytes.isEmpty())
        return false;
    KOBJ_LIST pasted;
    // The events are read into a list of their own, so data that breaks off or does not parse
    // returns false with the sequence untouched.
    try {
        MEMFILE image;
        image.Attach(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
        ARCHIVE archive(&image, ARCHIVE::load);
        pasted.Serialize(archive);
    } catch (const std::exception&) {
        return false;
    }
    // Every object is tested before the first one goes in, so a paste is never left half done by a
    // wrong kind.
    for (KOBJ* object : pasted)
        if (!as_effect(object))
            return false;
    // A valid but empty list counts as a paste that worked, and the marked events stay.
    if (pasted.IsEmpty())
        return true;
    if (m_events.GetCount() + pasted.GetCount() > max_events)
        return false;
    // The pasted block takes the place of the marked one, else goes before the cursor event.
    int32_t first = -1;
    for (int32_t i = 0; i < m_events.GetCount(); ++i)
        if (IsMarked(i)) {
            first = i;
            break;
        }
    if (first < 0) {
        // The cursor may stand past the end, in which case the block goes at the tail.
        first = std::min(m_cursor, m_events.GetCount());
    } else {
        int32_t before_marked = 0;
        for (int32_t i = 0; i < first; ++i)
            before_marked += IsMarked(i) ? 1 : 0;
        first -= before_marked;
        DeleteMarked();
    }
    int32_t at = first;
    // The clipboard's events carry no giver: pasted by a remote caller, their names are the
    // caller's and are judged as such whenever they play.
    const REMOTE_MARK paster = current_remote_mark();
    for (KOBJ* object : pasted) {
        // The events were marked when they were copied; without this the pasted block would come
        // in marked, and the next paste would replace it.
        object->ClearFlags(mark_bit);
        if (paster.IsSet())
            as_effect(object)->SetNameMark(paster);
        if (at >= m_events.GetCount()) {
            m_events.AddTail(object);
        } else {
            KOBJ_LIST::POSITION position = m_events.GetHeadPosition();
            for (int32_t i = 0; i < at; ++i)
                m_events.GetNext(position);
            m_events.InsertBefore(position, object);
        }
        // Steps past each event so that the block keeps its order: three events pasted at 2 land
        // at 2, 3 and 4.
        ++at;
        SetModified(true);
    }
    update_all_views(this);
    return true;
}

void register_seq_doc()
{
    // Hooks sequence_cleared into the clearing of documents, through which a sequence is emptied
    // by its own Clear.
    add_document_clearing({.clear_asked = sequence_cleared});
}

void register_seq_doc_classes()
{
    register_class_SEQ_DOC();
}
