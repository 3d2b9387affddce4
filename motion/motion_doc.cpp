// The motion document: its file body, the object list, the selection, the views' hints and
// the motion notifications, and its part of undo. The editing operations of the channels,
// points, properties and timing are in motion_doc_edit.cpp.

#include "motion/motion_doc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/notification.h"
#include "fileio/document_file_commands.h"
#include "fileio/file_road.h"
#include "klang/call_args.h"
#include "klang/execute.h"
#include "motion/motion_desc.h"
#include "motion/motion_doc_commands.h"
#include "motion/motion_obj.h"
#include "motion/motion_read.h"
#include "motion/motion_registrations.h"
#include "motion/motion_rules.h"
#include "motion/sprite.h"
#include "motion/spline_motion_desc.h"
#include "platform/archive.h"
#include "platform/view_window.h"
#include "platform/wait_cursor.h"
#include "motion/motion_undo_items.h"
#include "shell/checkpoint_items.h"
#include "shell/doc_manager.h"

#include <bit>
#include <cmath>

IMPLEMENT_SERIAL_CLASS(MOTION_DOC, DIVUD_DOC, 1)

namespace
{
MOTION_DOC_HOOKS g_hooks;
// While set, this function replaces the document manager as the place get_motion_doc looks.
MOTION_DOC_SOURCE g_source = nullptr;

// Reading the old sprite records: how many units each kind moves one after another.
int sprite_item_count(int kind)
{
    // ConvertSprites multiplies the unit delay by this count less one. A word sprite therefore
    // ends 9 delays after its first unit does, and a kind that falls to the default has no delay
    // at all.
    switch (kind) {
    case SPRITE::kind_layer: return 5;
    case SPRITE::kind_row: return 3;
    case SPRITE::kind_word: return 10;
    case SPRITE::kind_character: return 50;
    default: return 1;
    }
}

// A motion object of the class for an old sprite's kind, without a description; null for
// a kind that has none.
MOTION_OBJ* object_for_sprite(const SPRITE& sprite)
{
    const int32_t out = int32_t(sprite.outgoing);
    const int32_t layer = sprite.GetFirstLayer();
    switch (sprite.GetKind()) {
    case SPRITE::kind_graphic: return new GRAPHIC_MOTION_OBJ(out, nullptr);
    case SPRITE::kind_layers: return new ALL_LAYERS_MOTION_OBJ(out, nullptr);
    case SPRITE::kind_background: return new BACKGROUND_MOTION_OBJ(out, nullptr);
    case SPRITE::kind_layer: return new LAYER_MOTION_OBJ(layer, out, nullptr);
    case SPRITE::kind_row: return new ROW_MOTION_OBJ(layer, out, nullptr);
    case SPRITE::kind_word: return new WORD_MOTION_OBJ(layer, out, nullptr);
    case SPRITE::kind_character: return new CHAR_MOTION_OBJ(layer, out, nullptr);
    default: return nullptr;
    }
}

[[noreturn]] void throw_bad_motion_doc()
{
    throw_bad_motion_input("MOTION_DOC");
}

// A motion whose objects break the motion's rules would be drawn and played as nobody
// made it: it is refused, naming the first object that breaks one (counted from 1).
void check_motion_objects(const KOBJ_LIST& objects)
{
    // An element that is not a motion object gets an empty fault and is passed over, though it
    // still counts in the numbering. Serialize has already refused such elements before it calls
    // this, so object is never null where the message is built.
    int number = 0;
    for (KOBJ* element : objects) {
        ++number;
        const auto* object = dynamic_cast<const MOTION_OBJ*>(element);
        const QString fault = object ? motion_object_fault(*object) : QString();
        if (fault.isEmpty())
            continue;
        const QString text = QStringLiteral("Error in input file: motion object %1 (%2): %3")
                                 .arg(number)
                                 .arg(MOTION_OBJ::KindName(object->GetKind()), fault);
        set_message_text(text);
        throw DIVUD_EXCEPTION(text, DIVUD_EXCEPTION::already_reported);
    }
}

// A new object of the default motion with its opacity channel live.
KPTR<MOTION_OBJ> default_object(MOTION_OBJ* made)
{
    KPTR<MOTION_OBJ> object(made);
    // The object was constructed without a description, so the default motion is made first; the
    // next line dereferences the motion and its opacity channel without a test.
    object->MakeDefaultMotion();
    object->GetMotion()->Channel(channel_opacity)->SetIgnored(false);
    return object;
}

bool g_installed = false;

// `clear` starts a motion list again empty and untitled, without asking.
bool motion_list_cleared(DIVUD_DOC& document)
{
    // A document of another class is left untouched and false is returned.
    auto* motion = dynamic_cast<MOTION_DOC*>(&document);
    if (!motion)
        return false;
    motion->Reset();
    motion->SetModified(false);
    motion->SetPathText(QString());
    return true;
}
} // namespace

