// The Huffman coder of image maps. A coded block is the code tree's file (qv_CodeTree.h) followed by
// the codes of the bytes (left 0, right 1), padded to a byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/graphics/data/image/qv_CodeTree.h"

// Codes size bytes into output (which holds size bytes): the coded size, or 0 when it would be larger
// than the input or the tree deeper than 32.
std::size_t qv_Huffman_Encode(const std::uint8_t* data, std::uint8_t* output, std::size_t size);
// Decodes count bytes into output, stride bytes apart. False for a bad tree or codes that run out or
// reach a missing child.
bool qv_Huffman_Decode(const std::uint8_t* source, std::size_t source_size, std::uint8_t* output, std::size_t count,
                       std::size_t stride);
