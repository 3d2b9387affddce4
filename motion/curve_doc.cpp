/*
 * Keeps an editable copy of the current text field's baseline curve, with one selected point. An
 * edit records a checkpoint, changes the copy and ends in EditDone, which keeps the selection in
 * range, marks the document modified and repaints. In idle time, while a view is shown, stamps
 * taken at the last load are compared with the field's present ones, and a difference loads the
 * copy afresh. The field and the views are reached through two replaceable links with harmless
 * defaults; install_curve_document puts in the link to the title document, and
 * remove_curve_document takes it out again.
 */
#include "motion/curve_doc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/kobj.h"
#include "geometry/curve.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "motion/motion_registrations.h"
#include "platform/archive.h"
#include "platform/view_window.h"
#include "fileio/document_file_commands.h"
#include "motion/motion_undo_items.h"
#include "shell/checkpoint_items.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"

#include <QPointer>

IMPLEMENT_SERIAL_CLASS(CURVE_DOC, DIVUD_DOC, 1)

namespace
{
// The link pointers start at these default objects and the setters turn null into them, so callers
// use the links without a null test.
CURVE_FIELD_LINK g_default_field_link;
CURVE_FIELD_LINK* g_field_link = &g_default_field_link;
CURVE_VIEW_LINK g_default_view_link;
CURVE_VIEW_LINK* g_view_link = &g_default_view_link;

// Compares addresses only and creates nothing; without a document manager no document is active.
bool is_active(const CURVE_DOC* document)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager && manager->GetDocument(select_last_active, create_never) == document;
}

// `clear` empties a curve without asking.
bool curve_cleared(DIVUD_DOC& document)
{
    auto* curve = dynamic_cast<CURVE_DOC*>(&document);
    if (curve)
        curve->Clear();
    // False tells the caller that the document is of another class and was left untouched.
    return curve != nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Links

CURVE_FIELD_LINK::~CURVE_FIELD_LINK() = default;
// With these answers there is no field: LoadFromField makes an empty curve with a default matrix,
// and both stamps stay 0, so idle work never reloads.
KOBJ* CURVE_FIELD_LINK::CurrentField() { return nullptr; }
CURVE* CURVE_FIELD_LINK::Baseline(KOBJ*) { return nullptr; }
DMATRIX CURVE_FIELD_LINK::FieldMatrix(KOBJ*) { return DMATRIX(); }
uint32_t CURVE_FIELD_LINK::FieldStamp(KOBJ*) { return 0; }
// 0 and not a negative value, so cmd_baseline does not report a vertical field.
int CURVE_FIELD_LINK::SetBaseline(CURVE*) { return 0; }

CURVE_FIELD_LINK& curve_field_link()
{
    return *g_field_link;
}

// Returns the link that was in use, for the caller to put back later. The caller keeps ownership,
// and the link must outlive its use here.
CURVE_FIELD_LINK* set_curve_field_link(CURVE_FIELD_LINK* link)
{
    CURVE_FIELD_LINK* previous = g_field_link;
    g_field_link = link ? link : &g_default_field_link;
    return previous;
}

CURVE_VIEW_LINK::~CURVE_VIEW_LINK() = default;

bool CURVE_VIEW_LINK::IsShown(CURVE_DOC* document)
{
    // One visible view is enough. Qt also counts a view covered by other windows as visible.
    for (DOC_VIEW* view : views_of_document(document))
        if (view->isVisible())
            return true;
    return false;
}

void CURVE_VIEW_LINK::Repaint(CURVE_DOC* document)
{
    // update() only asks for a paint, and Qt merges several requests into one, so an edit that
    // repaints more than once costs little.
    for (DOC_VIEW* view : views_of_document(document))
        view->update();
}

// The plain views have nothing to refit, no draw mode and no hold on the mouse, so IsBusy is false
// until another link is set.
void CURVE_VIEW_LINK::Refit(CURVE_DOC*) {}
void CURVE_VIEW_LINK::EnterDrawMode(CURVE_DOC*) {}
bool CURVE_VIEW_LINK::HoldsMouse(const CURVE_DOC*) { return false; }

CURVE_VIEW_LINK& curve_view_link()
{
    return *g_view_link;
}

CURVE_VIEW_LINK* set_curve_view_link(CURVE_VIEW_LINK* link)
{
    CURVE_VIEW_LINK* previous = g_view_link;
    g_view_link = link ? link : &g_default_view_link;
    return previous;
}

// ---------------------------------------------------------------------------------------
// The menu commands the document turns off: a baseline is never saved, cut or pasted as
// a document, and is being edited already.

class CURVE_DOC::FRAME_COMMANDS : public COMMAND_TARGET {
public:
    // The frame is looked up once, here. A document made before there is a main frame does not
    // turn the commands off.
    explicit FRAME_COMMANDS(CURVE_DOC* document) : m_document(document), m_frame(get_main_frame())
    {
        if (m_frame)
            m_frame->AddCommandTarget(this, true);
    }
    ~FRAME_COMMANDS() override
    {
        if (m_frame)
            m_frame->RemoveCommandTarget(this);
    }
    // The frame knows this object by its address, so a copy would be a target nobody registered.
    FRAME_COMMANDS(const FRAME_COMMANDS&) = delete;
    FRAME_COMMANDS& operator=(const FRAME_COMMANDS&) = delete;

    // Claims the command and does nothing with it, which keeps it from acting on the curve
    // document. While another document is active the answer is false and the command is left to
    // others.
    bool OnCommand(int id) override { return Handles(id) && is_active(m_document); }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        if (!Handles(ui.id) || !is_active(m_document))
            return false;
        // Greys the item; returning true then marks the update as answered.
        ui.Enable(false);
        return true;
    }

private:
    static bool Handles(int id)
    {
        return id == id_curve_file_save || id == id_edit_baseline || id == id_curve_edit_cut ||
               id == id_curve_edit_copy || id == id_curve_edit_paste;
    }

    CURVE_DOC* m_document;
    // A QPointer turns null when the frame is destroyed, so the destructor does not touch a frame
    // that went first.
    QPointer<MAIN_FRAME> m_frame;
};

