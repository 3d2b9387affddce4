// DNODE: the display node, base of every node of a graphic's tree (ROOT, LAYER with its
// kinds FIELD and SHAPE, LETTER) and, on its own, a grouping node that carries a
// transform for the nodes below it. A node holds its box, look and transform by counted,
// copy-on-write references, the glyph descriptor the renderer draws it from, and caches
// (local, world and device matrices, drawn extents, the world area last reported) that
// carry the object serial at which they were filled: a cache is stale exactly when one
// of its inputs has a newer serial. Nothing is marked dirty.
//
// Every change to a node goes through its virtual operations, so that undo recording,
// copy-on-write, invalidation and re-rendering happen in one place: RecordUndo first,
// then the change, then MarkChanged. Nodes are linked and unlinked only through
// AttachUndoable and Detach. The geometric edit operations are in dnode_edit.cpp.
#pragma once

#include "core/geometry.h"
#include "core/knode.h"
#include "klang/action.h"

#include <QString>
#include <cstdint>

class DETAIL;
class FBOX;
class KGEN_DOC;
class KGEN_RENDERER;
class LAYER;
class LOOK;
class MARKER_LIST;
class QPainter;
class RENDER_LIST;
class ROOT;
class SHADER;
class TFORM;

// What DNODE::ApplyToDetails hands each detail's shader.
struct FILL_OPERATION {
    KGEN_RENDERER* renderer = nullptr;
    bool skip_textures = false;
};

class DNODE : public KNODE {
    DECLARE_KCLASS(DNODE)

public:
    // Pin corners of pinned scaling, sizing and skewing: the corner order of
    // DQUAD::FromDrectTransformed.
    enum PIN : int { pin_none = -1, pin_sw = 0, pin_se = 1, pin_ne = 2, pin_nw = 3 };
    // Attach codes written by the tree numbering.
    enum ATTACH_CODE : uint32_t { attach_root = 'h', attach_child = 'd', attach_sibling = 'r', attach_after = 't' };

    // What archives make before reading.
    DNODE();
    // The references are taken on the given objects (each may be null).
    DNODE(KCLASS* record, FBOX* box, LOOK* look, TFORM* xform, uint8_t show);
    // Same class, no links, clones of box, look and transform, no glyph, outline or marker.
    DNODE(const DNODE& other);
    ~DNODE() override;
    // Values only (undo puts a saved node's state back into the live one): the references
    // and the show state; links and caches stay.
    DNODE& operator=(const DNODE& other);

    // ---- KOBJ and KNODE ----
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    bool IsEquivalent(const KOBJ* other) const override;
    void Serialize(ARCHIVE& archive) override;
    void Detach() override;

    // ---- the display node's own operations, in slot order ----
    virtual LAYER* GetLayer();
    virtual void UnshareRefs();
    virtual void OnBecomeCurrent();
    virtual void OnLoseCurrent();
    // Links a free node to this one by a KNODE mode, recording undo; returns the node.
    virtual KNODE* AttachUndoable(DNODE* node, int mode);
    virtual void ApplyLook(KOBJ* font, LOOK* look, int option);
    virtual void MarkChanged();
    virtual void PrepareGlyph(KGEN_RENDERER* renderer);
    virtual void ApplyToDetails(const FILL_OPERATION& operation);
    virtual void BuildGlyphDesc(KGEN_RENDERER* renderer);
    // The class name in lower case.
    virtual QString GetName() const;
    virtual uint16_t GetMetricChar() const;
    virtual int GetFilter() const;
    virtual int GetFilterType() const;
    virtual int GetFilterScale() const;
    // The eight font metrics, in units of the node's height.
    virtual double GetUnitFactor() const;
    virtual double GetAscent() const;
    virtual double GetDescent() const;
    virtual double GetCapHeight() const;
    virtual double GetFontSize() const;
    virtual double GetGlyphWidth() const;
    virtual double GetUnderlineThickness() const;
    virtual double GetUnderlinePosition() const;
    virtual int GetKindCode() const;
    // The node's transform matrix, refreshed when the transform (or the node) is newer.
    virtual const DMATRIX& GetLocalMatrix();
    // The first and last node of the span a detail is drawn over (a letter answers by the
    // span kind of the detail's shader: its word, its row, its underline or frame run).
    virtual DNODE* GetSpanStart(const DETAIL* detail);
    virtual DNODE* GetSpanEnd(const DETAIL* detail);
    virtual int GetSubDotsX() const;
    virtual int GetSubDotsY() const;
    virtual void UpdateLayout();
    virtual void UpdateCaches();
    // A box of unit height with the box's aspect: {0, 1, width / height, 0}.
    virtual DRECT GetAspect();
    virtual DRECT GetLocalBounds();
    virtual void InvalidateArea();
    virtual void DrawWire(QPainter& painter, const DMATRIX& target);
    // The editing markers of the node (the markers' part fills these in).
    virtual void AddMarkers(MARKER_LIST* list);
    virtual void DropMarkers();
    virtual bool IsDrawable();
    // The outline, rebuilt when the node changed since it was built.
    virtual KOBJ* GetCachedObject();
    virtual KOBJ* BuildOutline();
    virtual bool HitDistance(const DPOINT& point, double* distance);
    virtual bool HitNear(const DPOINT& point, double* distance);

