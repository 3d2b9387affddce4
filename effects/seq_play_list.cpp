// The play list: the flat order in which a sequence's events play, with gotos, loops,
// skips, repeat-through and associated events resolved before anything plays, and
// automatic clears between timecode events.
#include "effects/seq_doc.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "effects/effect.h"
#include "effects/trans_effect.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Gives null both for a null object and for an object that is not an effect.
EFFECT* as_effect(KOBJ* object)
{
    return dynamic_cast<EFFECT*>(object);
}

// Event numbers held as times: the time minus 1, truncated, within [0, count].
int32_t target_index(double time, int32_t count)
{
    // Positive infinity becomes count, one past the last event; negative infinity and not-a-number
    // become 0.
    if (!std::isfinite(time))
        return time > 0 ? count : 0;
    // Event numbers start at 1 and indexes at 0. With 10 events, 5.0 gives 4, 3.7 gives 2, 0 is
    // raised from -1 to 0, and 50 is lowered from 49 to 10, which callers read as past the end.
    // Clamping before the conversion keeps the value within the range of int32_t.
    const double target = std::trunc(time - 1.0);
    return int32_t(std::clamp(target, 0.0, double(count)));
}

// The number of passes of a loop, taken from its delay: 2.9 gives 2 and 0.5 gives 0. Infinity and
// not-a-number also give 0, and the cap at max_events keeps the conversion in range.
int32_t pass_count(double time)
{
    if (!std::isfinite(time) || time <= 0.0)
        return 0;
    return int32_t(std::min(std::trunc(time), double(SEQ_DOC::max_events)));
}

// The graphic extension a name without one gets.
QString with_graphic_extension(const QString& name)
{
    // "clip" becomes "clip.kvo", while "clip.tga" stays as it is. Whatever follows the last dot
    // counts as an extension, so "shot.12" stays too.
    return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".kvo") : name;
}

// The unrolled list outgrew what a run can hold.
struct PLAY_LIST_FULL {};

// While this is null no associated event can be resolved, and AppendPlayItem puts an empty effect
// in its place.
ASSOCIATED_RESOLVER g_resolver = nullptr;
} // namespace

// The current and previous items point at entries the list owns, so they have to be reset along
// with it. A position of -1 means that no item has been chosen, and a wrap position of -1 that the
// run does not go round.
void SEQ_DOC::ClearPlayList()
{
    m_play_list.clear();
    m_play_position = -1;
    m_current_item = nullptr;
    m_previous_item = nullptr;
    m_goto_copy = false;
    m_wrap_position = -1;
}

// Walks the events as a run would meet them and writes down what plays. Loops and gotos move the
// index, so one event can get several items. For a loop of two passes, an event A and a bare end,
// the list becomes A, A, end. The list stays empty if the loops do not match or the limit is
// passed.
void SEQ_DOC::BuildPlayList()
{
    ClearPlayList();
    m_loops.clear();
    // Must come before the walk, since LoopStart looks for a matching end and relies on there
    // being one.
    if (!ValidateLoops())
        return;
    const int32_t count = GetEventCount();
    int32_t index = 0;
    try {
        for (;;) {
            EFFECT* event = nullptr;
            index = ResolveEvent(index, &event);
            // No event means that the walk is over: the index is then the event count if it ran
            // off the end, or -1 if it was cut short.
            if (!event)
                break;
            if (event->GetType() == effect_repeat_thru) {
                // After a failure the items gathered so far stay in the list; just the rest of the
                // sequence is left out.
                if (!ExpandRepeatThrough(index, event))
                    break;
            } else {
                AppendPlayItem(event, index);
            }
            ++index;
        }
    } catch (const PLAY_LIST_FULL&) {
        report_error(QStringLiteral("The sequence plays more than %1 events: it does not start.").arg(max_events));
        // Half a list would play the wrong thing, so everything gathered is dropped.
        ClearPlayList();
        m_loops.clear();
        return;
    }
    // If the event before the stopping point is on timecode and has an out time, a closing clear
    // begins at that time, with no out time of its own. An index of -1, left by a run that goes
    // round or a walk cut short, gets none.
    if (index > 0 && index <= count) {
        EFFECT* before = GetEvent(index - 1, false);
        if (before && before->GetControl() == control_tcode && before->GetOutTime().IsSet()) {
            EFFECT_SETTINGS settings;
            settings.control = control_tcode;
            settings.in_time = before->GetOutTime();
            KPTR<EFFECT> clear(new CLEAR_EFFECT(settings));
            auto item = std::make_unique<PLAY_ITEM>();
            item->event_index = index;
            item->serial = int32_t(m_play_list.size());
            item->effect = clear.get();
            m_play_list.push_back(std::move(item));
        }
    }
    m_loops.clear();
}

