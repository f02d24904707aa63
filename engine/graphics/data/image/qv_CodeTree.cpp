/*
 * Keeps binary code trees in memory and converts them to and from the BTTB format. Load checks the
 * header, then has Loader rebuild the nodes from the tree bits; Save has WriteTree produce the
 * same pre-order bits and puts the header in front. Nodes are made by NewNode in the tree's pool
 * and linked by plain pointers, which stay valid until Free. GetCode climbs the parent links and
 * FindPath descends the child links, so the rotations must keep both directions in step.
 */
#include "engine/graphics/data/image/qv_CodeTree.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/graphics/data/image/qv_BitBuffer.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_LittleEndian.h"

namespace {

constexpr std::uint16_t kFormatWord = 256;
// Leaf payloads (0x8) of fixed size (0x10), which is why WritePayload writes no length.
constexpr std::uint16_t kLayoutFlags = 0x18;
constexpr std::uint16_t kLayoutPayloads = 0x8;
constexpr std::uint16_t kLayoutFixedPayload = 0x10;
constexpr std::uint16_t kLayoutInnerPayloads = 0x4;
constexpr std::uint16_t kLayoutWeights = 0x3;
// The largest number that the 24-bit payload length can hold.
constexpr std::uint32_t kMaxPayload = 0xFFFFFF;

bool WritePayload(qvBitBuffer* out, const qvCodeTreeNode* node, std::uint32_t payload_size, std::size_t max_bytes) {
    // Tested before the loop, so an oversized payload is refused without writing a byte of it. The
    // sum is exact even in mid-byte: 2 bits used count as 1 byte, and a 1-byte payload ends at 10
    // bits, which is 2 bytes.
    if (qv_BitBuffer_BytesUsed(out) + payload_size > max_bytes) return false;
    for (std::uint32_t i = 0; i < payload_size; ++i) {
        // A payload shorter than payload_size is padded with zeros and a longer one is cut, since
        // the reader expects exactly that many bytes.
        if (!qv_BitBuffer_WriteValue(out, i < node->payload.size() ? node->payload[i] : 0, 8)) return false;
    }
    return true;
}

// Stops (false) once the bits pass max_bytes: a tree may promise far larger payloads than it was read with.
bool WriteTree(qvBitBuffer* out, const qvCodeTreeNode* root, std::uint32_t payload_size, std::size_t max_bytes) {
    // Null entries are pushed too, because an absent child needs its own 0 bit.
    std::vector<const qvCodeTreeNode*> pending{root};
    while (!pending.empty()) {
        if (qv_BitBuffer_BytesUsed(out) > max_bytes) return false;
        const qvCodeTreeNode* node = pending.back();
        pending.pop_back();
        if (!node) {
            if (!qv_BitBuffer_WriteValue(out, 0, 1)) return false;
            continue;
        }
        // 3 is the bits 11 (present, leaf) and 2 is 10 (present, inner).
        if (!qv_BitBuffer_WriteValue(out, node->leaf ? 3 : 2, 2)) return false;
        if (node->leaf && !WritePayload(out, node, payload_size, max_bytes)) return false;
        // Right goes on the stack first so that left comes off first, as pre-order needs. An inner
        // root with two leaves of one payload byte takes 2 + 12 + 12 = 26 bits, so 4 bytes.
        pending.push_back(node->right);
        pending.push_back(node->left);
    }
    return true;
}

// Rebuilds a tree from its bits. It owns neither pointer: on failure it leaves a half-built tree,
// which Load frees.
struct Loader {
    qvCodeTree* tree;
    qvBitBuffer* bits;
    std::uint16_t layout;
    std::uint32_t limit;  // the node count the header gives

