/*
 * Keeps a document's layers: tree nodes with a name, a priority, a lock and a text source that can
 * refresh them over time. A layer armed by a constructor, by loading or by StartAutoUpdate has a
 * due tick; CheckAutoUpdate compares it with the link's clock, sets the next tick and lets
 * RunAutoUpdate fetch the text. The document's methods find layers by walking the tree in
 * pre-order and number them from 1, so a number holds only until the tree changes. The layer
 * commands work on those numbers and record an undo checkpoint before they change anything.
 */
#include "model/layer.h"

#include "core/archive_queries.h"
#include "klang/preference.h"
#include "klang/kerror.h"
#include "core/fstring.h"
#include "core/notification.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "klang/remote_caller.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/root.h"
#include "model/shape.h"
#include "model/title_links.h"
#include "model/title_undo_items.h"
#include "platform/archive.h"
#include "shell/status_line.h"
#include "core/world_coords.h"
#include "model/model_registrations.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// A layer is never made on its own: archives name its kinds.
IMPLEMENT_DYNAMIC_CLASS(LAYER, DNODE)
KCLASS LAYER::kclass_LAYER;
KCLASS* LAYER::GetKClass() const
{
    return &kclass_LAYER;
}

namespace
{
constexpr uint16_t layer_schema = 7;
constexpr uint32_t field_class_code = kclass_code("tfld");

// One text shared by all layers: ProcessUpdateResult stores the incoming text here before it runs
// the update macro, so it is in place while the macro runs.
QString g_auto_update_result;

void copy_optional(std::optional<QString>& into, const QString* text)
{
    if (text)
        into = *text;
    else
        into.reset();
}

// No text and an empty text both mean none, which is also how the archive keeps them.
bool optional_texts_equal(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a.value_or(QString()) == b.value_or(QString());
}

// The integer a layer name holds after its base and one more character ("Title(3)"
// gives 3): the leading digits, 0 without any.
int number_after(const QString& name, qsizetype from)
{
    int value = 0;
    for (qsizetype i = from; i < name.size() && name[i].isDigit(); ++i) {
        value = value * 10 + name[i].digitValue();
        // Stopping past 100000000 keeps the sum inside an int: the largest value that can come out
        // is 1000000009.
        if (value > 100000000)
            break;
    }
    return value;
}

// Layers in pre-order below a root.
LAYER* next_layer(const KNODE* root, const KNODE* from)
{
    // The walk starts after the given node, so passing the root itself gives the first layer below
    // it, and passing a layer never gives that layer back.
    for (KNODE* at = next_in_preorder(from, root); at; at = next_in_preorder(at, root))
        if (LAYER* layer = as_layer(at))
            return layer;
    return nullptr;
}

LAYER* first_layer(const KNODE* root)
{
    // A document without a root gives null here, which ends the callers' loops before their first
    // step.
    return root ? next_layer(root, root) : nullptr;
}

// A command text run for a layer: its value as text; false when it gave none or failed.
bool run_layer_text(const QString& text, QString* result)
{
    QString error;
    KVAL* value = execute_untrusted_text(text, QStringLiteral("a layer's macro"), error);
    // A value of type UNDEF counts as no result. On false the caller's text is left as it was.
    if (!error.isEmpty() || !value || value->type == KT::UNDEF)
        return false;
    *result = k_text(*value);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Construction

LAYER::LAYER(KCLASS* record, FBOX* box, LOOK* look, TFORM* xform, uint8_t same_priority, uint8_t show,
             uint8_t locked, uint8_t keyhole, const QString* name, const QString* associated, const QString& string,
             uint8_t usage, double frequency, uint32_t automation_id, const QString& update_macro)
    : DNODE(record, box, look, xform, show), m_same_priority(same_priority), m_locked(locked), m_keyhole(keyhole),
      m_automation_id(automation_id), m_string(string), m_string_usage(usage), m_frequency(frequency),
      m_update_macro(update_macro)
{
    copy_optional(m_name, name);
    copy_optional(m_associated, associated);
    TakeOwnParts();
    // Arming reads the string and its usage, so it has to follow the member initialisers. A layer
    // made for an archive is not armed in its constructor, as these fields are not loaded yet.
    ArmAutoUpdate();
}

// What archives make: the archive brings the box and the transform.
LAYER::LAYER(KCLASS* record) : DNODE(record, nullptr, nullptr, nullptr, 1) {}

LAYER::LAYER(const LAYER& other)
    : DNODE(other), m_same_priority(other.m_same_priority), m_locked(other.m_locked), m_name(other.m_name),
      m_associated(other.m_associated), m_keyhole(other.m_keyhole), m_automation_id(other.m_automation_id),
      m_string(other.m_string), m_string_usage(other.m_string_usage), m_frequency(other.m_frequency),
      m_update_macro(other.m_update_macro)
{
    TakeOwnParts();
    // The due tick goes through SetDueTick and not the initialiser list, so that a copy of an
    // armed layer is counted in g_layers_due as a layer of its own.
    SetDueTick(other.m_due_tick);
}

LAYER::~LAYER()
{
    // Takes an armed layer out of the count; otherwise AnyAutoUpdateDue would go on answering true
    // for a layer that is gone.
    SetDueTick(0);
}

LAYER& LAYER::operator=(const LAYER& other)
{
    if (this == &other)
        return *this;
    // The due tick is not assigned: the target keeps its own schedule, and the count of due layers
    // stays right without a change.
    DNODE::operator=(other);
    m_same_priority = other.m_same_priority;
    m_locked = other.m_locked;
    m_name = other.m_name;
    m_associated = other.m_associated;
    m_keyhole = other.m_keyhole;
    m_automation_id = other.m_automation_id;
    m_string = other.m_string;
    m_string_usage = other.m_string_usage;
    m_frequency = other.m_frequency;
    m_update_macro = other.m_update_macro;
    return *this;
}

void LAYER::TakeOwnParts()
{
    // A layer always has its box and transform.
    GetFbox(true);
    GetTform(true);
}

// ---------------------------------------------------------------------------------------
// Archive

uint16_t LAYER::StoreSchema() const
{
    // Picks the lowest schema that still holds what the layer has set. Each schema includes the
    // fields of those below it, so the tests run from the newest down and the first hit decides. A
    // locked layer with a name and nothing more gives 3: the lock is written along with the name,
    // and the keyhole is left out.
    if (!m_update_macro.isEmpty())
        return 7;
    // Only a SHAPE is raised to 6 by its string, usage or automation id; for another kind of layer
    // these fields do not affect the number chosen here.
    if (dynamic_cast<const SHAPE*>(this) &&
        (!m_string.isEmpty() || m_string_usage != usage_none || m_automation_id != 0))
        return 6;
    if (m_associated && !m_associated->isEmpty())
        return 5;
    if (m_keyhole)
        return 4;
    if (m_name && !m_name->isEmpty())
        return 3;
    if (m_locked)
        return 2;
    return 1;
}

void LAYER::Serialize(ARCHIVE& archive)
{
    // The schema has to be settled before the fields, since both directions of
    // SerializeLayerFields branch on it. The base class's data lies between the two.
    const uint16_t schema = serialize_schema(archive, this, archive.IsStoring() ? StoreSchema() : layer_schema);
    DNODE::Serialize(archive);
    SerializeLayerFields(archive, schema);
}

void LAYER::SerializeLayerFields(ARCHIVE& archive, uint16_t schema)
{
    if (archive.IsStoring()) {
        // The order of these writes is the format, and the reads below must follow it step for
        // step. Schema 3, for example, is the priority, the lock and the name, and then nothing.
        archive.WriteU8(m_same_priority);
        if (schema >= 2)
            archive.WriteU8(m_locked);
        if (schema >= 3)
            archive.WriteString(m_name.value_or(QString()));
        if (schema >= 4)
            archive.WriteU8(m_keyhole);
        if (schema >= 5)
            archive.WriteString(m_associated.value_or(QString()));
        if (schema >= 6) {
            archive.WriteString(m_string);
            archive.WriteU8(m_string_usage);
            archive.WriteU32(m_automation_id);
            archive.WriteF64(m_frequency);
        }
        if (schema >= 7)
            archive.WriteString(m_update_macro);
        return;
    }
    m_same_priority = archive.ReadU8();
    m_locked = schema >= 2 ? archive.ReadU8() : 0;
    // From schema 3 on the name is set even when the stored text is empty, so a layer without a
    // name can come back with an empty one. This is why IsEquivalent compares the two through
    // optional_texts_equal.
    if (schema >= 3)
        m_name = archive.ReadString();
    else
        m_name.reset();
    m_keyhole = schema >= 4 ? archive.ReadU8() : 0;
    if (schema >= 5)
        m_associated = archive.ReadString();
    else
        m_associated.reset();
    if (schema >= 6) {
        m_string = archive.ReadString();
        m_string_usage = archive.ReadU8();
        m_automation_id = archive.ReadU32();
        m_frequency = archive.ReadF64();
        // Relies on usage_none being the highest usage value: a larger number is not a usage this
        // code knows, and the load is stopped.
        if (m_string_usage > usage_none)
            ThrowBadInput();
    } else {
        m_string.clear();
        m_string_usage = usage_none;
        m_automation_id = 0;
        m_frequency = 0.0;
    }
    if (schema >= 7)
        m_update_macro = archive.ReadString();
    // Only an archive that is a file save arms the layer, and only after the string and its usage
    // have been read, because ArmAutoUpdate decides by them.
    if (archive_is_file_save(archive))
        ArmAutoUpdate();
}

// ---------------------------------------------------------------------------------------
// KOBJ and node operations

void LAYER::EditDone(KOBJ* edited)
{
    const auto* layer = dynamic_cast<const LAYER*>(edited);
    // Of the fields kept here, only a different priority causes a redraw of the layer's area.
    if (layer && layer->m_same_priority != m_same_priority)
        InvalidateArea();
}

KOBJ* LAYER::Clone() const
{
    return new LAYER(*this);
}

bool LAYER::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* o = dynamic_cast<const LAYER*>(other);
    if (!o)
        return false;
    // The due tick is left out on purpose of comparing content: two layers that differ only in
    // when they next update are equivalent. The base class's comparison runs last, after the plain
    // fields have had their chance to differ.
    return m_same_priority == o->m_same_priority && m_locked == o->m_locked && m_keyhole == o->m_keyhole &&
           optional_texts_equal(m_name, o->m_name) && optional_texts_equal(m_associated, o->m_associated) &&
           m_string == o->m_string && m_string_usage == o->m_string_usage && m_frequency == o->m_frequency &&
           m_automation_id == o->m_automation_id && m_update_macro == o->m_update_macro && DNODE::IsEquivalent(o);
}

bool LAYER::IsSimilar(const KOBJ* other) const
{
    const auto* o = dynamic_cast<const LAYER*>(other);
    if (!o || !IsSameClass(o))
        return false;
    // Similar means the same class, exactly the same width and height, and looks that are similar.
    // Position, name and text play no part, and a missing box or look makes the answer false.
    const FBOX* mine = m_box.get();
    const FBOX* theirs = o->m_box.get();
    if (!mine || !theirs || mine->rect.Height() != theirs->rect.Height() || mine->rect.Width() != theirs->rect.Width())
        return false;
    const LOOK* a = GetLook();
    const LOOK* b = o->GetLook();
    return a && b && a->IsSimilar(b);
}

void LAYER::OnBecomeCurrent()
{
    KGEN_DOC* document = GetDocument();
    // Only a layer of the document that get_kgen_doc_if_open returns is reported, so layers of
    // other documents do not disturb the style link.
    if (document && document == get_kgen_doc_if_open())
        title_style_link().LayerBecameCurrent(this);
}

void LAYER::OnLoseCurrent()
{
    KGEN_DOC* document = GetDocument();
    // While the selection is being extended it must survive the change of current layer, so it is
    // cleared only outside that mode.
    if (document && !document->GetExtendSelection())
        document->SelectAll(false);
}

void LAYER::DropMarkers()
{
    DNODE::DropMarkers();
}

void LAYER::GetBox(DRECT& out)
{
    out = m_area;
}

void LAYER::GetBoxForEdit(DRECT& out, int)
{
    GetBox(out);
}

void LAYER::GetLayerName(QString& out) const
{
    out = m_name.value_or(QString());
}

const QString* LAYER::GetLayerNameBuffer() const
{
    // The pointer leads into the layer's own member: it must not be kept across a load, an
    // assignment or the layer's end. Null means no name was set, which differs from a pointer to
    // an empty text.
    return m_name ? &*m_name : nullptr;
}

// Finds the lowest free place among the names base, base(2), base(3) and so on, ignoring case.
// With "Title" and "Title(2)" taken, the counter goes from 0 to 1 to 2 and the result is
// "Title(3)". Without an open document the base is returned as it is.
void LAYER::MakeUniqueName(QString& out, const QString& base) const
{
    const KGEN_DOC* document = get_kgen_doc_if_open();
    if (!document) {
        out = base;
        return;
    }
    int counter = 0;
    for (int n = 1;; ++n) {
        const LAYER* layer = document->GetLayer(n);
        if (!layer || n > document->GetLayerCount())
            break;
        QString name;
        layer->GetLayerName(name);
        if (name.left(base.size()).compare(base, Qt::CaseInsensitive) != 0 || name.size() < base.size())
            continue;
        // A name less than three characters longer than the base has no room for a bracketed
        // number and counts as the plain base, place 0. "Title(3)" gives 3 - 1 = 2, the counter
        // value that would produce that same name.
        const int used = name.size() < base.size() + 3 ? 0 : number_after(name, base.size() + 1) - 1;
        if (used == counter) {
            ++counter;
            // Layers may carry their numbers in any order, so a higher number already passed must
            // be seen again. The scan still ends, because a layer's name matches only one counter
            // value.
            n = 0;   // the scan starts again from layer 1
        }
    }
    out = counter == 0 ? base : QStringLiteral("%1(%2)").arg(base).arg(counter + 1);
}

// RunAutoUpdate hands its text here for layers that are not shapes; this version ignores it.
void LAYER::SetAutoUpdateText(const QString&, int) {}

// ---------------------------------------------------------------------------------------
// Fields

void LAYER::SetLayerName(const QString& name)
{
    m_name = name;
    MarkChanged();
}

void LAYER::SetAssociated(const QString& text)
{
    m_associated = text;
    MarkChanged();
}

void LAYER::GetAssociated(QString& out) const
{
    out = m_associated.value_or(QString());
}

const QString* LAYER::GetAssociatedBuffer() const
{
    return m_associated ? &*m_associated : nullptr;
}

void LAYER::GetNameWord(QString& out, int n) const
{
    QStringList words;
    FSTRING(m_name.value_or(QString())).SplitWords(words);
    // An index outside the words, negative ones included, gives an empty text.
    out = n >= 0 && n < words.size() ? words[n] : QString();
}

int LAYER::GetNameRole() const
{
    return RoleOf(m_name.value_or(QString()));
}

int LAYER::RoleOf(const QString& text)
{
    // The semicolon belongs to the prefix and case counts: "C;intro" gives role_clip, while
    // "c;intro" and "C intro" give role_none.
    static const struct {
        const char* prefix;
        int role;
    } roles[] = {{"V1;", role_v1}, {"V2;", role_v2}, {"C;", role_clip}, {"L1;", role_l1}, {"L2;", role_l2},
                 {"L3;", role_l3}};
    for (const auto& entry : roles)
        if (text.startsWith(QLatin1String(entry.prefix), Qt::CaseSensitive))
            return entry.role;
    return role_none;
}

uint32_t LAYER::SetAutomationId(uint32_t id)
{
    const uint32_t previous = m_automation_id;
    m_automation_id = id;
    return previous;
}

// ---------------------------------------------------------------------------------------
// Neighbours and numbers

LAYER* LAYER::GetNextLayer(bool wrap) const
{
    // The cast holds because the search is limited to nodes of class LAYER.
    return static_cast<LAYER*>(GetNodeOfClass(SERIAL_CLASS_OF(LAYER), 'n', wrap));
}

LAYER* LAYER::GetPrevLayer(bool wrap) const
{
    return static_cast<LAYER*>(GetNodeOfClass(SERIAL_CLASS_OF(LAYER), 'p', wrap));
}

int LAYER::GetLayerNumber() const
{
    const KGEN_DOC* document = GetDocument();
    return document ? document->GetLayerNumber(this) : 0;
}

// ---------------------------------------------------------------------------------------
// Automatic update

namespace
{
// Layers of any document (or of none) whose update is due at some tick. A layer may be
// copied or freed away from the main thread, so the count is atomic; a layer armed on one
// thread and handed to another comes with the hand-over's ordering.
std::atomic<int> g_layers_due{0};
} // namespace

void LAYER::SetDueTick(uint64_t tick)
{
    // The count moves only when the layer goes between not due (0) and due. From 0 to 900 adds
    // one, from 900 to 1400 changes nothing, and back to 0 takes one away. Writing m_due_tick
    // anywhere else would upset the count.
    if ((tick != 0) != (m_due_tick != 0))
        g_layers_due.fetch_add(tick != 0 ? 1 : -1, std::memory_order_relaxed);
    m_due_tick = tick;
}

bool LAYER::AnyAutoUpdateDue()
{
    // The count covers layers of all documents, so true does not mean that a particular document
    // has one due; false spares the caller a walk through the layers.
    return g_layers_due.load(std::memory_order_relaxed) != 0;
}

void LAYER::ArmAutoUpdate()
{
    // A usage that fetches its text elsewhere arms even with an empty string; usage_string and
    // usage_none arm only when there is a string. The tick is at least 1, because 0 stands for not
    // due.
    if ((m_string_usage != usage_string && m_string_usage != usage_none) || !m_string.isEmpty())
        SetDueTick(std::max<uint64_t>(1, title_service_link().Now()));
}

void LAYER::StartAutoUpdate()
{
    // Unlike ArmAutoUpdate this sets the tick whatever the usage and string are, then checks at
    // once instead of waiting for the next pass.
    SetDueTick(std::max<uint64_t>(1, title_service_link().Now()));
    CheckAutoUpdate();
}

void LAYER::CheckAutoUpdate()
{
    if (m_due_tick == 0)
        return;
    TITLE_SERVICE_LINK& link = title_service_link();
    const uint64_t now = link.Now();
    if (now < m_due_tick) {
        // Too early: the tick stays as it is and the link is asked to wake the view when it comes.
        link.WakeViewAt(GetDocument(), m_due_tick);
        return;
    }
    // Id 0 names no clock, as RunAutoUpdate takes 1 from the id to get the clock's index. The
    // layer is disarmed, or it would stay due without ever having anything to show.
    if (m_string_usage == usage_clock && m_automation_id == 0) {
        SetDueTick(0);
        return;
    }
    // Leaves query, macro and clock as the usages that can repeat; the others run once per arming.
    // A frequency that is zero, infinite or not a number also means once.
    const bool repeats = m_frequency != 0.0 && std::isfinite(m_frequency) && m_string_usage != usage_string &&
                         m_string_usage != usage_none && m_string_usage != usage_replace;
    if (repeats) {
        // At least a millisecond between updates, so a tiny or negative frequency cannot
        // update on every pass.
        const double step = std::trunc(m_frequency * 1000.0);
        // The frequency is really a period: 0.5 gives a step of 500, so a tick of 2000 becomes
        // 2500. Counting from the old tick and not from now keeps late passes from shifting the
        // rhythm; steps that were missed run on the following checks. The upper bound keeps the
        // conversion to an integer in range.
        SetDueTick(m_due_tick + (step >= 1.0 && step < 1e15 ? uint64_t(step) : 1));
        link.WakeViewAt(GetDocument(), m_due_tick);
    } else {
        SetDueTick(0);
    }
    // Runs after the tick has been set, so an update that arms the layer again is not overwritten
    // here.
    RunAutoUpdate();
}

bool LAYER::ProcessUpdateResult(const QString& text, QString* result)
{
    // The raw text is stored before anything can return, so auto_update_result gives it even when
    // the macro is refused or fails.
    set_auto_update_result(text);
    if (m_update_macro.isEmpty()) {
        *result = text;
        return true;
    }
    KGEN_DOC* document = GetDocument();
    // When the document does not allow layer macros the answer is false and the result stays
    // untouched.
    if (document && !document->MayRunLayerMacros())
        return false;
    return run_layer_text(m_update_macro, result);
}

void LAYER::RunAutoUpdate()
{
    TITLE_SERVICE_LINK& link = title_service_link();
    auto* shape = dynamic_cast<SHAPE*>(this);
    KGEN_DOC* document = GetDocument();
    QString result;
    switch (m_string_usage) {
    case usage_string:
        result = m_string;
        // The string initialises the layer once.
        m_string.clear();
        break;
    case usage_query:
        // Nothing is shown at this point: the link gets the layer itself and the query is its
        // business from here.
        link.AutomationQuery(this);
        return;
    case usage_macro:
        if (document && !document->MayRunLayerMacros())
            return;
        // A macro that fails or gives no value leaves what the layer shows unchanged.
        if (!run_layer_text(m_string, &result))
            return;
        break;
    case usage_replace: {
        // A document is needed, as the link is also told whether it has any automation layers.
        if (!document || !link.AutomationText(this, document->HasAutomationLayers(), &result))
            return;
        // The text goes to one of three places: a layer that is no shape shows it, a shape takes
        // it as its picture file, and a shape whose name starts with "C;" keeps it as associated
        // text, so "intro" becomes "C;intro".
        if (!shape)
            SetAutoUpdateText(result, 1);
        else if (GetNameRole() != role_clip)
            shape->SetPictureFile(result);
        else
            SetAssociated(QStringLiteral("C;") + result);
        return;
    }
    case usage_clock:
        // Automation ids count clocks from 1 and the link counts them from 0, so id 3 asks for
        // clock 2. Shapes take no clock text.
        if (shape || m_automation_id == 0 || !link.ClockText(int(m_automation_id) - 1, &result))
            return;
        m_string = result;
        SetAutoUpdateText(result, 0);
        return;
    default:
        return;
    }
    // Picture names keep their slashes: paths are POSIX here.
    if (shape)
        shape->SetPictureFile(result);
    else
        SetAutoUpdateText(result, 0);
}

const QString& auto_update_result()
{
    return g_auto_update_result;
}

void set_auto_update_result(const QString& text)
{
    g_auto_update_result = text;
}

// ---------------------------------------------------------------------------------------
// A new layer made by its command

void place_new_layer(LAYER* layer, int32_t attach, int32_t add, K_IMPLEMENTATION routine)
{
    KPTR<LAYER> hold(layer);
    KGEN_DOC* document = attach ? get_kgen_doc_if_open() : nullptr;
    if (document) {
        const PREFERENCE* preferences = current_preferences();
        // The count is taken before the new layer is attached, so a document that already has
        // restricted_layer_limit layers is the first to be refused.
        if (preferences && !preferences->LayersUnlimited() && document->GetLayerCount() >= restricted_layer_limit)
            k_command_error(routine, "Too many layers!");
        if (LOOK* look = layer->GetLook()) {
            // Shaders that the layer may not use in this document are taken off before it is
            // attached.
            if (look->GetVideoShader() && !DNODE::CanUseVideoShader(layer, document, false))
                look->RemoveVideoShaders();
            if (look->GetClipShader() && !DNODE::CanUseClipShader(layer, document, false))
                look->RemoveClipShaders();
        }
        const DRECT box = layer->GetBox();
        // Puts the origin at the middle of the box: a left edge of 100 and a width of 400 give
        // 300, a bottom of 50 and a height of 100 give 100.
        layer->SetOrigin(box.Width() * 0.5 + box.left, box.Height() * 0.5 + box.bottom, 0.0, 0);
        document->GetRoot()->AttachUndoable(layer, 'e');
        // The layer has just been attached as the last one, so command 4 selects it and command 8
        // then moves it to number 1. The order matters, since the move works on the current layer.
        // Without add it stays last.
        if (add) {
            cmd_layer_select(4, 0);
            cmd_layer_position(8, 0);
        }
        graphic_notifier().Notify(nullptr, HINT_LAYER_ADDED, uintptr_t(add ? 0 : -1), 0, NOTIFY_CHANNEL::mode_post,
                                  nullptr);
    }
    layer->AddToTempList();
}

// ---------------------------------------------------------------------------------------
// The document's layers

LAYER* KGEN_DOC::GetFirstLayer() const
{
    return first_layer(GetRootIfAny());
}

LAYER* KGEN_DOC::GetLayer(int n) const
{
    const ROOT* root = GetRootIfAny();
    LAYER* layer = first_layer(root);
    // Numbers past the end give null, but 0 and negative numbers give the first layer because the
    // loop does not run. Callers that must refuse those check for themselves.
    for (int i = 1; layer && i < n; ++i)
        layer = next_layer(root, layer);
    return layer;
}

int KGEN_DOC::GetLayerCount() const
{
    const ROOT* root = GetRootIfAny();
    int count = 0;
    for (LAYER* layer = first_layer(root); layer; layer = next_layer(root, layer))
        ++count;
    return count;
}

LAYER* KGEN_DOC::GetCurrentLayer() const
{
    // Climbs from the current node to the nearest layer around it, so a node deep inside a layer
    // still finds it. Reaching the root first means no layer is current.
    for (KNODE* at = GetCurrentNode(); at; at = at->GetParent()) {
        if (dynamic_cast<ROOT*>(at))
            return nullptr;
        if (auto* layer = dynamic_cast<LAYER*>(at))
            return layer;
    }
    return nullptr;
}

int KGEN_DOC::GetCurrentLayerNumber() const
{
    return GetLayerNumber(GetCurrentLayer());
}

int KGEN_DOC::GetLayerNumber(const LAYER* layer) const
{
    // 0 stands for no layer, which is also what GetCurrentLayerNumber passes on when nothing is
    // current.
    if (!layer)
        return 0;
    const ROOT* root = GetRootIfAny();
    int n = 1;
    for (LAYER* at = first_layer(root); at; at = next_layer(root, at), ++n)
        if (at == layer)
            return n;
    return 0;
}

void KGEN_DOC::SetLayerNumber(LAYER* layer, int n)
{
    if (!layer)
        return;
    // Keeps the layer alive between Detach and the new attachment, when the tree no longer holds
    // it. The current node and its selection are noted beforehand so that they can be put back
    // after the move.
    KPTR<LAYER> hold(layer);
    KPTR<DNODE> current(GetCurrentNode());
    const bool selected = current && current->IsSelected();
    layer->Detach();
    ROOT* root = GetRoot();
    // The numbers now count the remaining layers. Moving B to 3 in A B C D leaves A C D, where
    // number 3 is D; B goes in before it and ends as A C B D. A number past the end attaches it
    // last.
    if (n <= 1)
        root->AttachUndoable(layer, 'd');
    else if (LAYER* before = GetLayer(n); before && GetLayerNumber(before) == n)
        before->AttachUndoable(layer, 'l');
    else
        root->AttachUndoable(layer, 'e');
    layer->InvalidateArea();
    // The current node is restored only if it is still in the document, for it may have been
    // elsewhere or gone with the move.
    if (current && ContainsNode(current.get())) {
        SetCurrentNode(current.get());
        current->SetSelect(selected);
    }
}

int KGEN_DOC::FindLayerByName(const QString& name, bool case_sensitive) const
{
    // Layers without a name would all match an empty text, so it is refused.
    if (name.isEmpty())
        return 0;
    const ROOT* root = GetRootIfAny();
    int n = 1;
    for (LAYER* layer = first_layer(root); layer; layer = next_layer(root, layer), ++n) {
        QString own;
        layer->GetLayerName(own);
        if (own.compare(name, case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
            return n;
    }
    return 0;
}

LAYER* KGEN_DOC::FindLayerByNamePrefix(const LAYER* after, const QString& text, bool prefix,
                                       bool case_sensitive) const
{
    const ROOT* root = GetRootIfAny();
    const Qt::CaseSensitivity cs = case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The search begins behind the given layer, so passing each hit back in steps through all
    // matches.
    for (LAYER* layer = after ? next_layer(root, after) : first_layer(root); layer; layer = next_layer(root, layer)) {
        QString name;
        layer->GetLayerName(name);
        if (name.isEmpty())
            continue;
        const bool match = prefix ? name.left(text.size()).compare(text, cs) == 0 && name.size() >= text.size()
                                  : name.compare(text, cs) == 0;
        if (match)
            return layer;
    }
    return nullptr;
}

bool KGEN_DOC::GetLayerName(int n, QString& out) const
{
    out.clear();
    // GetLayer would answer the first layer for these numbers.
    if (n < 1)
        return false;
    const LAYER* layer = GetLayer(n);
    if (!layer)
        return false;
    layer->GetLayerName(out);
    return true;
}

bool KGEN_DOC::HasNamedLayer() const
{
    const ROOT* root = GetRootIfAny();
    for (LAYER* layer = first_layer(root); layer; layer = next_layer(root, layer)) {
        QString name;
        layer->GetLayerName(name);
        if (!name.isEmpty())
            return true;
    }
    return false;
}

namespace
{
bool takes_automation(const LAYER* layer)
{
    return layer->StringUsage() == usage_query || layer->StringUsage() == usage_replace;
}
} // namespace

bool KGEN_DOC::HasAutomationLayers() const
{
    const ROOT* root = GetRootIfAny();
    for (LAYER* layer = first_layer(root); layer; layer = next_layer(root, layer))
        if (takes_automation(layer) && layer->AutomationId() != 0)
            return true;
    return false;
}

bool KGEN_DOC::HasAutomationFields() const
{
    const ROOT* root = GetRootIfAny();
    // Goes by the string and not by the automation id, unlike HasAutomationLayers, and counts only
    // layers with the field class code.
    for (LAYER* layer = first_layer(root); layer; layer = next_layer(root, layer))
        if (layer->ClassCode() == field_class_code && takes_automation(layer) && !layer->String().isEmpty())
            return true;
    return false;
}

LAYER* KGEN_DOC::FindAutomationLayer(const LAYER* after, uint32_t id) const
{
    const ROOT* root = GetRootIfAny();
    for (LAYER* layer = after ? next_layer(root, after) : first_layer(root); layer; layer = next_layer(root, layer))
        if (takes_automation(layer) && layer->AutomationId() == id)
            return layer;
    return nullptr;
}

LAYER* KGEN_DOC::NextAutomationLayer(uint32_t id) const
{
    const ROOT* root = GetRootIfAny();
    LAYER* best = nullptr;
    // Finds the smallest id above the given one, whatever the tree order. With ids 5, 2 and 5,
    // starting from 0 gives 2, then 5, then null, so a caller visits each id once; of layers
    // sharing an id the first in the tree is returned.
    for (LAYER* layer = first_layer(root); layer; layer = next_layer(root, layer))
        if (takes_automation(layer) && layer->AutomationId() > id &&
            (!best || layer->AutomationId() < best->AutomationId()))
            best = layer;
    return best;
}

void KGEN_DOC::GetLayerBoxesUnion(DRECT& out) const
{
    out = DRECT();
    const ROOT* root = GetRootIfAny();
    for (LAYER* layer = first_layer(root); layer; layer = next_layer(root, layer)) {
        out.UnionWith(layer->DNODE::GetBox());
    }
}

// ---------------------------------------------------------------------------------------
// Commands

void cmd_layer_select(int32_t which, int32_t number)
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    // Undo gives back the layer that was current as well as the selection.
    record_selected_and_cursor_checkpoints();
    LAYER* current = document->GetCurrentLayer();
    LAYER* layer = nullptr;
    switch (which) {
    case 0: layer = document->GetLayer(number); break;
    // With no current layer, next begins at the first and previous at the last; otherwise both
    // wrap around.
    case 1: layer = current ? current->GetNextLayer(true) : document->GetLayer(1); break;
    case 2: layer = current ? current->GetPrevLayer(true) : document->GetLayer(document->GetLayerCount()); break;
    case 3: layer = document->GetLayer(1); break;
    case 4: layer = document->GetLayer(document->GetLayerCount()); break;
    default: return;
    }
    if (!layer)
        return;
    document->SetCurrentNode(layer);
    // While extending, selecting a layer again takes it out of the selection.
    layer->SetSelect(document->GetExtendSelection() ? !layer->IsSelected() : true);
    // Nodes inside the layer are deselected, so that the layer is selected as a whole and not
    // along with its parts.
    for (KNODE* at = next_in_tree(layer, layer); at; at = next_in_tree(at, layer))
        if (DNODE* node = as_dnode(at))
            node->SetSelect(false);
    post_graphic_hint(HINT_SELECTION_CHANGED, 1);
}

void cmd_layer_position(int32_t command, int32_t number)
{
    KGEN_DOC* document = get_kgen_doc();
    LAYER* layer = document ? document->GetCurrentLayer() : nullptr;
    if (!layer)
        return;
    record_selected_checkpoint();
    const int n = document->GetLayerNumber(layer);
    int target = n;
    switch (command) {
    case 5: target = number; break;
    // Targets outside the range need no check: SetLayerNumber treats 0 as first and a number past
    // the last as last, so moving up from the top or down from the bottom leaves the layer in
    // place.
    case 6: target = n - 1; break;
    case 7: target = n + 1; break;
    case 8: target = 1; break;
    case 9: target = document->GetLayerCount(); break;
    default: return;
    }
    document->SetLayerNumber(layer, target);
}

void cmd_layer_delete()
{
    KGEN_DOC* document = get_kgen_doc();
    LAYER* layer = document ? document->GetCurrentLayer() : nullptr;
    if (!layer)
        return;
    KPTR<LAYER> hold(layer);
    // The number must be read while the layer is still in the tree; after Detach it would be 0.
    // The hint carries it counted from 0, so deleting layer 3 posts 2.
    const int n = document->GetLayerNumber(layer);
    record_selected_checkpoint();
    layer->MarkChanged();
    layer->DetachChildren();
    layer->Detach();
    post_graphic_hint(HINT_LAYER_DELETED, n - 1);
}

void register_layer_classes()
{
    RegisterKClass(&LAYER::kclass_LAYER, kclass_code("layr"), SERIAL_CLASS_OF(LAYER));
}