    // ---- the edit operations (dnode_edit.cpp); amounts in world units, angles in
    // degrees; relative 1 adds (scales multiply), 0 replaces; TFORM::unset skips a value.
    virtual void SetOrigin(double x, double y, double z, int relative);
    virtual void Translate(double x, double y, double z, int relative);
    virtual void Move(double x, double y, double z, int relative);
    virtual void Scale(double s, double sx, double sy, double sz, int relative);
    virtual void ScalePinSW(double s, double sx, double sy, double sz, int relative);
    virtual void ScalePinSE(double s, double sx, double sy, double sz, int relative);
    virtual void ScalePinNW(double s, double sx, double sy, double sz, int relative);
    virtual void ScalePinNE(double s, double sx, double sy, double sz, int relative);
    virtual void Position(double x, double y, double z, int relative);
    virtual void SetWidth(double width);
    virtual void SetHeight(double height);
    virtual void Resize(double s, double sx, double sy, double sz, int relative);
    virtual void ResizePinSW(double s, double sx, double sy, double sz, int relative);
    virtual void ResizePinSE(double s, double sx, double sy, double sz, int relative);
    virtual void ResizePinNW(double s, double sx, double sy, double sz, int relative);
    virtual void ResizePinNE(double s, double sx, double sy, double sz, int relative);
    virtual void Rotate(double rx, double ry, double rz, int relative);
    virtual void SetSkew(double kxy, double kxz, double kyx, double kyz, double kzx, double kzy, int relative);
    virtual void Skew(double kxy, double kxz, double kyx, double kyz, double kzx, double kzy, int pin,
                      int relative);
    virtual void AddRenderItems(RENDER_LIST* list);

    void ScaleWithPin(int pin, double s, double sx, double sy, double sz, int relative);
    void ResizeWithPin(int pin, double s, double sx, double sy, double sz, int relative);

    // ---- parts ----
    // The box; with create, a node without one first shares the default box.
    FBOX* GetFbox(bool create);
    void SetFbox(FBOX* box);
    // The rectangle of the box (the default box is taken first when there is none).
    const DRECT& GetBox();
    // Writes the four sides (copying a shared box first) and touches the box.
    void SetBoxRect(const DRECT& rect);
    // The transform; with create, a node without one first shares the identity.
    TFORM* GetTform(bool create);
    void SetTform(TFORM* xform);
    LOOK* GetLook() const;
    // Sets the look, applying the live-video rules when the node is in a document.
    void SetLook(LOOK* look);
    // Puts a shader into the look's detail of a kind (a K class tag), inserting one.
    void SetDetailShader(uint32_t detail_kind, SHADER* shader);

    uint8_t GetShow() const { return m_show; }
    void SetShow(uint8_t show) { m_show = show; }
    // An effect's temporary show state and its end: the first override remembers the
    // node's own value, later ones leave it, the restore puts it back.
    uint8_t OverrideShow(uint8_t value);
    void RestoreShow();
    void OverrideVisibility(bool visible) { OverrideShow(visible ? 1 : 0); }
    void RestoreVisibility() { RestoreShow(); }
    bool ShowOverridden() const { return m_show_override != 0; }
    // The node's own shown value, whatever an effect shows meanwhile.
    uint8_t OwnShow() const { return m_show_override ? m_saved_show : m_show; }

    KOBJ* GetGlyphDesc() const;
    void SetGlyphDesc(KOBJ* descriptor);
    uint32_t GlyphStamp() const { return m_glyph_stamp; }

    // ---- document, tree and undo ----
    void RecordUndo();
    // The title document whose ROOT tops the node's tree, or null.
    KGEN_DOC* GetDocument() const;
    ROOT* GetRoot() const;
    // Steps from the ROOT in pre-order; -1 without a ROOT or when not met.
    int32_t GetTreeIndex() const;
    uint32_t TreeIndex() const { return m_tree_index; }
    uint32_t AttachCode() const { return m_attach_code; }
    void SetTreePlace(uint32_t index, uint32_t code)
    {
        m_tree_index = index;
        m_attach_code = code;
    }
    // Detaching with the flag the removal record keeps (the full-screen command gives 0).
    void DetachWithFlag(uint32_t flag);

    bool IsSelected() const { return (Flags() & flag_selected) != 0; }
    void SetSelect(bool on);

