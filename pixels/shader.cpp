#include "pixels/shader.h"
#include "pixels/pixels_registrations.h"

// SHADER has run-time identity only: an archive never makes a bare shader, so a stored
// "SHADER" record is refused like any unknown class.
IMPLEMENT_DYNAMIC_CLASS(SHADER, KOBJ)
KCLASS SHADER::kclass_SHADER;
KCLASS* SHADER::GetKClass() const
{
    return &kclass_SHADER;
}
namespace
{
}

SHADER::SHADER() : KOBJ(&kclass_SHADER)
{
}

SHADER::SHADER(KCLASS* record, uint8_t g) : KOBJ(record ? record : &kclass_SHADER), group(g ? g : uint8_t(shader_group_letter))
{
}

SHADER::SHADER(const SHADER& other) : KOBJ(other), group(other.group), change_stamp(other.change_stamp)
{
}

void register_shader()
{
    RegisterKClass(&SHADER::kclass_SHADER, kclass_code("shdr"), SERIAL_CLASS_OF(SHADER));
}
