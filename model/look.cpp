/*
 * Owns a chain of counted details and derives from it the flags and the colour that displays read.
 * Most list edits fill or drop a slot, clear the stamp and call Update, which skips its work while
 * no detail or shader has a serial above the stamp. Update goes through the details in list order,
 * because what a shadow or edge spans can depend on the details before it. Looks made by the
 * command or read from an archive end in Update and then in CheckLiveShaders, which swaps out
 * shaders the system cannot show.
 */
#include "model/look.h"

#include "core/archive_queries.h"
#include "klang/preference.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "model/title_links.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/shader.h"
#include "shell/divud_doc.h"
#include "model/model_registrations.h"

#include <algorithm>

IMPLEMENT_KCLASS(LOOK, KOBJ, 1, "look")

namespace
{
constexpr uint16_t look_schema = 1;
// Each code takes four characters, so shorter names are padded with a space.
constexpr uint32_t underline_code = kclass_code("ulin");
constexpr uint32_t frame_code = kclass_code("frm ");
constexpr uint32_t edge_code = kclass_code("edg ");
constexpr uint32_t shadow_code = kclass_code("shad");

DETAIL* as_detail(KOBJ* object)
{
    return dynamic_cast<DETAIL*>(object);
}

// The colour that stands for transparent parts of a graphic in the editor.
bool window_colour(RGBA* colour)
{
    const PREFERENCE* preferences = current_preferences();
    const auto* shader = preferences ? dynamic_cast<const KCOLOR*>(preferences->GetWindowColor()) : nullptr;
    // With no preferences, or a window colour that is not a plain KCOLOR, the caller's colour is
    // left untouched.
    if (!shader)
        return false;
    *colour = shader->Pixel();
    return true;
}

void composite_window_under(RGBA& colour)
{
    RGBA window;
    if (window_colour(&window))
        colour.CompositeBehind(window.Word());
}

bool spaces_option(const DETAIL* detail)
{
    if (const auto* underline = dynamic_cast<const UNDERLINE*>(detail))
        return underline->spaces != 0;
    if (const auto* frame = dynamic_cast<const FRAME*>(detail))
        return frame->spaces != 0;
    return false;
}
} // namespace

bool is_texture_shader(const KOBJ* shader)
{
    return title_render_link().FillKind(shader) == fill_texture;
}

bool is_ramp_shader(const KOBJ* shader)
{
    return title_render_link().FillKind(shader) == fill_ramp;
}

// ---------------------------------------------------------------------------------------
// Construction

LOOK::LOOK() : KOBJ(&kclass_LOOK) {}

// A negative count is taken as zero, as a size_t conversion would turn it into a huge size.
LOOK::LOOK(int count) : KOBJ(&kclass_LOOK), m_details(size_t(std::max(0, count)), nullptr) {}

LOOK::LOOK(const LOOK& other) : KOBJ(other), m_details(other.m_details.size(), nullptr)
{
    for (size_t i = 0; i < m_details.size(); ++i)
        KOBJ::SetPtr(m_details[i], KOBJ::CloneOrNull(other.m_details[i]));
    // The stamp is not copied and starts at 0, so this computes the summary from the clones rather
    // than taking over the other look's.
    Update(true, false);
}

LOOK& LOOK::operator=(const LOOK& other)
{
    if (this == &other)
        return *this;
    KOBJ::operator=(other);
    // The clones are gathered in a second vector and swapped in only when all are made; until then
    // the old details stay in place. ReleaseDetails has emptied the list by the swap, so the
    // vector destroyed at the end holds no references.
    std::vector<KOBJ*> details(other.m_details.size(), nullptr);
    for (size_t i = 0; i < details.size(); ++i)
        KOBJ::SetPtr(details[i], KOBJ::CloneOrNull(other.m_details[i]));
    ReleaseDetails();
    m_details.swap(details);
    ResetStamp();
    Update(true, false);
    return *this;
}

LOOK::~LOOK()
{
    ReleaseDetails();
}

void LOOK::ReleaseDetails()
{
    // The vector holds raw pointers, so clearing it alone would drop no reference; each slot has
    // to be unset first.
    for (KOBJ*& detail : m_details)
        KOBJ::UnsetPtr(&detail);
    m_details.clear();
}

void LOOK::ResetStamp()
{
    // Zero means there is no valid summary, and Update then skips its serial comparison.
    m_stamp = 0;
}

// ---------------------------------------------------------------------------------------
// The list

