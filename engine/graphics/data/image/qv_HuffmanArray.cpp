/*
 * Codes and decodes byte blocks with a Huffman tree whose nodes sit in one vector and refer to
 * each other by index. To encode, the bytes are counted, Build makes the tree, CodeOf turns each
 * leaf's path into packed bits, and the exact size is worked out before a bit is written. To
 * decode, ReadTree rebuilds the nodes from the stored pre-order, and each byte is a walk from node
 * 0 to a leaf. The root is the last node when encoding but the first when decoding.
 */
#include "engine/graphics/data/image/qv_HuffmanArray.h"

#include <cstring>
#include <vector>

#include "engine/graphics/data/image/qv_BitBuffer.h"
#include "engine/system/platform/qv_LittleEndian.h"

namespace {

constexpr int kNone = -1;
constexpr std::size_t kCountBytes = 2;
// 256 leaves: at most 511 nodes, 255 levels below the root.
constexpr std::size_t kMaxNodes = 511;
// 255 levels need at most 255 bits, which fit into 32 bytes.
constexpr std::size_t kMaxCodeBytes = 32;

// Links are indexes, not pointers, so they stay right when the vector grows and moves its nodes.
struct ArrayNode {
    std::uint64_t weight = 0;
    int left = kNone;
    int right = kNone;
    int parent = kNone;
    std::uint8_t value = 0;
    bool joined = false;

    bool Leaf() const { return left == kNone && right == kNone; }
};

// The lightest node not yet joined; between equal weights the later one.
int TakeLightest(std::vector<ArrayNode>& nodes) {
    // At least one node must be unjoined, or best stays kNone and is used as an index. Build keeps
    // to this, since a round takes two nodes and adds one.
    int best = kNone;
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
        if (nodes[i].joined) continue;
        // The comparison must stay <=, as it makes the later of two equal nodes win, which decides
        // the shape of the tree and so the coded bytes.
        if (best == kNone || nodes[i].weight <= nodes[best].weight) best = i;
    }
    nodes[best].joined = true;
    return best;
}

int Join(std::vector<ArrayNode>& nodes, int left, int right) {
    ArrayNode joined;
    joined.left = left;
    joined.right = right;
    // right is kNone just for the root above a lone value, which then weighs as much as its one
    // child.
    joined.weight = nodes[left].weight + (right == kNone ? 0 : nodes[right].weight);
    nodes.push_back(joined);
    const int at = static_cast<int>(nodes.size()) - 1;
    nodes[left].parent = at;
    if (right != kNone) nodes[right].parent = at;
    return at;
}

// The tree of the counted values; its root is the last node.
std::vector<ArrayNode> Build(const std::uint64_t (&counts)[256], int (&leaves)[256]) {
    std::vector<ArrayNode> nodes;
    nodes.reserve(kMaxNodes);
    for (int value = 0; value < 256; ++value) {
        leaves[value] = kNone;
        if (!counts[value]) continue;
        ArrayNode leaf;
        leaf.weight = counts[value];
        leaf.value = static_cast<std::uint8_t>(value);
        leaves[value] = static_cast<int>(nodes.size());
        nodes.push_back(leaf);
    }
    const std::size_t distinct = nodes.size();
    if (distinct == 1) {
        Join(nodes, 0, kNone);
        return nodes;
    }
    // Each round lowers the number of unjoined nodes by one, so distinct - 1 rounds leave the root
    // alone. For 3 values there are 2 rounds and 5 nodes.
    for (std::size_t round = 1; round < distinct; ++round) {
        const int first = TakeLightest(nodes);
        const int second = TakeLightest(nodes);
        Join(nodes, first, second);
    }
    return nodes;
}

struct Code {
    std::uint8_t bits[kMaxCodeBytes] = {};
    std::size_t length = 0;
};

