#include "motion/trans_motion.h"

#include "core/archive_queries.h"
#include "effects/effect_documents.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "motion/motion_desc.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/motion_registrations.h"

// Never made by name: only the concrete transitions are. The record is found by name (the
// motion applier brings the sprites of every transition back to 0..1), and an archive that
// names the class is refused, as it has no way to be made.
IMPLEMENT_DYNAMIC_CLASS(TRANS_MOTION, MOTION_EFFECT)
KCLASS TRANS_MOTION::kclass_TRANS_MOTION;
KCLASS* TRANS_MOTION::GetKClass() const
{
    return &kclass_TRANS_MOTION;
}
static void register_class_TRANS_MOTION()
{
    serial_class_register(&TRANS_MOTION::class_TRANS_MOTION);
    RegisterKClass(&TRANS_MOTION::kclass_TRANS_MOTION, kclass_code("tmot"), SERIAL_CLASS_OF(TRANS_MOTION));
}

namespace
{
constexpr uint16_t level_schema = 1;

// The first letter of the layer's field (none is made); null when the layer is no field.
LETTER* layer_first_letter(LAYER* layer)
{
    auto* field = dynamic_cast<FIELD*>(layer);
    return field ? field->GetFirstLetter(false) : nullptr;
}

// A letter that is not blank at or before the end of the row that starts here.
bool row_has_text(LETTER* row)
{
    if (!row)
        return false;
    LETTER* end = row->GetRowEnd(false);
    for (LETTER* letter = row; letter; letter = letter->GetNextLetter()) {
        if (!letter->IsBlank())
            return true;
        if (letter == end)
            break;
    }
    return false;
}

// The first letter of the next row (no closing letter is made).
LETTER* next_row(LETTER* row)
{
    if (!row)
        return nullptr;
    LETTER* end = row->GetRowEnd(false);
    return end ? end->GetNextLetter() : nullptr;
}

// The first letter that is not blank from here to the end of the row; null when the rest
// of the row holds only blanks.
LETTER* first_text_letter(LETTER* letter, LETTER* row_end)
{
    for (; letter; letter = letter->GetNextLetter()) {
        if (!letter->IsBlank())
            return letter;
        if (letter == row_end)
            break;
    }
    return nullptr;
}

// The first letter of the next word of the row, or null.
LETTER* next_word(LETTER* word, LETTER* row_end)
{
    if (!word)
        return nullptr;
    LETTER* end = word->GetWordEnd();
    if (!end || end == row_end)
        return nullptr;
    return first_text_letter(end->GetNextLetter(), row_end);
}

// The next letter of the word when it is not blank; a side stops at its first blank.
LETTER* next_char(LETTER* letter)
{
    LETTER* next = letter ? letter->GetNextLetter() : nullptr;
    return next && !next->IsBlank() && !letter->EndsRow() ? next : nullptr;
}

KPTR<MOTION_OBJ> make_motion_object(int object_kind, int32_t layer, int outgoing)
{
    switch (object_kind) {
    case MOTION_OBJ::kind_all_layers: return KPTR<MOTION_OBJ>(new ALL_LAYERS_MOTION_OBJ(outgoing, nullptr));
    case MOTION_OBJ::kind_background: return KPTR<MOTION_OBJ>(new BACKGROUND_MOTION_OBJ(outgoing, nullptr));
    case MOTION_OBJ::kind_layer: return KPTR<MOTION_OBJ>(new LAYER_MOTION_OBJ(layer, outgoing, nullptr));
    case MOTION_OBJ::kind_row: return KPTR<MOTION_OBJ>(new ROW_MOTION_OBJ(layer, outgoing, nullptr));
    case MOTION_OBJ::kind_word: return KPTR<MOTION_OBJ>(new WORD_MOTION_OBJ(layer, outgoing, nullptr));
    case MOTION_OBJ::kind_character: return KPTR<MOTION_OBJ>(new CHAR_MOTION_OBJ(layer, outgoing, nullptr));
    default: return KPTR<MOTION_OBJ>(new GRAPHIC_MOTION_OBJ(outgoing, nullptr));
    }
}
} // namespace

