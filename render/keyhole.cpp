/*
 * Gives two letter-group shaders their construction, copying, archiving and registration. In both,
 * reading and writing go through one Serialize routine with a schema number ahead of any fields,
 * so the order of the calls there is the stored format. Cloning goes through the copy
 * constructors, and the two functions at the end hook the command and the classes into the
 * program.
 */
#include "render/keyhole.h"

#include "core/archive_queries.h"
#include "klang/command_handlers.h"
#include "klang/execute.h"
#include "platform/archive.h"
#include "render/render_registrations.h"

IMPLEMENT_KCLASS(KEYHOLE, SHADER, 1, "khol")
IMPLEMENT_KCLASS(VIDEO_SHDR, SHADER, 1, "vid ")

// ---------------------------------------------------------------------------------------
// KEYHOLE

KEYHOLE::KEYHOLE() : SHADER(&kclass_KEYHOLE, shader_group_letter) {}

KEYHOLE::KEYHOLE(const KEYHOLE& other) : SHADER(other) {}

void KEYHOLE::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, archive_schema);
}

ACTION* KEYHOLE::GetAction() const
{
    return make_routine_action(cmd_keyhole, {});
}

KOBJ* KEYHOLE::Clone() const
{
    return new KEYHOLE(*this);
}

KOBJ* cmd_keyhole()
{
    KPTR<KEYHOLE> keyhole(new KEYHOLE);
    // The local pointer lets go on return; the temporary list's reference keeps the new object
    // alive for the caller.
    keyhole->AddToTempList();
    return keyhole.get();
}

// ---------------------------------------------------------------------------------------
// VIDEO_SHDR

VIDEO_SHDR::VIDEO_SHDR() : SHADER(&kclass_VIDEO_SHDR, shader_group_letter) {}

VIDEO_SHDR::VIDEO_SHDR(bool scale_to_fit_, bool maintain_aspect_, double h_offset_, double v_offset_)
    : SHADER(&kclass_VIDEO_SHDR, shader_group_letter), scale_to_fit(scale_to_fit_ ? 1 : 0),
      maintain_aspect(maintain_aspect_ ? 1 : 0), h_offset(h_offset_), v_offset(v_offset_)
{
}

VIDEO_SHDR::VIDEO_SHDR(const VIDEO_SHDR& other)
    : SHADER(other), scale_to_fit(other.scale_to_fit), maintain_aspect(other.maintain_aspect),
      h_offset(other.h_offset), v_offset(other.v_offset)
{
}

void VIDEO_SHDR::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, archive_schema);
    // Both branches must keep the same order and widths, two bytes and then two doubles, or a
    // stored shader reads back with shifted values.
    if (archive.IsStoring()) {
        archive.WriteU8(scale_to_fit);
        archive.WriteU8(maintain_aspect);
        archive.WriteF64(h_offset);
        archive.WriteF64(v_offset);
        return;
    }
    scale_to_fit = archive.ReadU8();
    maintain_aspect = archive.ReadU8();
    h_offset = archive.ReadF64();
    v_offset = archive.ReadF64();
}

KOBJ* VIDEO_SHDR::Clone() const
{
    return new VIDEO_SHDR(*this);
}

bool VIDEO_SHDR::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    // Null or an object of another class casts to null and is not equivalent. The offsets are
    // compared without a tolerance, so 0.1 and 0.1000001 differ.
    const auto* o = dynamic_cast<const VIDEO_SHDR*>(other);
    return o && scale_to_fit == o->scale_to_fit && maintain_aspect == o->maintain_aspect && h_offset == o->h_offset &&
           v_offset == o->v_offset;
}

namespace
{
// Its row stands in the title model's table (model/title_command_table.cpp).
const COMMAND_HANDLER keyhole_handlers[] = {
    COMMAND_HANDLER_ROW(u"keyhole", nullptr, cmd_keyhole),
    {},
};
} // namespace

void register_keyhole()
{
    register_command_handlers(keyhole_handlers);
}

void register_keyhole_classes()
{
    register_class_KEYHOLE();
    register_class_VIDEO_SHDR();
}
