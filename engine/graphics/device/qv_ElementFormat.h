// The element kinds of vertex and buffer element descriptions and the device formats they are read in:
// 0 three floats, 1 four floats, 2 four unsigned integers, 3 one unsigned integer, 4 the end of an
// element list (format 0). Input layouts and buffer views both take their formats from here.
#pragma once

#include <cstdint>

// The device format of an element kind; a kind outside 0..4 gives 0 (unknown, which ends a list rather
// than reading past the table) and is logged once.
std::uint32_t qv_Graphics_ElementFormat(std::int32_t kind);