// The path from the root to the leaf, packed most significant first.
Code CodeOf(const std::vector<ArrayNode>& nodes, int leaf) {
    bool steps[kMaxCodeBytes * 8] = {};
    std::size_t depth = 0;
    // The climb records the steps from the leaf upwards, true for a right child, so the loop below
    // reads them backwards. A path of right, left, right from the root is packed as 101, giving a
    // first byte of 0xA0.
    for (int at = leaf; nodes[at].parent != kNone; at = nodes[at].parent) steps[depth++] = nodes[nodes[at].parent].right == at;
    Code code;
    code.length = depth;
    for (std::size_t i = 0; i < depth; ++i) {
        if (steps[depth - 1 - i]) code.bits[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    }
    return code;
}

bool WriteArrayTree(qvBitBuffer* out, const std::vector<ArrayNode>& nodes, int root) {
    std::vector<int> pending{root};
    while (!pending.empty()) {
        const ArrayNode& node = nodes[pending.back()];
        pending.pop_back();
        const std::uint32_t shape = (node.left != kNone ? 2u : 0u) | (node.right != kNone ? 1u : 0u);
        if (!qv_BitBuffer_WriteValue(out, shape, 2)) return false;
        if (node.Leaf() && !qv_BitBuffer_WriteValue(out, node.value, 8)) return false;
        // The right child is pushed first so that the left one is popped first, which gives the
        // pre-order that ReadTree expects.
        if (node.right != kNone) pending.push_back(node.right);
        if (node.left != kNone) pending.push_back(node.left);
    }
    return true;
}

// Pre-order, with the children still to read on a stack of our own, never more nodes than limit.
bool ReadTree(qvBitBuffer* in, std::size_t limit, std::vector<ArrayNode>& nodes) {
    struct Slot {
        int parent;
        bool right;
    };
    // The first slot stands for the root, which has no parent to link to.
    std::vector<Slot> pending{{kNone, false}};
    while (!pending.empty()) {
        const Slot slot = pending.back();
        pending.pop_back();
        // The stored count is an upper bound: it stops a tree that keeps announcing children, and
        // a count of 0 fails at once. A tree with fewer nodes is accepted.
        if (nodes.size() >= limit) return false;
        std::uint32_t shape = 0;
        if (!qv_BitBuffer_ReadValue(in, 2, shape)) return false;
        ArrayNode node;
        node.parent = slot.parent;
        // The 0 is a placeholder that merely differs from kNone, so that Leaf() is already false.
        node.left = shape & 2 ? 0 : kNone;  // linked when the child is read
        node.right = shape & 1 ? 0 : kNone;
        if (shape == 0) {
            std::uint32_t value = 0;
            if (!qv_BitBuffer_ReadValue(in, 8, value)) return false;
            node.value = static_cast<std::uint8_t>(value);
        }
        const int at = static_cast<int>(nodes.size());
        nodes.push_back(node);
        // The parent is reached by index because the push_back above may have moved the nodes.
        if (slot.parent != kNone) (slot.right ? nodes[slot.parent].right : nodes[slot.parent].left) = at;
        if (shape & 1) pending.push_back({at, true});
        if (shape & 2) pending.push_back({at, false});
    }
    return true;
}

}  // namespace

std::size_t qv_HuffmanArray_Encode(const std::uint8_t* data, std::uint8_t* output, std::size_t size) {
    if (!data || !output || size == 0) return 0;
    std::uint64_t counts[256] = {};
    for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
    int leaves[256];
    const std::vector<ArrayNode> nodes = Build(counts, leaves);
    const int root = static_cast<int>(nodes.size()) - 1;

    Code codes[256];
    std::uint64_t bits = 0;
    // A leaf costs 2 shape bits and 8 value bits, a joined node just the 2. For 100 equal bytes
    // the tree takes 12 bits and the codes 100, so the block is 2 + 14 = 16 bytes.
    for (const ArrayNode& node : nodes) bits += node.Leaf() ? 10 : 2;
    for (int value = 0; value < 256; ++value) {
        if (leaves[value] == kNone) continue;
        codes[value] = CodeOf(nodes, leaves[value]);
        bits += counts[value] * codes[value].length;
    }
    const std::uint64_t total = kCountBytes + (bits + 7) / 8;
    if (total > size) return 0;

    qvBitBuffer* out = qv_BitBuffer_CreateWrite(static_cast<std::size_t>(total - kCountBytes));
    if (!out) return 0;
    bool ok = WriteArrayTree(out, nodes, root);
    for (std::size_t i = 0; ok && i < size; ++i) ok = qv_BitBuffer_WriteBits(out, codes[data[i]].bits, codes[data[i]].length);
    // The bits written must match the size worked out above. Output is touched only after this
    // check, so a failed encode leaves it as it was.
    ok = ok && qv_BitBuffer_BytesUsed(out) == total - kCountBytes;
    if (ok) {
        QV::LittleEndian::WriteU16(output, static_cast<std::uint16_t>(nodes.size()));
        std::memcpy(output + kCountBytes, out->data, qv_BitBuffer_BytesUsed(out));
    }
    qv_BitBuffer_Destroy(out);
    return ok ? static_cast<std::size_t>(total) : 0;
}

bool qv_HuffmanArray_Decode(const std::uint8_t* source, std::size_t source_size, std::uint8_t* output, std::size_t count,
                            std::size_t stride) {
    if (!source || !output || stride == 0 || source_size < kCountBytes) return false;
    const std::size_t limit = QV::LittleEndian::ReadU16(source);
    qvBitBuffer* in = qv_BitBuffer_CreateRead(source + kCountBytes, (source_size - kCountBytes) * 8);
    if (!in) return false;
    std::vector<ArrayNode> nodes;
    // The count may be as high as 65535, so the memory reserved in advance is capped at what a
    // full tree of 256 values needs.
    nodes.reserve(limit < kMaxNodes ? limit : kMaxNodes);
    // A lone leaf would code every byte in no bits at all: no coder writes that.
    bool ok = ReadTree(in, limit, nodes) && !nodes.empty() && !nodes[0].Leaf();
    for (std::size_t i = 0; ok && i < count; ++i) {
        int at = 0;
        // ok is tested first, so kNone is not used as an index after a failed step.
        while (ok && !nodes[at].Leaf()) {
            const int bit = qv_BitBuffer_ReadBit(in);
            at = bit < 0 ? kNone : (bit ? nodes[at].right : nodes[at].left);
            ok = at != kNone;
        }
        if (ok) output[i * stride] = nodes[at].value;
    }
    qv_BitBuffer_Destroy(in);
    return ok;
}
