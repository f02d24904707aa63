/*
 * Codes bytes with a Huffman tree and reads them back. The encoder counts the bytes, joins the
 * lightest nodes into one tree, takes each value's code from the parent links and writes the saved
 * tree followed by the codes. The decoder loads that tree, then follows one bit per step from the
 * root to a leaf. WriteNode and Loader::Read must agree bit for bit. The tree's pool owns the
 * nodes, and the pointers between them are plain links.
 */
#include "engine/files/image/qv_Huffman.h"

#include <cstring>

#include "engine/files/image/qv_BitBuffer.h"
#include "engine/system/platform/qv_LittleEndian.h"

namespace qv_huffman_detail {

constexpr std::uint16_t kFormatWord = 256;
constexpr std::uint16_t kLayoutFlags = 0x18;
constexpr std::uint16_t kLayoutPayloads = 0x8;
constexpr std::uint16_t kLayoutFixedPayload = 0x10;
constexpr std::uint16_t kLayoutInnerPayloads = 0x4;
constexpr std::uint16_t kLayoutWeights = 0x3;
constexpr std::uint32_t kMaxPayload = 0xFFFFFF;

// The pointer stays valid while the tree lives, because the deque does not move its nodes as it
// grows. Counting here keeps node_count true for Save and for Loader's limit.
qvCodeTreeNode* NewNode(qvCodeTree* tree) {
    tree->pool.emplace_back();
    ++tree->node_count;
    return &tree->pool.back();
}

// Inserts before the first node of equal or greater weight.
void Insert(qvCodeTree* tree, qvCodeTreeNode* node) {
    // at points to the link to change, so the head needs no special case. A new node goes in front
    // of its equals, which decides how ties are joined.
    qvCodeTreeNode** at = &tree->list;
    while (*at && (*at)->weight < node->weight) at = &(*at)->next;
    node->next = *at;
    *at = node;
}

// Fills a short payload with zeros and cuts a long one, since the fixed layout stores no length.
bool WritePayload(qvBitBuffer* out, const qvCodeTreeNode* node, std::uint32_t payload_size) {
    for (std::uint32_t i = 0; i < payload_size; ++i) {
        if (!qv_BitBuffer_WriteValue(out, i < node->payload.size() ? node->payload[i] : 0, 8)) return false;
    }
    return true;
}

// The two-bit value is the presence bit and the kind: 11 for a leaf, 10 for an inner node. A leaf
// with a one-byte payload takes 2 + 8 + 2 = 12 bits, the last two for its absent children.
bool WriteNode(qvBitBuffer* out, const qvCodeTreeNode* node, std::uint32_t payload_size) {
    if (!node) return qv_BitBuffer_WriteValue(out, 0, 1);
    if (!qv_BitBuffer_WriteValue(out, node->leaf ? 3 : 2, 2)) return false;
    if (node->leaf && !WritePayload(out, node, payload_size)) return false;
    return WriteNode(out, node->left, payload_size) && WriteNode(out, node->right, payload_size);
}

struct Loader {
    qvCodeTree* tree;
    qvBitBuffer* bits;
    std::uint16_t layout;
    std::uint32_t limit;  // the node count the header gives

    bool ReadPayload(qvCodeTreeNode* node) {
        std::uint32_t length = tree->payload_size;
        if (!(layout & kLayoutFixedPayload)) {
            std::uint32_t high = 0;
            std::uint32_t middle = 0;
            std::uint32_t low = 0;
            if (!qv_BitBuffer_ReadValue(bits, 8, high) || !qv_BitBuffer_ReadValue(bits, 8, middle) ||
                !qv_BitBuffer_ReadValue(bits, 8, low))
                return false;
            // High byte first: 0, 1 and 2 give 258. A length above the header's payload size is
            // refused before the resize.
            length = (high << 16) | (middle << 8) | low;
            if (length > tree->payload_size) return false;
        }
        node->payload.resize(length);
        for (std::uint8_t& byte : node->payload) {
            std::uint32_t value = 0;
            if (!qv_BitBuffer_ReadValue(bits, 8, value)) return false;
            byte = static_cast<std::uint8_t>(value);
        }
        return true;
    }

