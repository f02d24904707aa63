// The Huffman coders: the code tree, its "BTTB" file and its operations; round trips, the layouts,
// no-gain refusals and malformed trees; and the older array coder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/graphics/data/image/qv_BitBuffer.h"
#include "engine/graphics/data/image/qv_Huffman.h"
#include "engine/graphics/data/image/qv_HuffmanArray.h"
#include "engine/system/platform/qv_LittleEndian.h"

using QV::LittleEndian::ReadU16;
using QV::LittleEndian::ReadU32;

// A single value is the smallest tree the coder makes. Its root has one child, so the leaf still
// gets a one-bit code and each of the 1000 bytes costs a bit; without that bit there would be
// nothing to count the bytes by.
TEST(Huffman, OneValueRoundTripsBehindItsTreeHeader) {
    const std::vector<std::uint8_t> data(1000, 0x5A);
    std::vector<std::uint8_t> coded(data.size());
    const std::size_t size = qv_Huffman_Encode(data.data(), coded.data(), data.size());
    ASSERT_GT(size, 0u);
    EXPECT_EQ(std::memcmp(coded.data(), "BTTB", 4), 0);
    EXPECT_EQ(ReadU32(coded.data() + 4), 32u);
    EXPECT_EQ(ReadU16(coded.data() + 8), 256u);
    EXPECT_EQ(ReadU16(coded.data() + 10), 0x18u);
    EXPECT_EQ(ReadU32(coded.data() + 20), 2u) << "the root and its one leaf";
    EXPECT_EQ(ReadU32(coded.data() + 24), 1u);
    EXPECT_EQ(ReadU32(coded.data() + 28), 8u);
    // The tree is 1 0 for the root, 1 1 and eight payload bits for the leaf, 0 0 for the leaf's
    // absent children and 0 for the root's absent right child: 15 bits, padded to 2 bytes. The
    // 1000 code bits take 125 bytes, so the whole is 159.
    EXPECT_EQ(size, 32u + 2 + 125) << "15 tree bits, one bit per byte";
    std::vector<std::uint8_t> decoded(data.size());
    ASSERT_TRUE(qv_Huffman_Decode(coded.data(), size, decoded.data(), decoded.size(), 1));
    EXPECT_EQ(decoded, data);
}

TEST(Huffman, SkewedDataRoundTripAndNoiseDoesNotPay) {
    std::mt19937 random(3);
    std::vector<std::uint8_t> data(20000);
    // About two thirds of the bytes fall on eight values and the rest on all 256, so short codes
    // pay for the header and the long codes are exercised too.
    for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 256 : random() % 8);
    std::vector<std::uint8_t> coded(data.size());
    const std::size_t size = qv_Huffman_Encode(data.data(), coded.data(), data.size());
    ASSERT_GT(size, 0u);
    EXPECT_LT(size, data.size());
    std::vector<std::uint8_t> decoded(data.size() * 2);
    // The last argument is the distance between output bytes: with 2, byte i lands at i * 2, so
    // the buffer is twice the data's size while the count passed stays the number of coded bytes.
    ASSERT_TRUE(qv_Huffman_Decode(coded.data(), size, decoded.data(), data.size(), 2));
    for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(decoded[i * 2], data[i]) << i;
    // Codes that run out before the bytes do.
    EXPECT_FALSE(qv_Huffman_Decode(coded.data(), size - 1, decoded.data(), data.size(), 2));

    std::vector<std::uint8_t> noise(10);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> out(noise.size());
    // The 32-byte header alone is longer than these ten bytes, so the encoder reports no gain by
    // returning 0.
    EXPECT_EQ(qv_Huffman_Encode(noise.data(), out.data(), noise.size()), 0u);
}