// Counts forward to find an end without a loop, then backward to find a loop without an end. Event
// numbers in the messages start at 1.
bool SEQ_DOC::ValidateLoops()
{
    int32_t depth = 0;
    int32_t index = 0;
    for (KOBJ* object : m_events) {
        EFFECT* event = as_effect(object);
        ++index;
        if (!event)
            continue;
        const int32_t control = event->GetControl();
        if ((control == control_loop || control == control_end) && event->GetType() == effect_repeat_thru) {
            report_error(QStringLiteral("'%1' not allowed on '%2' effect at event %3")
                             .arg(event->GetControlKeyword(), event->GetTypeKeyword())
                             .arg(index));
            return false;
        }
        // Depth is the number of loops open at this event. For loop, end, end it goes 1, 0, -1,
        // and event 3 is reported.
        if (control == control_loop)
            ++depth;
        else if (control == control_end && --depth < 0) {
            report_error(QStringLiteral("Mismatched '%1' at event %2").arg(QStringLiteral("end")).arg(index));
            return false;
        }
    }
    if (depth <= 0)
        return true;
    // Some loop is still open, but the forward count cannot tell which one. Going backward, a loop
    // that finds no end waiting for it is the culprit: for loop, loop, end the count goes 1, 0,
    // -1, and event 1 is reported.
    int32_t count = 0;
    for (int32_t i = GetEventCount() - 1; i >= 0; --i) {
        EFFECT* event = GetEvent(i, false);
        if (!event)
            continue;
        if (event->GetControl() == control_end)
            ++count;
        else if (event->GetControl() == control_loop && --count < 0) {
            report_error(QStringLiteral("'%1' at event %2 has no corresponding '%3'")
                             .arg(QStringLiteral("loop"))
                             .arg(i + 1)
                             .arg(QStringLiteral("end")));
            return false;
        }
    }
    // With more loops than ends the backward count is bound to fall below zero, so this is a
    // fallback that names the first event.
    report_error(QStringLiteral("'%1' at event %2 has no corresponding '%3'")
                     .arg(QStringLiteral("loop"))
                     .arg(1)
                     .arg(QStringLiteral("end")));
    return false;
}

// Follows controls from index until an event stays where it is, and returns that event with its
// index. With no event, an index at or past the count means the end of the sequence, and -1 means
// that the walk was stopped, for instance by a goto that makes the run go round.
int32_t SEQ_DOC::ResolveEvent(int32_t index, EFFECT** event)
{
    *event = nullptr;
    std::vector<int32_t> visited;
    const int32_t count = GetEventCount();
    // Each control may move the index; the walk settles on an event that plays.
    for (;;) {
        if (index < 0 || index >= count)
            return index;
        EFFECT* here = GetEvent(index, false);
        if (!here)
            return -1;
        int32_t next = index;
        switch (here->GetControl()) {
        case control_goto: next = GotoTarget(index); break;
        case control_loop: next = LoopStart(index); break;
        case control_end: next = LoopEnd(index); break;
        case control_skip: next = index + 1; break;
        default: break;
        }
        if (next == index) {
            // A goto target seen twice, or a loop marker stepped over forever, ends the walk.
            *event = here;
            return index;
        }
        if (next < 0 || next >= count)
            return -1;
        // Loops are left out of this check because they rightly come back to the same place, and
        // their pass count ends them. Gotos and skips have no such count, so reaching a target
        // twice within one call would go on forever.
        if (here->GetControl() == control_goto || here->GetControl() == control_skip) {
            if (std::find(visited.begin(), visited.end(), next) != visited.end())
                return -1;
            visited.push_back(next);
        }
        index = next;
    }
}

