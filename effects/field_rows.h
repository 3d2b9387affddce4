// Which rows of a field a single frame's composition has to write.
#pragma once

#include <cstdint>

// An interleaved frame keeps only the even rows of one field's picture and the odd rows of
// the other's, so each of its fields needs only its own rows composed; the rows it does not
// keep may be left as they were.
enum class FIELD_ROWS : uint8_t { all, even, odd };
