// The motion applier: the motion document's objects made sprites for a motion effect, kept
// in drawing order, the units of text staggered in time, and a frame composited from them.

#include "motion/motion_doc.h"

#include "core/int_rect.h"
#include "core/sorted_object_list.h"
#include "effects/effect.h"
#include "effects/effect_rendering.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "motion/motion_obj.h"
#include "motion/motion_sprite.h"
#include "platform/serial_class.h"
#include "pixels/fbuf.h"

#include <algorithm>

namespace
{
// Turns a document's motion objects into timed sprites and draws them. BuildSprites empties the
// sprite list and runs BuildSpritesFor once for each side, preview then program; the Add and Make
// helpers read the document and side in hand from m_sprite_document and m_sprite_side, so they
// work only during that pass. Sprites that are not empty go through InsertSprite, whose order both
// drawing and wildcard staggering rely on. StaggerUnitSprites ends each pass by spreading start
// and end times over the units. RenderSprites then evaluates the finished list at a position and
// composites it from head to tail.
constexpr int32_t background_layer = MOTION_OBJ::background_layer;
constexpr int most_stagger_groups = 200;

// The motion objects at the head of the list (the walk stops at anything else).
template <class F>
void for_each_object(const KOBJ_LIST& objects, F&& visit)
{
    // A visitor cannot end the walk: its return only finishes one visit. Callers that want the
    // first match therefore keep a flag or pointer, such as `found` or `full`, and ignore the
    // later objects.
    for (KOBJ* at : objects) {
        auto* object = dynamic_cast<MOTION_OBJ*>(at);
        if (!object)
            return;
        visit(*object);
    }
}

// Folds any nonzero outgoing to 1 so that it compares with m_sprite_side: 0 is the preview
// (incoming) document, 1 the program (outgoing) one, as BuildSprites passes them.
int32_t side_of(const MOTION_OBJ& object)
{
    return object.outgoing != 0 ? 1 : 0;
}

// Relies on the kinds from kind_layer to kind_character being consecutive; a kind added between
// them would be staggered as well.
bool is_unit_kind(int kind)
{
    return kind >= MOTION_OBJ::kind_layer && kind <= MOTION_OBJ::kind_character;
}

// The units of a field as the object in hand cuts them: word and character units start
// at a letter that is not blank.
LETTER* unit_start(LETTER* letter, const LAYER_MOTION_OBJ& object)
{
    // Other kinds start at the letter given, blank or not. When only blanks remain the result is
    // null, which ends the callers' loops.
    const int kind = object.GetKind();
    if (kind == MOTION_OBJ::kind_word || kind == MOTION_OBJ::kind_character)
        while (letter && letter->IsBlank())
            letter = letter->GetNextLetter();
    return letter;
}

// Objects that share a kind, a layer selector and a detail range are staggered as one group. Two
// such objects with 3 and 4 sprites give total 7, for units dealt out in turn, and largest 4, for
// objects that each run through their own units. countdown starts at total and numbers wildcard
// sprites backwards.
struct STAGGER_GROUP {
    int kind = 0;
    LAYER_DESC layer;
    QString detail_range;
    int32_t total = 0;
    int32_t largest = 0;
    int32_t countdown = 0;
};

bool same_selector(const LAYER_DESC& a, const LAYER_DESC& b)
{
    return a.kind == b.kind && a.number == b.number && a.text == b.text;
}

// The pointer goes into the vector, so it must not be kept across a push_back. The side is not
// compared, because each side's pass has its own groups.
STAGGER_GROUP* find_group(std::vector<STAGGER_GROUP>& groups, const MOTION_OBJ& object)
{
    for (STAGGER_GROUP& group : groups)
        if (group.kind == object.GetKind() && same_selector(group.layer, object.first_layer) &&
            group.detail_range.compare(object.detail_range, Qt::CaseInsensitive) == 0)
            return &group;
    return nullptr;
}

// The transition motions build their objects on a time line of their own that the
// sprites bring back to 0..1.
bool is_transition_motion(const EFFECT* effect)
{
    // Looked up once, at the first call. The class has to be registered by then, or the answer
    // stays false for the rest of the run.
    static const SERIAL_CLASS* const record = serial_class_find("TRANS_MOTION");
    return effect && record && effect->IsKindOf(record);
}
} // namespace

