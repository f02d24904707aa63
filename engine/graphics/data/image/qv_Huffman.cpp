/*
 * Codes a block of bytes with a Huffman tree built from the block's own byte counts, and decodes
 * such a block. The encoder joins nodes from a list sorted by weight until one root is left, reads
 * the code of each value off that tree, then writes the tree and the codes. The decoder loads the
 * tree, learns from it where the codes begin, and walks from the root to a leaf for each byte. The
 * two sides must agree on the bit order and on left 0, right 1.
 */
#include "engine/graphics/data/image/qv_Huffman.h"

#include <cstring>

#include "engine/graphics/data/image/qv_BitBuffer.h"

namespace {

// Inserts before the first node of equal or greater weight.
void Insert(qvCodeTree* tree, qvCodeTreeNode* node) {
    // Since equal weights go in front, a joined node is taken before older nodes of the same
    // weight. Changing the comparison would change the codes.
    qvCodeTreeNode** at = &tree->list;
    while (*at && (*at)->weight < node->weight) at = &(*at)->next;
    node->next = *at;
    *at = node;
}

}  // namespace

std::size_t qv_Huffman_Encode(const std::uint8_t* data, std::uint8_t* output, std::size_t size) {
    if (!data || !output || size == 0) return 0;
    std::uint32_t counts[256] = {};
    for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
    qvCodeTree tree;
    tree.flags = kQvCodeTreeByWeight;
    qvCodeTreeNode* leaves[256] = {};
    // Counting down while Insert puts equals in front leaves values of equal count in rising
    // order.
    for (int value = 255; value >= 0; --value) {
        if (!counts[value]) continue;
        qvCodeTreeNode* leaf = qv_CodeTree_NewNode(&tree);
        leaf->leaf = true;
        leaf->weight = counts[value];
        leaf->payload.assign(1, static_cast<std::uint8_t>(value));
        leaves[value] = leaf;
        Insert(&tree, leaf);
    }
    // One distinct value alone would be a root without a path, so it gets a parent and the one-bit
    // code 0.
    if (!tree.list->next) {
        qvCodeTreeNode* root = qv_CodeTree_NewNode(&tree);
        root->left = tree.list;
        root->weight = tree.list->weight;
        tree.list->parent = root;
        tree.list = nullptr;
        tree.root = root;
    } else {
        while (tree.list->next) {
            qvCodeTreeNode* first = tree.list;
            qvCodeTreeNode* second = first->next;
            tree.list = second->next;
            qvCodeTreeNode* joined = qv_CodeTree_NewNode(&tree);
            // The lighter node goes left. For the bytes a, a, b the list is b (1), a (2), so b
            // gets code 0 and a gets code 1.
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
    // The tree is already in output here, so output may be overwritten even when the result is 0.
    if (total > size) return 0;
    qvBitBuffer* out = qv_BitBuffer_CreateWrite(static_cast<std::size_t>((coded_bits + 7) / 8));
    if (!out) return 0;
    bool ok = true;
    for (std::size_t i = 0; ok && i < size; ++i) {
        const int length = lengths[data[i]];
        const std::uint32_t code = codes[data[i]];
        // Highest bit first, because that is the step nearest the root.
        for (int bit = length - 1; ok && bit >= 0; --bit) ok = qv_BitBuffer_WriteValue(out, (code >> bit) & 1, 1);
    }
    if (ok) std::memcpy(output + header_bytes, out->data, qv_BitBuffer_BytesUsed(out));
    qv_BitBuffer_Destroy(out);
    return ok ? static_cast<std::size_t>(total) : 0;
}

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
            // The end of the bits and a missing child both end up as a null node, which fails the
            // decode. Bytes decoded before that stay in output.
            node = bit < 0 ? nullptr : (bit ? node->right : node->left);
            ok = node != nullptr;
        }
        if (ok) ok = !node->payload.empty();
        if (ok) output[i * stride] = node->payload[0];
    }
    qv_BitBuffer_Destroy(bits);
    qv_CodeTree_Free(tree);
    return ok;
}