// Returns the index to go on from, or -1 to end the walk. The event number of the target is held
// in the goto's delay. Skipped events at the target are passed over, and a target that is itself a
// goto or an end is refused.
int32_t SEQ_DOC::GotoTarget(int32_t index)
{
    const int32_t count = GetEventCount();
    int32_t target = target_index(GetEvent(index, false)->GetDelay(), count);
    while (target < count && GetEvent(target, false)->GetControl() == control_skip)
        ++target;
    if (target >= count)
        return -1;
    const int32_t control = GetEvent(target, false)->GetControl();
    if (control == control_goto || control == control_end)
        return -1;
    // An item for the target means that it has already played, so this jump closes a circle.
    const int32_t existing = FindPlayItem(target);
    if (existing >= 0) {
        // A backward jump: the run goes round from the target's first item without end.
        m_goto_copy = true;
        PLAY_ITEM* item = m_play_list[size_t(existing)].get();
        AppendPlayItem(item->effect.get(), item->event_index);
        // For A, B, goto 1 the list becomes A, B, A' and the wrap position is 1, so the run plays
        // A, B, A', B, A' and so on. Going round to the item after the original keeps A from
        // playing twice in a row.
        m_wrap_position = existing + 1;
        return -1;
    }
    return target;
}

// Called on first entry and again each time LoopEnd sends the walk back; a record already there
// means a later pass, which must not restart the count. A loop event with an effect plays as part
// of the body, while a bare one is stepped over.
int32_t SEQ_DOC::LoopStart(int32_t index)
{
    for (const LOOP_RECORD& record : m_loops)
        if (record.start == index) {
            EFFECT* event = GetEvent(index, false);
            return event->GetType() == effect_none ? index + 1 : index;
        }
    EFFECT* event = GetEvent(index, false);
    const int32_t passes = pass_count(event->GetDelay());
    int32_t end = index;
    int32_t nesting = 0;
    // Nesting starts at 1 with this loop itself. For loop, loop, end, end it goes 1, 2, 1, 0, so
    // the outer loop is paired with the last end.
    for (int32_t i = index; i < GetEventCount(); ++i) {
        const int32_t control = GetEvent(i, false)->GetControl();
        if (control == control_loop)
            ++nesting;
        else if (control == control_end && --nesting == 0) {
            end = i;
            break;
        }
    }
    // With no passes the walk goes straight to the end event. No record exists for it, so LoopEnd
    // lets it through and the body is left out.
    if (passes == 0)
        return end == index ? -1 : end;
    m_goto_copy = true;
    m_loops.push_back({passes, index, end});
    return event->GetType() == effect_none ? index + 1 : index;
}

// A loop of 3 passes arrives here three times: the count falls to 2 and 1, which go back to the
// start, then to 0, which lets the walk carry on.
int32_t SEQ_DOC::LoopEnd(int32_t index)
{
    for (auto record = m_loops.begin(); record != m_loops.end(); ++record) {
        if (record->end != index)
            continue;
        m_goto_copy = false;
        if (--record->remaining > 0) {
            m_goto_copy = true;
            return record->start;
        }
        // Without its record the loop counts afresh when an outer loop enters it again. The
        // iterator is no longer valid after this, hence the break.
        m_loops.erase(record);
        break;
    }
    // The end event itself plays (a bare marker is passed over when items are handed out).
    return index;
}