TEST(Huffman, MalformedTreesAreRefused) {
    const std::vector<std::uint8_t> data(1000, 7);
    std::vector<std::uint8_t> coded(data.size());
    const std::size_t size = qv_Huffman_Encode(data.data(), coded.data(), data.size());
    ASSERT_GT(size, 0u);
    std::size_t offset = 0;
    qvCodeTree* tree = qv_CodeTree_Load(coded.data(), size, &offset);
    ASSERT_NE(tree, nullptr);
    // The loader reports where the codes begin: the 32-byte header plus the 2 bytes of padded tree
    // bits.
    EXPECT_EQ(offset, 34u);
    qv_CodeTree_Free(tree);

    // One damaged file: the byte at the given offset is replaced, and the loader is told the given
    // size, which for the two cut cases is shorter than the file.
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::size_t size;
    };
    // The good file has 159 bytes. A tree length of 0xFF asks for 32 + 255 bytes, and a 1 at
    // offset 27 turns the payload size 1 into 0x01000001. The cut cases write back the B that is
    // already there, so the size alone is at fault: 20 is inside the header, and 33 is one byte
    // short of the tree's end.
    const Case cases[] = {
        {"magic", 0, 'X', size},
        {"format word", 8, 1, size},
        {"weights in the layout", 10, 0x19, size},
        {"tree bits beyond the data", 12, 0xFF, size},
        {"fewer nodes than the bits hold", 20, 1, size},
        {"payload size above 24 bits", 27, 1, size},
        {"cut inside the header", 0, 'B', 20},
        {"cut inside the tree bits", 0, 'B', 33},
    };
    std::vector<std::uint8_t> decoded(data.size());
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(size));
        bad[c.at] = c.value;
        EXPECT_EQ(qv_CodeTree_Load(bad.data(), c.size, nullptr), nullptr) << c.what;
        EXPECT_FALSE(qv_Huffman_Decode(bad.data(), c.size, decoded.data(), decoded.size(), 1)) << c.what;
    }
    // Tree bits that nest deeper than the node count allows: an inner node whose left child is inner...
    std::vector<std::uint8_t> deep(coded.begin(), coded.begin() + 32);
    // Just the 32 header bytes were kept, so the lengths must describe the four bytes appended
    // below.
    deep[12] = 4;  // four bytes of tree bits
    deep[20] = 3;  // three nodes
    // Four 0xAA bytes announce sixteen nested inner nodes where the header allows three, so the
    // loader has to stop at the count and not follow the bits.
    for (int i = 0; i < 4; ++i) deep.push_back(0xAA);  // 10 10 10 10 ...: inner, inner, inner, inner
    EXPECT_EQ(qv_CodeTree_Load(deep.data(), deep.size(), nullptr), nullptr);
}

namespace {

// The nodes of a subtree in order, as the letters their one-byte payloads hold.
std::string InOrder(const qvCodeTreeNode* node) {
    // An absent child adds nothing, which ends the recursion. The at(0) throws on a node without a
    // payload, so this suits trees built with Named, where inner nodes carry a letter too.
    if (!node) return {};
    return InOrder(node->left) + static_cast<char>(node->payload.at(0)) + InOrder(node->right);
}

// Makes a node in the tree's pool and links it both ways, since the rotations and the code lookup
// rely on parent pointers as well as child pointers. Children must be made first. The tests hold
// the returned pointers while more nodes are made, so the pool must not move its nodes.
qvCodeTreeNode* Named(qvCodeTree* tree, char name, qvCodeTreeNode* left = nullptr, qvCodeTreeNode* right = nullptr) {
    qvCodeTreeNode* node = qv_CodeTree_NewNode(tree);
    node->payload.assign(1, static_cast<std::uint8_t>(name));
    node->leaf = !left && !right;
    node->left = left;
    node->right = right;
    if (left) left->parent = node;
    if (right) right->parent = node;
    return node;
}

}  // namespace

