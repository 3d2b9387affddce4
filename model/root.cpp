/*
 * Builds the top node of a graphic's tree and manages the one or two frame buffers that are drawn
 * and shown in turn. A root marks itself with the tree-root flag in every constructor. In a
 * MULTI_GRAPHIC the draw index decides both roles: the slot it names is drawn, the other is shown.
 * Changed areas gather in one dirty rectangle until SyncBuffers copies them from the drawn buffer
 * to the shown one and empties it.
 */
#include "model/root.h"
#include "core/rescalable.h"

#include "core/errors.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "model/look.h"
#include "geometry/tform.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "model/model_registrations.h"

#include <algorithm>
#include <exception>

IMPLEMENT_KCLASS(ROOT, DNODE, 2, "root")
IMPLEMENT_KCLASS(GRAPHIC, KOBJ, 1, "grph")
IMPLEMENT_KCLASS(MULTI_GRAPHIC, KOBJ, 1, "mgrp")

// ---------------------------------------------------------------------------------------
// ROOT

ROOT::ROOT() : DNODE(&kclass_ROOT, nullptr, nullptr, nullptr, 1)
{
    SetFlags(flag_tree_root);
}

ROOT::ROOT(TFORM* xform) : DNODE(&kclass_ROOT, nullptr, nullptr, xform, 1)
{
    SetFlags(flag_tree_root);
    // Opaque white fills whatever hangs below without a look of its own.
    KPTR<LOOK> look(new LOOK(1));
    KPTR<FACE> face(new FACE);
    KPTR<KCOLOR> white(new KCOLOR(RGBA::White));
    face->SetShader(white.get());
    look->SetAt(0, face.get());
    look->Update(true, false);
    m_look = look.get();
}

// The document and the marker are not taken from the other root but start null. The marker is a
// counted pointer, so copying it bare would release it once too often.
ROOT::ROOT(const ROOT& other) : DNODE(other)
{
    SetFlags(flag_tree_root);
}

ROOT::~ROOT()
{
    // Its nodes go after it: a walk up from one of them then finds no root, as it finds
    // no document.
    ClearFlags(flag_tree_root);
    KOBJ::UnsetPtr(&m_safe_marker);
}

ACTION* ROOT::GetAction() const
{
    // Outside a learning frame, or with no frame at all, the references are unshared first, so the
    // transform read below is the one the node holds afterwards. This changes the node although
    // the method is const.
    const KFRAME* frame = current_kframe();
    if (!frame || !(frame->flags & KF_LEARNING))
        const_cast<ROOT*>(this)->UnshareRefs();
    return make_routine_action(cmd_root, {K_ARG(static_cast<KOBJ*>(m_xform.get()))});
}

KOBJ* ROOT::Clone() const
{
    return new ROOT(*this);
}

void ROOT::DropMarkers()
{
    KOBJ::UnsetPtr(&m_safe_marker);
    DNODE::DropMarkers();
}

void ROOT::SetSafeMarker(KOBJ* marker)
{
    KOBJ::SetPtr(m_safe_marker, marker);
}

bool ROOT::HitDistance(const DPOINT& point, double* distance)
{
    return HitNear(point, distance);
}

bool ROOT::HitNear(const DPOINT&, double* distance)
{
    // The distance may be null. Otherwise it is set far beyond the screen, so that a caller
    // comparing distances prefers nearly any other node.
    if (distance)
        *distance = 1000.0 * world_height();
    return false;
}

ROOT* cmd_root(TFORM* xform)
{
    auto* root = new ROOT(xform);
    root->AddToTempList();
    return root;
}

// ---------------------------------------------------------------------------------------
// GRAPHIC

GRAPHIC::GRAPHIC() : KOBJ(&kclass_GRAPHIC) {}

