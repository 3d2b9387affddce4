/*
 * Gives a tree node its box, look and transform, and derives from them the extents, matrices,
 * outline and repaint area used for drawing. Parts can be shared between nodes, so methods such as
 * SetBoxRect take a private copy before writing. Derived values carry stamps from the same counter
 * as the objects' serials; a value older than something it depends on is computed again, and a
 * stamp of zero forces that. UpdateCaches settles extents, local matrix, world matrix and area in
 * that order and reads the parent's stored world matrix, so ancestors have to be updated first.
 * The document is reached through the root, and a node outside such a tree has none.
 */
#include "model/dnode.h"
#include "core/rescalable.h"

#include "core/archive_queries.h"
#include "core/fstring.h"
#include "klang/debug_options.h"
#include "klang/preference.h"
#include "core/world_coords.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/node_extents.h"
#include "model/root.h"
#include "model/title_links.h"
#include "geometry/tform.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "render/picture_fill.h"
#include "geometry/polydata.h"
#include "pixels/shader.h"
#include "shell/checkpoint.h"
#include "shell/status_line.h"
#include "shell/undoer.h"
#include "model/model_registrations.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>
#include <limits>
#include <vector>

IMPLEMENT_KCLASS(DNODE, KNODE, 2, "dnod")

namespace
{
constexpr uint16_t dnode_schema = 2;
constexpr uint32_t field_class_code = kclass_code("tfld");
// No class derives from the root, so its code names the kind: a test of it costs what a
// compare does, where dynamic_cast walks the class tree of every node it is asked about.
constexpr uint32_t root_class_code = kclass_code("root");

// No object is of this class: an archive naming a glyph descriptor is refused until the
// glyph cache brings the descriptor class.
SERIAL_CLASS no_glyph_desc_class = {"GLYPH_DESC", 0xFFFF, nullptr, nullptr, nullptr};

bool frame_is_learning()
{
    const KFRAME* frame = current_kframe();
    return frame && (frame->flags & KF_LEARNING);
}

// The whole dots of a translation, held to the 32-bit range (NaN reads as 0).
int32_t whole_dots(double t)
{
    if (std::isnan(t))
        return 0;
    // The limits are tested before the cast because converting a double outside the int32_t range
    // is undefined in C++. Infinities are caught here as well.
    if (t >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (t <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(std::trunc(t));
}

// Sub-dot steps of the device translation: the node's, 64 for 0 and for a matrix that
// turns x into y.
void device_steps(const DNODE& node, const DMATRIX& matrix, int* nx, int* ny)
{
    *nx = node.GetSubDotsX();
    *ny = node.GetSubDotsY();
    if (*nx <= 0)
        *nx = 64;
    if (*ny <= 0)
        *ny = 64;
    if (!is_zero_1e16(matrix.m[1]))
        *nx = *ny = 64;
}

// Leaves only the sub-dot remainder in the matrix and puts the whole dots into dots, which must
// have room for two values. Both parts are needed to place the node, as DrawWire shows by adding
// them again.
void split_translation(const DNODE& node, DMATRIX& matrix, int32_t* dots)
{
    int nx = 1, ny = 1;
    device_steps(node, matrix, &nx, &ny);
    matrix.m[12] = split_device_translation(matrix.m[12], nx, &dots[0]);
    matrix.m[13] = split_device_translation(matrix.m[13], ny, &dots[1]);
}

void report_refusal(const char* text, bool quiet)
{
    if (quiet)
        return;
    status_message_text(QString::fromLatin1(text));
    log_status_message();
    error_beep();
}

bool is_field_or_root(const DNODE* node)
{
    return node && (node->ClassCode() == field_class_code || node->ClassCode() == root_class_code);
}

// Holds a default box and the identity on a node while a file save writes them.
class FILE_DEFAULTS_SCOPE {
public:
    FILE_DEFAULTS_SCOPE(DNODE& node, bool active) : m_node(node)
    {
        if (!active)
            return;
        // A part the node already has is left alone and not noted, so the destructor takes away
        // only what was lent here.
        if (!node.GetFbox(false)) {
            node.GetFbox(true);
            m_took_box = true;
        }
        if (!node.GetTform(false)) {
            node.GetTform(true);
            m_took_xform = true;
        }
    }
    ~FILE_DEFAULTS_SCOPE()
    {
        if (m_took_box)
            m_node.SetFbox(nullptr);
        if (m_took_xform)
            m_node.SetTform(nullptr);
    }
    // A copied scope would clear the lent parts a second time, perhaps after the node had been
    // given others.
    FILE_DEFAULTS_SCOPE(const FILE_DEFAULTS_SCOPE&) = delete;
    FILE_DEFAULTS_SCOPE& operator=(const FILE_DEFAULTS_SCOPE&) = delete;

private:
    DNODE& m_node;
    bool m_took_box = false;
    bool m_took_xform = false;
};
} // namespace

// ---------------------------------------------------------------------------------------
// Free helpers

void aspect_scale_factors(double a, double b, int mode, double* sx, double* sy)
{
    *sx = 1.0;
    *sy = 1.0;
    // Both factors already stand at 1, so a zero or non-finite size leaves the picture unscaled
    // instead of dividing by it.
    if (a == 0.0 || !std::isfinite(a) || !std::isfinite(b))
        return;
    // Mode 1 only enlarges and mode 2 only reduces, both evenly; mode 3 keeps the size, and any
    // other mode stretches x alone. For a = 2 and b = 3, mode 1 gives 1.5 for both factors, mode 2
    // leaves 1, and the default gives 1.5 and 1.
    switch (mode) {
    case 1:
        if (b > a)
            *sx = *sy = b / a;
        break;
    case 2:
        if (b <= a)
            *sx = *sy = b / a;
        break;
    case 3:
        break;
    default:
        *sx = b / a;
        break;
    }
}

// Rounds to the nearest step and splits the result into whole dots and a remainder of the same
// sign. With t = 10.3 and 4 steps, half is 0.125 and rounded 10.425, so whole is 10 and the
// remainder trunc(1.7) / 4 = 0.25. For -10.3 the parts are -10 and -0.25.
double split_device_translation(double t, int steps, int32_t* whole)
{
    if (steps <= 0)
        steps = 1;
    const double half = 1.0 / (2.0 * steps);
    const double rounded = t >= 0.0 ? t + half : t - half;
    *whole = whole_dots(rounded);
    // Beyond the dots a raster can have there is no remainder worth keeping.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 2147483647.0)
        return 0.0;
    return std::trunc((rounded - *whole) * steps) / steps;
}

// ---------------------------------------------------------------------------------------
// Construction

DNODE::DNODE() : KNODE(&kclass_DNODE)
{
    SetFlags(flag_display_node);
    TakeDefaultLook();
}

DNODE::DNODE(KCLASS* record, FBOX* box, LOOK* look, TFORM* xform, uint8_t show) : KNODE(record), m_show(show)
{
    SetFlags(flag_display_node);
    m_box = box;
    m_look = look;
    m_xform = xform;
    TakeDefaultLook();
}

// Clones the box, look and transform, so the copy shares none of them, unlike operator=, which
// refers to the same objects. The glyph descriptor, outline and markers are not taken over.
DNODE::DNODE(const DNODE& other)
    : KNODE(other), m_show(other.OwnShow()), m_show_override(0), m_saved_show(other.OwnShow()),
      m_tree_index(other.m_tree_index), m_attach_code(other.m_attach_code)
{
    m_box = static_cast<FBOX*>(KOBJ::CloneOrNull(other.m_box.get()));
    m_look = static_cast<LOOK*>(KOBJ::CloneOrNull(other.m_look.get()));
    SetFlags(flag_display_node);
    m_xform = static_cast<TFORM*>(KOBJ::CloneOrNull(other.m_xform.get()));
    TakeDefaultLook();
}

DNODE::~DNODE()
{
    ReleaseParts();
    // What remains of it while its bases go is no display node.
    ClearFlags(flag_display_node);
}

void DNODE::ReleaseParts()
{
    m_marker.Reset();
    m_outline.Reset();
    m_glyph_desc.Reset();
    m_xform.Reset();
    m_look.Reset();
    m_box.Reset();
}

// Shares the parts of the other node, so a later write to them has to go through CopyOnWrite. The
// tree index and attach code keep their values. m_area also stays, so that the next UpdateArea can
// still invalidate the place the node filled before.
DNODE& DNODE::operator=(const DNODE& other)
{
    if (this == &other)
        return *this;
    KNODE::operator=(other);
    m_box = other.m_box;
    m_look = other.m_look;
    m_xform = other.m_xform;
    // An effect's override belongs to the node it drives: a copy takes the node's own value.
    m_show = m_saved_show = other.OwnShow();
    m_show_override = 0;
    // Every cache is computed again from the new parts.
    m_local_stamp = m_world_stamp = m_device_stamp = m_extents_stamp = m_outline_stamp = 0;
    return *this;
}

// Fills in a look only where there is none, so the constructors call it after setting their own
// parts. The node then refers to the style's look object itself, not to a copy.
void DNODE::TakeDefaultLook()
{
    if (m_look || (Flags() & flag_not_on_heap))
        return;
    if (LOOK* look = title_style_link().CurrentLook())
        m_look = look;
}

// ---------------------------------------------------------------------------------------
// KOBJ operations

ACTION* DNODE::GetAction() const
{
    // Outside a learning frame the node first gets parts of its own, so the action built below
    // does not refer to a transform that another node also uses.
    if (!frame_is_learning())
        const_cast<DNODE*>(this)->UnshareRefs();
    // The arguments are those of cmd_node: the transform, insert as 0, and attach as 1 only if
    // this node has a parent. Running the action for a free node therefore makes a free node
    // again.
    return make_routine_action(cmd_node, {K_ARG(static_cast<KOBJ*>(m_xform.get())), K_ARG(int32_t(0)),
                                          K_ARG(int32_t(GetParent() ? 1 : 0))});
}

KOBJ* DNODE::Clone() const
{
    return new DNODE(*this);
}

bool DNODE::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* o = dynamic_cast<const DNODE*>(other);
    if (!o)
        return false;
    const auto same = [](const KOBJ* a, const KOBJ* b) {
        // Two absent parts are equal and one absent part is a difference; this has to be settled
        // before the call through a.
        if (!a || !b)
            return a == b;
        return a->IsEquivalent(b);
    };
    // m_show is the value in force, so a node under an override can differ from an otherwise equal
    // one.
    return same(m_box.get(), o->m_box.get()) && same(m_look.get(), o->m_look.get()) && same(m_xform.get(), o->m_xform.get()) &&
           m_show == o->m_show;
}

void DNODE::Serialize(ARCHIVE& archive)
{
    const bool file = archive_is_file_save(archive);
    uint16_t schema = dnode_schema;
    // A selected node asks for schema 2 and an unselected one for schema 1. In a file the byte for
    // the selected flag is present only from schema 2 on, and loading a schema 1 node leaves the
    // flag as it is.
    if (archive.IsStoring())
        schema = serialize_schema(archive, this, IsSelected() ? 2 : 1);
    else
        schema = serialize_schema(archive, this, dnode_schema);
    KNODE::Serialize(archive);
    if (archive.IsLoading()) {
        // Only display nodes hang below a display node.
        for (KNODE* child = GetFirstChild(); child; child = child->GetNext())
            if (!as_dnode(child))
                ThrowBadInput();
    }
    SerializeDnode(archive);
    if (archive.IsStoring()) {
        // The node's own value: not what an effect shows for the while.
        archive.WriteU8(OwnShow());
        if (schema >= 2 || !file)
            archive.WriteU8(uint8_t(Flags() & flag_selected));
        // The tree index and attach code go only into archives that are not file saves. The
        // loading branch makes the same test and reads in the same order, so the two have to be
        // changed together.
        if (!file) {
            archive.WriteU32(m_tree_index);
            archive.WriteU32(m_attach_code);
        }
        return;
    }
    m_show = archive.ReadU8();
    if (schema >= 2 || !file) {
        if (archive.ReadU8() & 1)
            SetFlags(flag_selected);
        else
            ClearFlags(flag_selected);
    }
    if (!file) {
        m_tree_index = archive.ReadU32();
        m_attach_code = archive.ReadU32();
    }
}

void DNODE::SerializeDnode(ARCHIVE& archive)
{
    TITLE_RENDER_LINK& link = title_render_link();
    const SERIAL_CLASS* glyph_class = link.GlyphDescClass();
    if (archive.IsLoading()) {
        KOBJ::SerializePtr(m_box.Slot(), archive, FBOX::StaticSerialClass());
        KOBJ::SerializePtr(m_look.Slot(), archive, LOOK::StaticSerialClass());
        KOBJ::SerializePtr(m_xform.Slot(), archive, TFORM::StaticSerialClass());
        KOBJ::SerializePtr(m_glyph_desc.Slot(), archive, glyph_class ? glyph_class : &no_glyph_desc_class);
        if (m_glyph_desc)
            m_glyph_stamp = next_kobj_serial();
        return;
    }
    const bool file = archive_is_file_save(archive);
    // Lives until the function returns, so a file save writes the default box and identity for a
    // node without its own, and the node is left without them afterwards.
    FILE_DEFAULTS_SCOPE defaults(*this, file);
    KOBJ::SerializePtr(m_box.Slot(), archive, FBOX::StaticSerialClass());
    KOBJ::SerializePtr(m_look.Slot(), archive, LOOK::StaticSerialClass());
    KOBJ::SerializePtr(m_xform.Slot(), archive, TFORM::StaticSerialClass());

    KOBJ* descriptor = GetGlyphDesc();
    // Stays false unless there is a descriptor, a glyph class, an archive that stores glyphs and a
    // document whose option allows it. A node outside a document counts as glyphs_never.
    bool write = false;
    if (descriptor && glyph_class && archive_stores_glyphs(archive)) {
        const KGEN_DOC* document = GetDocument();
        const uint32_t option = document ? document->GetGlyphRecording() : uint32_t(KGEN_DOC::glyphs_never);
        if (option == KGEN_DOC::glyphs_always)
            write = true;
        else if (option == KGEN_DOC::glyphs_sometimes) {
            // A glyph taken from a style file stays in the style file.
            const QString path = link.GlyphPathName(descriptor);
            write = !path.contains(QStringLiteral(".sty")) && !path.contains(QStringLiteral(".STY"));
        }
    }
    if (write && file) {
        // The interned descriptor takes the place of the node's own, so the local pointer is read
        // again. A glyph not there yet is rendered at once, since it is about to be written.
        SetGlyphDesc(link.InternGlyph(descriptor));
        descriptor = GetGlyphDesc();
        if (descriptor && !link.HasGlyph(descriptor))
            link.RenderGlyphNow(descriptor);
    }
    // A null is still written when the glyph stays out, because loading reads four pointers for
    // each node.
    KOBJ* written = write ? descriptor : nullptr;
    KOBJ::SerializePtr(written, archive, glyph_class ? glyph_class : KOBJ::StaticSerialClass());
}

// ---------------------------------------------------------------------------------------
// Display node operations

LAYER* DNODE::GetLayer()
{
    return nullptr;
}

// Separates the node from others that share its three parts, so writing into one changes this node
// alone. Absent parts are not created.
void DNODE::UnshareRefs()
{
    m_box.CopyOnWrite();
    m_look.CopyOnWrite();
    m_xform.CopyOnWrite();
}

void DNODE::OnBecomeCurrent() {}

void DNODE::OnLoseCurrent() {}

KNODE* DNODE::AttachUndoable(DNODE* node, int mode)
{
    if (UNDOER* undoer = get_undoer()) {
        // Pending removals and changes are flushed first, so that they are recorded ahead of this
        // attachment.
        undoer->FlushRemovedNodes();
        undoer->FlushChangedNodes();
    }
    if (KGEN_DOC* document = GetDocument())
        record_doc_modified_checkpoint(document);
    // Keeps the node alive through the call, even if the caller holds no reference of its own.
    KPTR<DNODE> hold(node);
    KNODE* attached = attach_node(this, node, mode);
    // Undoing an attachment means deleting the node, so the delete record is made once the node is
    // in place.
    record_delete_nodes_checkpoint(node);
    node->MarkChanged();
    return attached;
}

void DNODE::ApplyLook(KOBJ*, LOOK* look, int)
{
    if (!look)
        return;
    // Has to come before SetLook, while the node still has the look that undo must bring back.
    RecordUndo();
    SetLook(look);
    MarkChanged();
}

void DNODE::MarkChanged()
{
    if (KGEN_DOC* document = GetDocument())
        document->SetModified(true);
}

void DNODE::PrepareGlyph(KGEN_RENDERER* renderer)
{
    BuildGlyphDesc(renderer);
    KOBJ* descriptor = GetGlyphDesc();
    if (!descriptor)
        return;
    TITLE_RENDER_LINK& link = title_render_link();
    // Interning can hand back a different descriptor, so the pointer is read again before the
    // glyph is asked about.
    SetGlyphDesc(link.InternGlyph(descriptor));
    descriptor = GetGlyphDesc();
    // A glyph that exists, or whose state is not 0, is not queued, so repeated calls do not keep
    // adding the same work.
    if (descriptor && !link.HasGlyph(descriptor) && link.GlyphState(descriptor) == 0)
        link.QueueGlyph(renderer, descriptor);
}

void DNODE::ApplyToDetails(const FILL_OPERATION& operation)
{
    const LOOK* look = GetLook();
    if (!look)
        return;
    for (int i = 0; i < look->GetDetailCount(); ++i) {
        const DETAIL* detail = look->DetailAt(i);
        if (!detail || detail->hide)
            continue;
        SHADER* shader = detail->Shader();
        if (!shader || (operation.skip_textures && is_texture_shader(shader)))
            continue;
        prepare_fill(shader, operation.renderer);
    }
}

void DNODE::BuildGlyphDesc(KGEN_RENDERER*) {}

QString DNODE::GetName() const
{
    return GetClassName().toLower();
}

uint16_t DNODE::GetMetricChar() const
{
    return u'A';
}

int DNODE::GetFilter() const
{
    return 1;
}

int DNODE::GetFilterType() const
{
    return 3;
}

int DNODE::GetFilterScale() const
{
    return 60;
}

double DNODE::GetUnitFactor() const
{
    return 1.0;
}

double DNODE::GetAscent() const
{
    return 0.0;
}

double DNODE::GetDescent() const
{
    return 0.0;
}

double DNODE::GetCapHeight() const
{
    return 0.0;
}

double DNODE::GetFontSize() const
{
    return 1.0;
}

double DNODE::GetGlyphWidth() const
{
    return 1.0;
}

double DNODE::GetUnderlineThickness() const
{
    return 0.1;
}

double DNODE::GetUnderlinePosition() const
{
    return -0.1;
}

int DNODE::GetKindCode() const
{
    return 4;
}

bool DNODE::LocalMatrixStale() const
{
    // A transform replaced outright by an older object is caught through the node's own
    // serial, which every replacement of a part takes.
    if (m_local_stamp < Serial())
        return true;
    // A transform edited in place moves its own serial but not the node's, so it needs its own
    // comparison.
    return m_xform && m_local_stamp < m_xform->Serial();
}

void DNODE::StampLocalMatrix(const DMATRIX& matrix)
{
    m_local_matrix = matrix;
    // The new stamp is later than m_world_stamp, which is how UpdateCaches learns that the world
    // matrix has to follow.
    m_local_stamp = next_kobj_serial();
}

const DMATRIX& DNODE::GetLocalMatrix()
{
    if (LocalMatrixStale())
        StampLocalMatrix(m_xform ? m_xform->Matrix() : DMATRIX());
    return m_local_matrix;
}

DNODE* DNODE::GetSpanStart(const DETAIL*)
{
    return this;
}

DNODE* DNODE::GetSpanEnd(const DETAIL*)
{
    return this;
}

int DNODE::GetSubDotsX() const
{
    return 1;
}

int DNODE::GetSubDotsY() const
{
    return 1;
}

void DNODE::UpdateLayout()
{
    // Has to run first: it gives the node its own copy of a look with fitted_per_node, so that
    // apply_fill does not refit the fills of another node. The look is fetched only afterwards
    // because the copy may have replaced it.
    UpdateCaches();
    if (ClassCode() == field_class_code || ClassCode() == root_class_code)
        return;
    LOOK* look = GetLook();
    if (!look || !(look->SummaryFlags() & LOOK::fitted_per_node))
        return;
    for (int i = 0; i < look->GetDetailCount(); ++i)
        if (DETAIL* detail = look->DetailAt(i))
            if (SHADER* shader = detail->Shader())
                apply_fill(shader, this, detail);
}

void DNODE::UpdateCaches()
{
    // A fill fitted to this node must not be shared with another node.
    if (LOOK* look = GetLook(); look && (look->SummaryFlags() & LOOK::fitted_per_node))
        m_look.CopyOnWrite();
    const LOOK* look = GetLook();
    // Extents depend on the node, its look and its box, and each can change in place without the
    // others noticing, so all three serials are compared.
    if (m_extents_stamp < Serial() || (look && m_extents_stamp < look->Serial()) ||
        (m_box && m_extents_stamp < m_box->Serial())) {
        m_extents = compute_node_extents(this);
        m_extents_stamp = next_kobj_serial();
    }
    GetLocalMatrix();
    const DNODE* parent = as_dnode(GetParent());
    // The parent's stored matrix is taken as it stands, so a tree has to be updated from parent to
    // child. A child updated too early would keep the old position until its next turn.
    if (m_world_stamp < m_local_stamp || (parent && m_world_stamp < parent->m_world_stamp))
        RefreshWorldMatrix();
    UpdateArea();
    if (const KGEN_DOC* document = GetDocument(); document && m_area_stamp < document->GetChangeStamp())
        m_area_stamp = next_kobj_serial();
}

void DNODE::RefreshWorldMatrix()
{
    m_world_matrix = m_local_matrix;
    // The local matrix comes first and the parent's is applied after it. The new stamp taken below
    // then makes each child's world matrix out of date.
    if (const DNODE* parent = as_dnode(GetParent()))
        m_world_matrix.Multiply(parent->m_world_matrix);
    m_world_stamp = next_kobj_serial();
}

void DNODE::UpdateArea()
{
    if (m_area_stamp >= m_world_stamp && m_area_stamp >= m_extents_stamp)
        return;
    KGEN_DOC* document = GetDocument();
    // The old rectangle has to be invalidated before m_area is overwritten, or the picture left at
    // the former place would not be redrawn.
    if (document && !m_area.IsEmpty())
        document->InvalidateRect(m_area);
    DRECT area = m_extents;
    if (!area.IsEmpty()) {
        area.Transform(m_world_matrix);
        if (m_world_matrix.IsRotated()) {
            // A skewed or rotated node reaches further than its corners say; the render
            // of its edges and shadows follows the skew.
            const double s = m_world_matrix.GetAxisSine();
            // With a sine of 0.5, k is 2, so an area 100 wide grows by 50 on each side to 200. A
            // sine of practically zero uses 1e6 in place of the division.
            const double k = is_zero_1e16(s) ? 1e6 : 1.0 / s;
            const double grow = area.Width() * (k - 1.0) / 2.0;
            area.left -= grow;
            area.right += grow;
        }
    }
    m_area = area;
    if (document && !m_area.IsEmpty())
        document->InvalidateRect(m_area);
    m_area_stamp = next_kobj_serial();
}

DRECT DNODE::GetAspect()
{
    const DRECT& box = GetBox();
    const double height = box.Height();
    // Scales the box to a height of 1, so one 16 wide and 9 high gives a width of about 1.78. A
    // box without height gives a width of 0.
    double aspect = height != 0.0 ? box.Width() / height : 0.0;
    if (!std::isfinite(aspect))
        aspect = 0.0;
    return DRECT(0.0, 1.0, aspect, 0.0);
}

DRECT DNODE::GetLocalBounds()
{
    return GetAspect();
}

// Uses the rectangle from the last UpdateArea, without computing a new one. The document is marked
// modified even if that rectangle is empty.
void DNODE::InvalidateArea()
{
    KGEN_DOC* document = GetDocument();
    if (!document)
        return;
    if (!m_area.IsEmpty())
        document->InvalidateRect(m_area);
    MarkChanged();
}

void DNODE::DrawWire(QPainter& painter, const DMATRIX& target)
{
    if (!IsDrawable())
        return;
    const auto* outline = dynamic_cast<const POLYDATA*>(GetCachedObject());
    if (!outline || outline->Count() < 1)
        return;
    DMATRIX m = m_world_matrix.Product(target);
    int32_t dots[2] = {0, 0};
    // Splitting the translation and adding the dots back leaves it rounded to the node's step:
    // with one step per dot, 10.6 becomes 11.
    split_translation(*this, m, dots);
    m.AddTranslation(dots[0], dots[1], 0.0);
    // The scale is applied ahead of the node's matrix, so an outline coordinate of 2048 counts as
    // 1.0 in the node's own space.
    const DMATRIX m2 = DMATRIX(DMATRIX::scale, 1.0 / 2048.0, 1.0 / 2048.0, 0.0).Product(m);
    // Works on a copy because the outline is the cached one and would otherwise be transformed
    // again at each drawing.
    POLYDATA mapped(*outline);
    mapped.Transform(m2);
    RGBA colour = GetLook()->Colour();
    const DEBUG_OPTIONS* options = GetDebugOptions();
    if (options && options->wire_over)
        colour = RGBA(255, 0, 255, 255);
    QPainterPath path;
    if (!mapped.Draw(path))
        return;
    const QColor qcolour(colour.red, colour.green, colour.blue, colour.alpha);
    const QPen old_pen = painter.pen();
    const QBrush old_brush = painter.brush();
    painter.setPen(QPen(qcolour));
    painter.setBrush(QBrush(qcolour));
    painter.strokePath(path, painter.pen());
    // The painter belongs to the caller, so its pen and brush are put back. The early return above
    // happens before either is changed.
    painter.setPen(old_pen);
    painter.setBrush(old_brush);
}

void DNODE::AddMarkers(MARKER_LIST*) {}

void DNODE::DropMarkers()
{
    m_marker.Reset();
}

bool DNODE::IsDrawable()
{
    return GetCachedObject() && GetDocument() && GetLook();
}

KOBJ* DNODE::GetCachedObject()
{
    if (m_outline_stamp < Serial() || (m_box && m_outline_stamp < m_box->Serial())) {
        // Stamped whatever the build yields, so a null outline is remembered too and not built
        // again until the node or its box changes.
        m_outline_stamp = next_kobj_serial();
        KPTR<KOBJ> outline(BuildOutline());
        m_outline = outline.get();
    }
    return m_outline.get();
}

KOBJ* DNODE::BuildOutline()
{
    return nullptr;
}

bool DNODE::HitDistance(const DPOINT& point, double* distance)
{
    // Takes the current transform but the parent's stored world matrix. The distance runs in world
    // space to the centre of the box and is set on a miss as well; the hit itself is tested in the
    // node's own space.
    const DMATRIX world = ComputeWorldMatrix();
    const DRECT box = GetBox();
    const DPOINT centre = box.GetCenter().Transformed(world);
    if (distance)
        *distance = point.Distance(centre);
    return box.Contains(point.Untransform(world));
}

bool DNODE::HitNear(const DPOINT&, double* distance)
{
    // The large distance lets a search for the nearest node pass this one over.
    if (distance)
        *distance = 1000.0 * world_height();
    return false;
}

void DNODE::AddRenderItems(RENDER_LIST* list)
{
    title_render_link().AddRenderItems(this, list);
}

// ---------------------------------------------------------------------------------------
// Parts

FBOX* DNODE::GetFbox(bool create)
{
    // Attaches the shared default box itself, not a copy, so a caller must not write through the
    // result. SetBoxRect and OwnParts make the copy.
    if (!m_box && create)
        m_box = get_safe_title_box();
    return m_box.get();
}

void DNODE::SetFbox(FBOX* box)
{
    m_box = box;
    // The outline and extents are built from the box, so they are forced to follow it. Zeroing the
    // local stamp renews the world matrix and the area in turn.
    m_local_stamp = m_extents_stamp = m_outline_stamp = 0;
}

const DRECT& DNODE::GetBox()
{
    // Asking leaves the node as it was: a node without a box of its own reads the default
    // box and keeps none, so what the title holds never depends on who asked and when.
    static const DRECT empty;
    const FBOX* box = m_box ? m_box.get() : get_safe_title_box();
    return box ? box->rect : empty;
}

void DNODE::SetBoxRect(const DRECT& rect)
{
    GetFbox(true);
    // The default box and a box shared with another node are never written through.
    m_box.CopyOnWrite();
    if (FBOX* box = m_box.get()) {
        box->rect = rect;
        // The pointer to the box has not changed, so the touched serial is what shows UpdateCaches
        // and GetCachedObject that its contents have.
        box->Touch();
    }
}

TFORM* DNODE::GetTform(bool create)
{
    if (!m_xform && create)
        m_xform = get_identity_tform();
    return m_xform.get();
}

void DNODE::SetTform(TFORM* xform)
{
    m_xform = xform;
    m_local_stamp = 0;
}

LOOK* DNODE::GetLook() const
{
    return m_look.get();
}

void DNODE::SetLook(LOOK* look)
{
    m_look = look;
    m_extents_stamp = 0;
    KGEN_DOC* document = GetDocument();
    // The rules for live shaders depend on what the rest of the document uses, so a node without a
    // document keeps the look unchecked.
    if (!document || !GetLook())
        return;
    if (GetLook()->GetVideoShader() && !CanUseVideoShader(this, document, false)) {
        // The look came from the caller and may be in use elsewhere; copying it first means that
        // only this node loses the refused shaders.
        m_look.CopyOnWrite();
        GetLook()->RemoveVideoShaders();
    }
    if (GetLook()->GetClipShader() && !CanUseClipShader(this, document, false)) {
        m_look.CopyOnWrite();
        GetLook()->RemoveClipShaders();
    }
    // Asked again after the removals, so only a video shader that was allowed is spread to the
    // rest of the graphic.
    if (SHADER* video = GetLook()->GetVideoShader())
        ShareVideoShader(video);
}

void DNODE::SetDetailShader(uint32_t detail_kind, SHADER* shader)
{
    RecordUndo();
    if (!m_look) {
        KPTR<LOOK> empty(new LOOK);
        m_look = empty.get();
    }
    m_look.CopyOnWrite();
    KPTR<SHADER> fill(shader);
    const int kind = title_render_link().LiveShaderKind(shader);
    KGEN_DOC* document = GetDocument();
    // A live shader that is refused becomes black, and the refusal is reported. Without a document
    // nothing is refused.
    if (document && ((kind == live_video && !CanUseVideoShader(this, document, false)) ||
                     (kind == live_clip && !CanUseClipShader(this, document, false))))
        fill = new KCOLOR(RGBA::Black);
    DETAIL* detail = GetLook()->SetDetailShader(detail_kind, fill.get());
    m_extents_stamp = 0;
    MarkChanged();
    // Asks the detail and not the argument, because a refused shader has been replaced by black at
    // this point.
    if (detail && title_render_link().LiveShaderKind(detail->Shader()) == live_video)
        ShareVideoShader(detail->Shader());
}

// Only the first override saves the node's own value; later ones just replace what is shown, so
// overrides do not nest. From 1, OverrideShow(0) returns 1 and OverrideShow(2) then returns 2, and
// one RestoreShow brings back 1.
uint8_t DNODE::OverrideShow(uint8_t value)
{
    if (m_show_override) {
        m_show = value;
        return value;
    }
    const uint8_t old = m_show;
    m_saved_show = m_show;
    m_show = value;
    m_show_override = 1;
    return old;
}

void DNODE::RestoreShow()
{
    if (!m_show_override)
        return;
    m_show = m_saved_show;
    m_show_override = 0;
}

KOBJ* DNODE::GetGlyphDesc() const
{
    return m_glyph_desc.get();
}

void DNODE::SetGlyphDesc(KOBJ* descriptor)
{
    m_glyph_desc = descriptor;
    m_glyph_stamp = next_kobj_serial();
}

// ---------------------------------------------------------------------------------------
// Document, tree and undo

void DNODE::RecordUndo()
{
    if (UNDOER* undoer = get_undoer())
        undoer->RecordChangedNode(this);
}

ROOT* DNODE::GetRoot() const
{
    const KNODE* top = this;
    while (top->GetParent())
        top = top->GetParent();
    // The cast to ROOT rests on flag_tree_root alone. The top of a detached subtree does not have
    // the flag, so its nodes find no root and no document.
    return (top->Flags() & flag_tree_root) ? static_cast<ROOT*>(const_cast<KNODE*>(top)) : nullptr;
}

KGEN_DOC* DNODE::GetDocument() const
{
    const ROOT* root = GetRoot();
    return root ? root->Document() : nullptr;
}

int32_t DNODE::GetTreeIndex() const
{
    const ROOT* root = GetRoot();
    if (!root)
        return -1;
    const int64_t index = tree_index_of(this, root);
    // The result -1 stands both for a node not found and for an index too large for 32 bits.
    return index < 0 || index > std::numeric_limits<int32_t>::max() ? -1 : int32_t(index);
}

void DNODE::Detach()
{
    DetachWithFlag(1);
}

void DNODE::DetachWithFlag(uint32_t flag)
{
    // The tree may hold the last reference, so this one keeps the node alive until KNODE::Detach
    // has returned.
    KPTR<DNODE> self(this);
    if (KGEN_DOC* document = GetDocument()) {
        if (UNDOER* undoer = get_undoer())
            undoer->FlushChangedNodes();
        // Recording, clearing the glyphs and deselecting all happen while the node is still in the
        // tree, because they need its place there or its document.
        record_removed_subtree(this, flag);
        ClearGlyphs();
        SetSelect(false);
        DNODE* current = document->GetCurrentNode();
        // The current node must not go away with the subtree. The first that exists of next
        // sibling, previous sibling and parent is tried, and if it is no display node of this
        // document, there is no current node afterwards.
        if (current && IsAncestorOf(current)) {
            KNODE* candidate = GetNext();
            if (!candidate)
                candidate = GetPrev();
            if (!candidate)
                candidate = GetParent();
            DNODE* next = as_dnode(candidate);
            document->SetCurrentNode(next && document->ContainsNode(next) ? next : nullptr);
        }
    }
    KNODE::Detach();
}

void DNODE::SetSelect(bool on)
{
    // Returning when nothing changes keeps the document's count in step with the flags, since a
    // repeated call would be counted twice. The root is never selected.
    if (IsSelected() == on || ClassCode() == root_class_code)
        return;
    if (on)
        SetFlags(flag_selected);
    else
        ClearFlags(flag_selected);
    if (KGEN_DOC* document = GetDocument())
        document->SetSelectedCount(document->GetSelectedCount() + (on ? 1 : -1));
}

// ---------------------------------------------------------------------------------------
// Matrices and bounds

DMATRIX DNODE::ComputeWorldMatrix()
{
    DMATRIX world = m_xform ? m_xform->Matrix() : DMATRIX();
    if (const DNODE* parent = as_dnode(GetParent()))
        world.Multiply(parent->m_world_matrix);
    return world;
}

const DMATRIX& DNODE::GetDeviceMatrix(KGEN_RENDERER* renderer)
{
    uint32_t renderer_stamp = 0;
    const DMATRIX* world_to_dots = title_render_link().WorldToDots(renderer, &renderer_stamp);
    // One matrix is kept, for the last renderer asked about. It holds only while it is newer than
    // both that renderer's stamp and the world matrix, so switching between renderers computes it
    // each time.
    if (m_device_target == renderer && m_device_stamp > renderer_stamp && m_device_stamp > m_world_stamp)
        return m_device_matrix;
    m_device_target = renderer;
    m_device_stamp = next_kobj_serial();
    m_device_matrix = world_to_dots ? m_world_matrix.Product(*world_to_dots) : m_world_matrix;
    // The matrix returned has only the sub-dot part of the translation; the whole dots are in
    // m_dot_offset and have to be added when placing the result.
    split_translation(*this, m_device_matrix, m_dot_offset);
    return m_device_matrix;
}

void DNODE::GetWorldBounds(DRECT& out)
{
    out = GetLocalBounds();
    out.Transform(m_world_matrix);
}

void DNODE::GetFreshWorldBounds(DRECT& out)
{
    std::vector<DNODE*> chain;
    for (DNODE* at = this; at; at = as_dnode(at->GetParent()))
        chain.push_back(at);
    // Runs from the topmost ancestor down to this node, because each UpdateCaches reads the world
    // matrix its parent has just stored.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->UpdateCaches();
    GetWorldBounds(out);
}

void DNODE::GetParentBounds(DRECT& out)
{
    out = GetLocalBounds();
    out.Transform(GetLocalMatrix());
}

DRECT DNODE::GetDrawnWorldBounds(const DETAIL* upto)
{
    // Computes the extents afresh for the given detail and widens them by the same rule as
    // UpdateArea, leaving m_area and its stamp alone.
    DRECT area = compute_node_extents(this, upto);
    if (area.IsEmpty())
        return area;
    area.Transform(m_world_matrix);
    if (m_world_matrix.IsRotated()) {
        const double s = m_world_matrix.GetAxisSine();
        const double k = is_zero_1e16(s) ? 1e6 : 1.0 / s;
        const double grow = area.Width() * (k - 1.0) / 2.0;
        area.left -= grow;
        area.right += grow;
    }
    return area;
}

bool DNODE::ShowsLiveShaders() const
{
    return false;
}

bool DNODE::UsesLiveShader()
{
    const LOOK* look = GetLook();
    if (!look || !ShowsLiveShaders())
        return false;
    TITLE_RENDER_LINK& link = title_render_link();
    // Hidden details count too, since hide is not tested here.
    for (int i = 0; i < look->GetDetailCount(); ++i) {
        const DETAIL* detail = look->DetailAt(i);
        const int kind = detail ? link.LiveShaderKind(detail->Shader()) : live_none;
        if (kind == live_video || kind == live_clip)
            return true;
    }
    return false;
}

void DNODE::ClearGlyphs()
{
    // All nodes of the subtree have the same root, so the document is looked up once before the
    // walk.
    KGEN_DOC* document = GetDocument();
    for (KNODE* at = this; at; at = next_in_tree(at, this)) {
        DNODE* node = as_dnode(at);
        if (!node)
            continue;
        if (document && !node->m_area.IsEmpty())
            document->InvalidateRect(node->m_area);
        node->m_glyph_desc.Reset();
        node->m_glyph_stamp = next_kobj_serial();
    }
}

// Invalidates the last known areas of the whole subtree without marking the document modified,
// unlike InvalidateArea.
void DNODE::InvalidateDrawnAreas()
{
    KGEN_DOC* document = GetDocument();
    if (!document)
        return;
    for (KNODE* at = this; at; at = next_in_tree(at, this))
        if (DNODE* node = as_dnode(at); node && !node->m_area.IsEmpty())
            document->InvalidateRect(node->m_area);
}

TFORM* DNODE::OwnTform()
{
    // A node without a transform gets the shared identity, and the copy then makes it the node's
    // own, so the caller can write to the result.
    GetTform(true);
    m_xform.CopyOnWrite();
    return m_xform.get();
}

void DNODE::OwnParts()
{
    // Creates absent parts before copying them, which UnshareRefs does not do. The look may stay
    // shared.
    GetFbox(true);
    m_box.CopyOnWrite();
    OwnTform();
}

DQUAD DNODE::MappedCorners()
{
    // Only the node's own transform is applied, so the corners are in the parent's space. A node
    // that had no transform keeps the identity attached after the call.
    DQUAD corners;
    corners.FromDrectTransformed(GetBox(), GetTform(true)->Matrix());
    return corners;
}

// ---------------------------------------------------------------------------------------
// Live video

bool DNODE::CanUseVideoShader(DNODE* node, KGEN_DOC* document, bool quiet)
{
    if (is_field_or_root(node)) {
        report_refusal("Can't use video shader on a FIELD.", quiet);
        return false;
    }
    // Video and clip shaders exclude each other within a document, and CanUseClipShader makes the
    // opposite test. Without a document only the class of the node counts.
    if (document && document->OtherNodeUsesClipShader(node)) {
        report_refusal("Clip shader in use. Can't use video shader.", quiet);
        return false;
    }
    return true;
}

bool DNODE::CanUseClipShader(DNODE* node, KGEN_DOC* document, bool quiet)
{
    if (is_field_or_root(node)) {
        report_refusal("Can't use CAP shader on a FIELD.", quiet);
        return false;
    }
    if (document && document->OtherNodeUsesVideoShader(node)) {
        report_refusal("Video shader in use. Can't use CAP shader.", quiet);
        return false;
    }
    return true;
}

void DNODE::ShareVideoShader(SHADER* shader)
{
    ROOT* root = GetRoot();
    if (!root || !shader)
        return;
    // Keeps the shader alive through the walk while details give up the shaders they held.
    KPTR<SHADER> hold(shader);
    TITLE_RENDER_LINK& link = title_render_link();
    for (KNODE* at = root; at; at = next_in_tree(at, root)) {
        const DNODE* node = as_dnode(at);
        const LOOK* look = node ? node->GetLook() : nullptr;
        if (!look)
            continue;
        for (int i = 0; i < look->GetDetailCount(); ++i) {
            DETAIL* detail = look->DetailAt(i);
            // Replaces only live video shaders that differ from the given one, so the whole
            // graphic ends up with a single video shader and other fills stay as they are.
            if (detail && detail->Shader() != shader && link.LiveShaderKind(detail->Shader()) == live_video)
                detail->SetShader(shader);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The command "node"

DNODE* cmd_node(TFORM* xform, int32_t insert, int32_t attach)
{
    KPTR<DNODE> node(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, xform, 1));
    if (attach) {
        KGEN_DOC* document = get_kgen_doc();
        DNODE* current = document ? document->GetCurrentNode() : nullptr;
        if (current) {
            // Inserting needs a parent to insert under, so a current node without one gets mode
            // 'e' even if insert was asked for.
            const int mode = insert && current->GetParent() ? 'm' : 'e';
            current->AttachUndoable(node.get(), mode);
        }
    }
    // The local reference ends with the function, so the temporary list is what keeps an
    // unattached node alive for the caller.
    node->AddToTempList();
    return node.get();
}

void register_dnode_classes()
{
    register_class_DNODE();
}