    // Depth is bounded by the node count: a tree of n nodes is at most n deep.
    bool Read(qvCodeTreeNode* parent, qvCodeTreeNode** slot, std::uint32_t depth) {
        const int present = qv_BitBuffer_ReadBit(bits);
        if (present < 0) return false;
        if (present == 0) return true;
        // Checked before the node is made, so the header's count bounds both the pool and the
        // recursion on malformed input.
        if (tree->node_count >= limit || depth >= limit) return false;
        const int kind = qv_BitBuffer_ReadBit(bits);
        if (kind < 0) return false;
        qvCodeTreeNode* node = NewNode(tree);
        node->parent = parent;
        node->leaf = kind == 1;
        *slot = node;
        if ((node->leaf ? (layout & kLayoutPayloads) : (layout & kLayoutInnerPayloads)) && !ReadPayload(node)) return false;
        if (!Read(node, &node->left, depth + 1) || !Read(node, &node->right, depth + 1)) return false;
        // One child is enough: the encoder writes such a root for data of a single value.
        if (!node->leaf && !node->left && !node->right) return false;
        return true;
    }
};

}  // namespace qv_huffman_detail

using namespace qv_huffman_detail;
using QV::LittleEndian::ReadU16;
using QV::LittleEndian::ReadU32;
using QV::LittleEndian::WriteU16;
using QV::LittleEndian::WriteU32;

void qv_CodeTree_Free(qvCodeTree* tree) { delete tree; }

// Climbs from the node to the root, so the last step of the path lands in bit 0. The right child
// of the root's left child gives code 01, length 2. The root itself has length 0.
int qv_CodeTree_GetCode(const qvCodeTree* tree, const qvCodeTreeNode* node, std::uint32_t* code) {
    if (!tree || !node) return 0;
    std::uint32_t path = 0;
    int length = 0;
    for (const qvCodeTreeNode* at = node; at->parent; at = at->parent) {
        // Stops before a shift by 32, which is undefined for a 32-bit value.
        if (length == 32) return 0;
        if (at->parent->right == at) path |= 1u << length;
        ++length;
    }
    if (code) *code = path;
    return length;
}

bool qv_CodeTree_Save(const qvCodeTree* tree, std::uint8_t* output, std::size_t capacity, std::size_t* written) {
    if (!tree || !output) return false;
    // The tree bits are made first because the header stores their byte count and the size check
    // needs it; output stays untouched when they do not fit. A tree of one value takes 2 + 12 + 1
    // = 15 bits, so 34 bytes with the header.
    qvBitBuffer* bits = qv_BitBuffer_CreateWrite(64);
    if (!bits) return false;
    bool ok = WriteNode(bits, tree->root, tree->payload_size);
    const std::size_t tree_bytes = qv_BitBuffer_BytesUsed(bits);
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
    // header is held against size first, so that size - header cannot wrap.
    if (header < kQvCodeTreeHeader || header > size || ReadU16(bytes + 8) != kFormatWord || (layout & kLayoutWeights) ||
        payload > kMaxPayload || tree_bytes > size - header)
        return nullptr;
    auto* tree = new qvCodeTree();
    tree->flags = ReadU32(bytes + 16);
    tree->payload_size = payload;
    tree->node_block_size = ReadU32(bytes + 28);
    qvBitBuffer* bits = qv_BitBuffer_CreateRead(bytes + header, static_cast<std::size_t>(tree_bytes) * 8);
    Loader loader{tree, bits, layout, ReadU32(bytes + 20)};
    // A single 0 bit reads as a valid absent root, hence the separate test of tree->root.
    const bool ok = bits && loader.Read(nullptr, &tree->root, 0) && tree->root;
    qv_BitBuffer_Destroy(bits);
    if (!ok) {
        qv_CodeTree_Free(tree);
        return nullptr;
    }
    if (offset) *offset = static_cast<std::size_t>(header) + tree_bytes;
    return tree;
}