// ---------------------------------------------------------------------------------------
// The document

CURVE_DOC::CURVE_DOC() : m_curve(new CURVE), m_frame_commands(std::make_unique<FRAME_COMMANDS>(this))
{
    // get_curve_doc finds the document by this kind.
    SetKind(kind);
}

CURVE_DOC::~CURVE_DOC()
{
    // The command target goes first, as it holds a bare pointer to this document and the frame
    // could still call it.
    m_frame_commands.reset();
    m_curve.Reset();
}

CURVE* CURVE_DOC::GetCurve() const
{
    return m_curve.get();
}

const CURVE_POINT* CURVE_DOC::GetSelectedPoint() const
{
    // The index is passed on unchecked. EditDone keeps it within the curve after an edit; an empty
    // curve has it at 0.
    return m_curve ? m_curve->GetPoint(m_selected) : nullptr;
}

uint8_t CURVE_DOC::GetSelectedType() const
{
    return m_curve ? m_curve->GetPointType(m_selected) : uint8_t(curve_unset);
}

uint8_t CURVE_DOC::GetSelectedSmoothness() const
{
    return m_curve ? m_curve->GetSmoothness(m_selected) : uint8_t(curve_corner);
}

bool CURVE_DOC::CanSelectedBeSmooth() const
{
    return m_curve && m_curve->CanBeSmooth(m_selected);
}

bool CURVE_DOC::CanSelectedBeSymmetric() const
{
    return m_curve && m_curve->CanBeSymmetric(m_selected);
}

void CURVE_DOC::Repaint()
{
    curve_view_link().Repaint(this);
}

// Neither checks the index nor records a checkpoint: callers do both beforehand.
void CURVE_DOC::SetSelected(int32_t i)
{
    m_selected = i;
    Repaint();
}

void CURVE_DOC::SelectNearest(double x, double y, double radius)
{
    // A negative index means no point was found; the selection stays and no undo record is made.
    const int32_t found = m_curve ? m_curve->FindNearest(x, y, radius) : -1;
    if (found < 0)
        return;
    // Only the index is recorded, since the curve does not change; the document is not marked
    // modified either.
    record_curve_index_checkpoint();
    SetSelected(found);
}

void CURVE_DOC::SelectNext()
{
    const int32_t count = m_curve ? m_curve->Count() : 0;
    if (count == 0)
        return;   // no point to wrap round to
    record_curve_index_checkpoint();
    // Wraps at the end and repairs an index out of range. With 4 points, 1 gives 2, 3 gives 0 and
    // -1 gives 0.
    SetSelected(m_selected + 1 >= count || m_selected < 0 ? 0 : m_selected + 1);
}

void CURVE_DOC::SelectPrev()
{
    const int32_t count = m_curve ? m_curve->Count() : 0;
    if (count == 0)
        return;
    record_curve_index_checkpoint();
    // The mirror of SelectNext: with 4 points, 2 gives 1, 0 gives 3, and a stale 7 also gives 3.
    SetSelected(m_selected <= 0 || m_selected >= count ? count - 1 : m_selected - 1);
}