    bool ReadPayload(qvCodeTreeNode* node) {
        std::uint32_t length = tree->payload_size;
        if (!(layout & kLayoutFixedPayload)) {
            if (!qv_BitBuffer_ReadValue(bits, 24, length) || length > tree->payload_size) return false;
        }
        const std::size_t read = bits->read_byte * 8 + static_cast<std::size_t>(7 - bits->read_bit);
        // The length is compared with the bits left before the payload is resized, so a false
        // length cannot cause a large allocation. The subtraction cannot wrap, as reads stop at
        // limit_bits.
        if (static_cast<std::size_t>(length) * 8 > bits->limit_bits - read) return false;
        node->payload.resize(length);
        for (std::uint8_t& byte : node->payload) {
            std::uint32_t value = 0;
            if (!qv_BitBuffer_ReadValue(bits, 8, value)) return false;
            byte = static_cast<std::uint8_t>(value);
        }
        return true;
    }

    // Pre-order, with the slots still to fill on a stack of our own: no more nodes than the header
    // gives, and an inner node must have a child.
    bool Read() {
        struct Slot {
            qvCodeTreeNode* parent;
            qvCodeTreeNode** at;
        };
        // A slot holds the address of the pointer to fill, which stays valid because the pool does
        // not move its nodes.
        std::vector<Slot> pending{{nullptr, &tree->root}};
        while (!pending.empty()) {
            const Slot slot = pending.back();
            pending.pop_back();
            const int present = qv_BitBuffer_ReadBit(bits);
            if (present < 0) return false;
            // The pointer in the slot is already null, so an absent child needs no more work.
            if (present == 0) continue;
            // NewNode raises node_count, so with a limit of 3 the fourth present bit fails here.
            // Fewer nodes than the limit are accepted.
            if (tree->node_count >= limit) return false;
            const int kind = qv_BitBuffer_ReadBit(bits);
            if (kind < 0) return false;
            qvCodeTreeNode* node = qv_CodeTree_NewNode(tree);
            node->parent = slot.parent;
            node->leaf = kind == 1;
            *slot.at = node;
            if ((node->leaf ? (layout & kLayoutPayloads) : (layout & kLayoutInnerPayloads)) && !ReadPayload(node)) return false;
            pending.push_back({node, &node->right});
            pending.push_back({node, &node->left});
        }
        // Checked only at the end, because a node's children are not known until its slots have
        // been processed.
        for (const qvCodeTreeNode& node : tree->pool) {
            if (!node.leaf && !node.left && !node.right) return false;
        }
        // A lone 0 bit describes an empty tree, which is refused.
        return tree->root != nullptr;
    }
};

// Visits every node of a subtree (in no particular order) with its level, 1 for the subtree's root.
template <typename Visit>
void VisitSubtree(const qvCodeTreeNode* subtree, Visit visit) {
    // The stack carries the level along with the node; the order does not matter to Depth, which
    // takes the maximum, or to Count.
    if (!subtree) return;
    std::vector<std::pair<const qvCodeTreeNode*, std::size_t>> pending{{subtree, 1}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        visit(level);
        if (node->left) pending.emplace_back(node->left, level + 1);
        if (node->right) pending.emplace_back(node->right, level + 1);
    }
}

// Puts lifted where node was under node's parent (or at the root).
void Replace(qvCodeTree* tree, qvCodeTreeNode* node, qvCodeTreeNode* lifted) {
    // Must be read before node->parent is overwritten at the end. The caller still has to make
    // node a child of lifted.
    qvCodeTreeNode* parent = node->parent;
    lifted->parent = parent;
    if (!parent)
        tree->root = lifted;
    else if (parent->left == node)
        parent->left = lifted;
    else
        parent->right = lifted;
    node->parent = lifted;
}

}  // namespace

using QV::LittleEndian::ReadU16;
using QV::LittleEndian::ReadU32;
using QV::LittleEndian::WriteU16;
using QV::LittleEndian::WriteU32;