TEST(CodeTree, RotationsKeepTheOrderAndRelinkParentsAndRoot) {
    // R(A, P(B, C)) rotated left is P(R(A, B), C).
    qvCodeTree tree;
    qvCodeTreeNode* a = Named(&tree, 'A');
    qvCodeTreeNode* b = Named(&tree, 'B');
    qvCodeTreeNode* c = Named(&tree, 'C');
    qvCodeTreeNode* p = Named(&tree, 'P', b, c);
    qvCodeTreeNode* r = Named(&tree, 'R', a, p);
    // Named does not set the root, so the test has to; rotating at the top must then replace this
    // pointer.
    tree.root = r;

    ASSERT_TRUE(qv_CodeTree_RotateLeft(&tree, r));
    EXPECT_EQ(tree.root, p);
    EXPECT_EQ(p->parent, nullptr);
    EXPECT_EQ(p->left, r);
    EXPECT_EQ(r->parent, p);
    // B lies between R and P in order, so it passes from P's left side to R's right side and needs
    // a new parent.
    EXPECT_EQ(r->right, b);
    EXPECT_EQ(b->parent, r);
    EXPECT_EQ(InOrder(tree.root), "ARBPC");
    // The path is read from its highest bit, 0 for left and 1 for right: from P, 0 leads to R and
    // 1 leads to B.
    EXPECT_EQ(qv_CodeTree_FindPath(&tree, 0b01, 2), b);
    EXPECT_EQ(qv_CodeTree_First(tree.root), a);
    EXPECT_EQ(qv_CodeTree_Last(tree.root), c);

    // Rotating right at the new root undoes the left rotation, so the links must be back as they
    // were built.
    ASSERT_TRUE(qv_CodeTree_RotateRight(&tree, p));
    EXPECT_EQ(tree.root, r);
    EXPECT_EQ(r->parent, nullptr);
    EXPECT_EQ(r->right, p);
    EXPECT_EQ(p->left, b);
    EXPECT_EQ(InOrder(tree.root), "ARBPC");

    // Below the root the parent's slot follows: P lifts B into its place under R.
    ASSERT_TRUE(qv_CodeTree_RotateRight(&tree, p));
    // B had no right child, so P takes that place and its own left side becomes empty. The tree is
    // now R(A, B(-, P(-, C))).
    EXPECT_EQ(r->right, b);
    EXPECT_EQ(b->parent, r);
    EXPECT_EQ(b->right, p);
    EXPECT_EQ(p->left, nullptr);
    EXPECT_EQ(InOrder(tree.root), "ARBPC");
    // Depth counts nodes and not edges: R, B, P, C make 4, and P with C makes 2. An empty tree has
    // depth 0.
    EXPECT_EQ(qv_CodeTree_Depth(tree.root), 4u);
    EXPECT_EQ(qv_CodeTree_Depth(p), 2u);
    EXPECT_EQ(qv_CodeTree_Count(tree.root), 5u);
    EXPECT_EQ(qv_CodeTree_Count(nullptr), 0u);
    EXPECT_EQ(qv_CodeTree_Depth(nullptr), 0u);

    // Nothing to lift: the tree stays as it is.
    EXPECT_FALSE(qv_CodeTree_RotateLeft(&tree, a));
    EXPECT_FALSE(qv_CodeTree_RotateRight(&tree, a));
    EXPECT_EQ(InOrder(tree.root), "ARBPC");
    EXPECT_EQ(qv_CodeTree_FindPath(&tree, 0b0, 2), nullptr) << "A has no children";
    // A path holds at most 32 bits, so a length of 33 is refused outright; a length of 0 stays at
    // the root.
    EXPECT_EQ(qv_CodeTree_FindPath(&tree, 0, 33), nullptr);
    EXPECT_EQ(qv_CodeTree_FindPath(&tree, 0, 0), r);
}