// ---------------------------------------------------------------------------------------
// The sprite list

MOTION_SPRITE* MOTION_DOC::GetSprite(int32_t index) const
{
    // The index counts from 0. A negative index, or one past the end, gives null.
    if (index < 0)
        return nullptr;
    int32_t at = 0;
    for (KOBJ* sprite : m_sprites)
        if (at++ == index)
            return dynamic_cast<MOTION_SPRITE*>(sprite);
    return nullptr;
}

// Keeps higher layer numbers nearer the head, with a background-only sprite put at the very head.
// A sprite with an empty rectangle is left out.
void MOTION_DOC::InsertSprite(MOTION_SPRITE* sprite)
{
    if (!sprite || sprite->sprite_rect.IsEmpty())
        return;
    if (m_sprites.IsEmpty()) {
        m_sprites.AddHead(sprite);
        return;
    }
    const int32_t first = sprite->first_layer;
    const int32_t last = sprite->last_layer;
    if (first == last && first == background_layer) {
        m_sprites.AddHead(sprite);
        return;
    }
    for (KOBJ_LIST::POSITION at = m_sprites.GetHeadPosition(); at; at = at->next) {
        const auto* listed = dynamic_cast<const MOTION_SPRITE*>(m_sprites.GetAt(at));
        if (!listed)
            break;
        // A sprite spanning several layers goes ahead only when both its ends are higher. A
        // single-layer sprite also goes ahead of an equal number, so the units of one layer end up
        // last unit first: units a, b, c of layer 2 are listed c, b, a. StaggerUnitSprites counts
        // down because of this.
        const bool before = first != last ? first > listed->first_layer && last > listed->last_layer
                                          : first >= listed->last_layer;
        if (before) {
            m_sprites.InsertBefore(at, sprite);
            return;
        }
    }
    m_sprites.AddTail(sprite);
}

// Null means that nothing was listed, either because no sprite was made or because its rectangle
// is empty. Callers number only the sprites that come back.
MOTION_SPRITE* MOTION_DOC::InsertMade(KOBJ* made)
{
    auto* sprite = dynamic_cast<MOTION_SPRITE*>(made);
    if (!sprite || sprite->sprite_rect.IsEmpty())
        return nullptr;
    InsertSprite(sprite);
    return sprite;
}

void MOTION_DOC::AddSpriteRenderings(EFFECT_RENDERING_LIST& renderings)
{
    for (KOBJ* at : m_sprites)
        if (auto* sprite = dynamic_cast<MOTION_SPRITE*>(at))
            if (EFFECT_RENDERING_BASE* rendering = sprite->GetRendering()) {
                renderings.Add(rendering, true);
                rendering->pending = true;
            }
}

void MOTION_DOC::CollectHoldPoints(SORTED_OBJECT_LIST& holds) const
{
    int32_t number = 0;
    for (KOBJ* at : m_sprites) {
        // Numbers are list positions counted from 1, so they hold only until the list is built
        // again.
        ++number;
        if (const auto* sprite = dynamic_cast<const MOTION_SPRITE*>(at))
            sprite->AddHoldPoints(holds, number);
    }
}

void MOTION_DOC::SetSpriteClipTimes(double position)
{
    // Without an effect the frame count is 0 and each clip is set to 0. With 120 frames and a
    // local time of 0.5 the renderer gets 120 * 0.5 / 60 = 1.0. Renderings whose dynamic flag is
    // off, as MakeStaticSprite leaves them, are passed over.
    const double frames = m_sprite_effect ? double(m_sprite_effect->ComputeFrameCount()) : 0.0;
    for (KOBJ* at : m_sprites)
        if (auto* sprite = dynamic_cast<MOTION_SPRITE*>(at))
            if (auto* rendering = dynamic_cast<EFFECT_RENDERING*>(sprite->GetRendering()); rendering && rendering->dynamic)
                rendering->SetRendererValue(frames * sprite->GetLocalTime(position) / 60.0);
}

void MOTION_DOC::SetSpriteJobFlags(int32_t count)
{
    for (KOBJ* at : m_sprites)
        if (auto* sprite = dynamic_cast<MOTION_SPRITE*>(at))
            if (auto* rendering = dynamic_cast<EFFECT_RENDERING*>(sprite->GetRendering()); rendering && rendering->dynamic)
                rendering->SetJobFlag(count);
}