TRANS_MOTION::TRANS_MOTION(KCLASS* record) : MOTION_EFFECT(record) {}

TRANS_MOTION::TRANS_MOTION(KCLASS* record, const EFFECT_SETTINGS& settings) : MOTION_EFFECT(record, settings) {}

TRANS_MOTION::TRANS_MOTION(KCLASS* record, const EFFECT* source) : MOTION_EFFECT(record, source) {}

void TRANS_MOTION::SerializeTransitionMotion(ARCHIVE& archive)
{
    serialize_schema(archive, this, level_schema);
    SerializeMotionEffect(archive);
}

// ---------------------------------------------------------------------------------------
// The answers every transition starts from

int TRANS_MOTION::GetObjectKind() const
{
    switch (m_components) {
    case components_layers: return MOTION_OBJ::kind_all_layers;
    case components_bgd: return MOTION_OBJ::kind_background;
    case components_layer: return MOTION_OBJ::kind_layer;
    case components_rows: return MOTION_OBJ::kind_row;
    case components_words: return MOTION_OBJ::kind_word;
    case components_chars: return MOTION_OBJ::kind_character;
    default: return MOTION_OBJ::kind_graphic;
    }
}

int32_t TRANS_MOTION::GetHorizontalDirection(int, int) const
{
    return in_place;
}

int32_t TRANS_MOTION::GetVerticalDirection(int, int) const
{
    return in_place;
}

int32_t TRANS_MOTION::GetMotionKind(int) const
{
    return kind_default;
}

double TRANS_MOTION::GetStartTime(int) const
{
    return 0.0;
}

double TRANS_MOTION::GetStep() const
{
    switch (m_components) {
    case components_layer:
    case components_rows:
    case components_words:
    case components_chars: return 1.0;
    default: return 0.0;
    }
}

// ---------------------------------------------------------------------------------------
// Building the motion

void TRANS_MOTION::BuildMotion()
{
    if (!GetMotionDoc())
        SetMotionDoc(new MOTION_DOC, true);
    m_alternate = 0;
    MOTION_DOC& motion = *GetMotionDoc();
    motion.Reset();
    double time = 0.0;
    const int kind = GetObjectKind();
    if (kind >= MOTION_OBJ::kind_layer && kind <= MOTION_OBJ::kind_character) {
        KGEN_DOC* program_doc = effect_program_document();
        KGEN_DOC* preview_doc = effect_preview_document();
        LAYER* program = program_doc ? program_doc->GetLayer(1) : nullptr;
        LAYER* preview = preview_doc ? preview_doc->GetLayer(1) : nullptr;
        for (int32_t n = 1; program || preview; ++n) {
            if (kind == MOTION_OBJ::kind_layer) {
                AddTimedObjectPair(preview != nullptr, program && MovesOutgoing(), time, n);
            } else {
                AddRowObjects(n, layer_first_letter(program), layer_first_letter(preview), time);
                if (m_components == components_layer)
                    time += program && preview ? 2.0 : 1.0;
            }
            program = program ? program->GetNextLayer(false) : nullptr;
            preview = preview ? preview->GetNextLayer(false) : nullptr;
        }
        if (motion.GetObjectCount() > 0)
            return;
    }
    // The whole graphic, or no layer, field or text to move by parts: one pair for every
    // layer, so that the motion always has its incoming object.
    AddObjectPair(1, MovesOutgoing());
}

void TRANS_MOTION::AddObjectPair(int incoming, int outgoing)
{
    const int kind = GetObjectKind();
    const int fade = FadesIncoming();
    const double step = GetStep();
    if (outgoing)
        AddObject(1, GetMotionKind(1), kind, GetHorizontalDirection(1, m_alternate),
                  GetVerticalDirection(1, m_alternate), fade, GetStartTime(1), GetDuration(), step, 0);
    if (incoming)
        AddObject(0, GetMotionKind(0), kind, GetHorizontalDirection(0, m_alternate),
                  GetVerticalDirection(0, m_alternate), fade, GetStartTime(0), GetDuration(), step, 0);
    if (AlternatesDirection())
        m_alternate = m_alternate ? 0 : 1;
}