TIMING_EDIT::~TIMING_EDIT() = default;

// The previous set is returned so that a caller can put it back later.
MOTION_DOC_HOOKS set_motion_doc_hooks(const MOTION_DOC_HOOKS& hooks)
{
    MOTION_DOC_HOOKS previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

const MOTION_DOC_HOOKS& motion_doc_hooks()
{
    return g_hooks;
}

// An installed source has the last word, even when it returns null. Otherwise the result is null
// if there is no manager or if the manager's document is not a motion.
MOTION_DOC* get_motion_doc(int mode)
{
    if (g_source)
        return g_source(mode);
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<MOTION_DOC*>(manager->GetDocument(MOTION_DOC::kind, mode)) : nullptr;
}

MOTION_DOC_SOURCE set_motion_doc_source(MOTION_DOC_SOURCE source)
{
    MOTION_DOC_SOURCE previous = g_source;
    g_source = source;
    return previous;
}

void install_motion_document()
{
    // A second call does nothing until remove_motion_document has run. The whole hook set is
    // fetched, one entry is changed and the set is written back, which keeps the other entries as
    // they were.
    if (g_installed)
        return;
    g_installed = true;
    // A motion opened as a file tells the listeners its playback settings.
    FILE_ROAD_HOOKS road = file_road_hooks();
    road.announce_motion = [](DIVUD_DOC* document) {
        if (auto* motion = dynamic_cast<MOTION_DOC*>(document)) {
            motion->NotifyRate();
            motion->NotifyWaitForGpi();
            motion->NotifyAffectedChannel();
        }
    };
    set_file_road_hooks(road);
}

void remove_motion_document()
{
    if (!g_installed)
        return;
    g_installed = false;
    FILE_ROAD_HOOKS road = file_road_hooks();
    road.announce_motion = nullptr;
    set_file_road_hooks(road);
}

void named_range_lookup(const QString&, int32_t* first, int32_t* second)
{
    if (first)
        *first = 0;
    if (second)
        *second = 0;
}

// ---------------------------------------------------------------------------------------
// The document

MOTION_DOC::MOTION_DOC()
{
    SetKind(kind);
}

MOTION_DOC::~MOTION_DOC()
{
    m_sprites.RemoveAll();
    m_objects.RemoveAll();
}

// Walks from the head, so the cost grows with the index. An index below 0 or at the count and
// beyond gives null, which the callers here test for instead of checking the range themselves.
KOBJ_LIST::POSITION MOTION_DOC::PositionAt(int32_t index) const
{
    if (index < 0 || index >= m_objects.GetCount())
        return nullptr;
    KOBJ_LIST::POSITION position = m_objects.GetHeadPosition();
    for (int32_t i = 0; i < index; ++i)
        m_objects.GetNext(position);
    return position;
}

MOTION_OBJ* MOTION_DOC::GetMotionObj(int32_t index) const
{
    KOBJ_LIST::POSITION position = PositionAt(index);
    return position ? dynamic_cast<MOTION_OBJ*>(m_objects.GetAt(position)) : nullptr;
}

MOTION_PARAM* MOTION_DOC::GetParam(int channel, int32_t index) const
{
    // A negative index stands for the current object. The result is null when that object does not
    // exist or has no motion.
    const MOTION_OBJ* object = GetMotionObj(index < 0 ? m_current_object : index);
    SPLINE_MOTION_DESC* motion = object ? object->GetMotion() : nullptr;
    return motion ? motion->Channel(channel) : nullptr;
}

// Picks the lowest schema that can hold the values in use, and each schema includes the fields of
// the ones below it. A changed rate with no affected channel gives 5, so the reserved word is
// written as well, even when it is 0.
uint16_t MOTION_DOC::GetSchemaToWrite() const
{
    if (m_affected_channel != 0)
        return 6;
    if (m_rate != default_rate || m_rate_units != 0 || m_wait_for_gpi != 0)
        return 5;
    return m_reserved != 0 ? 4 : 3;
}

// ---- views and notifications ----

void MOTION_DOC::UpdateViews(int hint, DOC_VIEW* sender, bool modify)
{
    if (modify)
        SetModified(true);
    // The views receive the address of this member, not a copy, so the selection must be set
    // before the call and the contents last only until the next update. Methods that change the
    // selection therefore assign it first.
    m_hint = MOTION_HINT{m_current_object, m_current_channel, m_current_point};
    m_last_hint_code = hint;
    update_all_views(this, sender, hint, &m_hint);
}

void MOTION_DOC::Notify(DOC_VIEW* sender, uint16_t message, uintptr_t first, intptr_t second)
{
    // A null sender, or a view that is not also a notification target, reaches the notifier as
    // null.
    motion_notifier().Notify(dynamic_cast<NOTIFY_TARGET*>(sender), message, first, second, NOTIFY_CHANNEL::mode_send,
                             nullptr);
}

// The rate travels as its bit pattern, not as a rounded number, so 29.97 arrives exactly as it was
// sent. Receivers must turn it back with motion_rate_of_message. The assertion stops the build
// where a pointer-sized integer is not as wide as a double.
intptr_t motion_rate_message_value(double rate)
{
    static_assert(sizeof(intptr_t) == sizeof(double));
    return std::bit_cast<intptr_t>(rate);
}

double motion_rate_of_message(intptr_t value)
{
    return std::bit_cast<double>(value);
}

void MOTION_DOC::NotifyRate()
{
    Notify(nullptr, motion_rate_changed, m_rate_units, motion_rate_message_value(m_rate));
}

void MOTION_DOC::NotifyWaitForGpi()
{
    Notify(nullptr, motion_wait_for_gpi, m_wait_for_gpi);
}

void MOTION_DOC::NotifyAffectedChannel()
{
    Notify(nullptr, motion_affected_channel, m_affected_channel);
}

void MOTION_DOC::ReloadPaneOrDefer(bool pane_writing, uint32_t bit, const std::function<void()>& reload)
{
    // While the pane is writing, only the bit is recorded, and OnIdleWork keeps sending the idle
    // hint as long as a bit is pending. The bit is cleared after the reload, so a reload that
    // throws leaves its request standing.
    if (pane_writing) {
        SetPendingIdleFlags(bit);
        return;
    }
    reload();
    ClearPendingIdleFlags(bit);
}

void MOTION_DOC::ViewInitialised(int hint)
{
    // Counts the views as they report in. With three views the first two calls only count and the
    // third settles the new document. A fourth call is a view initialising again: the count goes
    // back to 3 and that view's hint, if not 0, is sent to the views.
    ++m_views_initialised;
    const int views = ViewCount();
    if (m_views_initialised == views) {
        // Only a new document still waiting for its views starts a new motion: a motion
        // read, appended or edited before the window was made for it keeps what it holds.
        if (m_new_pending && !IsModified()) {
            // The base version is called directly because this class's own OnNewDocument would set
            // m_new_pending again. MakeDefaultObjects marks the document modified, so the mark is
            // cleared after it.
            DIVUD_DOC::OnNewDocument();
            MakeDefaultObjects();
            SetModified(false);
        }
        m_new_pending = false;
    } else if (m_views_initialised > views) {
        m_views_initialised = views;
        if (hint != 0)
            UpdateViews(hint, nullptr, false);
    }
}

int MOTION_DOC::OnIdleWork()
{
    // The pending bits are not cleared here; ReloadPaneOrDefer clears each one when its reload has
    // run. Until then every idle call refreshes the views and returns 1.
    if (m_pending_idle == 0)
        return 0;
    UpdateViews(hint_idle_refresh, nullptr, false);
    return 1;
}

// ---- selection ----

void MOTION_DOC::SetCurrentObject(int32_t index, bool modify)
{
    SelectObject(index, nullptr, modify);
}

void MOTION_DOC::SelectObject(int32_t index, DOC_VIEW* sender, bool modify)
{
    // Only a negative index is turned away. One past the end is stored, and lookups through
    // PositionAt then find no object.
    if (index < 0)
        return;
    m_current_object = index;
    UpdateViews(hint_object_changed, sender, modify);
}

void MOTION_DOC::SetCurrentChannel(int32_t channel, DOC_VIEW* sender, bool modify)
{
    if (channel < 0)
        return;
    m_current_channel = channel;
    UpdateViews(hint_channel_changed, sender, modify);
}

// ---- the object list ----

void MOTION_DOC::AppendObject(MOTION_OBJ* object)
{
    // Null asks for a default background object. The new object becomes the current one before the
    // views are updated, because UpdateViews copies the selection into the hint.
    KPTR<MOTION_OBJ> added(object);
    if (!added)
        added = default_object(new BACKGROUND_MOTION_OBJ(0, nullptr));
    if (m_objects.IsEmpty())
        m_objects.AddHead(added.get());
    else
        m_objects.AddTail(added.get());
    m_current_object = m_objects.GetCount() - 1;
    UpdateViews(hint_object_added, nullptr, true);
    Notify(nullptr, motion_structure_changed);
}

// On an empty list this leaves the outgoing graphic at index 0 and the incoming one at index 1,
// with the incoming one current. Both updates mark the document modified, so callers that want an
// unmodified default motion clear the mark afterwards.
void MOTION_DOC::MakeDefaultObjects()
{
    KPTR<MOTION_OBJ> outgoing = default_object(new GRAPHIC_MOTION_OBJ(1, nullptr));
    // On the scale that ConvertSprites produces, where the latest end is 1, the outgoing object is
    // finished after a tenth of the motion.
    outgoing->GetMotion()->timing.end = 0.1;
    m_objects.AddHead(outgoing.get());
    m_current_object = 0;
    UpdateViews(hint_object_added, nullptr, true);

    KPTR<MOTION_OBJ> incoming = default_object(new GRAPHIC_MOTION_OBJ(0, nullptr));
    m_objects.AddTail(incoming.get());
    m_current_object = m_objects.GetCount() - 1;
    UpdateViews(hint_object_added, nullptr, true);
    Notify(nullptr, motion_structure_changed);
}

// Neither the views nor the listeners are told, which is left to the caller. An index outside the
// list changes nothing, not even the modified mark.
void MOTION_DOC::RemoveObject(int32_t index)
{
    KOBJ_LIST::POSITION position = PositionAt(index);
    if (!position)
        return;
    m_objects.RemoveAt(position);
    SetModified(true);
}

void MOTION_DOC::DeleteCurrentObject()
{
    // The last remaining object is not removed by itself: the whole motion is cleared instead, and
    // ClearMotion sends the structure notification for that route.
    if (m_objects.GetCount() < 2) {
        ClearMotion();
        return;
    }
    RemoveObject(m_current_object);
    UpdateViews(hint_object_deleted, nullptr, true);
    Notify(nullptr, motion_structure_changed);
}

void MOTION_DOC::DeleteMarkedObjects()
{
    // The marked objects are collected first because removing from the list while the loop walks
    // it would upset the iteration.
    std::vector<KOBJ*> marked;
    for (KOBJ* object : m_objects)
        if (object && (object->Flags() & KOBJ::flag_selected))
            marked.push_back(object);
    for (KOBJ* object : marked) {
        m_objects.Remove(object);
        SetModified(true);
    }
}

bool MOTION_DOC::AnyObjectMarked() const
{
    for (KOBJ* object : m_objects)
        if (object && (object->Flags() & KOBJ::flag_selected))
            return true;
    return false;
}

void MOTION_DOC::UnmarkObjects()
{
    for (KOBJ* object : m_objects)
        if (object)
            object->ClearFlags(KOBJ::flag_selected);
}

void MOTION_DOC::InsertAction()
{
    if (AnyObjectMarked())
        DeleteMarkedObjects();
    UnmarkObjects();
    // Null makes AppendObject build the default background object. Its view update and structure
    // notification also cover the deletion above, which sends none of its own.
    AppendObject(nullptr);
}

void MOTION_DOC::ReplaceCurrentObject(MOTION_OBJ* object)
{
    KOBJ_LIST::POSITION position = PositionAt(m_current_object);
    if (!object || !position)
        return;
    m_objects.SetAt(position, object);
    UpdateViews(hint_object_replaced, nullptr, true);
}

// Differs from ReplaceCurrentObject in naming the sender to the views and in sending the structure
// notification.
void MOTION_DOC::ReplaceCurrentObjectFrom(MOTION_OBJ* object, DOC_VIEW* sender)
{
    KOBJ_LIST::POSITION position = PositionAt(m_current_object);
    if (!object || !position)
        return;
    m_objects.SetAt(position, object);
    UpdateViews(hint_object_replaced, sender, true);
    Notify(sender, motion_structure_changed);
}

void MOTION_DOC::EndObjectEdit()
{
    UpdateViews(hint_object_edited, nullptr, false);
}

void MOTION_DOC::RecordSavedCheckpoint()
{
    record_saved_doc_checkpoint(this);
}

void MOTION_DOC::RecordEditCheckpoint()
{
    record_motion_edit_checkpoint();
}

void MOTION_DOC::RecordIndexCheckpoint()
{
    record_motion_index_checkpoint();
}

void MOTION_DOC::AppendObjectsFrom(MOTION_DOC& other)
{
    // The checkpoint has to come before the list changes, so that it records the motion without
    // the added objects.
    RecordSavedCheckpoint();
    m_objects.TakeAll(other.m_objects);
    SetModified(true);
    UpdateViews(hint_motion_reloaded, nullptr, true);
}

// Empties the lists and puts the selection back to object 0, channel 1, point 0. The playback
// settings and the reserved word are not touched, which is why OpenFile sets them itself when it
// falls back to the default motion. The modified mark is also left to the caller.
void MOTION_DOC::Reset()
{
    m_sprites.RemoveAll();
    m_objects.RemoveAll();
    m_current_object = 0;
    m_current_channel = 1;
    m_current_point = 0;
    UpdateViews(hint_motion_reloaded, nullptr, false);
}

void MOTION_DOC::ClearMotion()
{
    // The open motion window's document is cleared as the command clear does it (learned,
    // undoable); a private document empties itself.
    if (get_motion_doc(create_never) == this) {
        call_routine_as_command(EXEC_RUN | EXEC_UNDOABLE, cmd_clear, {K_ARG(int32_t(clear_motion)), K_ARG(int32_t(-1))});
    } else {
        Reset();
        SetModified(true);
    }
    // Reset updates only the views, so listeners to the structure message are told here.
    Notify(nullptr, motion_structure_changed);
}

// ---- menu commands ----

void MOTION_DOC::OnAppendToMotion()
{
    if (!g_hooks.choose_append_file)
        return;
    // An empty path means that no file was chosen, and no command is run.
    const QString path = g_hooks.choose_append_file();
    if (!path.isEmpty())
        call_routine_as_command(EXEC_RUN | EXEC_UNDOABLE, cmd_file_append, {K_ARG(path), K_ARG(int32_t(kind))});
}

void MOTION_DOC::OnInsertAction()
{
    call_motion_list(EXEC_RUN | EXEC_UNDOABLE, motion_list_insert);
}

void MOTION_DOC::OnDeleteAction()
{
    call_motion_list(EXEC_RUN | EXEC_UNDOABLE, motion_list_delete);
}

// ---- files ----

void MOTION_DOC::ConvertSprites(KOBJ_LIST& sprites, KOBJ_LIST& objects)
{
    // First pass: the latest end of any sprite's units sets the scale of all times.
    double latest = 0.0;
    // This pass also proves that each element is a sprite with a description, which lets the
    // second pass use a static cast and dereference the description without testing.
    for (KOBJ* element : sprites) {
        const auto* sprite = dynamic_cast<const SPRITE*>(element);
        if (!sprite || !sprite->GetDescription())
            throw_bad_motion_doc();
        const MOTION_DESC& d = *sprite->GetDescription();
        // The first unit ends at end_time and each later one value_q after the one before. For a
        // word sprite ending at 2.0 with a delay of 0.5, that is 2.0 + 0.5 * 9 = 6.5.
        const double last_end = d.end_time + d.value_q * (sprite_item_count(sprite->GetKind()) - 1);
        if (!std::isfinite(last_end))
            throw_bad_motion_doc();
        latest = std::max(latest, last_end);
    }
    // A list that ends at time 0 keeps its times as they are.
    const double scale = latest > 0.0 ? 1.0 / latest : 1.0;
    // A very small latest end, such as 1e-310, makes the division overflow to infinity, and the
    // list is refused.
    if (!std::isfinite(scale))
        throw_bad_motion_doc();

    for (KOBJ* element : sprites) {
        const auto& sprite = static_cast<const SPRITE&>(*element);
        KPTR<MOTION_OBJ> object(object_for_sprite(sprite));
        if (!object)
            throw_bad_motion_doc();
        const MOTION_DESC& d = *sprite.GetDescription();
        const int count = sprite_item_count(sprite.GetKind());
        // BuildFromDesc must run first: it supplies the motion whose timing is then overwritten
        // with the scaled values.
        object->BuildFromDesc(d);
        MOTION_TIMING& timing = object->GetMotion()->timing;
        const double last_end = d.end_time + d.value_q * (count - 1);
        timing.hold = d.hold_word;
        timing.start = d.start_time * scale;
        timing.end = last_end * scale;
        const double span = (d.end_time - d.start_time) * scale;
        // Overlap is the share of a unit's span that it has in common with the next. A row sprite
        // with times 0 to 1 and delay 0.5 ends at 2; at scale 0.5 its span is 0.5 of a total of 1,
        // so overlap is 1 - (1 / 0.5 - 1) / 2 = 0.5. A delay longer than the span makes it
        // negative. One unit or a zero span would divide by zero, so those cases take 1.
        if (count == 1 || span == 0.0)
            timing.overlap = 1.0;
        else
            timing.overlap = 1.0 - ((timing.end - timing.start) / span - 1.0) / (count - 1);
        if (!std::isfinite(timing.start) || !std::isfinite(timing.end) || !std::isfinite(timing.overlap))
            throw_bad_motion_doc();
        objects.AddTail(object.get());
    }
}

void MOTION_DOC::Serialize(ARCHIVE& archive)
{
    // A memory image also carries the selection and the current time after the schema's fields; a
    // file does not. The storing and reading branches must agree on this and on the field order.
    const bool file = archive_is_file_save(archive);
    DIVUD_DOC::Serialize(archive);
    if (archive.IsStoring()) {
        serialize_schema(archive, this, GetSchemaToWrite());
        const uint16_t schema = GetSchemaToWrite();
        m_objects.Serialize(archive);
        archive.WriteU32(m_preview_over_program);
        if (schema >= 4)
            archive.WriteU32(m_reserved);
        if (schema >= 5) {
            archive.WriteF64(m_rate);
            archive.WriteU32(m_rate_units);
            archive.WriteU32(m_wait_for_gpi);
        }
        if (schema >= 6)
            archive.WriteU32(m_affected_channel);
        if (!file) {
            archive.WriteI32(m_current_object);
            archive.WriteI32(m_current_channel);
            archive.WriteI32(m_current_point);
            archive.WriteF64(m_current_time);
        }
        return;
    }

    const uint16_t schema = serialize_schema(archive, this, body_schema);
    if (schema == 0)
        throw_bad_motion_doc();
    // Everything is read aside: a damaged body leaves the document as it was.
    KOBJ_LIST read;
    read.Serialize(archive);
    KOBJ_LIST objects;
    if (schema == 1) {
        ConvertSprites(read, objects);
    } else {
        for (KOBJ* element : read)
            if (!dynamic_cast<MOTION_OBJ*>(element))
                throw_bad_motion_doc();
        objects.TakeAll(read);
    }
    check_motion_objects(objects);
    // Marks are not restored from stored objects, so nothing just read can be caught by
    // DeleteMarkedObjects.
    for (KOBJ* element : objects)
        element->ClearFlags(KOBJ::flag_selected);
    // Fields that the body's schema does not have take their defaults rather than the document's
    // present values.
    const uint32_t preview_over_program = schema >= 3 ? archive.ReadU32() : 0;
    const uint32_t reserved = schema >= 4 ? archive.ReadU32() : 0;
    double rate = default_rate;
    uint32_t rate_units = 0, wait_for_gpi = 0, affected = 0;
    if (schema >= 5) {
        rate = read_finite_f64(archive, "MOTION_DOC");
        rate_units = archive.ReadU32();
        wait_for_gpi = archive.ReadU32();
    }
    if (schema >= 6) {
        affected = archive.ReadU32();
        // A stored value with all bits set is taken as 0, the same as no affected channel, so it
        // does not push the next save up to schema 6.
        if (affected == 0xFFFFFFFFu)
            affected = 0;
    }
    // A file has no selection, so the present one is carried over and then limited to the new list
    // below.
    int32_t current_object = m_current_object, current_channel = m_current_channel, current_point = m_current_point;
    double current_time = m_current_time;
    if (!file) {
        current_object = archive.ReadI32();
        current_channel = archive.ReadI32();
        current_point = archive.ReadI32();
        current_time = read_finite_f64(archive, "MOTION_DOC");
    }

    m_sprites.RemoveAll();
    m_objects.RemoveAll();
    m_objects.TakeAll(objects);
    m_preview_over_program = preview_over_program;
    m_reserved = reserved;
    m_rate = rate;
    m_rate_units = rate_units;
    m_wait_for_gpi = wait_for_gpi;
    m_affected_channel = affected;
    m_current_object = current_object;
    m_current_channel = current_channel;
    m_current_point = current_point;
    m_current_time = current_time;
    // Index 4 with three objects becomes 2. An empty list gives -1, for which PositionAt returns
    // null.
    if (schema >= 2 && m_current_object >= m_objects.GetCount())
        m_current_object = m_objects.GetCount() - 1;
    // A memory image (undo) is read into the document itself: the views follow at once.
    if (!file) {
        if (ViewCount() > 0)
            UpdateViews(hint_motion_reloaded, nullptr, false);
        Notify(nullptr, motion_structure_changed);
    }
}

bool MOTION_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    auto* other = dynamic_cast<MOTION_DOC*>(&loaded);
    if (!other)
        return false;
    // Stops ViewInitialised from replacing the loaded motion with the default one when the last
    // view reports in.
    m_new_pending = false;
    Reset();
    TakeHeaderFields(loaded);
    m_objects.TakeAll(other->m_objects);
    m_preview_over_program = other->m_preview_over_program;
    m_reserved = other->m_reserved;
    m_rate = other->m_rate;
    m_rate_units = other->m_rate_units;
    m_wait_for_gpi = other->m_wait_for_gpi;
    m_affected_channel = other->m_affected_channel;
    // Only the object index is taken over; channel and point stay at the values Reset gave them.
    m_current_object = other->m_current_object;
    return true;
}