// Adds one item, and before it a clear if timecode leaves a gap. Serials run from 0 in step with
// the positions in the list, which GetPreviousItem relies on.
void SEQ_DOC::AppendPlayItem(EFFECT* effect, int32_t event_index)
{
    // Loops can multiply, so a short sequence may unroll into a huge list. The exception leaves
    // the whole walk at once and is caught in BuildPlayList.
    if (int32_t(m_play_list.size()) >= max_events)
        throw PLAY_LIST_FULL{};
    if (m_play_list.empty())
        m_next_serial = 0;
    KPTR<EFFECT> play(effect);
    if (effect->GetType() == effect_associated) {
        if (EFFECT* resolved = ResolveAssociated(effect)) {
            play = resolved;
        } else {
            play = create_effect_by_type(effect, effect_none);
            m_goto_copy = false;
        }
    }
    // The flag holds for one item: the next one gets a new effect instead of sharing the object
    // that is already in use.
    if (m_goto_copy) {
        m_goto_copy = false;
        play = create_effect_by_type(play.get(), play->GetType());
    }
    if (!m_play_list.empty()) {
        const EFFECT* last = m_play_list.back()->effect.get();
        // If the last item goes out at frame 100 and this one comes in at 150, a clear from 100 to
        // 150 fills the gap. Equal times leave no gap and add nothing.
        if (last->GetControl() == control_tcode && last->GetOutTime().IsSet() && play->GetInTime().IsSet() &&
            last->GetOutTime().GetFrames() < play->GetInTime().GetFrames()) {
            EFFECT_SETTINGS settings;
            settings.control = control_tcode;
            settings.in_time = last->GetOutTime();
            settings.out_time = play->GetInTime();
            KPTR<EFFECT> clear(new CLEAR_EFFECT(settings));
            auto item = std::make_unique<PLAY_ITEM>();
            // The clear carries the index of the event it leads to. FindPlayItem therefore finds
            // the clear first, and a goto back to that event starts with it.
            item->event_index = event_index;
            item->serial = m_next_serial++;
            item->effect = clear.get();
            m_play_list.push_back(std::move(item));
        }
    }
    auto item = std::make_unique<PLAY_ITEM>();
    item->event_index = event_index;
    item->serial = m_next_serial++;
    item->effect = play.get();
    m_play_list.push_back(std::move(item));
}

// Returns the resolver that was set before, so the caller can put it back.
ASSOCIATED_RESOLVER set_associated_resolver(ASSOCIATED_RESOLVER resolver)
{
    return std::exchange(g_resolver, resolver);
}

// Changes the effect that the resolver returned, in place. Control, delay and channel are replaced
// where the event sets them.
EFFECT* SEQ_DOC::ResolveAssociated(EFFECT* event)
{
    EFFECT* resolved = g_resolver ? g_resolver(event) : nullptr;
    if (!resolved)
        return nullptr;
    // The event's own settings win where it has them.
    if (event->GetControl() != control_none)
        resolved->SetControl(event->GetControl());
    if (event->GetDelay() > 0.0)
        resolved->SetDelay(event->GetDelay());
    if (event->GetChannel() != effect_channel_none)
        resolved->SetChannel(event->GetChannel());
    // Rate and units are taken as a pair, since a rate means nothing without its units.
    if (event->GetStoredRate() > 0.0 && event->GetStoredUnits() != units_none) {
        resolved->SetRate(event->GetStoredRate());
        resolved->SetRateUnits(event->GetStoredUnits());
    }
    // The times come from the event even when they are unset, so those of the resolved effect do
    // not survive.
    resolved->SetInTime(event->GetInTime());
    resolved->SetOutTime(event->GetOutTime());
    return resolved;
}