void CURVE_DOC::Clear()
{
    // Recorded before the load, which replaces the curve to be brought back by undo.
    record_saved_doc_checkpoint(this);
    // Loads an empty curve but still takes the field's present stamps, so the next idle pass sees
    // no difference and does not bring the field's curve back.
    LoadFromField(true);
    SetModified(true);
    curve_view_link().EnterDrawMode(this);
}

void CURVE_DOC::ForceReload()
{
    // Loads nothing itself. The next idle pass with a view shown finds 0 different from the
    // field's stamp and reloads; without a field that stamp is 0 as well and the curve stays.
    m_baseline_stamp = 0;
}

void CURVE_DOC::LoadFromField(bool reset)
{
    CURVE_FIELD_LINK& link = curve_field_link();
    // With reset the field counts as absent, which leads to an empty curve and a default matrix
    // below.
    KOBJ* field = reset ? nullptr : link.CurrentField();
    CURVE* baseline = field ? link.Baseline(field) : nullptr;
    m_field_matrix = field ? link.FieldMatrix(field) : DMATRIX();
    // A copy: editing never changes the field's curve until `baseline` runs.
    KPTR<CURVE> curve(baseline ? static_cast<CURVE*>(KOBJ::CloneOrNull(baseline)) : new CURVE);
    m_curve = curve.get();
    m_selected = 0;
    m_baseline_stamp = GetFieldBaselineStamp();
    m_field_stamp = GetFieldStamp();
}

uint32_t CURVE_DOC::GetFieldBaselineStamp() const
{
    CURVE_FIELD_LINK& link = curve_field_link();
    KOBJ* field = link.CurrentField();
    if (!field)
        return 0;
    const CURVE* baseline = link.Baseline(field);
    // A field without a baseline answers with its own serial, so gaining or losing a curve shows
    // as a change. If the field's serial is 40 and it gets a curve of serial 52, the stamp goes
    // from 40 to 52.
    return baseline ? baseline->Serial() : field->Serial();
}

uint32_t CURVE_DOC::GetFieldStamp() const
{
    CURVE_FIELD_LINK& link = curve_field_link();
    KOBJ* field = link.CurrentField();
    return field ? link.FieldStamp(field) : 0;
}

// ---------------------------------------------------------------------------------------
// Edits

void CURVE_DOC::RecordEdit()
{
    // Must run before the curve or the selection changes, or undo would bring back the state after
    // the edit.
    record_saved_doc_checkpoint(this);
}

void CURVE_DOC::EditDone()
{
    // Points may have gone: the selection stays on the curve.
    const int32_t count = m_curve ? m_curve->Count() : 0;
    // With the selection at 4 and 3 points left it becomes 2; with none left it becomes 0.
    if (m_selected >= count)
        m_selected = count > 0 ? count - 1 : 0;
    if (m_selected < 0)
        m_selected = 0;
    // This also repaints, so the edits set m_selected directly and do not call SetSelected.
    SetModified(true);
}

int32_t CURVE_DOC::InsertPointNear(double x, double y, double z)
{
    if (!m_curve || m_curve->Count() == 0)
        return -1;
    RecordEdit();
    const int32_t at = cmd_curve_util_insert(*m_curve, x, y, z);
    // A negative index means no point went in, and the selection stays where it was.
    if (at >= 0)
        m_selected = at;
    EditDone();
    return at;
}

void CURVE_DOC::DeleteSelected()
{
    // The first point cannot be deleted, nor a control point by itself. Refusing before RecordEdit
    // keeps an empty step out of the undo list.
    if (!m_curve || m_curve->Count() == 0 || m_selected <= 0 || m_selected >= m_curve->Count() ||
        m_curve->GetPointType(m_selected) == curve_control)
        return;
    RecordEdit();
    int32_t next = m_curve->IsJoint(m_selected) ? m_curve->DeleteJoint(m_selected) : m_curve->DeletePoint(m_selected);
    // Steps back from control points to the point they follow: if 5 and 4 are control points and 3
    // is not, 5 becomes 3. It stops at 0 at the latest.
    while (next > 0 && m_curve->GetPointType(next) == curve_control)
        --next;
    m_selected = next;
    EditDone();
}

void CURVE_DOC::MoveSelected(double dx, double dy, double dz)
{
    // This edit and those below without a test of their own need a curve: the caller must make
    // sure GetCurve() is not null, as the command routines do.
    RecordEdit();
    m_curve->MovePoint(m_selected, dx, dy, dz);
    EditDone();
}

void CURVE_DOC::OpenSelectedSection()
{
    RecordEdit();
    m_curve->OpenSection(m_selected);
    EditDone();
}