GRAPHIC::GRAPHIC(int width, int height, int, int) : KOBJ(&kclass_GRAPHIC)
{
    // Negative sizes become 0, so (-5, 10) asks for a 0 by 10 buffer. The local pointer holds the
    // buffer until the member has counted it.
    KPTR<FBUF> buffer(new FBUF(std::max(0, width), std::max(0, height)));
    KOBJ::SetPtr(m_buffer, buffer.get());
}

GRAPHIC::~GRAPHIC()
{
    KOBJ::UnsetPtr(&m_buffer);
}

FBUF* GRAPHIC::Buffer() const
{
    // The no_object marker is turned into null here, so callers need only one test.
    return m_buffer == KOBJ::no_object ? nullptr : static_cast<FBUF*>(m_buffer);
}

bool GRAPHIC::HasPixels() const
{
    const FBUF* buffer = Buffer();
    return buffer && buffer->HasPixels();
}

// ---------------------------------------------------------------------------------------
// MULTI_GRAPHIC

GRAPHIC_DISPLAY_TARGET::~GRAPHIC_DISPLAY_TARGET() = default;

MULTI_GRAPHIC::MULTI_GRAPHIC() : KOBJ(&kclass_MULTI_GRAPHIC) {}

// The owner is not counted, yet SetGraphicCount reads its size again whenever it adds a graphic,
// so it must outlive such calls. A graphic that could not be made is not reported here;
// GetGraphicCount tells how many exist.
MULTI_GRAPHIC::MULTI_GRAPHIC(const FBUF* owner, int count) : KOBJ(&kclass_MULTI_GRAPHIC), m_owner(owner)
{
    if (owner)
        m_dirty = INT_RECT(0, 0, owner->Width(), owner->Height());
    SetGraphicCount(count);
}

MULTI_GRAPHIC::~MULTI_GRAPHIC()
{
    KOBJ::UnsetPtr(&m_draw_override);
    KOBJ::UnsetPtr(&m_graphics[1]);
    KOBJ::UnsetPtr(&m_graphics[0]);
}

GRAPHIC* MULTI_GRAPHIC::GraphicAt(int slot) const
{
    if (slot < 0 || slot > 1)
        return nullptr;
    KOBJ* graphic = m_graphics[slot];
    return graphic == KOBJ::no_object ? nullptr : static_cast<GRAPHIC*>(graphic);
}

int MULTI_GRAPHIC::SetGraphicCount(int n)
{
    n = std::clamp(n, 0, 2);
    while (m_count < n) {
        KPTR<GRAPHIC> graphic;
        try {
            graphic = new GRAPHIC(m_owner ? m_owner->Width() : 0, m_owner ? m_owner->Height() : 0);
        } catch (const std::exception&) {
            return 0;
        }
        // A buffer may fail without throwing and simply hold no pixels. With an empty or null
        // owner that is the expected state, so the test is skipped. The count rises only once a
        // slot is filled, which keeps it true after a failure.
        if (m_owner && m_owner->Width() > 0 && m_owner->Height() > 0 && !graphic->HasPixels())
            return 0;
        KOBJ::SetPtr(m_graphics[m_count], graphic.get());
        ++m_count;
        // A new graphic that is the shown one has none of the picture yet, so all of it becomes
        // dirty. Going from one to two with draw index 0, the new slot 1 is the shown one.
        if (GetShownGraphic() == graphic.get() && graphic->Buffer())
            m_dirty.UnionWith(INT_RECT(0, 0, graphic->Buffer()->Width(), graphic->Buffer()->Height()));
    }
    while (m_count > n) {
        --m_count;
        GRAPHIC* freed = GraphicAt(m_count);
        // Applies when two shrink to one while slot 1 is being drawn. Slot 0 takes its own
        // reference before slot 1 is released, so the picture survives. When shrinking to none,
        // both slots are just released.
        if (freed && freed == GetDrawGraphic() && n >= 1 && m_count > 0) {
            // The picture being drawn moves down to slot 0; the one there goes.
            KOBJ::SetPtr(m_graphics[0], freed);
            m_draw_index = 0;
        }
        KOBJ::UnsetPtr(&m_graphics[m_count]);
    }
    // The override would otherwise keep its graphic alive and GetDrawGraphic would still return it
    // with no slots left.
    if (m_count == 0)
        KOBJ::UnsetPtr(&m_draw_override);
    return 1;
}