// Repeats the effect of the last item for the files that follow its own, up to the file this event
// names. With a1.tga as the start, a3.tga as the end and a1 to a5 in the folder, items for a2 and
// a3 are added. False means that an error was reported.
bool SEQ_DOC::ExpandRepeatThrough(int32_t index, EFFECT* event)
{
    if (m_play_list.empty()) {
        report_error(QStringLiteral("No effect for repeat thru!"));
        return false;
    }
    // This is the last item in the play list, which after a goto need not come from the event just
    // before this one in the sequence.
    EFFECT* repeated = m_play_list.back()->effect.get();
    const QFileInfo start(repeated->GetName());
    if (start.fileName().isEmpty()) {
        report_error(QStringLiteral("No starting file for repeat thru!"));
        return false;
    }
    const QString end_name = QFileInfo(event->GetName()).fileName();
    if (end_name.isEmpty()) {
        report_error(QStringLiteral("No ending file for repeat thru!"));
        return false;
    }
    const QString first = with_graphic_extension(start.fileName());
    const QString last = with_graphic_extension(end_name);
    // The files are sought in the folder of the starting file; a folder given with the ending name
    // is not used.
    const QDir folder = start.dir();
    const QStringList files =
        folder.entryList({QStringLiteral("*.") + QFileInfo(first).suffix()}, QDir::Files, QDir::Name);
    KPTR<EFFECT> copy(dynamic_cast<EFFECT*>(repeated->Clone()));
    const int32_t control = event->GetControl();
    // Pause, delay and hold carry over to each repeated item; any other control becomes none.
    copy->SetControl(control == control_pause || control == control_delay || control == control_hold ? control
                                                                                                     : control_none);
    copy->SetDelay(event->GetDelay());
    bool inside = false;
    for (const QString& file : files) {
        // The starting file already has its item, so it just opens the range. If it is not in the
        // folder, nothing is added.
        if (file == first) {
            inside = true;
            continue;
        }
        if (!inside)
            continue;
        // AppendPlayItem clears the flag, so it is set again for each file. Without it the items
        // would share the one `copy` object and all end up with the name of the last file.
        m_goto_copy = true;
        copy->SetName(folder.filePath(file));
        AppendPlayItem(copy.get(), index);
        // If the ending name does not turn up after the start, the range runs on to the last file
        // in the folder.
        if (file == last)
            break;
    }
    return true;
}

// Gives the first of possibly several items, since loops add an item for the same event on each
// pass; -1 if the event has none.
int32_t SEQ_DOC::FindPlayItem(int32_t event_index) const
{
    for (size_t i = 0; i < m_play_list.size(); ++i)
        if (m_play_list[i]->event_index == event_index)
            return int32_t(i);
    return -1;
}

PLAY_ITEM* SEQ_DOC::GetPreviousItem(const PLAY_ITEM* item) const
{
    if (!item || m_play_list.empty())
        return nullptr;
    // The item at the wrap position can be reached in two ways. In A, B, A' with wrap position 1,
    // B first follows A, whose serial 0 is below 1, so the search below answers A. Once the run
    // has gone round, the previous item is A' with serial 2, and the last item is the right
    // answer.
    if (m_wrap_position >= 0 && m_previous_item && m_previous_item->serial >= m_wrap_position &&
        size_t(m_wrap_position) < m_play_list.size() && item == m_play_list[size_t(m_wrap_position)].get())
        return m_play_list.back().get();
    for (size_t i = 1; i < m_play_list.size(); ++i)
        if (m_play_list[i].get() == item)
            return m_play_list[i - 1].get();
    return nullptr;
}

// Gives the effect of the item before position play_item, not of the item at it; null for the
// first item or a position outside the list.
EFFECT* SEQ_DOC::GetItemEffect(int32_t play_item)
{
    if (play_item < 0 || size_t(play_item) >= m_play_list.size())
        return nullptr;
    PLAY_ITEM* previous = GetPreviousItem(m_play_list[size_t(play_item)].get());
    return previous ? previous->effect.get() : nullptr;
}