void CURVE_DOC::CloseSelectedSection()
{
    RecordEdit();
    m_curve->CloseSection(m_selected);
    EditDone();
}

void CURVE_DOC::AddPoint(const DPOINT3& p, uint8_t type)
{
    RecordEdit();
    // The old selection tells the curve where to add, and the index returned becomes the new one,
    // so repeated calls build on from the last point.
    m_selected = m_curve->AddPoint(p, type, m_selected);
    EditDone();
}

void CURVE_DOC::Translate(double dx, double dy, double dz)
{
    RecordEdit();
    m_curve->Translate(dx, dy, dz);
    EditDone();
}

void CURVE_DOC::Rotate(double ax, double ay, double az)
{
    RecordEdit();
    m_curve->Rotate(ax, ay, az);
    EditDone();
}

void CURVE_DOC::Scale(double sx, double sy, double sz)
{
    RecordEdit();
    m_curve->Scale(sx, sy, sz);
    EditDone();
}

void CURVE_DOC::Reverse()
{
    RecordEdit();
    // The selection keeps its number, whatever point stands there afterwards.
    m_curve->Reverse();
    EditDone();
}

void CURVE_DOC::Append(const CURVE& other)
{
    RecordEdit();
    m_curve->Append(other);
    EditDone();
}

void CURVE_DOC::Transform(const DMATRIX& matrix)
{
    RecordEdit();
    m_curve->Transform(matrix);
    EditDone();
}

void CURVE_DOC::SetSelectedSmoothness(uint8_t smoothness)
{
    // CanBeSmooth is asked for every smoothness, the corner included. A value the point already
    // has returns early, without an undo record.
    if (!m_curve || m_curve->Count() == 0 || m_curve->GetSmoothness(m_selected) == smoothness ||
        !m_curve->CanBeSmooth(m_selected))
        return;
    RecordEdit();
    m_curve->SetSmoothness(m_selected, smoothness);
    EditDone();
}

void CURVE_DOC::SetSelectedType(uint8_t type)
{
    // The first point keeps its type, and so do control points.
    if (!m_curve || m_curve->Count() == 0 || m_selected == 0 || m_curve->GetPointType(m_selected) == type ||
        m_curve->GetPointType(m_selected) == curve_control)
        return;
    RecordEdit();
    // The selection follows the index SetPointType returns instead of assuming the point kept its
    // number.
    m_selected = m_curve->SetPointType(m_selected, type);
    EditDone();
}

// ---------------------------------------------------------------------------------------
// The document's framework

bool CURVE_DOC::OnNewDocument()
{
    // The base class goes first; if it fails, no curve is loaded.
    if (!DIVUD_DOC::OnNewDocument())
        return false;
    LoadFromField(false);
    return true;
}

int CURVE_DOC::OpenFile(const QString&, uint32_t)
{
    // Reads nothing: the curve comes from the current field and not from a file.
    return 1;
}

int CURVE_DOC::SaveNative(const QString&, bool, bool)
{
    return 0;
}

int CURVE_DOC::OnIdleWork()
{
    // A hidden document is left stale on purpose of cost to nobody: it catches up in the first
    // idle pass after a view is shown.
    if (!curve_view_link().IsShown(this))
        return 0;
    // Either stamp is enough: one follows the baseline, the other the field. The reload replaces
    // the copy, including edits not yet given to the field, and the fresh copy then counts as
    // unmodified.
    if (m_baseline_stamp != GetFieldBaselineStamp() || m_field_stamp != GetFieldStamp()) {
        LoadFromField(false);
        SetModified(false);
    }
    return 0;
}

void CURVE_DOC::SetModified(bool modified)
{
    // A new stamp on every call, for false too, so whoever kept the old one can tell that
    // something changed.
    m_change_stamp = next_kobj_serial();
    DIVUD_DOC::SetModified(modified);
    Repaint();
}

QString CURVE_DOC::GetTypeName() const
{
    return QStringLiteral("Baseline Edit");
}

bool CURVE_DOC::IsBusy() const
{
    return curve_view_link().HoldsMouse(this);
}