DETAIL* LOOK::DetailAt(int index) const
{
    // Null comes back both for an index outside the list and for an empty slot.
    if (index < 0 || index >= GetDetailCount())
        return nullptr;
    return static_cast<DETAIL*>(m_details[size_t(index)]);
}

DETAIL* LOOK::FindDetail(uint32_t tag) const
{
    for (KOBJ* detail : m_details)
        if (detail && detail->ClassCode() == tag)
            return static_cast<DETAIL*>(detail);
    return nullptr;
}

int LOOK::IndexOf(const DETAIL* detail) const
{
    // The search is by identity: an equivalent clone of a listed detail gives -1.
    for (size_t i = 0; i < m_details.size(); ++i)
        if (m_details[i] == detail)
            return int(i);
    return -1;
}

uint32_t LOOK::CountOfKind(uint32_t tag) const
{
    uint32_t count = 0;
    for (const KOBJ* detail : m_details)
        if (detail && detail->ClassCode() == tag)
            ++count;
    return count;
}

void LOOK::SetAt(int index, DETAIL* detail)
{
    if (index < 0 || index >= GetDetailCount())
        return;
    // The slot takes this very object, not a clone, and neither priorities nor summary are brought
    // up to date. A caller filling several slots does both once at the end, as cmd_look does.
    KOBJ::SetPtr(m_details[size_t(index)], detail);
    ResetStamp();
}

void LOOK::InsertAt(const DETAIL* detail, int index)
{
    if (!detail)
        return;
    // In a list of three, index 9 becomes 3 and appends, and -1 becomes 0.
    index = std::clamp(index, 0, GetDetailCount());
    DETAIL* copy = as_detail(detail->Clone());
    if (!copy)
        return;
    m_details.insert(m_details.begin() + index, nullptr);
    KOBJ::SetPtr(m_details[size_t(index)], copy);
    RenumberPriorities();
    ResetStamp();
    Update(true, false);
}

DETAIL* LOOK::InsertNewOfKind(uint32_t tag)
{
    // The kind's class name in lower case doubles as the command that makes it; a tag with an
    // empty name makes nothing.
    const QString command = kclass_name(tag).toLower();
    if (command.isEmpty())
        return nullptr;
    KVAL* result = execute_command_text(command);
    DETAIL* detail = result ? as_detail(k_object_or_null(*result)) : nullptr;
    if (!detail)
        return nullptr;
    // Keeps the command's result alive until the slot has its own reference.
    KPTR<DETAIL> hold(detail);
    const double priority = default_detail_priority(tag);
    int index = GetDetailCount();
    // With priorities 0, 1 and 5 a default of 3 goes in at index 2. A default of 1 goes in at
    // index 1, ahead of its equal, which the renumbering then raises to 2.
    for (int i = 0; i < GetDetailCount(); ++i)
        if (DetailAt(i) && !(DetailAt(i)->priority < priority)) {
            index = i;
            break;
        }
    m_details.insert(m_details.begin() + index, nullptr);
    KOBJ::SetPtr(m_details[size_t(index)], detail);
    RenumberPriorities();
    ResetStamp();
    Update(true, false);
    // Read from the slot again, since Update may have put a private copy there in place of the
    // inserted detail.
    return DetailAt(index);
}

void LOOK::RemoveAt(int index)
{
    if (index < 0 || index >= GetDetailCount())
        return;
    // Erasing removes only the pointer, so the reference is given up first. The remaining
    // priorities keep their values and their gaps.
    KOBJ::UnsetPtr(&m_details[size_t(index)]);
    m_details.erase(m_details.begin() + index);
    // A removal makes no remaining detail newer, so without the reset Update would keep the flags
    // of the detail that is gone.
    ResetStamp();
    Update(true, false);
}

void LOOK::Remove(const DETAIL* detail)
{
    const int index = IndexOf(detail);
    if (index >= 0)
        RemoveAt(index);
}