int MOTION_DOC::HasClipSprites() const
{
    for (KOBJ* at : m_sprites)
        if (const auto* sprite = dynamic_cast<const MOTION_SPRITE*>(at); sprite && sprite->clip_flag)
            return 1;
    return 0;
}

void MOTION_DOC::RenderSprites(double position, FBUF& target, const FBUF* background, int flag)
{
    INT_RECT drawn;
    INT_RECT background_area = target.ValidRect();
    // A copy of the order, so that the swap below affects this frame only and the list keeps its
    // build order.
    std::vector<MOTION_SPRITE*> order;
    order.reserve(size_t(m_sprites.GetCount()));
    for (KOBJ* at : m_sprites)
        if (auto* sprite = dynamic_cast<MOTION_SPRITE*>(at))
            order.push_back(sprite);
    // Only the first two sprites can change places. Both are evaluated first, so that DrawsBefore
    // compares them as they stand at this position; the rest keep list order.
    if (order.size() >= 2) {
        order[0]->Evaluate(position);
        order[1]->Evaluate(position);
        if (!order[0]->DrawsBefore(*order[1]))
            std::swap(order[0], order[1]);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        // The first two were evaluated above when there are at least two; a lone sprite was not,
        // and is evaluated here.
        if (i >= 2 || order.size() < 2)
            order[i]->Evaluate(position);
        order[i]->Composite(target, background, drawn, background_area, flag);
    }
    // When no sprite drew anything, the whole valid rectangle is restored, whatever the Composite
    // calls left in background_area.
    if (drawn.IsEmpty())
        background_area = target.ValidRect();
    MOTION_SPRITE::RestoreBackground(target, background, background_area);
}

// ---------------------------------------------------------------------------------------
// Building

void MOTION_DOC::ResetObjectCounts()
{
    // unit_index is taken from sprite_count after each sprite is made, and the stagger groups add
    // the counts up, so a count left from an earlier build would shift the units and stretch the
    // stagger.
    for_each_object(m_objects, [](MOTION_OBJ& object) {
        object.sprite_count = 0;
        object.work_text.clear();
    });
}

void MOTION_DOC::NormalizeSpriteTimes()
{
    double latest = 0.0;
    for (KOBJ* at : m_sprites)
        if (const auto* sprite = dynamic_cast<const MOTION_SPRITE*>(at))
            latest = std::max(latest, sprite->end_time);
    // Nothing to scale by, and the division below would fail on 0.
    if (latest <= 0.0)
        return;
    // One factor for both sides keeps them in step: sprites ending at 1.5 and 3.0 end at 0.5 and
    // 1.0.
    for (KOBJ* at : m_sprites)
        if (auto* sprite = dynamic_cast<MOTION_SPRITE*>(at))
            sprite->ScaleTimes(1.0 / latest);
}

void MOTION_DOC::BuildSprites(EFFECT* effect, KGEN_DOC* program, KGEN_DOC* preview, int)
{
    if (m_objects.IsEmpty())
        return;
    m_sprites.RemoveAll();
    ResetObjectCounts();
    m_sprite_effect = effect;
    // The preview goes first. Since InsertSprite puts a single-layer sprite ahead of an equal one,
    // the program's sprite for a layer lands ahead of the preview's for the same layer number.
    BuildSpritesFor(preview, 0);
    BuildSpritesFor(program, 1);
    // Has to follow both passes, as the scale comes from the latest end time of either side.
    if (is_transition_motion(effect))
        NormalizeSpriteTimes();
    // The document is held only for the build. m_sprite_effect stays, because SetSpriteClipTimes
    // asks it for the frame count.
    m_sprite_document = nullptr;
}

void MOTION_DOC::BuildSpritesFor(KGEN_DOC* document, int32_t side)
{
    if (!document)
        return;
    m_sprite_document = document;
    m_sprite_side = side;
    // An object for the whole graphic already takes in the background and the still layers, so
    // their own sprites are left out below. Layer objects still add theirs.
    const bool graphic = AddGraphicSprites();
    AddAllLayersSprites();
    if (!graphic)
        AddBackgroundSprite();
    AddLayerSprites();
    AddEveryLayerSprites();
    if (!graphic)
        AddStaticSprites();
    // Last, because it needs each object's final sprite count and the finished list order.
    StaggerUnitSprites();
}