// Encodes skewed data to obtain a real tree, then checks that GetCode, which gives a leaf's path,
// and FindPath, which follows one, agree for all the leaves.
TEST(CodeTree, PathsOfEveryLeafLeadBackToIt) {
    std::mt19937 random(8);
    std::vector<std::uint8_t> data(5000);
    for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random() % 40 == 0 ? random() % 256 : random() % 16);
    std::vector<std::uint8_t> coded(data.size());
    const std::size_t size = qv_Huffman_Encode(data.data(), coded.data(), data.size());
    ASSERT_GT(size, 0u);
    qvCodeTree* tree = qv_CodeTree_Load(coded.data(), size, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(qv_CodeTree_Count(tree->root), tree->node_count);
    std::size_t leaves = 0;
    // Walking the pool reaches the nodes without following child links, so the check does not
    // depend on the paths it is testing.
    for (qvCodeTreeNode& node : tree->pool) {
        if (!node.leaf) continue;
        ++leaves;
        std::uint32_t code = 0;
        const int length = qv_CodeTree_GetCode(tree, &node, &code);
        ASSERT_GT(length, 0);
        // A code has one bit per edge, while depth counts the nodes on the way, so the longest
        // code is one shorter than the depth.
        EXPECT_LT(static_cast<std::size_t>(length), qv_CodeTree_Depth(tree->root));
        EXPECT_EQ(qv_CodeTree_FindPath(tree, code, length), &node);
    }
    // With more than one value in the data, each inner node joins two subtrees, so n leaves come
    // with n - 1 inner nodes. The single-value tree, a root over one leaf, would break this rule.
    EXPECT_EQ(leaves * 2 - 1, tree->node_count);
    qv_CodeTree_Free(tree);
}

// The text follows the next links from tree.list and not the child links. It gives the number of
// nodes, then each weight with its payload bytes in hex, a dot before each; a node without payload
// shows empty brackets.
TEST(CodeTree, StoreListsTheWeightOrderedNodes) {
    qvCodeTree tree;
    qvCodeTreeNode* light = Named(&tree, 'A');
    light->weight = 3;
    qvCodeTreeNode* heavy = qv_CodeTree_NewNode(&tree);
    heavy->weight = 12;
    heavy->payload = {0x0A, 0xFF};
    qvCodeTreeNode* bare = qv_CodeTree_NewNode(&tree);
    bare->weight = 40;
    tree.list = light;
    light->next = heavy;
    heavy->next = bare;
    EXPECT_EQ(qv_CodeTree_Store(&tree), "Store[3] = 3(.41)->12(.0A.FF)->40()");
    const qvCodeTree empty;
    EXPECT_EQ(qv_CodeTree_Store(&empty), "Store[0] = ");
}

