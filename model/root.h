// ROOT: the top node of a graphic's tree; the layers hang below it and it points back at
// its title document. GRAPHIC holds one rendered frame buffer; MULTI_GRAPHIC keeps one or
// two graphics of an owner buffer's size, so a window shows one while the other is drawn,
// and tells its display target which to show.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"
#include "klang/action.h"
#include "model/dnode.h"

class FBUF;
class GRAPHIC;

class ROOT : public DNODE {
    DECLARE_KCLASS(ROOT)

public:
    // What archives make: no document, no marker.
    ROOT();
    // The transform (null: none), and a look of one face in opaque white.
    explicit ROOT(TFORM* xform);
    // The node's copy: no document, no marker.
    ROOT(const ROOT& other);
    ~ROOT() override;

    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    // The safe title lines while the preference shows them (node_markers.cpp).
    void AddMarkers(MARKER_LIST* list) override;
    void DropMarkers() override;
    // The root is never hit.
    bool HitDistance(const DPOINT& point, double* distance) override;
    bool HitNear(const DPOINT& point, double* distance) override;

    KGEN_DOC* Document() const { return m_document; }
    void SetDocument(KGEN_DOC* document) { m_document = document; }
    KOBJ* SafeMarker() const { return m_safe_marker; }
    void SetSafeMarker(KOBJ* marker);

private:
    KGEN_DOC* m_document = nullptr;   // not counted
    KOBJ* m_safe_marker = nullptr;    // counted
};

// The command "root": a new ROOT with the transform.
ROOT* cmd_root(TFORM* xform);

class GRAPHIC : public KOBJ {
    DECLARE_KCLASS(GRAPHIC)

public:
    GRAPHIC();
    // A frame buffer of the size; the last two arguments are not used.
    GRAPHIC(int width, int height, int unused1 = 0, int unused2 = 0);
    ~GRAPHIC() override;

    FBUF* Buffer() const;
    // A graphic whose buffer holds pixels.
    bool HasPixels() const;

private:
    KOBJ* m_buffer = nullptr;   // counted FBUF
};

// What a MULTI_GRAPHIC tells the window or channel that shows it.
class GRAPHIC_DISPLAY_TARGET {
public:
    virtual ~GRAPHIC_DISPLAY_TARGET();
    // Use the graphic; show it at once when show is set.
    virtual void UseGraphic(GRAPHIC* graphic, int flag, int mode, bool show) = 0;
};

class MULTI_GRAPHIC : public KOBJ {
    DECLARE_KCLASS(MULTI_GRAPHIC)

public:
    MULTI_GRAPHIC();
    MULTI_GRAPHIC(const FBUF* owner, int count);
    ~MULTI_GRAPHIC() override;

    // n held to 0..2; 1, or 0 when a buffer could not be made (those made before stay).
    int SetGraphicCount(int n);
    int GetGraphicCount() const { return m_count; }
    void SetTarget(GRAPHIC_DISPLAY_TARGET* target) { m_target = target; }
    GRAPHIC* GetShownGraphic() const;
    GRAPHIC* GetDrawGraphic() const;
    void SetDrawGraphic(GRAPHIC* graphic);
    void SelectGraphic(GRAPHIC* graphic, bool sync);
    void ShowDrawGraphic(int flag);
    // Null: the shown graphic's whole rectangle.
    void AddDirtyRect(const INT_RECT* rect);
    void CopyToShown(const FBUF& source, const INT_RECT& rect, int argument);
    void SyncBuffers();
    const FBUF* GetOwner() const { return m_owner; }
    GRAPHIC* GraphicAt(int slot) const;
    int DrawIndex() const { return m_draw_index; }
    const INT_RECT& DirtyRect() const { return m_dirty; }

private:
    const FBUF* m_owner = nullptr;            // not counted
    int m_count = 0;
    GRAPHIC_DISPLAY_TARGET* m_target = nullptr;   // not counted
    KOBJ* m_graphics[2] = {nullptr, nullptr};     // counted
    KOBJ* m_draw_override = nullptr;              // counted
    int m_draw_index = 0;
    INT_RECT m_dirty;
};