bool MOTION_DOC::AddGraphicSprites()
{
    bool any = false;
    for_each_object(m_objects, [&](MOTION_OBJ& object) {
        if (object.GetKind() == MOTION_OBJ::kind_graphic && side_of(object) == m_sprite_side) {
            // Set when an object exists, even if MakeGraphicSprite then finds the document blank
            // and makes no sprite.
            any = true;
            MakeGraphicSprite(object);
        }
    });
    return any;
}

void MOTION_DOC::AddAllLayersSprites()
{
    for_each_object(m_objects, [&](MOTION_OBJ& object) {
        if (object.GetKind() == MOTION_OBJ::kind_all_layers && side_of(object) == m_sprite_side)
            MakeAllLayersSprite(object);
    });
}

void MOTION_DOC::AddBackgroundSprite()
{
    if (m_sprite_document->IsBackgroundHidden())
        return;
    // Only the first background object of this side is used; later ones are ignored.
    MOTION_OBJ* found = nullptr;
    for_each_object(m_objects, [&](MOTION_OBJ& object) {
        if (!found && object.GetKind() == MOTION_OBJ::kind_background && side_of(object) == m_sprite_side)
            found = &object;
    });
    if (found)
        MakeBackgroundSprite(*found);
}

void MOTION_DOC::MakeGraphicSprite(MOTION_OBJ& object)
{
    KGEN_DOC* document = m_sprite_document;
    if (document->IsBlank() && document->IsBackgroundHidden())
        return;
    MakeWholeSprite(object, m_sprite_effect ? m_sprite_effect->GetRenderingForDocument(document) : nullptr);
}

void MOTION_DOC::MakeAllLayersSprite(MOTION_OBJ& object)
{
    KGEN_DOC* document = m_sprite_document;
    if (document->IsBlank())
        return;
    MakeWholeSprite(object, m_sprite_effect ? m_sprite_effect->FindLayersRendering(document) : nullptr);
}

void MOTION_DOC::MakeBackgroundSprite(MOTION_OBJ& object)
{
    KGEN_DOC* document = m_sprite_document;
    if (document->IsBackgroundHidden())
        return;
    MakeWholeSprite(object, m_sprite_effect ? m_sprite_effect->FindBackgroundRendering(document) : nullptr);
}

void MOTION_DOC::MakeWholeSprite(MOTION_OBJ& object, EFFECT_RENDERING_BASE* rendering)
{
    // A rendering the effect already has for the document is used where there is one; otherwise
    // the object makes a sprite from the document itself.
    InsertMade(rendering ? object.MakeSpriteFromRendering(rendering, m_sprite_document)
                         : object.MakeSprite(m_sprite_document, 0, nullptr, nullptr, 0, 0));
}

// Splits the objects covering a layer in two. Mode 1 gives those that share its units in turn,
// which takes at least two plain objects of one kind; mode 0 gives the rest, each of which moves
// all the units by itself. With two word objects and one character object, mode 1 returns the
// words and mode 0 the character object.
std::vector<LAYER_MOTION_OBJ*> MOTION_DOC::SelectLayerObjects(int32_t layer, int32_t mode) const
{
    std::vector<LAYER_MOTION_OBJ*> covering;
    for_each_object(m_objects, [&](MOTION_OBJ& object) {
        auto* unit = dynamic_cast<LAYER_MOTION_OBJ*>(&object);
        if (unit && side_of(object) == m_sprite_side && object.ContainsLayer(layer, m_sprite_document))
            covering.push_back(unit);
    });
    // A layer object aimed at one layer by number moves that layer alone.
    const auto aimed = [](const LAYER_MOTION_OBJ& object) {
        return object.GetKind() == MOTION_OBJ::kind_layer && object.first_layer.number != 0;
    };
    // Indexed by kind, so a LAYER_MOTION_OBJ must not report a kind above kind_character. Objects
    // with a detail range or aimed at one layer are not counted, since they never share.
    int counts[MOTION_OBJ::kind_character + 1] = {};
    for (const LAYER_MOTION_OBJ* object : covering)
        if (object->detail_range.isEmpty() && !aimed(*object))
            ++counts[object->GetKind()];
    int dominant = -1;
    std::vector<LAYER_MOTION_OBJ*> taken;
    for (LAYER_MOTION_OBJ* object : covering) {
        bool is_dominant = false;
        if (!object->detail_range.isEmpty()) {
            is_dominant = false;
        } else if (aimed(*object)) {
            if (mode != 0)
                continue;
        } else {
            // The first kind in list order with two or more objects wins. If a second kind also
            // has two, its objects fall to mode 0.
            if (dominant < 0 && counts[object->GetKind()] >= 2)
                dominant = object->GetKind();
            is_dominant = object->GetKind() == dominant;
        }
        if (is_dominant == (mode == 1))
            taken.push_back(object);
    }
    return taken;
}