TEST(CodeTree, ATreeAsDeepAsItsFileLoadsSavesAndMeasuresWithoutRecursion) {
    // A chain of inner nodes, each with only a left child, ending in a leaf: far deeper than a call
    // stack could follow.
    constexpr std::size_t kDepth = 300000;
    qvBitBuffer* bits = qv_BitBuffer_CreateWrite(kDepth);
    // Two bits per inner node: 1 for present, 0 for not a leaf. Its left child follows at once, so
    // the chain is written from the top down.
    for (std::size_t i = 0; i < kDepth; ++i) ASSERT_TRUE(qv_BitBuffer_WriteValue(bits, 0b10, 2));
    ASSERT_TRUE(qv_BitBuffer_WriteValue(bits, 0b11, 2));
    ASSERT_TRUE(qv_BitBuffer_WriteValue(bits, 0x7E, 8));
    // The leaf's two absent children, followed by the absent right child of each inner node, met
    // on the way back up. In all that is 3 * 300000 + 12 = 900012 bits, or 112502 bytes.
    ASSERT_TRUE(qv_BitBuffer_WriteValue(bits, 0, 2));
    for (std::size_t i = 0; i < kDepth; ++i) ASSERT_TRUE(qv_BitBuffer_WriteValue(bits, 0, 1));
    const std::size_t tree_bytes = qv_BitBuffer_BytesUsed(bits);

    std::vector<std::uint8_t> file(32 + tree_bytes);
    // The header is written by hand so that the loader faces a tree that the encoder would not
    // produce. The node count at offset 20 includes the leaf, hence kDepth + 1.
    std::memcpy(file.data(), "BTTB", 4);
    QV::LittleEndian::WriteU32(file.data() + 4, 32);
    QV::LittleEndian::WriteU16(file.data() + 8, 256);
    QV::LittleEndian::WriteU16(file.data() + 10, 0x18);
    QV::LittleEndian::WriteU32(file.data() + 12, static_cast<std::uint32_t>(tree_bytes));
    QV::LittleEndian::WriteU32(file.data() + 20, kDepth + 1);
    QV::LittleEndian::WriteU32(file.data() + 24, 1);
    QV::LittleEndian::WriteU32(file.data() + 28, 8);
    std::memcpy(file.data() + 32, bits->data, tree_bytes);
    qv_BitBuffer_Destroy(bits);

    qvCodeTree* tree = qv_CodeTree_Load(file.data(), file.size(), nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(qv_CodeTree_Depth(tree->root), kDepth + 1);
    EXPECT_EQ(qv_CodeTree_Count(tree->root), kDepth + 1);
    qvCodeTreeNode* leaf = qv_CodeTree_First(tree->root);
    ASSERT_TRUE(leaf->leaf);
    EXPECT_EQ(leaf->payload.at(0), 0x7E);
    // The leaf's path has 300000 bits and cannot fit the 32-bit code, which a length of 0 reports.
    // The code pointer may be null.
    EXPECT_EQ(qv_CodeTree_GetCode(tree, leaf, nullptr), 0) << "deeper than 32";
    std::vector<std::uint8_t> saved(file.size());
    ASSERT_TRUE(qv_CodeTree_Save(tree, saved.data(), saved.size()));
    // Saving must give back the very bytes loaded, header and padding included.
    EXPECT_EQ(saved, file);
    EXPECT_FALSE(qv_CodeTree_Save(tree, saved.data(), saved.size() - 1)) << "one byte short";
    qv_CodeTree_Free(tree);
    // One node fewer than the bits hold is refused.
    QV::LittleEndian::WriteU32(file.data() + 20, kDepth);
    EXPECT_EQ(qv_CodeTree_Load(file.data(), file.size(), nullptr), nullptr);
}

TEST(HuffmanArray, ArrayTreeLayoutAndTieOrder) {
    // Counts A 1, B 1, C 2. Between equal weights the later node goes first (left): B before A, then
    // the joined (B, A) before C. Codes: B 00, A 01, C 1.
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 4; ++i) data.insert(data.end(), {'A', 'B', 'C', 'C'});
    std::vector<std::uint8_t> coded(data.size());
    // The count takes 2 bytes. The tree takes 2 + 2 + 3 * 10 = 34 bits, and the four rounds of
    // codes take 4 * 6 = 24. Those 58 bits run on without a break between tree and codes and fill
    // 8 bytes, so the total is 10.
    ASSERT_EQ(qv_HuffmanArray_Encode(data.data(), coded.data(), data.size()), 10u);
    // Node count 5; tree 11 11 00'B' 00'A' 00'C'; codes 01 00 1 1 four times; padding.
    const std::vector<std::uint8_t> expected = {0x05, 0x00, 0xF1, 0x08, 0x41, 0x10, 0xD3, 0x4D, 0x34, 0xC0};
    EXPECT_EQ(std::vector<std::uint8_t>(coded.begin(), coded.begin() + 10), expected);
    std::vector<std::uint8_t> decoded(data.size());
    ASSERT_TRUE(qv_HuffmanArray_Decode(coded.data(), 10, decoded.data(), decoded.size(), 1));
    EXPECT_EQ(decoded, data);
}

