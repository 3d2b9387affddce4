// SHAPE: the layer kind of filled rectangles and ellipses. Its geometry is defined in a
// unit-height space ({0, 1, a, 0}, a the box's width over its height) that its local
// matrix fits to the box; outlines are built in that space scaled by 2048. A shape is
// drawn and cached through a glyph descriptor, can take a picture from an automatic
// update, and follows a change of resolution (it is touched, so every cache recomputes).
// RECTANGLE and ELLIPSE differ only in their outline, their hit test and their command.
#pragma once

#include "core/rescalable.h"
#include "klang/action.h"
#include "model/layer.h"
#include "render/glyph.h"

class SHAPE : public LAYER, public RESCALABLE {
    DECLARE_KCLASS(SHAPE)

public:
    ~SHAPE() override;

    void Serialize(ARCHIVE& archive) override;
    void EditDone(KOBJ* edited) override;
    RESCALABLE* GetRescalable() override { return this; }
    void BuildGlyphDesc(KGEN_RENDERER* renderer) override;
    double GetUnitFactor() const override;
    double GetGlyphWidth() const override;
    const DMATRIX& GetLocalMatrix() override;
    void SetAutoUpdateText(const QString& text, int flag) override;

    // The rescaling interface: only touches the shape.
    void Rescale(double factor) override;
    void* GetOwner() override { return static_cast<KOBJ*>(this); }

    // What a cached glyph asks of the shape it was built from: the shape itself, a copy of
    // it without a glyph descriptor, and the number of details of its look.
    SHAPE* GlyphOwner() { return this; }
    // The shape as the source of its cached glyphs (a copy of it is what they are made from).
    GLYPH_MEMORY_OBJECT* GetGlyphMemory() { return &m_glyph_memory; }
    SHAPE* CopyForGlyph() const;
    int GlyphSize() const;

    // The texture of the first detail whose texture is marked replaceable, or null.
    KOBJ* GetReplaceableTexture() const;
    // A picture file for the replaceable texture (only in a document).
    void SetPicture(const QString& name);
    // An automatic update's picture name: through the update macro when there is one.
    void SetPictureFile(const QString& text);

protected:
    SHAPE(KCLASS* record, FBOX* box, LOOK* look, TFORM* xform, uint8_t same_priority, uint8_t show, uint8_t locked,
          uint8_t keyhole, const QString* name, const QString* associated, const QString& string, uint8_t usage,
          double frequency, uint32_t automation_id, const QString& update_macro);
    explicit SHAPE(KCLASS* record);
    SHAPE(const SHAPE& other);

    bool ShowsLiveShaders() const override { return true; }
    // The outline of the kind in units of 1/2048: shape 0 rectangle, 1 ellipse.
    KOBJ* BuildKindOutline(int curve_shape);
    // The "rectangle" or "ellipse" call that makes the shape again.
    ACTION* ShapeAction(bool with_associated) const;

private:
    class GLYPH_SOURCE : public GLYPH_MEMORY_OBJECT {
    public:
        explicit GLYPH_SOURCE(SHAPE& shape) : m_shape(shape) {}
        KOBJ* GetOwner() override { return static_cast<LAYER*>(&m_shape); }
        GLYPH_MEMORY_OBJECT* CloneForCache() override;
        void CheckSource() override {}

    private:
        SHAPE& m_shape;
    };
    GLYPH_SOURCE m_glyph_memory{*this};
};

class RECTANGLE : public SHAPE {
    DECLARE_KCLASS(RECTANGLE)

public:
    RECTANGLE();
    RECTANGLE(FBOX* box, LOOK* look, TFORM* xform, uint8_t same_priority, uint8_t show, uint8_t locked,
              uint8_t keyhole, const QString* name, const QString* associated, const QString& string,
              uint8_t usage, double frequency, uint32_t automation_id, const QString& update_macro);
    RECTANGLE(const RECTANGLE& other);

    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    bool IsEquivalent(const KOBJ* other) const override;
    KOBJ* BuildOutline() override;
};

class ELLIPSE : public SHAPE {
    DECLARE_KCLASS(ELLIPSE)

public:
    ELLIPSE();
    ELLIPSE(FBOX* box, LOOK* look, TFORM* xform, uint8_t same_priority, uint8_t show, uint8_t locked,
            uint8_t keyhole, const QString* name, const QString& string, uint8_t usage, double frequency,
            uint32_t automation_id, const QString& update_macro);
    ELLIPSE(const ELLIPSE& other);

    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    bool IsEquivalent(const KOBJ* other) const override;
    KOBJ* BuildOutline() override;
    // Inside when the sum of the distances to the foci is at most the long axis.
    bool HitDistance(const DPOINT& point, double* distance) override;
};

// The commands "rectangle" and "ellipse", in parameter order. With attach set and a title
// document open the shape becomes its last layer (add: the front one, selected).
RECTANGLE* cmd_rectangle(KOBJ* box, KOBJ* look, KOBJ* xform, int32_t same_priority, int32_t show, int32_t attach,
                         int32_t add, int32_t lock, int32_t keyhole, const QString& layer_name,
                         const QString& associated, const QString& string, int32_t string_usage, double frequency,
                         int32_t automation_id, const QString& update_macro);
ELLIPSE* cmd_ellipse(KOBJ* box, KOBJ* look, KOBJ* xform, int32_t same_priority, int32_t show, int32_t attach,
                     int32_t add, int32_t lock, int32_t keyhole, const QString& layer_name, const QString& string,
                     int32_t string_usage, double frequency, int32_t automation_id, const QString& update_macro);