void MOTION_DOC::AddObjectUnitSprites(int32_t n, const std::vector<LAYER_MOTION_OBJ*>& objects, bool show_first)
{
    KGEN_DOC* document = m_sprite_document;
    auto* field = dynamic_cast<FIELD*>(document->GetLayer(n));
    for (LAYER_MOTION_OBJ* object : objects) {
        int32_t first_detail = 0, last_detail = 0;
        named_range_lookup(object->detail_range, &first_detail, &last_detail);
        const auto take = [&](MOTION_SPRITE* sprite) {
            if (!sprite)
                return;
            // sprite_count is read after MakeSprite, so a count of 1 gives index 0.
            sprite->unit_index = int32_t(object->sprite_count) - 1;
            if (show_first)
                if (EFFECT_RENDERING_BASE* rendering = sprite->GetRendering())
                    rendering->show_first_layer = true;
        };
        // A layer that is not a FIELD has no letters to cut and is made one sprite, with null
        // letters.
        if (!field) {
            take(InsertMade(object->MakeSprite(document, n, nullptr, nullptr, first_detail, last_detail)));
            continue;
        }
        for (LETTER* start = unit_start(field->GetFirstLetter(false), *object); start;) {
            LETTER* end = object->GetUnitEnd(start);
            if (!end)
                break;
            take(InsertMade(object->MakeSprite(document, n, start, end, first_detail, last_detail)));
            // Steps past the unit just made; unit_start skips the blanks between words, so they
            // begin no unit of their own.
            start = unit_start(end->GetNextLetter(), *object);
        }
    }
}

// Deals a layer's units out to the objects in turn: with objects A and B, four words go A, B, A,
// B. `order` numbers the sprites and the next free number is returned; `current` is the object
// whose turn it is and must be a valid index into `objects`. A caller that passes both on carries
// the turn over to the next layer.
int32_t MOTION_DOC::AssignUnitObjects(int32_t n, const std::vector<LAYER_MOTION_OBJ*>& objects, bool show_first,
                                      int32_t order, size_t* current)
{
    if (objects.empty())
        return order;
    KGEN_DOC* document = m_sprite_document;
    const int kind = objects.front()->GetKind();
    const auto advance = [&] {
        // The last step comes back to the current object, so a lone object of its kind keeps the
        // turn.
        for (size_t step = 1; step <= objects.size(); ++step) {
            const size_t next = (*current + step) % objects.size();
            if (objects[next]->GetKind() == kind) {
                *current = next;
                return;
            }
        }
    };
    const auto take = [&](MOTION_SPRITE* sprite, LAYER_MOTION_OBJ& object) {
        if (!sprite)
            return;
        sprite->per_unit = 1;
        // Only a listed sprite uses up a number, so unit_order has no gaps, although the turn
        // passes on after an empty unit too.
        sprite->unit_order = order++;
        sprite->unit_index = int32_t(object.sprite_count) - 1;
        if (show_first)
            if (EFFECT_RENDERING_BASE* rendering = sprite->GetRendering())
                rendering->show_first_layer = true;
    };
    auto* field = dynamic_cast<FIELD*>(document->GetLayer(n));
    if (!field) {
        // Without letters there are no words or characters to share out, so only layer objects
        // take such a layer.
        if (kind == MOTION_OBJ::kind_layer) {
            LAYER_MOTION_OBJ& object = *objects[*current];
            take(InsertMade(object.MakeSprite(document, n, nullptr, nullptr, 0, 0)), object);
            advance();
        }
        return order;
    }
    LETTER* start = unit_start(field->GetFirstLetter(false), *objects[*current]);
    while (start) {
        LAYER_MOTION_OBJ& object = *objects[*current];
        LETTER* end = object.GetUnitEnd(start);
        if (!end)
            break;
        take(InsertMade(object.MakeSprite(document, n, start, end, 0, 0)), object);
        advance();
        start = unit_start(end->GetNextLetter(), *objects[*current]);
    }
    return order;
}