DETAIL* LOOK::SetDetailShader(uint32_t tag, SHADER* shader)
{
    if (!shader) {
        if (DETAIL* detail = FindDetail(tag))
            Remove(detail);
        return nullptr;
    }
    // InsertNewOfKind may run a command before the shader is used; this reference keeps it alive
    // meanwhile.
    KPTR<SHADER> hold(shader);
    DETAIL* detail = FindDetail(tag);
    if (!detail)
        detail = InsertNewOfKind(tag);
    if (!detail)
        return nullptr;
    bool changed = false;
    const SHADER* current = detail->Shader();
    if (!current || !current->IsEquivalent(shader)) {
        // The detail gets its own clone, so later edits of the caller's shader do not reach this
        // look.
        KPTR<SHADER> copy(static_cast<SHADER*>(shader->Clone()));
        detail->SetShader(copy.get());
        changed = true;
    }
    if (detail->hide) {
        detail->hide = 0;
        changed = true;
    }
    if (changed) {
        // Raises the detail's serial above the look's stamp; otherwise the unforced Update could
        // find the summary current and return.
        detail->Touch();
        Update(true, false);
    }
    return detail;
}

void LOOK::RenumberPriorities()
{
    // Priorities are only raised, never lowered: 0, 0, 5, 3 become 0, 1, 5, 6. Empty slots are
    // passed over and use up no number.
    double p = -1.0;
    for (KOBJ* slot : m_details) {
        auto* detail = static_cast<DETAIL*>(slot);
        if (!detail)
            continue;
        if (detail->priority < p)
            detail->priority = p;
        p = detail->priority + 1.0;
    }
}

// ---------------------------------------------------------------------------------------
// Summary and colour

void LOOK::Update(bool unshare, bool force)
{
    if (force)
        ResetStamp();
    // This test sees changes inside details and shaders only. A slot filled, added or removed has
    // to clear the stamp itself.
    if (m_stamp != 0) {
        bool current = true;
        for (const KOBJ* slot : m_details) {
            const auto* detail = static_cast<const DETAIL*>(slot);
            if (!detail)
                continue;
            const SHADER* shader = detail->Shader();
            if (detail->Serial() > m_stamp || (shader && shader->Serial() > m_stamp)) {
                current = false;
                break;
            }
        }
        if (current)
            return;
    }
    TITLE_RENDER_LINK& link = title_render_link();
    m_flags = 0;
    m_colour = RGBA();
    // What the details so far export as their span state, read by a later edge or shadow that
    // imports from the previous one.
    uint8_t running = 0;
    for (KOBJ*& slot : m_details) {
        if (!slot)
            continue;
        // A fill fitted per node belongs to this look alone.
        const SHADER* fill = static_cast<DETAIL*>(slot)->Shader();
        if (unshare && (is_texture_shader(fill) || is_ramp_shader(fill)))
            KOBJ::CopyOnWrite(slot);
        // Fetched only now, because CopyOnWrite may have changed the pointer in the slot.
        auto* detail = static_cast<DETAIL*>(slot);
        detail->spans_letters = 0;
        const uint32_t code = detail->ClassCode();
        if (code == underline_code) {
            detail->spans_letters = 1;
            m_flags |= has_underline | (spaces_option(detail) ? underline_spaces : 0);
        } else if (code == frame_code) {
            detail->spans_letters = 1;
            m_flags |= has_frame | (spaces_option(detail) ? frame_spaces : 0);
        } else if (code == edge_code || code == shadow_code) {
            // Only details earlier in the list count, as m_flags is still being built: a shadow
            // importing from the frame gets 1 after a frame and 0 before it.
            switch (detail->import) {
            case detail_import_previous: detail->spans_letters = running; break;
            case detail_import_underline: detail->spans_letters = (m_flags & has_underline) ? 1 : 0; break;
            case detail_import_frame: detail->spans_letters = (m_flags & has_frame) ? 1 : 0; break;
            default: break;
            }
        }
        // Exporting this replaces the running state, merged adds to it, and other values leave it
        // alone. After an underline that exports 1, a face that merges its 0 keeps 1, while a face
        // that exports only itself resets it to 0.
        if (detail->exported == detail_export_this)
            running = detail->spans_letters;
        else if (detail->exported == detail_export_merged)
            running |= detail->spans_letters;

        const SHADER* shader = detail->Shader();
        // The first visible detail that yields a colour decides; later ones only add flags. Hidden
        // details set flags too but never the colour.
        const bool open = m_colour.alpha == 0 && !detail->hide;
        if (is_texture_shader(shader)) {
            m_flags |= has_texture;
            if (open)
                m_colour = RGBA::White;
        } else if (is_ramp_shader(shader)) {
            m_flags |= has_ramp;
            RGBA average;
            // A ramp without an average leaves the colour open for the next detail.
            if (open && link.RampAverage(shader, &average)) {
                m_colour = average;
                composite_window_under(m_colour);
            }
        } else if (link.LiveShaderKind(shader) != live_none) {
            RGBA window;
            // What a live shader shows is not known here, so the window colour stands in; without
            // one the search goes on.
            if (open && window_colour(&window))
                m_colour = window;
        } else if (const auto* colour = dynamic_cast<const KCOLOR*>(shader)) {
            // Fully transparent colours are passed over, so a detail further down can still supply
            // the colour.
            if (open && colour->Pixel().alpha != 0) {
                m_colour = colour->Pixel();
                composite_window_under(m_colour);
            }
        }
    }
    // An empty look, or one where no detail gave a colour, is shown as white.
    if (m_colour.alpha == 0)
        m_colour = RGBA::White;
    // Taken last, so that details copied during this pass do not count as newer than the summary.
    m_stamp = Touch();
}