    // ---- matrices, bounds and caches ----
    // The world matrix computed afresh: the transform's matrix x the parent's cached one.
    DMATRIX ComputeWorldMatrix();
    const DMATRIX& WorldMatrix() const { return m_world_matrix; }
    uint32_t WorldStamp() const { return m_world_stamp; }
    uint32_t LocalStamp() const { return m_local_stamp; }
    // The world matrix x the renderer's world-to-dots matrix, its translation cut to the
    // sub-dot remainder (the whole dots and lines in DotOffset).
    const DMATRIX& GetDeviceMatrix(KGEN_RENDERER* renderer);
    const int32_t* DotOffset() const { return m_dot_offset; }
    void GetWorldBounds(DRECT& out);
    // The same with the caches of the node and the nodes above it brought up to date first.
    void GetFreshWorldBounds(DRECT& out);
    void GetParentBounds(DRECT& out);
    // Fresh extents up to a detail (all with null), in world units, widened for skew.
    DRECT GetDrawnWorldBounds(const DETAIL* upto);
    const DRECT& Extents() const { return m_extents; }
    const DRECT& Area() const { return m_area; }
    uint32_t AreaStamp() const { return m_area_stamp; }
    // Some detail has a video or clip shader on a node that shows them.
    bool UsesLiveShader();
    // Reports the area and drops the glyph descriptor of this node and all below.
    void ClearGlyphs();
    // Reports the area last drawn of this node and of all below, to be drawn again.
    void InvalidateDrawnAreas();

    // The live-video rules: false (reported unless quiet) when the node may not take such
    // a shader in the document.
    static bool CanUseVideoShader(DNODE* node, KGEN_DOC* document, bool quiet);
    static bool CanUseClipShader(DNODE* node, KGEN_DOC* document, bool quiet);
    // Every video shader of the tree becomes this one.
    void ShareVideoShader(SHADER* shader);

protected:
    // Whether the node's look may show live pictures (shapes and letters of text).
    virtual bool ShowsLiveShaders() const;
    // The local matrix is older than the transform or the node.
    bool LocalMatrixStale() const;
    void StampLocalMatrix(const DMATRIX& matrix);
    void UpdateArea();
    // The world matrix through the parent's: run by UpdateCaches.
    void RefreshWorldMatrix();
    // The corners of the box through the transform's matrix.
    DQUAD MappedCorners();
    // The transform, and the box with it, that this node may change: its own copies,
    // made when it shares them (the default box and the identity included).
    TFORM* OwnTform();
    void OwnParts();
    // Writes the references into an archive the way a file save wants them.
    void SerializeDnode(ARCHIVE& archive);

    KPTR<FBOX> m_box;
    KPTR<LOOK> m_look;
    KPTR<TFORM> m_xform;
    uint8_t m_show = 1;
    uint32_t m_show_override = 0;
    uint8_t m_saved_show = 0;
    KPTR<KOBJ> m_glyph_desc;
    uint32_t m_glyph_stamp = 0;
    const KGEN_RENDERER* m_device_target = nullptr;
    DMATRIX m_local_matrix;
    uint32_t m_local_stamp = 0;
    DMATRIX m_world_matrix;
    uint32_t m_world_stamp = 0;
    int32_t m_dot_offset[2] = {0, 0};
    DMATRIX m_device_matrix;
    uint32_t m_device_stamp = 0;
    DRECT m_extents;
    uint32_t m_extents_stamp = 0;
    DRECT m_area;
    uint32_t m_area_stamp = 0;
    KPTR<KOBJ> m_outline;
    uint32_t m_outline_stamp = 0;
    KPTR<KOBJ> m_marker;
    uint32_t m_tree_index = 0;
    uint32_t m_attach_code = 0;

private:
    void TakeDefaultLook();
    void ReleaseParts();
};

// The factors by which a layer is rescaled when the raster changes from a to b: mode 1
// only when b > a, mode 2 only when b <= a (both sx = sy = b / a), mode 3 never, any
// other mode sx = b / a with sy 1.
void aspect_scale_factors(double a, double b, int mode, double* sx, double* sy);

// One translation split into whole dots and a sub-dot remainder in steps of 1 / steps:
// rounded half away from zero to the step; the whole part is returned in whole.
double split_device_translation(double t, int steps, int32_t* whole);

// A node's child when it is a display node (archives and the language can only link
// display nodes below display nodes, but a child is checked before it is used as one).
inline DNODE* as_dnode(KNODE* node)
{
    return node && (node->Flags() & KOBJ::flag_display_node) ? static_cast<DNODE*>(node) : nullptr;
}

// The node after `node` in pre-order below `root`, as next_in_tree (shell/checkpoint.h) finds
// it: the steps to a first child or a next sibling, which the walks over a field's letters
// take at nearly every node, without a call.
KNODE* next_in_tree(const KNODE* node, const KNODE* root);
inline KNODE* next_in_preorder(const KNODE* node, const KNODE* root)
{
    if (KNODE* child = node->GetFirstChild())
        return child;
    if (node != root)
        if (KNODE* next = node->GetNext())
            return next;
    return next_in_tree(node, root);
}

// The command "node": a grouping node with the transform, attached to the current node
// of the current title document when attach is set (insert: in its place).
DNODE* cmd_node(TFORM* xform, int32_t insert, int32_t attach);
