#include "effects/effect_sequence.h"

#include <utility>

namespace
{
CURRENT_SEQUENCE_SOURCE g_source = nullptr;
} // namespace

EFFECT_SEQUENCE::~EFFECT_SEQUENCE() = default;

CURRENT_SEQUENCE_SOURCE set_current_sequence_source(CURRENT_SEQUENCE_SOURCE source)
{
    return std::exchange(g_source, source);
}

EFFECT_SEQUENCE* current_sequence()
{
    return g_source ? g_source() : nullptr;
}
