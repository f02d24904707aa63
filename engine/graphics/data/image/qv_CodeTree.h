// qvCodeTree: the binary code tree of the Huffman coder, with its small file format ("BTTB").
//
// Nodes come from a pool owned by the tree (they never move while it lives). Each holds a weight, a
// payload of at most payload_size bytes, its children, its parent and the next node of the
// weight-ordered list the coder builds from. A code is the path from the root: left 0, right 1.
//
// Tree file, little-endian:
//   offset size field
//   0      4    "BTTB"
//   4      4    header size (32: the tree bits start there)
//   8      2    format word (256)
//   10     2    layout flags (0x18 when written)
//   12     4    bytes of tree bits
//   16     4    tree flags
//   20     4    node count
//   24     4    payload size (at most 0xFFFFFF)
//   28     4    node block size
//   32     ...  tree bits, padded to a byte
// Tree bits, pre-order from the root, most significant bit first: an absent child is a 0; a node is a
// 1, then its kind (0 inner, 1 leaf); with layout flag 0x8 a leaf then carries its payload (flag 0x10:
// exactly payload-size bytes; without it a 24-bit length, then that many bytes), with flag 0x4 inner
// nodes carry one too; then its left and right subtrees. Layout flags 0x1 and 0x2 (weights in the
// bits) are never written and are refused.
//
// Every walk over a tree is iterative: a tree read from a file may be as deep as it has nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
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

// A new node of the tree's pool, linked to nothing.
qvCodeTreeNode* qv_CodeTree_NewNode(qvCodeTree* tree);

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
// The node that length steps of code (the first step highest, as GetCode gives) reach from the root;
// null when a child on the way is missing or length is outside 0..32.
qvCodeTreeNode* qv_CodeTree_FindPath(const qvCodeTree* tree, std::uint32_t code, int length);

// Rotations keep the in-order sequence of the nodes: RotateLeft lifts the node's right child into its
// place (the node becomes that child's left child), RotateRight the mirror. Parents and the root follow;
// weights are left as they are. False when the child to lift is missing.
bool qv_CodeTree_RotateLeft(qvCodeTree* tree, qvCodeTreeNode* node);
bool qv_CodeTree_RotateRight(qvCodeTree* tree, qvCodeTreeNode* node);

// The first (leftmost) and last (rightmost) node in order of a subtree; null for none.
qvCodeTreeNode* qv_CodeTree_First(qvCodeTreeNode* subtree);
qvCodeTreeNode* qv_CodeTree_Last(qvCodeTreeNode* subtree);
// Levels of a subtree (0 for none, 1 for a lone node) and the nodes in it.
std::size_t qv_CodeTree_Depth(const qvCodeTreeNode* subtree);
std::size_t qv_CodeTree_Count(const qvCodeTreeNode* subtree);

// Debug text of the weight-ordered list: "Store[<node count>] = " then each node's weight with its
// payload in parentheses (each byte "." and two upper-case hexadecimal digits), joined by "->".
std::string qv_CodeTree_Store(const qvCodeTree* tree);