bool LOOK::CheckLiveShaders(LOAD_WARNINGS* warnings)
{
    TITLE_RENDER_LINK& link = title_render_link();
    // Indexed directly by the live shader kind, so the kinds of shaders replaced here must lie
    // within 0 to 3.
    int counts[4] = {0, 0, 0, 0};
    for (KOBJ* slot : m_details) {
        auto* detail = static_cast<DETAIL*>(slot);
        if (!detail)
            continue;
        const int kind = link.LiveShaderKind(detail->Shader());
        if (kind == live_none || link.LiveShaderAvailable(kind))
            continue;
        // Each detail gets a colour object of its own, so editing one later does not alter
        // another.
        KPTR<KCOLOR> clear(new KCOLOR(RGBA::Clear));
        detail->SetShader(clear.get());
        detail->Touch();
        ++counts[kind];
    }
    // The summary is recomputed only when something was replaced, and without unsharing the
    // details.
    if (counts[live_clip] + counts[live_video] + counts[live_keyhole] > 0)
        Update(false, true);
    if (warnings) {
        warnings->cap_substitutions += counts[live_clip];
        warnings->video_substitutions += counts[live_video];
        warnings->keyhole_substitutions += counts[live_keyhole];
    }
    return true;
}

SHADER* LOOK::GetVideoShader() const
{
    for (int i = 0; i < GetDetailCount(); ++i)
        if (const DETAIL* detail = DetailAt(i); detail && title_render_link().LiveShaderKind(detail->Shader()) == live_video)
            return detail->Shader();
    return nullptr;
}

SHADER* LOOK::GetClipShader() const
{
    for (int i = 0; i < GetDetailCount(); ++i)
        if (const DETAIL* detail = DetailAt(i); detail && title_render_link().LiveShaderKind(detail->Shader()) == live_clip)
            return detail->Shader();
    return nullptr;
}

void LOOK::ReplaceLiveShaders(int kind, SHADER* replacement, int* count)
{
    for (int i = 0; i < GetDetailCount(); ++i) {
        DETAIL* detail = DetailAt(i);
        if (!detail || title_render_link().LiveShaderKind(detail->Shader()) != kind)
            continue;
        // Every matching detail is given the same replacement object. The summary is not refreshed
        // here; the callers force an Update afterwards.
        detail->SetShader(replacement);
        detail->Touch();
        if (count)
            ++*count;
    }
}

void LOOK::RemoveVideoShaders()
{
    KPTR<KCOLOR> black(make_named_color(QStringLiteral("black")));
    ReplaceLiveShaders(live_video, black.get(), nullptr);
    Update(false, true);
}

void LOOK::RemoveClipShaders()
{
    KPTR<KCOLOR> black(make_named_color(QStringLiteral("black")));
    ReplaceLiveShaders(live_clip, black.get(), nullptr);
    Update(false, true);
}