LAYER_MOTION_OBJ* MOTION_DOC::FindLayerObject(int32_t layer) const
{
    LAYER_MOTION_OBJ* found = nullptr;
    for_each_object(m_objects, [&](MOTION_OBJ& object) {
        auto* unit = dynamic_cast<LAYER_MOTION_OBJ*>(&object);
        if (!found && unit && side_of(object) == m_sprite_side && object.ContainsLayer(layer, m_sprite_document))
            found = unit;
    });
    return found;
}

void MOTION_DOC::AddLayerSprites()
{
    const int count = m_sprite_document->GetLayerCount();
    for (int32_t n = 1; n <= count; ++n) {
        if (!m_sprite_document->GetLayer(n))
            continue;
        AddObjectUnitSprites(n, SelectLayerObjects(n, 0), true);
        // Turn and numbering start afresh for each layer here, unlike in AddEveryLayerSprites.
        size_t current = 0;
        AssignUnitObjects(n, SelectLayerObjects(n, 1), true, 0, &current);
    }
}

void MOTION_DOC::AddEveryLayerSprites()
{
    // Layer 0 picks the objects that answer for layers in general; they are applied only to layers
    // for which FindLayerObject finds none.
    const std::vector<LAYER_MOTION_OBJ*> alone = SelectLayerObjects(0, 0);
    const std::vector<LAYER_MOTION_OBJ*> shared = SelectLayerObjects(0, 1);
    if (alone.empty() && shared.empty())
        return;
    const int count = m_sprite_document->GetLayerCount();
    // Kept across the layers, so that numbering and turns run on: if layer 1 uses numbers 0 to 2,
    // layer 2 starts at 3 with the next object.
    int32_t order = 0;
    size_t current = 0;
    for (int32_t n = 1; n <= count; ++n) {
        if (!m_sprite_document->GetLayer(n) || FindLayerObject(n))
            continue;
        AddObjectUnitSprites(n, alone, false);
        order = AssignUnitObjects(n, shared, false, order, &current);
    }
}

void MOTION_DOC::AddStaticSprites()
{
    // Only the incoming graphic gets still sprites, so that its frame is complete: what
    // nothing moves of the outgoing graphic goes from the first moving frame on, and the
    // incoming graphic's still parts (its card, its background) are on air from then.
    if (m_sprite_side == 1)
        return;
    KGEN_DOC* document = m_sprite_document;
    MOTION_OBJ* all_layers = nullptr;
    MOTION_OBJ* background = nullptr;
    for_each_object(m_objects, [&](MOTION_OBJ& object) {
        if (side_of(object) != m_sprite_side)
            return;
        if (!all_layers && object.GetKind() == MOTION_OBJ::kind_all_layers)
            all_layers = &object;
        if (!background && object.GetKind() == MOTION_OBJ::kind_background)
            background = &object;
    });
    // Everything is already moved by objects, so nothing is left to stand still.
    if (all_layers && background)
        return;
    const LAYER_MOTION_OBJ* every_layer = FindLayerObject(0);
    const int count = document->GetLayerCount();
    // `run` is the upper end of the stretch of still layers being gathered, 0 when none is open.
    // It starts at the background when that is shown and no object moves it. With five layers and
    // only layer 3 moving, the sprites are layer 4 up to the background, then layers 1 to 2.
    int32_t run = !document->IsBackgroundHidden() && !background ? background_layer : 0;
    for (int32_t n = count; n >= 1; --n) {
        LAYER* layer = document->GetLayer(n);
        bool moving = all_layers || FindLayerObject(n);
        if (!moving && every_layer)
            moving = dynamic_cast<FIELD*>(layer) || every_layer->GetKind() == MOTION_OBJ::kind_layer;
        const bool keyhole = layer && layer->IsKeyhole();
        // A keyhole layer closes the stretch as a moving one does, but when still it gets a sprite
        // of its own instead of joining its neighbours.
        if (moving || keyhole) {
            if (run != 0) {
                // When the top layer closes the stretch, only the background was in it, hence the
                // background at both ends.
                MakeStaticSprite(n == count ? background_layer : n + 1, run);
                run = 0;
            }
            if (!moving)
                MakeStaticSprite(n, n);
        } else if (run == 0) {
            run = n;
        }
    }
    if (run != 0)
        MakeStaticSprite(1, run);
}