TEST(HuffmanArray, RoundTripsAndRefusals) {
    std::mt19937 random(4);
    std::vector<std::uint8_t> skewed(20000);
    for (std::uint8_t& byte : skewed) byte = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 256 : random() % 8);
    // One value: a root and its leaf (2 nodes), then one bit per byte.
    const std::vector<std::uint8_t> single(1000, 0x5A);
    // Fibonacci counts make the deepest tree for their size: codes of up to 21 bits, across bytes.
    std::vector<std::uint8_t> deep;
    std::size_t counts[2] = {1, 1};
    // The pair moves along the Fibonacci numbers, giving counts 1, 1, 2, 3, 5 and so on. Each
    // joined weight stays small enough to be merged again with the next value, so 22 values form a
    // chain 21 levels deep. The values reach 21 * 11 = 231 and still fit a byte.
    for (int value = 0; value < 22; ++value) {
        deep.insert(deep.end(), counts[0], static_cast<std::uint8_t>(value * 11));
        counts[0] = counts[0] + counts[1];
        std::swap(counts[0], counts[1]);
    }
    const std::vector<std::uint8_t>* const inputs[] = {&skewed, &single, &deep};
    for (const std::vector<std::uint8_t>* data : inputs) {
        std::vector<std::uint8_t> coded(data->size());
        const std::size_t size = qv_HuffmanArray_Encode(data->data(), coded.data(), data->size());
        ASSERT_GT(size, 0u) << data->size();
        EXPECT_LT(size, data->size());
        std::vector<std::uint8_t> decoded(data->size() * 2);
        ASSERT_TRUE(qv_HuffmanArray_Decode(coded.data(), size, decoded.data(), data->size(), 2)) << data->size();
        for (std::size_t i = 0; i < data->size(); ++i) ASSERT_EQ(decoded[i * 2], (*data)[i]) << i;
        // The last byte holds the end of the final codes, so dropping it must make the decoder
        // fail and not invent bytes.
        EXPECT_FALSE(qv_HuffmanArray_Decode(coded.data(), size - 1, decoded.data(), data->size(), 2)) << "codes run out";
    }
    std::vector<std::uint8_t> coded(single.size());
    // The tree takes 12 bits: 1 0 for the root with a left child, then 0 0 and eight value bits
    // for the leaf. With 1000 code bits that is 127 bytes, and 129 with the count.
    ASSERT_EQ(qv_HuffmanArray_Encode(single.data(), coded.data(), single.size()), 2u + (12 + 1000 + 7) / 8);
    EXPECT_EQ(QV::LittleEndian::ReadU16(coded.data()), 2u);

    std::vector<std::uint8_t> noise(10);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> out(noise.size());
    // Ten different values would need 80 bits for their names alone, so there is no room left for
    // the tree's shape or the codes.
    EXPECT_EQ(qv_HuffmanArray_Encode(noise.data(), out.data(), noise.size()), 0u);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // Most cases are the five-node file above with its count changed or its end missing. A lone
    // leaf is refused because it has no branch, and so no code that could stand for a byte.
    const Case cases[] = {
        {"no node count", {0x05}},
        {"node count 0", {0x00, 0x00, 0xF1, 0x08, 0x41, 0x10, 0xD3}},
        {"fewer nodes than the tree holds", {0x04, 0x00, 0xF1, 0x08, 0x41, 0x10, 0xD3}},
        {"tree cut short", {0x05, 0x00, 0xF1, 0x08}},
        {"a lone leaf", {0x01, 0x00, 0x10, 0x00}},
        // Root with a left child only (10), leaf 'A'; the code 1 goes to the missing right child.
        {"code to a missing child", {0x02, 0x00, 0x84, 0x1F}},
    };
    std::vector<std::uint8_t> decoded(4);
    for (const Case& c : cases) EXPECT_FALSE(qv_HuffmanArray_Decode(c.bytes.data(), c.bytes.size(), decoded.data(), 4, 1)) << c.what;
}
