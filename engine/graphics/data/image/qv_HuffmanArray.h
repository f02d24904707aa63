// The older Huffman coder, kept for data written with it: its tree lives in one array and is stored
// more plainly than the "BTTB" tree file.
//
// Building: one leaf per byte value that occurs (in value order), then rounds that join the two
// lightest nodes not yet joined into a new node at the end of the array (the first taken becomes the
// left child); between equal weights the later node of the array is taken first. One value alone gets
// a root with that leaf as its left child. The codes are paths from the root, left 0 and right 1, and
// may be longer than 32 bits.
//
// Coded block:
//   offset size field
//   0      2    node count (little-endian)
//   2      ...  bits, most significant first: the tree in pre-order, two bits per node (has left, has
//               right) and, for a node with neither, its 8-bit value; then the codes of the bytes in
//               order; padded to a byte.
#pragma once

#include <cstddef>
#include <cstdint>

// Codes size bytes into output (which holds size bytes): the coded size, or 0 when it would be larger
// than the input.
std::size_t qv_HuffmanArray_Encode(const std::uint8_t* data, std::uint8_t* output, std::size_t size);
// Decodes count bytes into output, stride bytes apart. False for a tree with more nodes than its count
// (or none, or a lone leaf), bits that run out, or a code that reaches a missing child.
bool qv_HuffmanArray_Decode(const std::uint8_t* source, std::size_t source_size, std::uint8_t* output, std::size_t count,
                            std::size_t stride);