bool LOOK::HasSpanningFill() const
{
    for (int i = 0; i < GetDetailCount(); ++i) {
        const DETAIL* detail = DetailAt(i);
        const SHADER* shader = detail ? detail->Shader() : nullptr;
        // The hide flag is not looked at, so a hidden ramp or texture counts as well.
        if ((is_ramp_shader(shader) || is_texture_shader(shader)) && shader->group != shader_group_letter)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// KOBJ operations

void LOOK::Serialize(ARCHIVE& archive)
{
    // Storing and loading must keep the same order: schema, count, then one entry per slot.
    serialize_schema(archive, this, look_schema);
    if (archive.IsStoring()) {
        archive.WriteU32(uint32_t(m_details.size()));
        for (KOBJ*& detail : m_details)
            KOBJ::SerializePtr(detail, archive, DETAIL::StaticSerialClass());
        return;
    }
    const uint32_t count = archive.ReadU32();
    // Checked before the count sizes the list: 1000000 is still accepted, 1000001 is not.
    if (count > max_archive_count)
        ThrowBadInput();
    // Every detail takes at least its two-byte object tag.
    archive.Require(int64_t(count) * 2);
    // Assigning over the raw pointers would lose the references they hold, so the old details go
    // first.
    ReleaseDetails();
    m_details.assign(count, nullptr);
    for (KOBJ*& detail : m_details)
        KOBJ::SerializePtr(detail, archive, DETAIL::StaticSerialClass());
    // Loading does not unshare, so details the archive restored as shared stay shared until a
    // later Update asks for private fills.
    Update(false, true);
    // An archive with no document still has its live shaders replaced, but nothing is counted.
    DIVUD_DOC* document = archive_divud_doc(archive);
    CheckLiveShaders(document ? &document->GetLoadWarnings() : nullptr);
}

ACTION* LOOK::GetAction() const
{
    std::vector<K_ARG> details;
    details.reserve(m_details.size());
    for (KOBJ* detail : m_details)
        details.emplace_back(detail);
    // Running the action passes these details to cmd_look, which clones them, so the look it makes
    // shares none with this one.
    return make_routine_action(cmd_look, {K_ARG::List(std::move(details))});
}

void LOOK::EditDone(KOBJ* edited)
{
    auto* look = dynamic_cast<LOOK*>(edited);
    // Only a changed number of details calls for new priorities; an edit that keeps the number
    // keeps the priorities as the user left them.
    if (look && look->GetDetailCount() != GetDetailCount())
        look->RenumberPriorities();
}

KOBJ* LOOK::Clone() const
{
    return new LOOK(*this);
}

bool LOOK::IsSharable(SERIAL_OBJECT* document) const
{
    // One detail that cannot be shared is enough to refuse; a look with no details can be shared.
    for (const KOBJ* detail : m_details)
        if (detail && !detail->IsSharable(document))
            return false;
    return true;
}

bool LOOK::IsEquivalent(const KOBJ* other) const
{
    return SameDetails(other, [](const KOBJ* a, const KOBJ* b) { return a->IsEquivalent(b); });
}

bool LOOK::IsSimilar(const KOBJ* other) const
{
    return SameDetails(other, [](const KOBJ* a, const KOBJ* b) { return a->IsSimilar(b); });
}

bool LOOK::SameDetails(const KOBJ* other, bool (*same)(const KOBJ*, const KOBJ*)) const
{
    if (other == this)
        return true;
    const auto* o = dynamic_cast<const LOOK*>(other);
    if (!o || o->GetDetailCount() != GetDetailCount())
        return false;
    for (size_t i = 0; i < m_details.size(); ++i) {
        const KOBJ* a = m_details[i];
        const KOBJ* b = o->m_details[i];
        // An empty slot matches only an empty slot, and the test function never sees null.
        // Comparison goes by position, so the same details in another order make a different look.
        if (!a || !b ? a != b : !same(a, b))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The command

LOOK* cmd_look(const KVAL* details, int count)
{
    if (count <= 0 || !details)
        k_param_error(cmd_look, 0, "no details");
    const auto detail_at = [details](int i) -> DETAIL* {
        return details[i].type == KT::OBJ ? as_detail(k_object_or_null(details[i])) : nullptr;
    };
    // All arguments are checked before anything is built, so the cloning loop below can use
    // detail_at without testing for null.
    for (int i = 0; i < count; ++i)
        if (!detail_at(i))
            k_param_error(cmd_look, 0, "Not a detail");
    KPTR<LOOK> look(new LOOK(count));
    for (int i = 0; i < count; ++i) {
        KPTR<KOBJ> copy(detail_at(i)->Clone());
        // SetAt takes its own reference before the local one ends with this pass of the loop.
        look->SetAt(i, as_detail(copy.get()));
    }
    const KFRAME* frame = current_kframe();
    // While a frame is recreating, the given priorities are kept exactly; otherwise two details
    // that both carry 0 come out as 0 and 1.
    if (!frame || !(frame->flags & KF_RECREATING))
        look->RenumberPriorities();
    look->Update(true, false);
    look->CheckLiveShaders(nullptr);
    // The local reference ends on return; the temporary list keeps the look alive for the caller.
    look->AddToTempList();
    return look.get();
}

void register_look_classes()
{
    register_class_LOOK();
}
