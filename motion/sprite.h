// SPRITE and its kinds: the sprite records of motion files of schema 1, which kept a
// motion as one record per moving thing (the graphic, all layers, the background, a
// layer, or the rows, words or characters of a layer) with a layer range, a direction and
// a MOTION_DESC. They exist only to be read: the class registry makes them while such a
// file loads, and the motion document turns them into motion objects at once.
#pragma once

#include "core/kobj.h"

#include <cstdint>

class MOTION_DESC;

class SPRITE : public KOBJ {
    DECLARE_KCLASS(SPRITE)

public:
    static constexpr uint16_t schema = 2;
    enum KIND : int { kind_sprite = 0, kind_play, kind_graphic, kind_layers, kind_background, kind_layer, kind_row,
                      kind_word, kind_character };

    // All fields 0 and a description with its defaults.
    SPRITE();
    ~SPRITE() override;

    virtual int GetKind() const { return kind_sprite; }
    int32_t GetFirstLayer() const { return first_layer; }
    virtual int IsWholePicture() const { return 0; }
    // 1 when the layer lies in first..last (both included).
    int ContainsLayer(int32_t layer) const { return first_layer <= layer && layer <= last_layer ? 1 : 0; }

    MOTION_DESC* GetDescription() const { return m_description.get(); }
    // u16 schema (up to 2), the description's own record, i32 first, i32 last, u32 outgoing.
    void Serialize(ARCHIVE& archive) override;

    int32_t first_layer = 0;
    int32_t last_layer = 0;
    uint32_t outgoing = 0;

protected:
    explicit SPRITE(KCLASS* record);

private:
    KPTR<MOTION_DESC> m_description;
};

#define DECLARE_SPRITE_KIND(CLASS, BASE, KIND, WHOLE)                          \
    class CLASS : public BASE {                                                 \
        DECLARE_KCLASS(CLASS)                                                   \
                                                                                \
    public:                                                                     \
        CLASS();                                                                \
        int GetKind() const override { return KIND; }                           \
        int IsWholePicture() const override { return WHOLE; }                   \
                                                                                \
    protected:                                                                  \
        explicit CLASS(KCLASS* record);                                         \
    };
DECLARE_SPRITE_KIND(GRAPHIC_SPRITE, SPRITE, kind_graphic, 1)
DECLARE_SPRITE_KIND(LAYERS_SPRITE, SPRITE, kind_layers, 1)
DECLARE_SPRITE_KIND(BACKGROUND_SPRITE, SPRITE, kind_background, 1)
DECLARE_SPRITE_KIND(LAYER_SPRITE, SPRITE, kind_layer, 0)
DECLARE_SPRITE_KIND(ROW_SPRITE, LAYER_SPRITE, kind_row, 0)
DECLARE_SPRITE_KIND(WORD_SPRITE, LAYER_SPRITE, kind_word, 0)
DECLARE_SPRITE_KIND(CHAR_SPRITE, LAYER_SPRITE, kind_character, 0)
#undef DECLARE_SPRITE_KIND

// The sprite that played: a further reference and working words, none of them stored.
class PLAY_SPRITE : public SPRITE {
    DECLARE_KCLASS(PLAY_SPRITE)

public:
    PLAY_SPRITE();
    ~PLAY_SPRITE() override;
    int GetKind() const override { return kind_play; }

private:
    KPTR<KOBJ> m_played;
    [[maybe_unused]] int32_t m_work[8] = {};
};