void TRANS_MOTION::AddTimedObjectPair(bool preview_exists, bool program_exists, double& time, int32_t layer)
{
    const int kind = GetObjectKind();
    const int fade = FadesIncoming();
    if (program_exists)
        AddObject(1, GetMotionKind(1), kind, GetHorizontalDirection(1, m_alternate),
                  GetVerticalDirection(1, m_alternate), fade, GetStartTime(1) + time, GetDuration(), 0.0, layer);
    if (preview_exists)
        AddObject(0, GetMotionKind(0), kind, GetHorizontalDirection(0, m_alternate),
                  GetVerticalDirection(0, m_alternate), fade, GetStartTime(0) + time, GetDuration(), 0.0, layer);
    time += GetStep();
    // The flag moves on also after a pair with one side only.
    if (AlternatesDirection())
        m_alternate = m_alternate ? 0 : 1;
}

void TRANS_MOTION::AddRowObjects(int32_t layer, LETTER* program_row, LETTER* preview_row, double& time)
{
    const bool rows = GetObjectKind() == MOTION_OBJ::kind_row;
    while (program_row || preview_row) {
        if (rows)
            AddTimedObjectPair(row_has_text(preview_row), row_has_text(program_row) && MovesOutgoing(), time, layer);
        else
            AddWordObjects(program_row, preview_row, time, layer);
        program_row = next_row(program_row);
        preview_row = next_row(preview_row);
    }
}

void TRANS_MOTION::AddWordObjects(LETTER* program_row, LETTER* preview_row, double& time, int32_t layer)
{
    LETTER* program_end = program_row ? program_row->GetRowEnd(false) : nullptr;
    LETTER* preview_end = preview_row ? preview_row->GetRowEnd(false) : nullptr;
    LETTER* program_word = first_text_letter(program_row, program_end);
    LETTER* preview_word = first_text_letter(preview_row, preview_end);
    const bool words = GetObjectKind() == MOTION_OBJ::kind_word;
    while (program_word || preview_word) {
        if (words)
            AddTimedObjectPair(preview_word != nullptr, program_word && MovesOutgoing(), time, layer);
        else
            AddCharObjects(program_word, preview_word, time, layer);
        program_word = next_word(program_word, program_end);
        preview_word = next_word(preview_word, preview_end);
    }
}

void TRANS_MOTION::AddCharObjects(LETTER* program_word, LETTER* preview_word, double& time, int32_t layer)
{
    LETTER* program = program_word && !program_word->IsBlank() ? program_word : nullptr;
    LETTER* preview = preview_word && !preview_word->IsBlank() ? preview_word : nullptr;
    while (program || preview) {
        AddTimedObjectPair(preview != nullptr, program && MovesOutgoing(), time, layer);
        program = next_char(program);
        preview = next_char(preview);
    }
}

void TRANS_MOTION::AddObject(int outgoing, int32_t motion_kind, int object_kind, int32_t horizontal,
                             int32_t vertical, int fade, double start, double duration, double step, int32_t layer)
{
    KPTR<MOTION_OBJ> object = make_motion_object(object_kind, layer, outgoing);
    MOTION_DESC desc;
    // The scales stay at 100 %; only the position (and a fade) moves.
    desc.entry_x_scale = desc.exit_x_scale = 1.0;
    desc.entry_y_scale = desc.exit_y_scale = 1.0;
    // An outgoing part leaves its place for the coded edge; an incoming one comes from it.
    if (outgoing) {
        desc.x_exit = uint32_t(horizontal);
        desc.y_exit = uint32_t(vertical);
    } else {
        desc.x_entry = uint32_t(horizontal);
        desc.y_entry = uint32_t(vertical);
    }
    desc.entry_opacity = !outgoing && fade ? 0.0 : 1.0;
    desc.exit_opacity = 1.0;
    desc.start_time = start;
    desc.end_time = start + duration;
    desc.value_p = step;
    desc.value_q = step;
    desc.motion_kind = uint32_t(motion_kind);
    object->BuildFromDesc(desc);
    GetMotionDoc()->Objects().AddTail(object.get());
}

void register_trans_motion_classes()
{
    register_class_TRANS_MOTION();
}