qvCodeTreeNode* qv_CodeTree_NewNode(qvCodeTree* tree) {
    QV_ASSERT_MSG(tree, "qv_CodeTree_NewNode needs its tree");
    // Adding to the end of a deque leaves pointers to the earlier nodes valid.
    tree->pool.emplace_back();
    ++tree->node_count;
    return &tree->pool.back();
}

void qv_CodeTree_Free(qvCodeTree* tree) { delete tree; }

int qv_CodeTree_GetCode(const qvCodeTree* tree, const qvCodeTreeNode* node, std::uint32_t* code) {
    if (!tree || !node) return 0;
    std::uint32_t path = 0;
    int length = 0;
    for (const qvCodeTreeNode* at = node; at->parent; at = at->parent) {
        // 32 steps are taken and a parent is still above, so the code would not fit. *code is left
        // untouched, whereas for the root the result is also 0 but *code is set to 0.
        if (length == 32) return 0;
        // Climbing meets the last step first, so it lands in the lowest bit: right, left, right
        // from the root gives 101, code 5 with length 3.
        if (at->parent->right == at) path |= 1u << length;
        ++length;
    }
    if (code) *code = path;
    return length;
}

qvCodeTreeNode* qv_CodeTree_FindPath(const qvCodeTree* tree, std::uint32_t code, int length) {
    if (!tree || length < 0 || length > 32) return nullptr;
    qvCodeTreeNode* node = tree->root;
    // Starts at the highest of the length bits, undoing GetCode: code 5 with length 3 goes right,
    // left, right. Length 0 gives the root.
    for (int step = length - 1; node && step >= 0; --step) node = (code >> step) & 1 ? node->right : node->left;
    return node;
}

bool qv_CodeTree_RotateLeft(qvCodeTree* tree, qvCodeTreeNode* node) {
    if (!tree || !node || !node->right) return false;
    qvCodeTreeNode* lifted = node->right;
    // The middle subtree must move over before lifted->left is overwritten, or it would be lost.
    // With A above C and C above its left child B, C ends on top, A is its left child and B is A's
    // right, so the order stays A, B, C.
    node->right = lifted->left;
    if (node->right) node->right->parent = node;
    Replace(tree, node, lifted);
    lifted->left = node;
    return true;
}

bool qv_CodeTree_RotateRight(qvCodeTree* tree, qvCodeTreeNode* node) {
    if (!tree || !node || !node->left) return false;
    qvCodeTreeNode* lifted = node->left;
    // The mirror step: the lifted node's right subtree lies between the two in order, so it
    // becomes the node's left.
    node->left = lifted->right;
    if (node->left) node->left->parent = node;
    Replace(tree, node, lifted);
    lifted->right = node;
    return true;
}

// Only left links are followed, so the result may still have a right child.
qvCodeTreeNode* qv_CodeTree_First(qvCodeTreeNode* subtree) {
    while (subtree && subtree->left) subtree = subtree->left;
    return subtree;
}

qvCodeTreeNode* qv_CodeTree_Last(qvCodeTreeNode* subtree) {
    while (subtree && subtree->right) subtree = subtree->right;
    return subtree;
}

std::size_t qv_CodeTree_Depth(const qvCodeTreeNode* subtree) {
    std::size_t depth = 0;
    VisitSubtree(subtree, [&depth](std::size_t level) { depth = level > depth ? level : depth; });
    return depth;
}

// Counts the nodes reachable from subtree, while node_count counts those made in the pool.
std::size_t qv_CodeTree_Count(const qvCodeTreeNode* subtree) {
    std::size_t count = 0;
    VisitSubtree(subtree, [&count](std::size_t) { ++count; });
    return count;
}