// With one graphic the same slot serves for showing and drawing. With two, the shown one is the
// slot not drawn: draw index 0 shows slot 1.
GRAPHIC* MULTI_GRAPHIC::GetShownGraphic() const
{
    switch (m_count) {
    case 0: return nullptr;
    case 1: return GraphicAt(0);
    default: return m_draw_index == 0 ? GraphicAt(1) : GraphicAt(0);
    }
}

GRAPHIC* MULTI_GRAPHIC::GetDrawGraphic() const
{
    // The override comes before the slots and need not be in one of them.
    if (m_draw_override && m_draw_override != KOBJ::no_object)
        return static_cast<GRAPHIC*>(m_draw_override);
    return m_count == 0 ? nullptr : GraphicAt(m_draw_index);
}

// Choosing a slot's graphic also changes which one is shown: drawing slot 1 makes slot 0 the shown
// one. For null or a graphic in neither slot, the draw index stays as it was.
void MULTI_GRAPHIC::SetDrawGraphic(GRAPHIC* graphic)
{
    KOBJ::SetPtr(m_draw_override, graphic);
    for (int slot = 0; slot < 2; ++slot)
        if (graphic && GraphicAt(slot) == graphic)
            m_draw_index = slot;
}

void MULTI_GRAPHIC::SelectGraphic(GRAPHIC* graphic, bool sync)
{
    // This must come before the sync, since it settles which buffer SyncBuffers copies from and
    // which it copies to.
    SetDrawGraphic(graphic);
    if (m_target)
        m_target->UseGraphic(graphic, sync ? 1 : 0, 4, false);
    if (sync)
        SyncBuffers();
}

void MULTI_GRAPHIC::ShowDrawGraphic(int flag)
{
    if (m_target)
        m_target->UseGraphic(GetDrawGraphic(), flag, 4, true);
}

void MULTI_GRAPHIC::AddDirtyRect(const INT_RECT* rect)
{
    const GRAPHIC* shown = GetShownGraphic();
    if (!shown)
        return;
    if (rect)
        m_dirty.UnionWith(*rect);
    else if (const FBUF* buffer = shown->Buffer())
        m_dirty.UnionWith(INT_RECT(0, 0, buffer->Width(), buffer->Height()));
}

void MULTI_GRAPHIC::CopyToShown(const FBUF& source, const INT_RECT& rect, int)
{
    GRAPHIC* shown = GetShownGraphic();
    FBUF* buffer = shown ? shown->Buffer() : nullptr;
    if (!buffer)
        return;
    // The area counts as dirty although the shown buffer is filled right here, so the next
    // SyncBuffers puts the drawn graphic's pixels over it.
    m_dirty.UnionWith(rect);
    const IPOINT from(rect.left, rect.top);
    buffer->CopyFrom(source, &rect, &from);
}

void MULTI_GRAPHIC::SyncBuffers()
{
    GRAPHIC* shown = GetShownGraphic();
    GRAPHIC* draw = GetDrawGraphic();
    // With a single graphic, shown and drawn are usually the same and nothing is copied. The dirty
    // rectangle keeps its place: one starting at (10, 20) is read from and written to (10, 20).
    if (shown && draw && shown != draw && shown->Buffer() && draw->Buffer() && !m_dirty.IsEmpty()) {
        const IPOINT from(m_dirty.left, m_dirty.top);
        shown->Buffer()->CopyFrom(*draw->Buffer(), &m_dirty, &from);
    }
    // Emptied even when nothing was copied, so areas noted earlier are not carried over to a later
    // sync.
    m_dirty = INT_RECT();
}

void register_root_classes()
{
    register_class_ROOT();
    register_class_GRAPHIC();
    register_class_MULTI_GRAPHIC();
}
