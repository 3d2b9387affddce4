// MOTION_OBJ: what a motion moves and how. It names a target inside a graphic (the whole
// graphic, all its layers, the background, one layer, or the rows, words or characters of
// one layer) by a range of layer selectors, says whether it moves the graphic going off
// air (`outgoing`) or the one coming on, and owns the SPLINE_MOTION_DESC whose thirteen
// channels animate the target. A motion document is a list of them; the motion applier
// asks them which layers they cover and has them make the sprites that play them.
#pragma once

#include "core/int_string.h"
#include "core/kobj.h"
#include "motion/spline_motion_desc.h"

#include <QString>
#include <cstdint>

class DIVUD_DOC;
class KGEN_DOC;
class LETTER;
class MOTION_DESC;

class MOTION_OBJ : public KOBJ {
    DECLARE_KCLASS(MOTION_OBJ)

public:
    static constexpr uint16_t schema = 3;
    // Layer numbers: the background, and the last of "all layers".
    static constexpr int32_t background_layer = 0x7FFFFFFF;
    static constexpr int32_t last_layer_number = 0x7FFFFFFE;
    enum KIND : int { kind_base = 0, kind_graphic, kind_all_layers, kind_background, kind_layer, kind_row,
                      kind_word, kind_character };

    // Both selectors number 0, the default motion.
    MOTION_OBJ();
    // A range of layer numbers; a null description means the default motion.
    MOTION_OBJ(int32_t first, int32_t last, int32_t outgoing, SPLINE_MOTION_DESC* motion);
    // Selectors, detail range, `outgoing` and the stored word copied; the description
    // deep-copied; no sprites counted.
    MOTION_OBJ(const MOTION_OBJ& other);
    ~MOTION_OBJ() override;

    virtual int GetKind() const { return kind_base; }
    virtual int IsLayerRangeKind() const { return 0; }
    // The kind's name in the language's choice lists ("graphic" .. "character").
    static QString KindName(int kind);

    SPLINE_MOTION_DESC* GetMotion() const { return m_motion.get(); }
    // Takes a reference (null: the default motion).
    void SetMotion(SPLINE_MOTION_DESC* motion);

    int ContainsLayer(int32_t layer, const DIVUD_DOC* document) const;
    int IncludesBackground() const;
    int MovesUnitsSeparately() const;
    // Channel 1..13 back to its default curve and references; other numbers do nothing.
    void ResetChannel(int channel);
    int EndsSettled() const;

    // A sprite of this object over its layers (or over `layer` when it is not 0), set up
    // for playback; null when it covers nothing on screen or no sprite maker is installed.
    KOBJ* MakeSprite(KGEN_DOC* document, int32_t layer, LETTER* first_letter, LETTER* last_letter,
                     int32_t first_detail, int32_t last_detail);
    // The same, taking the picture of an existing rendering; null without one.
    KOBJ* MakeSpriteFromRendering(KOBJ* rendering, KGEN_DOC* document);
    // The first and last layer numbers in the document (a name no layer has gives
    // 2147483646).
    void ResolveRange(const DIVUD_DOC* document, int32_t* first, int32_t* last) const;

    // Every channel ignored, each ready to move between rest and away.
    void MakeDefaultMotion();
    // The thirteen channels made from the fixed form.
    void BuildFromDesc(const MOTION_DESC& desc);

    // 3 with a detail range, 2 with a name in either selector, else 1. A file refuses
    // what this machine cannot play, on saving before it writes and on loading.
    uint16_t GetSchemaToWrite() const;
    // 1 for row, word and character objects, 2 with a detail range, 3 for both.
    int GetRefusalCode() const;
    void Serialize(ARCHIVE& archive) override;
    bool IsEquivalent(const KOBJ* other) const override;

    LAYER_DESC first_layer;
    LAYER_DESC last_layer;
    QString detail_range;
    int32_t outgoing = 0;
    int32_t stored_word = 0;
    uint32_t sprite_count = 0;
    QString work_text;

protected:
    explicit MOTION_OBJ(KCLASS* record);
    MOTION_OBJ(KCLASS* record, int32_t first, int32_t last, int32_t outgoing, SPLINE_MOTION_DESC* motion);
    MOTION_OBJ(KCLASS* record, const LAYER_DESC& layer, const QString& detail_range, int32_t outgoing,
               SPLINE_MOTION_DESC* motion);
    MOTION_OBJ(KCLASS* record, const MOTION_OBJ& other);

private:
    KPTR<SPLINE_MOTION_DESC> m_motion;
};