std::string qv_CodeTree_Store(const qvCodeTree* tree) {
    if (!tree) return {};
    char piece[32];
    // Prints node_count, which need not equal the length of the list that follows. A tree of 3
    // nodes may give "Store[3] = 1(.41)->2(.42)".
    std::snprintf(piece, sizeof piece, "Store[%d] = ", static_cast<int>(tree->node_count));
    std::string text = piece;
    for (const qvCodeTreeNode* node = tree->list; node; node = node->next) {
        if (node != tree->list) text += "->";
        std::snprintf(piece, sizeof piece, "%u(", static_cast<unsigned>(node->weight));
        text += piece;
        for (const std::uint8_t byte : node->payload) {
            std::snprintf(piece, sizeof piece, ".%02X", static_cast<unsigned>(byte));
            text += piece;
        }
        text += ')';
    }
    return text;
}

bool qv_CodeTree_Save(const qvCodeTree* tree, std::uint8_t* output, std::size_t capacity, std::size_t* written) {
    if (!tree || !output) return false;
    // The bits go to a buffer of their own first, since the header needs their byte count and
    // output must stay untouched on failure.
    qvBitBuffer* bits = qv_BitBuffer_CreateWrite(64);
    if (!bits) return false;
    // The capacity test comes first so that the subtraction cannot wrap.
    bool ok = capacity >= kQvCodeTreeHeader && WriteTree(bits, tree->root, tree->payload_size, capacity - kQvCodeTreeHeader);
    const std::size_t tree_bytes = qv_BitBuffer_BytesUsed(bits);
    // WriteTree tests the size before each node, so the last bits written may have passed the
    // limit.
    ok = ok && kQvCodeTreeHeader + tree_bytes <= capacity;
    if (ok) {
        std::memcpy(output, "BTTB", 4);
        WriteU32(output + 4, kQvCodeTreeHeader);
        WriteU16(output + 8, kFormatWord);
        WriteU16(output + 10, kLayoutFlags);
        WriteU32(output + 12, static_cast<std::uint32_t>(tree_bytes));
        WriteU32(output + 16, tree->flags);
        WriteU32(output + 20, tree->node_count);
        WriteU32(output + 24, tree->payload_size);
        WriteU32(output + 28, tree->node_block_size);
        std::memcpy(output + kQvCodeTreeHeader, bits->data, tree_bytes);
        if (written) *written = kQvCodeTreeHeader + tree_bytes;
    }
    qv_BitBuffer_Destroy(bits);
    return ok;
}

qvCodeTree* qv_CodeTree_Load(const std::uint8_t* bytes, std::size_t size, std::size_t* offset) {
    if (!bytes || size < kQvCodeTreeHeader || std::memcmp(bytes, "BTTB", 4) != 0) return nullptr;
    const std::uint32_t header = ReadU32(bytes + 4);
    const std::uint16_t layout = ReadU16(bytes + 10);
    const std::uint32_t tree_bytes = ReadU32(bytes + 12);
    const std::uint32_t payload = ReadU32(bytes + 24);
    // header > size must be ruled out before size - header is computed, or the difference would
    // wrap. A header longer than 32 bytes is accepted, and the tree bits then start after it.
    if (header < kQvCodeTreeHeader || header > size || ReadU16(bytes + 8) != kFormatWord || (layout & kLayoutWeights) ||
        payload > kMaxPayload || tree_bytes > size - header)
        return nullptr;
    auto* tree = new qvCodeTree();
    tree->flags = ReadU32(bytes + 16);
    tree->payload_size = payload;
    tree->node_block_size = ReadU32(bytes + 28);
    // Borrows the caller's bytes only for this call; payloads are copied into the nodes, so the
    // tree does not depend on them afterwards.
    qvBitBuffer* bits = qv_BitBuffer_CreateRead(bytes + header, static_cast<std::size_t>(tree_bytes) * 8);
    Loader loader{tree, bits, layout, ReadU32(bytes + 20)};
    const bool ok = bits && loader.Read();
    qv_BitBuffer_Destroy(bits);
    if (!ok) {
        qv_CodeTree_Free(tree);
        return nullptr;
    }
    // Uses the size from the header, even when the tree ended before its last byte.
    if (offset) *offset = static_cast<std::size_t>(header) + tree_bytes;
    return tree;
}