// data and output must not overlap: the tree is written to output before data is coded. A result
// of 0 can leave output partly written.
std::size_t qv_Huffman_Encode(const std::uint8_t* data, std::uint8_t* output, std::size_t size) {
    if (!data || !output || size == 0) return 0;
    std::uint32_t counts[256] = {};
    for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
    qvCodeTree tree;
    tree.flags = kQvCodeTreeByWeight;
    qvCodeTreeNode* leaves[256] = {};
    // Going down from 255 puts the lowest value first among equal weights, as Insert places
    // newcomers ahead of their equals.
    for (int value = 255; value >= 0; --value) {
        if (!counts[value]) continue;
        qvCodeTreeNode* leaf = NewNode(&tree);
        leaf->leaf = true;
        leaf->weight = counts[value];
        leaf->payload.assign(1, static_cast<std::uint8_t>(value));
        leaves[value] = leaf;
        Insert(&tree, leaf);
    }
    // A lone leaf as root would have a code of length 0, so it is hung under a root and gets the
    // one-bit code 0.
    if (!tree.list->next) {
        qvCodeTreeNode* root = NewNode(&tree);
        root->left = tree.list;
        root->weight = tree.list->weight;
        tree.list->parent = root;
        tree.list = nullptr;
        tree.root = root;
    } else {
        // For "aabc" the list is b, c, a; b and c join to weight 2, which goes ahead of a, so the
        // codes are b 00, c 01 and a 1, 6 bits in all.
        while (tree.list->next) {
            qvCodeTreeNode* first = tree.list;
            qvCodeTreeNode* second = first->next;
            tree.list = second->next;
            qvCodeTreeNode* joined = NewNode(&tree);
            joined->left = first;
            joined->right = second;
            joined->weight = first->weight + second->weight;
            first->parent = joined;
            second->parent = joined;
            first->next = nullptr;
            second->next = nullptr;
            Insert(&tree, joined);
        }
        tree.root = tree.list;
    }
    tree.flags |= kQvCodeTreeBuilt;

    std::uint32_t codes[256] = {};
    int lengths[256] = {};
    std::uint64_t coded_bits = 0;
    for (int value = 0; value < 256; ++value) {
        if (!leaves[value]) continue;
        lengths[value] = qv_CodeTree_GetCode(&tree, leaves[value], &codes[value]);
        if (lengths[value] == 0) return 0;
        coded_bits += static_cast<std::uint64_t>(counts[value]) * static_cast<std::uint64_t>(lengths[value]);
    }
    std::size_t header_bytes = 0;
    if (!qv_CodeTree_Save(&tree, output, size, &header_bytes)) return 0;
    const std::uint64_t total = header_bytes + (coded_bits + 7) / 8;
    // A result as large as the input is accepted: 39 equal bytes give 34 + 5 = 39, while 38 would
    // also need 39 and give 0.
    if (total > size) return 0;
    qvBitBuffer* out = qv_BitBuffer_CreateWrite(static_cast<std::size_t>((coded_bits + 7) / 8));
    if (!out) return 0;
    bool ok = true;
    for (std::size_t i = 0; ok && i < size; ++i) {
        const int length = lengths[data[i]];
        const std::uint32_t code = codes[data[i]];
        // The highest bit is the step from the root, which the decoder must read first.
        for (int bit = length - 1; ok && bit >= 0; --bit) ok = qv_BitBuffer_WriteValue(out, (code >> bit) & 1, 1);
    }
    if (ok) std::memcpy(output + header_bytes, out->data, qv_BitBuffer_BytesUsed(out));
    qv_BitBuffer_Destroy(out);
    return ok ? static_cast<std::size_t>(total) : 0;
}

// Takes the first payload byte of each leaf. output needs (count - 1) x stride + 1 bytes: 4 bytes
// at stride 3 land at 0, 3, 6 and 9. On failure the bytes decoded so far stay written.
bool qv_Huffman_Decode(const std::uint8_t* source, std::size_t source_size, std::uint8_t* output, std::size_t count,
                       std::size_t stride) {
    if (!output || stride == 0) return false;
    std::size_t offset = 0;
    qvCodeTree* tree = qv_CodeTree_Load(source, source_size, &offset);
    if (!tree) return false;
    qvBitBuffer* bits = qv_BitBuffer_CreateRead(source + offset, (source_size - offset) * 8);
    bool ok = bits != nullptr && tree->payload_size >= 1;
    for (std::size_t i = 0; ok && i < count; ++i) {
        const qvCodeTreeNode* node = tree->root;
        while (ok && !node->leaf) {
            const int bit = qv_BitBuffer_ReadBit(bits);
            node = bit < 0 ? nullptr : (bit ? node->right : node->left);
            ok = node != nullptr;
        }
        // A loaded leaf can have no payload, through a stored length of 0 or a layout without leaf
        // payloads.
        if (ok) ok = !node->payload.empty();
        if (ok) output[i * stride] = node->payload[0];
    }
    qv_BitBuffer_Destroy(bits);
    qv_CodeTree_Free(tree);
    return ok;
}