// The kinds that cover a range of layers made by their kind.
#define DECLARE_RANGE_MOTION_OBJ(CLASS, KIND)                                   \
    class CLASS : public MOTION_OBJ {                                            \
        DECLARE_KCLASS(CLASS)                                                    \
                                                                                 \
    public:                                                                      \
        CLASS();                                                                 \
        CLASS(int32_t outgoing, SPLINE_MOTION_DESC* motion);                     \
        CLASS(const CLASS& other);                                               \
        int GetKind() const override { return KIND; }                            \
        int IsLayerRangeKind() const override { return 1; }                      \
        KOBJ* Clone() const override { return new CLASS(*this); }                \
    };
DECLARE_RANGE_MOTION_OBJ(GRAPHIC_MOTION_OBJ, kind_graphic)
DECLARE_RANGE_MOTION_OBJ(ALL_LAYERS_MOTION_OBJ, kind_all_layers)
DECLARE_RANGE_MOTION_OBJ(BACKGROUND_MOTION_OBJ, kind_background)
#undef DECLARE_RANGE_MOTION_OBJ

// One layer, or the units of one layer.
class LAYER_MOTION_OBJ : public MOTION_OBJ {
    DECLARE_KCLASS(LAYER_MOTION_OBJ)

public:
    LAYER_MOTION_OBJ();
    LAYER_MOTION_OBJ(int32_t layer, int32_t outgoing, SPLINE_MOTION_DESC* motion);
    LAYER_MOTION_OBJ(const LAYER_DESC& layer, const QString& detail_range, int32_t outgoing,
                     SPLINE_MOTION_DESC* motion);
    LAYER_MOTION_OBJ(const LAYER_MOTION_OBJ& other);
    int GetKind() const override { return kind_layer; }
    KOBJ* Clone() const override { return new LAYER_MOTION_OBJ(*this); }
    // The last letter of the unit that starts at the letter: of a layer, its field's last.
    virtual LETTER* GetUnitEnd(LETTER* letter) const;

protected:
    explicit LAYER_MOTION_OBJ(KCLASS* record);
    LAYER_MOTION_OBJ(KCLASS* record, int32_t layer, int32_t outgoing, SPLINE_MOTION_DESC* motion);
    LAYER_MOTION_OBJ(KCLASS* record, const LAYER_DESC& layer, const QString& detail_range, int32_t outgoing,
                     SPLINE_MOTION_DESC* motion);
    LAYER_MOTION_OBJ(KCLASS* record, const LAYER_MOTION_OBJ& other);
};

#define DECLARE_UNIT_MOTION_OBJ(CLASS, KIND)                                                            \
    class CLASS : public LAYER_MOTION_OBJ {                                                              \
        DECLARE_KCLASS(CLASS)                                                                            \
                                                                                                         \
    public:                                                                                              \
        CLASS();                                                                                         \
        CLASS(int32_t layer, int32_t outgoing, SPLINE_MOTION_DESC* motion);                              \
        CLASS(const LAYER_DESC& layer, const QString& detail_range, int32_t outgoing,                    \
              SPLINE_MOTION_DESC* motion);                                                               \
        CLASS(const CLASS& other);                                                                       \
        int GetKind() const override { return KIND; }                                                    \
        KOBJ* Clone() const override { return new CLASS(*this); }                                        \
        LETTER* GetUnitEnd(LETTER* letter) const override;                                               \
    };
DECLARE_UNIT_MOTION_OBJ(ROW_MOTION_OBJ, kind_row)
DECLARE_UNIT_MOTION_OBJ(WORD_MOTION_OBJ, kind_word)
DECLARE_UNIT_MOTION_OBJ(CHAR_MOTION_OBJ, kind_character)
#undef DECLARE_UNIT_MOTION_OBJ
