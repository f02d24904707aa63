// The Huffman coder of image maps and the code tree it stores in its own small format.
//
// Tree file ("BTTB"), little-endian:
//   0 "BTTB"   4 u32 header size (32: the tree bits start there)   8 u16 format word (256)
//   10 u16 layout flags (0x18)   12 u32 tree-bit bytes   16 u32 tree flags   20 u32 node count
//   24 u32 payload size (at most 0xFFFFFF)   28 u32 node block size   32 tree bits, padded to a byte
// Tree bits, pre-order from the root, most significant bit first: an absent child is a 0; a node is a
// 1, then its kind (0 inner, 1 leaf); with layout flag 0x8 a leaf then carries its payload (flag 0x10:
// exactly payload-size bytes; without it a 24-bit length, then that many bytes), with flag 0x4 inner
// nodes carry one too; then its left and right subtrees. Layout flags 0x1 and 0x2 are refused.
//
// A coded block is the tree file followed by the codes of the bytes (left 0, right 1), padded to a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct qvCodeTreeNode {
    std::uint32_t weight = 0;
    std::vector<std::uint8_t> payload;
    bool leaf = false;
    qvCodeTreeNode* left = nullptr;
    qvCodeTreeNode* right = nullptr;
    qvCodeTreeNode* parent = nullptr;
    qvCodeTreeNode* next = nullptr;  // the weight-ordered list
};

struct qvCodeTree {
    std::uint32_t flags = 0;  // 0x4 built by weight, 0x10000 built
    std::uint32_t node_block_size = 8;
    std::uint32_t payload_size = 1;
    std::uint32_t node_count = 0;
    qvCodeTreeNode* list = nullptr;
    qvCodeTreeNode* root = nullptr;
    std::deque<qvCodeTreeNode> pool;  // grows without moving the nodes
};

inline constexpr std::uint32_t kQvCodeTreeByWeight = 0x4;
inline constexpr std::uint32_t kQvCodeTreeBuilt = 0x10000;
inline constexpr std::size_t kQvCodeTreeHeader = 32;

// Reads a tree file; *offset receives where the bytes after the tree bits begin. Null for a short or
// malformed file: wrong magic, header size, format word or layout flags, a payload size above 0xFFFFFF,
// tree bits beyond the data, more nodes than the node count or a node with no children marked inner.
qvCodeTree* qv_CodeTree_Load(const std::uint8_t* bytes, std::size_t size, std::size_t* offset);
void qv_CodeTree_Free(qvCodeTree* tree);
// Writes the tree file (layout flags 0x18); false when it does not fit in capacity bytes. *written gets
// its size when given.
bool qv_CodeTree_Save(const qvCodeTree* tree, std::uint8_t* output, std::size_t capacity, std::size_t* written = nullptr);
// The path from the root to the node (left 0, right 1, the first step highest); its length, or 0 when
// it is deeper than 32.
int qv_CodeTree_GetCode(const qvCodeTree* tree, const qvCodeTreeNode* node, std::uint32_t* code);

// Codes size bytes into output (which holds size bytes): the coded size, or 0 when it would be larger
// than the input or the tree deeper than 32.
std::size_t qv_Huffman_Encode(const std::uint8_t* data, std::uint8_t* output, std::size_t size);
// Decodes count bytes into output, stride bytes apart. False for a bad tree or codes that run out or
// reach a missing child.
bool qv_Huffman_Decode(const std::uint8_t* source, std::size_t source_size, std::uint8_t* output, std::size_t count,
                       std::size_t stride);
