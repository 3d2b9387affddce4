/*
 * Reads and writes a record made of a pattern code and an extra word. Loading brings three stored
 * layouts to one code, looks up the keyword for it and then refuses any code but 0, so the fields
 * are already filled when that exception leaves.
 */
#include "effects/dve_type_ref.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "platform/archive.h"
#include "effects/effects_registrations.h"

IMPLEMENT_SERIAL_CLASS(DVE_TYPE_REF, SERIAL_OBJECT, DVE_TYPE_REF::schema)

// clang-format off
const CHOICE_TABLE_ENTRY dve_pattern_choices[] = {
    {u"none", 0, nullptr, 0}, {u"10split", 22, nullptr, 0}, {u"4split_cw1", 23, nullptr, 0},
    {u"4split_ccw1", 24, nullptr, 0}, {u"4split_cw2", 25, nullptr, 0}, {u"4split_ccw2", 26, nullptr, 0},
    {u"5split", 8, nullptr, 0}, {u"6split_cw1", 27, nullptr, 0}, {u"6split_ccw1", 28, nullptr, 0},
    {u"6split_cw2", 29, nullptr, 0}, {u"6split_ccw2", 30, nullptr, 0}, {u"darts", 16, nullptr, 0},
    {u"falling_tile", 5, nullptr, 0}, {u"pageturn_t", 9, nullptr, 0}, {u"pageturn_b", 10, nullptr, 0},
    {u"pageturn_l", 11, nullptr, 0}, {u"pageturn_r", 12, nullptr, 0}, {u"pageturn_tl", 1, nullptr, 0},
    {u"pageturn_tr", 2, nullptr, 0}, {u"pageturn_bl", 3, nullptr, 0}, {u"pageturn_br", 4, nullptr, 0},
    {u"petals1", 17, nullptr, 0}, {u"petals2", 18, nullptr, 0}, {u"ripple", 6, nullptr, 0},
    {u"shards", 7, nullptr, 0}, {u"shards_x", 13, nullptr, 0}, {u"shards_y", 14, nullptr, 0},
    {u"shards_xy", 15, nullptr, 0}, {u"tiles_deep", 20, nullptr, 0}, {u"tiles_storm", 21, nullptr, 0},
    {u"tiles_vert", 19, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};
// clang-format on

namespace
{
// The codes of schemas 1 and 2: pageturn_tl, falling_tile, ripple, shards, 5split, none.
int32_t map_old_code(int32_t old_code)
{
    // The position is the old code: 1 becomes 5, falling_tile, and 5 becomes 0, none. Code 6 gives
    // -1, which is not 0 and so is refused by Serialize.
    static constexpr int32_t mapped[] = {1, 5, 6, 7, 8, 0};
    // An old code beyond the table names no pattern this system knows: not none either.
    return old_code >= 0 && old_code < 6 ? mapped[old_code] : -1;
}
} // namespace

// DVE_PLUGIN throws with this text too, so both records refuse in the same words.
QString dve_plugin_refusal_text()
{
    return QStringLiteral("Cannot read motion files with DVE plugins on this machine.");
}

void DVE_TYPE_REF::Serialize(ARCHIVE& archive)
{
    const uint16_t stored = serialize_schema(archive, this, schema);
    if (archive.IsStoring()) {
        archive.WriteU16(uint16_t(code));
        archive.WriteU16(extra);
        return;
    }
    if (stored == 3) {
        code = archive.ReadU16();
        extra = archive.ReadU16();
    } else if (stored == 1 || stored == 2) {
        code = map_old_code(archive.ReadI32());
        // The string is dropped, but it has to be read to reach what follows it.
        archive.ReadString();
        // Schema 1 holds no extra word, so the field keeps the value it had.
        if (stored == 2)
            extra = archive.ReadU16();
    } else {
        const QString text = QStringLiteral("Error in input file: bad DVE_TYPE_REF");
        set_message_text(text);
        throw DIVUD_EXCEPTION(text, DIVUD_EXCEPTION::already_reported);
    }
    // The keyword is not archived; it is derived from the code on each load.
    keyword = choice_keyword(dve_pattern_choices, code);
    if (code != 0)
        throw PLUGIN_EXCEPTION(dve_plugin_refusal_text());
}

void register_dve_type_ref_classes()
{
    register_class_DVE_TYPE_REF();
}