// The position kept is that of the item to hand out next. Past the end it goes back to the wrap
// position, or gives null if the run does not go round.
PLAY_ITEM* SEQ_DOC::GetPlayItem()
{
    if (m_play_position < 0 || size_t(m_play_position) >= m_play_list.size()) {
        if (m_wrap_position < 0 || size_t(m_wrap_position) >= m_play_list.size())
            return nullptr;
        m_play_position = m_wrap_position;
    }
    return m_play_list[size_t(m_play_position++)].get();
}

// Finds where a run from the cursor begins. It looks through the events for one that can play,
// following gotos and passing skips and bare events, then turns that event into a position in the
// list.
PLAY_ITEM* SEQ_DOC::FirstPlayItem()
{
    if (m_play_list.empty())
        return nullptr;
    const int32_t count = GetEventCount();
    // One place more than there are events, because target_index can return the count itself.
    std::vector<bool> visited(size_t(count) + 1, false);
    int32_t index = m_cursor;
    while (index < count) {
        EFFECT* event = GetEvent(index, false);
        if (!event)
            return nullptr;
        if (event->GetControl() == control_goto) {
            index = target_index(event->GetDelay(), count);
            // Gotos that lead back to a place already reached would keep this loop going forever,
            // so there is no first item then.
            if (visited[size_t(index)])
                return nullptr;
            visited[size_t(index)] = true;
            continue;
        }
        if (event->GetType() != effect_none && event->GetControl() != control_skip)
            break;
        ++index;
    }
    // The first item of the event reached; an event with none (inside a loop of no
    // passes) starts the run at the next event that has one.
    int32_t first = -1;
    for (size_t i = 0; i < m_play_list.size() && first < 0; ++i)
        if (m_play_list[i]->event_index >= index)
            first = int32_t(i);
    if (first < 0)
        return nullptr;
    // NextPlayItem starts from this position and still passes over items that have nothing to
    // play.
    m_play_position = first;
    return NextPlayItem();
}

// Moves on to the next item that does something: one with an effect, or a bare stop unless stops
// are ignored. The cursor follows to the event of that item.
PLAY_ITEM* SEQ_DOC::NextPlayItem()
{
    // A list that goes round has no end, so the number of tries is limited to its length.
    // Otherwise a circle of empty items would hang here.
    for (size_t tries = 0; tries < m_play_list.size(); ++tries) {
        PLAY_ITEM* item = GetPlayItem();
        if (!item) {
            // The cursor still stands on the last event handed out, so a later run resumes with
            // the one after it.
            m_resume_cursor = m_cursor + 1;
            return nullptr;
        }
        EFFECT* effect = item->effect.get();
        if (effect->GetType() != effect_none || (effect->GetControl() == control_stop && !ignore_stops)) {
            m_cursor = item->event_index;
            return item;
        }
        if (EFFECT* current = CurrentEffect())
            current->ReleaseRenderings(false);
    }
    return nullptr;
}

// Takes the same steps as GetPlayItem and NextPlayItem, but on a copy of the position, so asking
// does not move the run. A change to which items count as playable has to be made in both places.
bool SEQ_DOC::HasNextPlayItem() const
{
    if (m_play_list.empty())
        return false;
    int32_t position = m_play_position;
    for (size_t tries = 0; tries < m_play_list.size(); ++tries) {
        if (position < 0 || size_t(position) >= m_play_list.size()) {
            if (m_wrap_position < 0 || size_t(m_wrap_position) >= m_play_list.size())
                return false;
            position = m_wrap_position;
        }
        const EFFECT* effect = m_play_list[size_t(position++)]->effect.get();
        if (effect->GetType() != effect_none || (effect->GetControl() == control_stop && !ignore_stops))
            return true;
    }
    return false;
}
