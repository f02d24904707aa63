// The string types of the engine's XML readers: narrow (UTF-8 bytes) and wide (16-bit UTF-16 units),
// both with their memory on the engine heap.
#pragma once

#include <string>

#include "engine/system/memory/qv_STLAllocator.h"

namespace QV {

// Narrow text: element names, attribute values and text as UTF-8 bytes; also the path of a loaded file.
using XMLString = std::basic_string<char, std::char_traits<char>, StlAllocator<char>>;
// Wide text: the same decoded to the engine's 16-bit units.
using XMLWString = std::basic_string<char16_t, std::char_traits<char16_t>, StlAllocator<char16_t>>;
// The path of a file handed to the XML loader.
using XMLPath = XMLString;

}  // namespace QV