void CURVE_DOC::Serialize(ARCHIVE& archive)
{
    DIVUD_DOC::Serialize(archive);
    serialize_schema(archive, this, body_schema);
    // The selection is stored in images kept for other uses, such as in memory, but not in a file.
    // Reading must make the same choice, or the archive gets out of step.
    const bool file = archive_is_file_save(archive);
    if (archive.IsStoring()) {
        KOBJ::SerializePtr(m_curve.Slot(), archive, CURVE::StaticSerialClass());
        if (!file)
            archive.WriteU32(uint32_t(m_selected));
        return;
    }
    // Read aside first: a damaged image leaves the document as it was.
    KPTR<CURVE> curve;
    KOBJ::SerializePtr(curve.Slot(), archive, CURVE::StaticSerialClass());
    int32_t selected = 0;
    if (!file) {
        const uint32_t stored = archive.ReadU32();
        const uint32_t count = curve ? uint32_t(curve->Count()) : 0;
        // 0 is accepted even for an empty curve. With 4 points 0 to 3 pass and 4 throws; a stored
        // -1 reads as 4294967295 and throws too.
        if (stored != 0 && stored >= count)
            throw DIVUD_EXCEPTION(QStringLiteral("Error in input file: bad CURVE_DOC"), 0);
        selected = int32_t(stored);
    }
    // An image without a curve gives an empty one, so m_curve is not null after a read.
    m_curve = curve ? curve.get() : new CURVE;
    m_selected = selected;
}

// The factor is ignored: the curve is loaded again from the field instead of being scaled, which
// drops edits not yet given to it.
void CURVE_DOC::Rescale(double)
{
    curve_view_link().Refit(this);
    LoadFromField(false);
}

// ---------------------------------------------------------------------------------------

CURVE_DOC* get_curve_doc(int mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    // The mode decides whether a missing document may be created. The answer is null without a
    // manager or when the document is of another class.
    return manager ? dynamic_cast<CURVE_DOC*>(manager->GetDocument(CURVE_DOC::kind, mode)) : nullptr;
}

namespace
{
// The title model's answer: the current text field of the current title document, and
// `baseline` on it.
class TITLE_CURVE_FIELD_LINK : public CURVE_FIELD_LINK {
public:
    KOBJ* CurrentField() override
    {
        KGEN_DOC* document = find_current_kgen_doc(false);
        return document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    }
    CURVE* Baseline(KOBJ* field) override
    {
        auto* f = dynamic_cast<FIELD*>(field);
        return f ? f->GetBaseline() : nullptr;
    }
    DMATRIX FieldMatrix(KOBJ* field) override
    {
        auto* f = dynamic_cast<FIELD*>(field);
        return f ? f->ComputeWorldMatrix() : DMATRIX();
    }
    uint32_t FieldStamp(KOBJ* field) override { return field ? field->Serial() : 0; }
    int SetBaseline(CURVE* curve) override
    {
        KGEN_DOC* document = find_current_kgen_doc(false);
        if (!document)
            return 0;
        // A refusal by the document becomes -1, the value on which cmd_baseline shows its message.
        if (!document->SetCurrentFieldBaseline(curve))
            return -1;
        document->FlushDirtyRegion();
        return 1;
    }
};
TITLE_CURVE_FIELD_LINK g_curve_field_link;

bool g_installed = false;
CURVE_FIELD_LINK* g_previous_field_link = nullptr;
int32_t (*g_previous_selected_point)(const CURVE*) = nullptr;

// The point the operator is dragging: the curve document's selection on its own curve.
int32_t selected_point_of(const CURVE* curve)
{
    // The hook is asked about any curve, so the selection is given only for the document's own;
    // other curves go to the hook that was there before, or get -1.
    const CURVE_DOC* document = curve ? get_curve_doc(create_never) : nullptr;
    if (document && document->GetCurve() == curve)
        return document->GetSelected();
    return g_previous_selected_point ? g_previous_selected_point(curve) : -1;
}
} // namespace

void install_curve_document()
{
    // A second install would save this file's own link and hook as the previous ones, and
    // selected_point_of would then call itself without end.
    if (g_installed)
        return;
    g_installed = true;
    g_previous_field_link = set_curve_field_link(&g_curve_field_link);
    // The hooks are read, changed in one member and written back, which keeps the others as they
    // are.
    CURVE_HOOKS hooks = curve_hooks();
    g_previous_selected_point = hooks.selected_point;
    hooks.selected_point = selected_point_of;
    set_curve_hooks(hooks);
}

void remove_curve_document()
{
    if (!g_installed)
        return;
    g_installed = false;
    // Puts back what install found, so links set by others in between must be removed before this.
    set_curve_field_link(g_previous_field_link);
    g_previous_field_link = nullptr;
    CURVE_HOOKS hooks = curve_hooks();
    hooks.selected_point = g_previous_selected_point;
    set_curve_hooks(hooks);
    // Cleared last, once the hook no longer leads to selected_point_of.
    g_previous_selected_point = nullptr;
}

void register_curve_doc()
{
    add_document_clearing({.clear_unasked = curve_cleared});
}

void register_curve_doc_classes()
{
    register_class_CURVE_DOC();
}