void MOTION_DOC::DeleteContents()
{
    Reset();
    DIVUD_DOC::DeleteContents();
    GetLoadWarnings().Clear();
}

bool MOTION_DOC::OnNewDocument()
{
    m_new_pending = true;
    // With views still to report, the work is left to ViewInitialised, which finds m_new_pending
    // set. A document without views has nothing to wait for and gets its default objects at once.
    if (m_views_initialised < ViewCount())
        return true;
    if (!DIVUD_DOC::OnNewDocument())
        return false;
    MakeDefaultObjects();
    SetModified(false);
    return true;
}

int MOTION_DOC::OpenFile(const QString& path, uint32_t flags)
{
    const int opened = DIVUD_DOC::OpenFile(path, flags);
    // Cleared on failure too, because the branch below makes the default objects itself.
    m_new_pending = false;
    if (!opened) {
        // The default motion stands in, but the refusal stays known: a motion refused here
        // must not play as a default fade.
        const LOAD_WARNINGS kept = GetLoadWarnings();
        Reset();
        m_preview_over_program = 0;
        m_reserved = 0;
        m_affected_channel = 0;
        m_rate = default_rate;
        m_rate_units = 0;
        m_wait_for_gpi = 0;
        MakeDefaultObjects();
        SetModified(false);
        SetPathText(QString());
        // The warnings were copied before the reset and are put back after the default motion is
        // built, so no step between can lose them.
        GetLoadWarnings() = kept;
        UpdateTitle();
    }
    // MakeDefaultObjects leaves the second object current; after opening, the first one is current
    // whether or not the file was accepted.
    m_current_object = 0;
    // A failed open needs no update here, since MakeDefaultObjects has already updated the views
    // and sent the notification.
    if (opened) {
        if (ViewCount() > 0)
            UpdateViews(hint_motion_reloaded, nullptr, false);
        Notify(nullptr, motion_structure_changed);
    }
    return opened;
}