void MOTION_DOC::MakeStaticSprite(int32_t first, int32_t last)
{
    KPTR<MOTION_OBJ> still(new MOTION_OBJ(first, last, m_sprite_side, nullptr));
    const int count = m_sprite_document->GetLayerCount();
    // Ranges that amount to the whole graphic, all the layers or the background alone go through
    // the helpers that can use the effect's existing renderings; other ranges are made from the
    // document.
    if (first == 1 && last == background_layer) {
        MakeGraphicSprite(*still);
    } else if (first == 1 && last == count) {
        MakeAllLayersSprite(*still);
    } else if (first == background_layer && last == background_layer) {
        MakeBackgroundSprite(*still);
    } else if (MOTION_SPRITE* sprite = InsertMade(still->MakeSprite(m_sprite_document, 0, nullptr, nullptr, 0, 0))) {
        if (EFFECT_RENDERING_BASE* rendering = sprite->GetRendering())
            rendering->dynamic = false;
    }
}

void MOTION_DOC::StaggerUnitSprites()
{
    std::vector<STAGGER_GROUP> groups;
    bool full = false;
    for_each_object(m_objects, [&](MOTION_OBJ& object) {
        if (full || side_of(object) != m_sprite_side || !is_unit_kind(object.GetKind()))
            return;
        const int32_t count = int32_t(object.sprite_count);
        if (STAGGER_GROUP* group = find_group(groups, object)) {
            group->total += count;
            group->largest = std::max(group->largest, count);
            return;
        }
        if (int(groups.size()) >= most_stagger_groups) {
            full = true;
            return;
        }
        groups.push_back({object.GetKind(), object.first_layer, object.detail_range, count, count, 0});
    });
    // Set only now, when the totals are complete.
    for (STAGGER_GROUP& group : groups)
        group.countdown = group.total;

    for (KOBJ* at : m_sprites) {
        auto* sprite = dynamic_cast<MOTION_SPRITE*>(at);
        MOTION_OBJ* object = sprite ? sprite->GetObject() : nullptr;
        if (!object || side_of(*object) != m_sprite_side || !is_unit_kind(object->GetKind()) || !object->GetMotion())
            continue;
        STAGGER_GROUP* group = find_group(groups, *object);
        if (!group)
            continue;
        const MOTION_TIMING& timing = object->GetMotion()->timing;
        int32_t k = 0, units = 0;
        // Units dealt out in turn are spread over the group's total. Linked timing, or an object
        // working alone, uses the object's own index and the largest count instead, so equal
        // indexes in different objects start together.
        if (sprite->per_unit && !timing.linked) {
            k = sprite->unit_order;
            units = group->total;
            // unit_order starts again at 0 for each layer in AddLayerSprites, so it would repeat
            // over the layers a wildcard covers. The list holds high layers and late units first,
            // so counting down restores reading order: two layers of two units are met as 3, 2, 1,
            // 0.
            if (object->first_layer.HasWildcard()) {
                k = group->countdown - 1;
                group->countdown = k;
            }
        } else {
            k = sprite->unit_index;
            units = group->largest;
        }
        // A single unit has nothing to be staggered against and keeps the times it was made with.
        if (units <= 1)
            continue;
        const double s = timing.start, e = timing.end, o = timing.overlap;
        // Chosen so that the first unit starts at s and the last ends at e. With s = 0, e = 1, o =
        // 0.5 and 3 units, d = 1 / (2 * 0.5 + 1) = 0.5 and the units run 0 to 0.5, 0.25 to 0.75
        // and 0.5 to 1. An overlap of 0 puts them end to end; 1 makes them all run together from s
        // to e.
        const double d = (e - s) / ((units - 1) * (1.0 - o) + 1.0);
        sprite->start_time = s + k * (d - d * o);
        sprite->end_time = sprite->start_time + d;
    }
}