int MOTION_DOC::SaveNative(const QString& path, bool quiet, bool selection_only)
{
    // What this machine cannot play is refused before the file is touched.
    try {
        // Every object is checked before the base class starts to write, so a refusal on the last
        // object still leaves an existing file as it was. Quiet suppresses only the report; the
        // result is 0 either way.
        for (KOBJ* element : m_objects) {
            const auto* object = dynamic_cast<const MOTION_OBJ*>(element);
            if (!object)
                continue;
            if (object->GetMotion())
                object->GetMotion()->ThrowIfNotPlayable();
            if (const int code = object->GetRefusalCode())
                throw MOTION_OBJ_EXCEPTION(code);
        }
    } catch (const DIVUD_EXCEPTION& error) {
        if (!quiet)
            ReportSaveLoadException(path.isEmpty() ? GetPathName() : path, &error, true, error.Text());
        return 0;
    }
    return DIVUD_DOC::SaveNative(path, quiet, selection_only);
}

int MOTION_DOC::ReadFile(const QString& path)
{
    // The file is read into a document of its own, so a refused file leaves this motion unchanged.
    // Only its objects are taken; its playback settings go away with it.
    MOTION_DOC loaded;
    loaded.SetDocTemplate(GetDocTemplate());
    {
        WAIT_CURSOR waiting;
        // The base version is named on purpose: MOTION_DOC::OpenFile would put default objects
        // into the temporary document after a failure and clear its path.
        if (!loaded.DIVUD_DOC::OpenFile(path, 0)) {
            ReportSaveLoadException(path, nullptr, false, loaded.GetLoadWarnings().ErrorText());
            return 0;
        }
    }
    // The appended motion must not be replaced by a default one if the views have not all reported
    // yet.
    m_new_pending = false;
    AppendObjectsFrom(loaded);
    return 1;
}

QStringList MOTION_DOC::GetFileExtensions() const
{
    return {QStringLiteral(".mot")};
}

void register_motion_doc()
{
    add_document_clearing({.clear_unasked = motion_list_cleared});
}

void register_motion_doc_classes()
{
    register_class_MOTION_DOC();
}
