// Image codecs: the data stream, Huffman coding, JPEG, pixel coders and formats, the virtual texture layout.
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_BitBuffer.h"
#include "engine/graphics/data/image/qv_DataStream.h"
#include "engine/graphics/data/image/qv_Huffman.h"
#include "engine/graphics/data/image/qv_HuffmanArray.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/texture/qv_ImageJpeg.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/data/image/qv_Jpeg.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/image/qv_PixelCoder.h"
#include "engine/graphics/data/image/qv_PixelOrder.h"
#include "engine/graphics/data/image/qv_VtLayoutMetadata.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/data/texture/qv_TdxFormat.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

// The image loader's byte sources: the rest of a file, and raw deflate over a block in memory.
namespace {

// Builds the packed input for the stream tests. Negative window bits ask zlib for bare deflate
// data without header or checksum, and a buffer sized by deflateBound lets one Z_FINISH call
// complete the stream. total_out then gives the true length.
std::string RawDeflate(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Sample() {
    std::string data;
    // The pattern drifts by one letter every 13 bytes, so a stream that loses its place gives
    // different text: i = 12 is 'g' and i = 13 is 'o'.
    for (int i = 0; i < 100000; ++i) data += static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return data;
}

}  // namespace

TEST(DataStream, ReadsSkipsAndHandsOverTheRest) {
    const std::string data = Sample();
    const std::string packed = RawDeflate(data);
    auto stream = QV::DataStream::Create(packed.data(), packed.size(), data.size());
    ASSERT_NE(stream, nullptr);
    char head[10];
    std::size_t produced = 0;
    EXPECT_EQ(stream->Read(head, sizeof head, &produced), Z_OK);
    ASSERT_EQ(produced, sizeof head);
    EXPECT_EQ(std::string(head, 10), data.substr(0, 10));
    EXPECT_EQ(stream->Skip(40000), Z_OK);
    // Remaining counts unpacked bytes: after 10 read and 40000 skipped, 59990 of the 100000 are
    // left.
    EXPECT_EQ(stream->Remaining(), data.size() - 40010);
    const auto* rest = static_cast<const char*>(stream->ReadRest());
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::memcmp(rest, data.data() + 40010, data.size() - 40010), 0);
    // Handing over the rest uses the stream up, so a second request finds nothing and gives null,
    // not an empty block.
    EXPECT_EQ(stream->Remaining(), 0u);
    EXPECT_EQ(stream->ReadRest(), nullptr) << "nothing is left";
}

TEST(DataStream, DataThatEndEarlyOrAreCorruptGiveNothing) {
    qv_files_test::LogCapture log;
    const std::string data = Sample();
    const std::string packed = RawDeflate(data);
    // Cut short: the rest cannot be had.
    auto cut = QV::DataStream::Create(packed.data(), packed.size() / 2, data.size());
    // The stream can still be made from half the data; the shortage comes out when the rest is
    // unpacked.
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->ReadRest(), nullptr);
    // Not deflate at all: a skip stops at the first error.
    const std::string junk(64, '\xFF');
    auto corrupt = QV::DataStream::Create(junk.data(), junk.size(), 1000);
    ASSERT_NE(corrupt, nullptr);
    // A byte of all ones opens with a block type that deflate leaves undefined, so zlib reports an
    // error below zero.
    EXPECT_LT(corrupt->Skip(1000), 0);
    EXPECT_EQ(QV::DataStream::Create(nullptr, 10, 10), nullptr);
}

TEST(FileStream, TheRestOfAFileFromItsPosition) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    qv_files_test::WriteBytes(dir / "image.bin", "HEADERpixels");
    qvFileHandle* file = qv_FOpen((dir / "image.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // HEADER is six bytes long. The stream begins wherever the handle stands, so callers can read
    // a file's header first and pass the handle on.
    ASSERT_EQ(qv_FSeek(file, 6, 0), 0);
    QV::FileStream stream(file);
    std::size_t size = 0;
    const auto* rest = static_cast<const char*>(stream.ReadRest(&size));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::string(rest, size), "pixels");
    EXPECT_EQ(stream.ReadRest(), nullptr) << "at the end";
    qv_FClose(file);
    EXPECT_EQ(QV::FileStream(nullptr).ReadRest(), nullptr);
}

// The Huffman coders: the code tree, its "BTTB" file and its operations; round trips, the layouts,
// no-gain refusals and malformed trees; and the older array coder.
using QV::LittleEndian::ReadU16;
using QV::LittleEndian::ReadU32;

// With one distinct value the tree is a root over a single leaf, which gives the leaf a one-bit
// code. The test fixes the header's fields at their offsets and the total size, so a change to the
// stored layout shows here first.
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
    // The tree bits are 1 0 for the root, 1 1 plus eight payload bits for the leaf, and three
    // zeros for absent children. They fill 2 bytes after the 32-byte header; 1000 one-bit codes
    // fill 125 more.
    EXPECT_EQ(size, 32u + 2 + 125) << "15 tree bits, one bit per byte";
    std::vector<std::uint8_t> decoded(data.size());
    ASSERT_TRUE(qv_Huffman_Decode(coded.data(), size, decoded.data(), decoded.size(), 1));
    EXPECT_EQ(decoded, data);
}

TEST(Huffman, SkewedDataRoundTripAndNoiseDoesNotPay) {
    std::mt19937 random(3);
    std::vector<std::uint8_t> data(20000);
    // Roughly two bytes in three come from eight values, the others from the whole range, which
    // mixes short codes with long ones.
    for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 256 : random() % 8);
    std::vector<std::uint8_t> coded(data.size());
    const std::size_t size = qv_Huffman_Encode(data.data(), coded.data(), data.size());
    ASSERT_GT(size, 0u);
    EXPECT_LT(size, data.size());
    std::vector<std::uint8_t> decoded(data.size() * 2);
    // An output step of 2 puts the bytes at even positions, as for one channel among others, so
    // the buffer must hold twice the coded count.
    ASSERT_TRUE(qv_Huffman_Decode(coded.data(), size, decoded.data(), data.size(), 2));
    for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(decoded[i * 2], data[i]) << i;
    // Codes that run out before the bytes do.
    EXPECT_FALSE(qv_Huffman_Decode(coded.data(), size - 1, decoded.data(), data.size(), 2));

    std::vector<std::uint8_t> noise(10);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> out(noise.size());
    // Ten bytes cannot pay for a 32-byte header. A result of 0 tells the caller to keep the data
    // as they are.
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
    // The codes start on a byte boundary behind the tree: 32 + 2.
    EXPECT_EQ(offset, 34u);
    qv_CodeTree_Free(tree);

    // Describes one way to spoil a good file: which byte to replace, by what, and how many bytes
    // to admit to.
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::size_t size;
    };
    // The file is 159 bytes long. Some entries make a field disagree with what follows, such as
    // 255 tree bytes where 127 remain or one node where the bits hold two. The entries with sizes
    // 20 and 33 leave the bytes alone and cut the file, the latter one byte before the tree ends.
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
        // Both entry points are tried, so the decoder has to pass on the loader's refusal.
        EXPECT_EQ(qv_CodeTree_Load(bad.data(), c.size, nullptr), nullptr) << c.what;
        EXPECT_FALSE(qv_Huffman_Decode(bad.data(), c.size, decoded.data(), decoded.size(), 1)) << c.what;
    }
    // Tree bits that nest deeper than the node count allows: an inner node whose left child is inner...
    std::vector<std::uint8_t> deep(coded.begin(), coded.begin() + 32);
    deep[12] = 4;  // four bytes of tree bits
    deep[20] = 3;  // three nodes
    // The bits claim sixteen inner nodes, one inside the other, against a count of three; the
    // fourth must already be refused.
    for (int i = 0; i < 4; ++i) deep.push_back(0xAA);  // 10 10 10 10 ...: inner, inner, inner, inner
    EXPECT_EQ(qv_CodeTree_Load(deep.data(), deep.size(), nullptr), nullptr);
}

namespace {

// The nodes of a subtree in order, as the letters their one-byte payloads hold.
std::string InOrder(const qvCodeTreeNode* node) {
    // Null ends the recursion on both sides. A node without payload would throw at at(0), so the
    // helper fits trees whose inner nodes were given letters too.
    if (!node) return {};
    return InOrder(node->left) + static_cast<char>(node->payload.at(0)) + InOrder(node->right);
}

// Builds trees from the leaves up, since a node's children are passed to it. Setting the parent
// links here matters: a rotation uses them to find the slot that must point to the raised node. A
// node without children counts as a leaf.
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
    tree.root = r;

    // Turning left at the root lifts P above R. The order of the letters must not change, and the
    // root pointer must follow.
    ASSERT_TRUE(qv_CodeTree_RotateLeft(&tree, r));
    EXPECT_EQ(tree.root, p);
    EXPECT_EQ(p->parent, nullptr);
    EXPECT_EQ(p->left, r);
    EXPECT_EQ(r->parent, p);
    // B stands between R and P in order, so it must change sides from P's left to R's right.
    EXPECT_EQ(r->right, b);
    EXPECT_EQ(b->parent, r);
    EXPECT_EQ(InOrder(tree.root), "ARBPC");
    // Bits are taken from the highest of the two: 0 goes left from P to R, then 1 goes right to B.
    EXPECT_EQ(qv_CodeTree_FindPath(&tree, 0b01, 2), b);
    EXPECT_EQ(qv_CodeTree_First(tree.root), a);
    EXPECT_EQ(qv_CodeTree_Last(tree.root), c);

    // The opposite turn at P restores the first shape, with B back under P.
    ASSERT_TRUE(qv_CodeTree_RotateRight(&tree, p));
    EXPECT_EQ(tree.root, r);
    EXPECT_EQ(r->parent, nullptr);
    EXPECT_EQ(r->right, p);
    EXPECT_EQ(p->left, b);
    EXPECT_EQ(InOrder(tree.root), "ARBPC");

    // Below the root the parent's slot follows: P lifts B into its place under R.
    ASSERT_TRUE(qv_CodeTree_RotateRight(&tree, p));
    EXPECT_EQ(r->right, b);
    EXPECT_EQ(b->parent, r);
    // B came without a right child, so P ends with an empty left side and the tree leans to the
    // right: R(A, B(-, P(-, C))).
    EXPECT_EQ(b->right, p);
    EXPECT_EQ(p->left, nullptr);
    EXPECT_EQ(InOrder(tree.root), "ARBPC");
    // The longest way down is R, B, P, C, counted in nodes.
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
    // Lengths above 32 cannot fit the path word and give null. A length of 0 is valid and means
    // the root itself.
    EXPECT_EQ(qv_CodeTree_FindPath(&tree, 0, 33), nullptr);
    EXPECT_EQ(qv_CodeTree_FindPath(&tree, 0, 0), r);
}

// GetCode climbs nothing that FindPath could not retrace: each leaf's code, followed from the
// root, must lead back to the same node object and not merely to an equal value.
TEST(CodeTree, PathsOfEveryLeafLeadBackToIt) {
    std::mt19937 random(8);
    std::vector<std::uint8_t> data(5000);
    for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random() % 40 == 0 ? random() % 256 : random() % 16);
    std::vector<std::uint8_t> coded(data.size());
    const std::size_t size = qv_Huffman_Encode(data.data(), coded.data(), data.size());
    ASSERT_GT(size, 0u);
    qvCodeTree* tree = qv_CodeTree_Load(coded.data(), size, nullptr);
    ASSERT_NE(tree, nullptr);
    // The links reach just as many nodes as the header announced, so none is lost or shared.
    EXPECT_EQ(qv_CodeTree_Count(tree->root), tree->node_count);
    std::size_t leaves = 0;
    for (qvCodeTreeNode& node : tree->pool) {
        if (!node.leaf) continue;
        ++leaves;
        std::uint32_t code = 0;
        const int length = qv_CodeTree_GetCode(tree, &node, &code);
        ASSERT_GT(length, 0);
        // Length counts edges and depth counts nodes, so a code stays below the depth even for the
        // deepest leaf.
        EXPECT_LT(static_cast<std::size_t>(length), qv_CodeTree_Depth(tree->root));
        EXPECT_EQ(qv_CodeTree_FindPath(tree, code, length), &node);
    }
    // Holds for trees of two or more values, in which each inner node has two children: n leaves
    // and n - 1 inner nodes.
    EXPECT_EQ(leaves * 2 - 1, tree->node_count);
    qv_CodeTree_Free(tree);
}

TEST(CodeTree, StoreListsTheWeightOrderedNodes) {
    qvCodeTree tree;
    qvCodeTreeNode* light = Named(&tree, 'A');
    light->weight = 3;
    qvCodeTreeNode* heavy = qv_CodeTree_NewNode(&tree);
    heavy->weight = 12;
    heavy->payload = {0x0A, 0xFF};
    qvCodeTreeNode* bare = qv_CodeTree_NewNode(&tree);
    bare->weight = 40;
    // The list is a chain apart from the tree's shape, so the nodes need no parent or child links
    // here. The text keeps the chain's order, and 'A' appears as its byte 41.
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
    // For each inner node, 1 says it is there and 0 that it is no leaf. The next bits belong to
    // its left child, so nothing about its right child can be written yet.
    for (std::size_t i = 0; i < kDepth; ++i) ASSERT_TRUE(qv_BitBuffer_WriteValue(bits, 0b10, 2));
    ASSERT_TRUE(qv_BitBuffer_WriteValue(bits, 0b11, 2));
    ASSERT_TRUE(qv_BitBuffer_WriteValue(bits, 0x7E, 8));
    ASSERT_TRUE(qv_BitBuffer_WriteValue(bits, 0, 2));
    // On the way back up each inner node states that it has no right child. Together with 2 bits
    // per node going down and 12 for the leaf, this makes 900012 bits.
    for (std::size_t i = 0; i < kDepth; ++i) ASSERT_TRUE(qv_BitBuffer_WriteValue(bits, 0, 1));
    const std::size_t tree_bytes = qv_BitBuffer_BytesUsed(bits);

    // The bit buffer gives just the tree, so the 32 header bytes in front are filled in by hand. A
    // depth like this is built for the test and would not come from the encoder.
    std::vector<std::uint8_t> file(32 + tree_bytes);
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
    // A path of 300000 steps does not fit 32 bits, so there is no code to give; the null output
    // pointer is accepted.
    EXPECT_EQ(qv_CodeTree_GetCode(tree, leaf, nullptr), 0) << "deeper than 32";
    std::vector<std::uint8_t> saved(file.size());
    ASSERT_TRUE(qv_CodeTree_Save(tree, saved.data(), saved.size()));
    EXPECT_EQ(saved, file);
    // The save checks the room it is given and must refuse, not stop part way and report success.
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
    // Of the 10 bytes, 2 hold the node count. Then come 34 tree bits and 24 code bits in one run,
    // 58 bits in 8 bytes. Unlike the other coder, nothing is padded between tree and codes.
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
    // Counts grow as 1, 1, 2, 3, 5, ..., so each merge is only just heavy enough to be taken again
    // at the next step. That stretches 22 values into a tree 21 levels deep, and makes codes that
    // span up to four bytes.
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
        // The step of 2 and the doubled buffer check that output is spaced, while the count stays
        // that of the coded bytes.
        ASSERT_TRUE(qv_HuffmanArray_Decode(coded.data(), size, decoded.data(), data->size(), 2)) << data->size();
        for (std::size_t i = 0; i < data->size(); ++i) ASSERT_EQ(decoded[i * 2], (*data)[i]) << i;
        EXPECT_FALSE(qv_HuffmanArray_Decode(coded.data(), size - 1, decoded.data(), data->size(), 2)) << "codes run out";
    }
    std::vector<std::uint8_t> coded(single.size());
    // Root and leaf take 2 + 10 = 12 bits. Adding 1000 one-bit codes and rounding up gives 127
    // bytes, behind a 2-byte count.
    ASSERT_EQ(qv_HuffmanArray_Encode(single.data(), coded.data(), single.size()), 2u + (12 + 1000 + 7) / 8);
    EXPECT_EQ(QV::LittleEndian::ReadU16(coded.data()), 2u);

    std::vector<std::uint8_t> noise(10);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> out(noise.size());
    EXPECT_EQ(qv_HuffmanArray_Encode(noise.data(), out.data(), noise.size()), 0u);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // The stored count must match the tree: with 5 nodes in the bits, counts of 0 and 4 are both
    // refused. Two tree bytes hold 16 of the 34 bits needed. A lone leaf offers no bit to tell one
    // byte from the next.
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

// JPEG around images: the encoder and its quality scale, the packed RGB copy, the file decoder, the TDX
// header byte swap and the zlib allocators.
namespace {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;

// The quality is first held between 1 and 100. Below 50 the scale is 5000 / q, so 49 gives 102 and
// 10 gives 500; from 50 up it is 200 - 2q, so 75 gives 50 and 100 gives 0. That is why 0 and -3
// act like 1, and 120 like 100.
TEST(ImageJpegQuality, TheScaleOfEachQuality) {
    struct Case {
        int quality;
        int scale;
    };
    for (const Case& c : {Case{75, 50}, Case{10, 500}, Case{0, 5000}, Case{-3, 5000}, Case{120, 0}, Case{50, 100},
                          Case{49, 102}, Case{100, 0}, Case{1, 5000}})
        EXPECT_EQ(qv_Jpeg_QualityScale(c.quality), c.scale) << c.quality;
}

// A CPU-only image of a colour pattern set through its layout.
qvImage* Pattern(int width, int height, int format) {
    // Alpha is 3x, red 4x, green 4y and blue 128 + x - y. Up to 64 x 64 the colours stay within a
    // byte, red and green reaching 252, so the tests can work out the expected value of a pixel
    // from its position.
    qvImage* image = qv_Image_Create(width, height, format, kQvImageCreate_CpuOnly, "pattern", nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            qv_Image_SetPixel(image, x, y, static_cast<std::uint32_t>((x * 3) & 255), static_cast<std::uint32_t>(x * 4),
                              static_cast<std::uint32_t>(y * 4), static_cast<std::uint32_t>(128 + (x - y)));
    return image;
}

TEST(ImageJpeg, PackedCopyIsRgbWhateverTheLayout) {
    qv_ImageMaps_Open();
    ImageRef image(Pattern(3, 2, QV_IMAGE_888));
    // The CPU layout of 888 keeps blue first.
    EXPECT_EQ(image->cpuPixels[0], 128);
    std::uint8_t* packed = qv_Image_PackRgb(image.Get());
    ASSERT_NE(packed, nullptr);
    // Three bytes per pixel, red first, row after row with no gap: (1, 0) is 4, 0, 129 and (0, 1)
    // is 0, 4, 127. The fourth byte of the CPU pixel is dropped.
    const std::vector<std::uint8_t> expected = {0, 0, 128, 4, 0, 129, 8, 0, 130, 0, 4, 127, 4, 4, 128, 8, 4, 129};
    EXPECT_EQ(std::vector<std::uint8_t>(packed, packed + 18), expected);
    // The packed copy comes from the engine heap and is freed there, unlike the coded JPEG blocks
    // below, which go back through qv_Jpeg_Free.
    qv_Mem_Free(packed);
    EXPECT_EQ(qv_Image_PackRgb(nullptr), nullptr);
}

// Follows images through the encoder and back through the decoder. The caller owns both the coded
// block and the decoded pixels and frees them apart; coded and decoded are reused from one picture
// to the next, so each pair is freed first.
TEST(ImageJpeg, EncodesColourAndAlphaImagesAndRefusesOthers) {
    qv_ImageMaps_Open();
    ImageRef colour(Pattern(64, 64, QV_IMAGE_888));
    std::size_t size = 0;
    std::uint8_t* coded = qv_Image_EncodeJpeg(colour.Get(), &size);
    ASSERT_NE(coded, nullptr);
    qvJpegImage decoded{};
    char message[kQvJpegMessageChars];
    ASSERT_TRUE(qv_Jpeg_Decode(coded, size, &decoded, message)) << message;
    EXPECT_EQ(decoded.width, 64u);
    EXPECT_EQ(decoded.components, 3u);
    // JPEG loses detail, so the test keeps the largest error over all channels and puts a limit on
    // that.
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t* p = decoded.pixels + (y * 64 + x) * 3;
            const int expected[3] = {x * 4, y * 4, 128 + (x - y)};
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[c] - expected[c]));
        }
    EXPECT_LE(worst, 24) << "within the usual JPEG error";
    qv_Jpeg_Free(decoded.pixels);
    qv_Jpeg_Free(coded);

    // The image's own quality decides the tables: a low one codes smaller.
    colour->jpegQuality = 95;
    std::size_t fine = 0;
    // Just the size is wanted, so the block is freed as soon as it is returned.
    qv_Jpeg_Free(qv_Image_EncodeJpeg(colour.Get(), &fine));
    colour->jpegQuality = 10;
    std::size_t coarse = 0;
    qv_Jpeg_Free(qv_Image_EncodeJpeg(colour.Get(), &coarse));
    EXPECT_LT(coarse, fine);

    // A picture smaller than the headers of its own file still codes: the block grows.
    ImageRef tiny(Pattern(2, 2, QV_IMAGE_888));
    coded = qv_Image_EncodeJpeg(tiny.Get(), &size);
    ASSERT_NE(coded, nullptr);
    // The raw picture is 12 bytes. A result above that shows the encoder went past its first guess
    // at the size.
    EXPECT_GT(size, 2u * 2 * 3);
    ASSERT_TRUE(qv_Jpeg_Decode(coded, size, &decoded, message)) << message;
    EXPECT_EQ(decoded.width, 2u);
    qv_Jpeg_Free(decoded.pixels);
    qv_Jpeg_Free(coded);

    // An alpha image becomes a one-channel JPEG that carries the alpha values. In the pattern
    // alpha is 3x, so column 5 should come back near 15.
    ImageRef alpha(Pattern(16, 16, QV_IMAGE_ALPHA));
    coded = qv_Image_EncodeJpeg(alpha.Get(), &size);
    ASSERT_NE(coded, nullptr);
    ASSERT_TRUE(qv_Jpeg_Decode(coded, size, &decoded, message)) << message;
    EXPECT_EQ(decoded.components, 1u);
    EXPECT_NEAR(decoded.pixels[5], 15, 8);  // alpha of (5, 0)
    qv_Jpeg_Free(decoded.pixels);
    qv_Jpeg_Free(coded);

    ImageRef rgba(Pattern(8, 8, QV_IMAGE_8888));
    // Set to a value that cannot be the answer, so the check below proves that a refusal clears
    // the size.
    size = 99;
    EXPECT_EQ(qv_Image_EncodeJpeg(rgba.Get(), &size), nullptr);
    EXPECT_EQ(size, 0u);
}

// Puts a JPEG behind four other bytes in a file, so the decoder has to work from the handle's
// position. It then tries sides that disagree in two ways: in the image that is to receive the
// picture, and in the texture header.
TEST(ImageJpeg, DecodesTheRestOfAnOpenFileIntoAnImageOfItsSides) {
    HeadlessGraphics graphics;
    qv_File_Init();
    qv_test::TempFolder folder;
    // One flat value in all channels leaves little for the coding to lose, so a tolerance of 3 is
    // enough below.
    std::vector<std::uint8_t> pixels(32 * 16 * 3, 200);
    const qvJpegImage picture{pixels.data(), 32, 16, 3};
    std::uint8_t* coded = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(qv_Jpeg_EncodeScaled(&picture, 10, &coded, &size, nullptr));
    std::vector<std::uint8_t> file = {'h', 'e', 'a', 'd'};
    file.insert(file.end(), coded, coded + size);
    qv_Jpeg_Free(coded);
    qv_test::WriteBytes(folder / "picture.bin", file);

    qvTextureHeader header{kQvTdxVersion, 32, 16, 1, 0, kQvTdxFlags2_Jpeg, 0, kQvTdxFormatA8R8G8B8};
    const std::string path = folder / "picture.bin";
    {
        qvFileHandle* handle = qv_FOpen(path.c_str(), "rb");
        ASSERT_NE(handle, nullptr);
        // Steps over the bytes of "head", which are not part of the JPEG.
        qv_FSeek(handle, 4, SEEK_SET);
        ImageRef image(qv_Image_Allocate("decoded"));
        // Marks the image as CPU-only, so the decoded pixels can be read from cpuPixels
        // afterwards.
        image->flagsC |= kQvImageC_CpuOnly;
        EXPECT_EQ(qv_Image_DecodeJpegFromFile(header, image.Get(), handle), image.Get());
        qv_FClose(handle);
        EXPECT_EQ(image->format, QV_IMAGE_888);
        ASSERT_NE(image->cpuPixels, nullptr);
        std::uint32_t word = 0;
        // The last pixel, (31, 15), lies at 4 * 511 = 2044. Three coded channels become four bytes
        // per pixel here, with the top one set to opaque, and reaching the end shows that all rows
        // were filled.
        std::memcpy(&word, image->cpuPixels + 4 * (32 * 15 + 31), 4);
        EXPECT_EQ(word >> 24, 0xFFu);
        EXPECT_NEAR(static_cast<int>((word >> 16) & 0xFF), 200, 3);
    }
    {
        // An image of other sides, or a header of other sides than the picture, is refused.
        qvFileHandle* handle = qv_FOpen(path.c_str(), "rb");
        // Without this the four leading bytes would spoil the JPEG and the refusal would prove
        // nothing about the sides.
        qv_FSeek(handle, 4, SEEK_SET);
        ImageRef other(qv_Image_Allocate("other"));
        // The image already has sides, 16 x 16, which neither the header nor the picture shares.
        other->width = 16;
        other->height = 16;
        EXPECT_EQ(qv_Image_DecodeJpegFromFile(header, other.Get(), handle), nullptr);
        // The failed call may have moved the handle, so the next one gets a fresh start at the
        // JPEG.
        qv_FSeek(handle, 4, SEEK_SET);
        qvTextureHeader wrong = header;
        // The blank image brings no sides of its own, so here it is the header's 64 against the
        // picture's 32 that must be caught.
        wrong.width = 64;
        ImageRef blank(qv_Image_Allocate("blank"));
        EXPECT_EQ(qv_Image_DecodeJpegFromFile(wrong, blank.Get(), handle), nullptr);
        qv_FClose(handle);
    }
}

// The header is swapped field by field: five 16-bit values, two single bytes that stay put, then
// one 32-bit value. Numbering the bytes 1 to 16 shows each move. Swapping is its own inverse, so
// the same call serves for both directions.
TEST(ImageCodecSupport, SwappingATdxHeaderTwiceRestoresIt) {
    std::uint8_t header[kQvTdxHeaderSize];
    for (int i = 0; i < 16; ++i) header[i] = static_cast<std::uint8_t>(i + 1);
    std::uint8_t original[kQvTdxHeaderSize];
    std::memcpy(original, header, sizeof header);
    qv_Tdx_SwapHeader(header);
    const std::uint8_t swapped[kQvTdxHeaderSize] = {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 11, 12, 16, 15, 14, 13};
    EXPECT_EQ(std::memcmp(header, swapped, sizeof header), 0);
    qv_Tdx_SwapHeader(header);
    EXPECT_EQ(std::memcmp(header, original, sizeof header), 0);
}

TEST(ImageCodecSupport, ZlibAllocatesFromTheEngineHeap) {
    // zlib passes a count and a size, so the block must hold 10 * 24 = 240 bytes; the heap may
    // round that up. The first argument is zlib's opaque pointer, null here.
    void* block = qv_Zlib_Alloc(nullptr, 10, 24);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(qv_Mem_GetSize(block), 240u);
    // Writes the whole block, so a block that is too small has a chance to show.
    std::memset(block, 0xAB, 240);
    qv_Zlib_Free(nullptr, block);
    // Freeing null must be harmless.
    qv_Zlib_Free(nullptr, nullptr);
}

}  // namespace

// JPEG in memory: round trips of 24-bit and 8-bit images, and failures that come back to the caller with
// the library's message.
namespace {

std::vector<std::uint8_t> Gradient(std::uint32_t width, std::uint32_t height, std::uint32_t components) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * components);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::size_t pixel = i / components;
        // The value is 2x + 2y + 20 times the channel. At 48 x 32 the highest is 94 + 62 + 40 =
        // 196, so nothing wraps; at 256 x 256 the cast does wrap, which only puts sharp edges into
        // the picture.
        pixels[i] = static_cast<std::uint8_t>((pixel % width) * 2 + (pixel / width) * 2 + (i % components) * 20);
    }
    return pixels;
}

}  // namespace

TEST(Jpeg, ImagesRoundTripThroughMemory) {
    // Three components make a colour file and one a grey file, and the count must survive the
    // trip.
    for (const std::uint32_t components : {3u, 1u}) {
        std::vector<std::uint8_t> pixels = Gradient(48, 32, components);
        const qvJpegImage image{pixels.data(), 48, 32, components};
        std::uint8_t* coded = nullptr;
        std::size_t size = 0;
        char message[kQvJpegMessageChars];
        ASSERT_TRUE(qv_Jpeg_Encode(&image, 95, &coded, &size, message)) << message;
        ASSERT_GT(size, 0u);
        qvJpegImage decoded{};
        ASSERT_TRUE(qv_Jpeg_Decode(coded, size, &decoded, message)) << message;
        EXPECT_EQ(decoded.width, 48u);
        EXPECT_EQ(decoded.height, 32u);
        EXPECT_EQ(decoded.components, components);
        int worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(decoded.pixels[i] - pixels[i]));
        // The limit allows for what JPEG loses at quality 95; a mix-up of channels or rows should
        // go well past it in the gradient.
        EXPECT_LE(worst, 24) << components << " components";
        qv_Jpeg_Free(decoded.pixels);
        qv_Jpeg_Free(coded);
    }
}

TEST(Jpeg, FailuresReturnWithTheLibrarysMessage) {
    std::vector<std::uint8_t> pixels = Gradient(48, 32, 3);
    const qvJpegImage image{pixels.data(), 48, 32, 3};
    std::uint8_t* coded = nullptr;
    std::size_t size = 0;
    char message[kQvJpegMessageChars];
    ASSERT_TRUE(qv_Jpeg_Encode(&image, 90, &coded, &size, message));
    qvJpegImage decoded{};
    // Cut short: the source has nothing more to give.
    EXPECT_FALSE(qv_Jpeg_Decode(coded, size / 3, &decoded, message));
    EXPECT_STREQ(message, "Input file read error");
    // After a failure there must be no pixels to free, so callers need not clean up.
    EXPECT_EQ(decoded.pixels, nullptr);
    // Not a JPEG at all.
    const std::string junk(100, 'x');
    EXPECT_FALSE(qv_Jpeg_Decode(junk.data(), junk.size(), &decoded, message));
    EXPECT_NE(std::string(message), "");
    // Freed before the next call, which overwrites the pointer: the failed encodings below set it
    // to null.
    qv_Jpeg_Free(coded);

    // A destination too small for the file: one pixel cannot hold a JPEG's headers.
    std::uint8_t pixel[3] = {1, 2, 3};
    const qvJpegImage tiny{pixel, 1, 1, 3};
    // Here the destination is not enlarged, unlike in qv_Image_EncodeJpeg, where a tiny picture
    // still codes. The failure comes back as a message and clears the pointer.
    EXPECT_FALSE(qv_Jpeg_Encode(&tiny, 90, &coded, &size, message));
    EXPECT_STREQ(message, "Output file write error --- out of disk space?");
    EXPECT_EQ(coded, nullptr);
    // A destination whose size would not fit 32 bits is refused before anything is written.
    const qvJpegImage huge{pixel, 70000, 70000, 3};
    // 70000 * 70000 * 3 is 14.7 billion bytes, far above 32 bits. The image really has three bytes
    // of pixels, so a call that got as far as reading them would run out of the array.
    EXPECT_FALSE(qv_Jpeg_Encode(&huge, 90, &coded, &size, message));
    EXPECT_EQ(coded, nullptr);
}

namespace {

std::vector<std::uint8_t> Encoded(std::uint32_t width, std::uint32_t height, std::uint32_t components) {
    std::vector<std::uint8_t> pixels = Gradient(width, height, components);
    const qvJpegImage image{pixels.data(), width, height, components};
    std::uint8_t* coded = nullptr;
    std::size_t size = 0;
    char message[kQvJpegMessageChars];
    EXPECT_TRUE(qv_Jpeg_Encode(&image, 90, &coded, &size, message)) << message;
    // Copied into a vector, so that tests can patch the bytes freely and the coder's own block can
    // go at once.
    std::vector<std::uint8_t> out(coded, coded + size);
    qv_Jpeg_Free(coded);
    return out;
}

// The same file with the frame header's height and width replaced.
std::vector<std::uint8_t> Claiming(std::vector<std::uint8_t> bytes, std::uint16_t width, std::uint16_t height) {
    // Looks for the baseline frame marker, FF C0. Two length bytes and one precision byte follow
    // it, so height is at i + 5 and width at i + 7, both high byte first: 18000 is stored as 0x46
    // 0x50. The loop bound keeps i + 8 inside the file.
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF || bytes[i + 1] != 0xC0) continue;
        bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
        bytes[i + 6] = static_cast<std::uint8_t>(height);
        bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
        bytes[i + 8] = static_cast<std::uint8_t>(width);
        return bytes;
    }
    // Reaching this means the encoder wrote no baseline frame; the test is marked as failed so
    // that an unpatched file cannot pass for a patched one.
    ADD_FAILURE() << "no frame header";
    return bytes;
}

}  // namespace

// A few hundred bytes must not decode into hundreds of megabytes: sides past what a texture can have, and
// more pixels than the bytes present can code, are refused before the image is made; so is data the
// library had to make up (it warns, then fills what is missing with grey).
TEST(Jpeg, ClaimsTheBytesCannotBackAreRefused) {
    // An honest 64 x 64 grey file. Two cases below keep its data and change just the sides it
    // claims.
    const std::vector<std::uint8_t> small = Encoded(64, 64, 1);
    std::vector<std::uint8_t> patched = Encoded(256, 256, 3);
    // A quarter is cut from the end, and the end marker put back behind what is left. The decoder
    // therefore meets a proper end and not the end of the input, and has to notice the missing
    // data in another way.
    patched.resize(patched.size() * 3 / 4);
    patched.push_back(0xFF);
    patched.push_back(0xD9);  // the end of the image, long before its data are complete
    // Each case names a part of the message it expects, so a file refused for some other reason
    // still fails the test.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"18000 on a side", Claiming(small, 18000, 18000), "larger than"},
        {"4000 x 4000 from a few hundred bytes", Claiming(small, 4000, 4000), "cannot hold"},
        {"data cut short before its end marker", patched, "Corrupt JPEG data"},
    };
    for (const auto& c : cases) {
        qvJpegImage decoded{};
        char message[kQvJpegMessageChars];
        EXPECT_FALSE(qv_Jpeg_Decode(c.bytes.data(), c.bytes.size(), &decoded, message)) << c.what;
        EXPECT_NE(std::string(message).find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(decoded.pixels, nullptr) << c.what;
    }
    qvJpegImage decoded{};
    char message[kQvJpegMessageChars];
    // The same small file decodes when its sides are left alone, so the refusals above come from
    // the claims and not from the file.
    ASSERT_TRUE(qv_Jpeg_Decode(small.data(), small.size(), &decoded, message)) << message;
    qv_Jpeg_Free(decoded.pixels);
}

// The bit buffer (most significant bit first, unary codes) and the predictive pixel coder.
TEST(BitBuffer, BitsValuesAndUnaryCodesRoundTrip) {
    // The number of live buffers is compared at the end to show that both were destroyed.
    const int live = qv_BitBuffer_LiveCount();
    // Starting with room for next to nothing makes the buffer grow while it is being written.
    qvBitBuffer* out = qv_BitBuffer_CreateWrite(1);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(qv_BitBuffer_WriteValue(out, 0b101, 3));
    EXPECT_TRUE(qv_BitBuffer_WriteUnary(out, 2));   // 110
    EXPECT_TRUE(qv_BitBuffer_WriteUnary(out, 11));  // 11111111 1110
    const std::uint8_t raw[] = {0xA5, 0xC0};
    // Ten bits from two bytes: all of 0xA5 and the top two bits of 0xC0. The remaining six bits
    // are not written.
    EXPECT_TRUE(qv_BitBuffer_WriteBits(out, raw, 10));
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(qv_BitBuffer_WriteValue(out, static_cast<std::uint32_t>(i), 8));  // grows
    // A unary n takes n + 1 bits, n ones and a closing zero, so 2 and 11 cost 3 and 12. The sum is
    // 2428 bits, which round up to 304 bytes.
    EXPECT_EQ(qv_BitBuffer_BitsWritten(out), 3u + 3 + 12 + 10 + 2400);
    EXPECT_EQ(qv_BitBuffer_BytesUsed(out), (3u + 3 + 12 + 10 + 2400 + 7) / 8);
    EXPECT_EQ(out->data[0], 0b10111011);  // 101, 110, then the unary's first ones

    // The reader is limited by a count of bits, so the last half-filled byte does not yield its
    // padding as data.
    qvBitBuffer* in = qv_BitBuffer_CreateRead(out->data, qv_BitBuffer_BitsWritten(out));
    std::uint32_t value = 0;
    EXPECT_TRUE(qv_BitBuffer_ReadValue(in, 3, value));
    EXPECT_EQ(value, 0b101u);
    EXPECT_TRUE(qv_BitBuffer_ReadUnary(in, value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(qv_BitBuffer_ReadUnary(in, value));
    EXPECT_EQ(value, 11u);
    std::uint8_t bits[2] = {};
    EXPECT_TRUE(qv_BitBuffer_ReadBits(in, bits, 10));
    EXPECT_EQ(bits[0], 0xA5);
    // The two leftover bits land at the top of the second byte: 11 becomes 1100 0000.
    EXPECT_EQ(bits[1], 0xC0);
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(qv_BitBuffer_ReadValue(in, 8, value));
        // Values from 256 up were written with their low 8 bits alone, so 256 reads back as 0.
        EXPECT_EQ(value, static_cast<std::uint32_t>(i & 0xFF));
    }
    EXPECT_EQ(qv_BitBuffer_ReadBit(in), -1) << "nothing past the bits written";
    EXPECT_FALSE(qv_BitBuffer_ReadUnary(in, value));
    qv_BitBuffer_ResetRead(in);
    // The first bit of 101 again, so the reset also clears the state left by the failed reads.
    EXPECT_EQ(qv_BitBuffer_ReadBit(in), 1);
    // The reader borrows the writer's bytes, so it is destroyed before them.
    qv_BitBuffer_Destroy(in);
    qv_BitBuffer_Destroy(out);
    EXPECT_EQ(qv_BitBuffer_LiveCount(), live);
}

// The write reset empties what was written and writing starts again at the first bit; growth copies a
// borrowed block rather than freeing it.
TEST(BitBuffer, TheWriteResetStartsAgainAndGrowthCopiesBorrowedBytes) {
    // Five bytes and three bits are written, so a sixth byte is partly used and must be cleared as
    // well.
    qvBitBuffer* out = qv_BitBuffer_CreateWrite(32);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(qv_BitBuffer_WriteValue(out, 0xFF, 8));
    ASSERT_TRUE(qv_BitBuffer_WriteValue(out, 0b101, 3));
    const std::size_t capacity = out->capacity;
    qv_DataBitBuffer_Reset(out);
    EXPECT_EQ(qv_BitBuffer_BitsWritten(out), 0u);
    // The reset keeps the block for reuse and empties just what was written.
    EXPECT_EQ(out->capacity, capacity);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out->data[i], 0) << "byte " << i;
    ASSERT_TRUE(qv_BitBuffer_WriteValue(out, 0b11, 2));
    // The old byte was 0xFF. Bits left over from it would show behind the two new ones.
    EXPECT_EQ(out->data[0], 0b11000000) << "from the first bit again";
    // Writing past the capacity grows it by a multiple of the growth step.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(qv_BitBuffer_WriteValue(out, 0xAA, 8));
    EXPECT_EQ(out->capacity % out->growth, 0u);
    EXPECT_GT(out->capacity, capacity);
    qv_DataBitBuffer_Reset(nullptr);

    const std::uint8_t lent[2] = {0xF0, 0x0F};
    qvBitBuffer* in = qv_BitBuffer_CreateRead(lent, 16);
    // The two lent bytes plus 8 make a block of 10 that the buffer now owns. The old bytes are
    // copied and the new ones are zero; freeing the lent array instead would free memory that
    // belongs to the caller.
    ASSERT_TRUE(qv_DataBitBuffer_Grow(in, 8));
    EXPECT_TRUE(in->owns_data);
    EXPECT_NE(in->data, lent);
    EXPECT_EQ(in->capacity, 10u);
    EXPECT_EQ(in->data[0], 0xF0);
    EXPECT_EQ(in->data[1], 0x0F);
    EXPECT_EQ(in->data[9], 0);
    EXPECT_EQ(lent[0], 0xF0) << "the lender's bytes are untouched";
    qv_BitBuffer_Destroy(in);
    qv_BitBuffer_Destroy(out);
}

// Works out the price of each kind of sample by hand. The first two samples are stored whole, 16
// bits; each later one is coded against two neighbours, cheaply if it lies between them and by
// distance if it does not.
TEST(PixelCoder, CostsFollowTheNeighbours) {
    // Equal samples: the flag alone, one bit each after the two stored ones; in rows too (the row
    // start looks above and above-right).
    const std::vector<std::uint8_t> flat(100, 42);
    EXPECT_EQ(qv_PixelCoder_CodedBits(flat.data(), flat.size(), flat.size()), 16u + 98u);
    EXPECT_EQ(qv_PixelCoder_CodedBits(flat.data(), flat.size(), 10), 16u + 98u);
    std::vector<std::uint8_t> flatCoded(flat.size());
    // 114 bits round up to 15 bytes. The encoder returns bytes, while the decoder below is given
    // the exact number of bits.
    EXPECT_EQ(qv_PixelCoder_Encode(flat.data(), flatCoded.data(), flat.size(), 10), (16u + 98u + 7) / 8);
    std::vector<std::uint8_t> flatDecoded(flat.size());
    ASSERT_TRUE(qv_PixelCoder_Decode(flatCoded.data(), 16 + 98, flatDecoded.data(), flat.size(), 10, 1));
    EXPECT_EQ(flatDecoded, flat);
    // Neighbours one apart: the flag and one bit.
    const std::uint8_t step[] = {10, 11, 10, 11};
    // For the third sample the neighbours are 11 and 10, a span of 1. After the flag, one bit says
    // which of the two it is.
    EXPECT_EQ(qv_PixelCoder_CodedBits(step, 4, 4), 16u + 2u + 2u);
    // 20 above both neighbours: two flags, unary 2 (110) and three low bits.
    const std::uint8_t jump[] = {50, 50, 70};
    // The distance is 20, stored less one because 0 would be inside the range: 19 = 2 * 8 + 3.
    // That gives unary 2 and low bits 3, so 2 flags + 3 + 3 = 8 bits.
    EXPECT_EQ(qv_PixelCoder_CodedBits(jump, 3, 3), 16u + 8u);
    // Inside a range of 9 (neighbours 10 and 19): the flag and four bits.
    const std::uint8_t inside[] = {10, 19, 12};
    // The sample is coded as its offset from the lower neighbour, 12 - 10 = 2. A span of 9 needs
    // four bits.
    EXPECT_EQ(qv_PixelCoder_CodedBits(inside, 3, 3), 16u + 5u);
    // Noise does not pay: nothing is written.
    std::mt19937 random(5);
    std::vector<std::uint8_t> noise(64);
    for (std::uint8_t& sample : noise) sample = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> out(noise.size());
    EXPECT_EQ(qv_PixelCoder_Encode(noise.data(), out.data(), noise.size(), 8), 0u);
}

TEST(PixelCoder, DecodingMirrorsEncoding) {
    std::mt19937 random(11);
    // Width 1 has no pixel above and to the right, and at width 2 the rows are as short as the two
    // samples stored whole, so these take the special cases of the neighbour rule. Widths 7 and 64
    // cover the ordinary rows.
    for (const std::size_t width : {64u, 1u, 2u, 7u}) {
        const std::size_t count = width == 64 ? 64 * 64 : 200;
        std::vector<std::uint8_t> pixels(count);
        // A smooth image with noise, so that every case of the code turns up.
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t x = i % width;
            const std::size_t y = i / width;
            pixels[i] = static_cast<std::uint8_t>(x * 2 + y + (random() % 7 == 0 ? random() % 256 : random() % 4));
        }
        std::vector<std::uint8_t> coded(count);
        const std::size_t bytes = qv_PixelCoder_Encode(pixels.data(), coded.data(), count, width);
        ASSERT_GT(bytes, 0u) << width;
        // The exact bit count is needed because the byte count would admit padding bits, and the
        // check on missing bits below would lose its point.
        const std::size_t bits = qv_PixelCoder_CodedBits(pixels.data(), count, width);
        std::vector<std::uint8_t> decoded(count * 3, 0xEE);
        ASSERT_TRUE(qv_PixelCoder_Decode(coded.data(), bits, decoded.data(), count, width, 3)) << width;
        // With a step of 3, the samples are found at 0, 3, 6 and so on.
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(decoded[i * 3], pixels[i]) << width << " sample " << i;
        // The bits run out before the samples do.
        EXPECT_FALSE(qv_PixelCoder_Decode(coded.data(), bits - 1, decoded.data(), count, width, 3)) << width;
    }
}

namespace {

// The decoding rule written out plainly, one bit at a time through qvBitBuffer: the reference the
// decoder's windowed reading must match, on good codes and on cut and garbled ones alike.
bool ReferencePixelDecode(const std::uint8_t* source, std::size_t source_bits, std::uint8_t* output, std::size_t count,
                          std::size_t row_length, std::size_t stride) {
    // Returns false as soon as the codes run out. What it has written by then matters too, since
    // the test compares whole output buffers on cut codes as well.
    qvBitBuffer* in = qv_BitBuffer_CreateRead(source, source_bits);
    const auto at = [&](std::size_t index) { return output[index * stride]; };
    bool ok = true;
    for (std::size_t i = 0; ok && i < count; ++i) {
        std::uint32_t value = 0;
        // The first two samples have too few neighbours to be predicted, so they are stored as
        // whole bytes. If the read fails, the loop condition ends the loop after the continue.
        if (i < 2) {
            ok = qv_BitBuffer_ReadValue(in, 8, value);
            output[i * stride] = static_cast<std::uint8_t>(value);
            continue;
        }
        std::uint8_t a, b;
        // In the first row the neighbours are the two samples before. At the start of a later row
        // they are the ones above and above to the right, or two back when a row has one sample.
        // Elsewhere they are above and to the left. All lie at earlier indices, so they are
        // already decoded.
        if (i < row_length) {
            a = at(i - 1);
            b = at(i - 2);
        } else if (i % row_length == 0) {
            a = at(i - row_length);
            b = row_length > 1 ? at(i - row_length + 1) : at(i - 2);
        } else {
            a = at(i - row_length);
            b = at(i - 1);
        }
        const std::uint8_t low = std::min(a, b), high = std::max(a, b);
        std::uint32_t flag = 0;
        ok = qv_BitBuffer_ReadValue(in, 1, flag);
        // When even the flag is missing the sample is left untouched, unlike a failure further on,
        // which still writes to it.
        if (!ok) break;
        if (flag) {
            // The width of the offset is the bit length of the span: 1 needs 1 bit, 8 and 9 need
            // 4. When both neighbours are equal no bits are read and the value stays 0, so the
            // sample equals them.
            int n = 0;
            if (low != high) {
                const unsigned span = static_cast<unsigned>(high - low) | 1u;
                while (span >> (n + 1)) ++n;
                ++n;
            }
            ok = qv_BitBuffer_ReadValue(in, n, value);
            output[i * stride] = static_cast<std::uint8_t>(low + value);
            continue;
        }
        std::uint32_t side = 0, units = 0, rest = 0;
        ok = qv_BitBuffer_ReadValue(in, 1, side) && qv_BitBuffer_ReadUnary(in, units) && qv_BitBuffer_ReadValue(in, 3, rest);
        // The distance starts at 1, because 0 would lie inside the range and has the shorter code.
        // Units 2 and rest 3 give 20, added above the higher neighbour or taken from the lower
        // one. The cast wraps, which garbled codes can cause.
        const std::uint32_t d = 8 * units + rest + 1;
        output[i * stride] = side ? static_cast<std::uint8_t>(high + d) : static_cast<std::uint8_t>(low - d);
    }
    qv_BitBuffer_Destroy(in);
    return ok;
}

}  // namespace

// Runs the decoder and the plain reference side by side and demands the same result and the same
// output bytes, also after a failure. A faster way of reading bits has to keep both.
TEST(PixelCoder, DecodingMatchesTheBitByBitRuleOnGoodCutAndGarbledCodes) {
    std::mt19937 random(23);
    for (const std::size_t width : {1u, 2u, 3u, 17u, 64u}) {
        const std::size_t count = width == 64 ? 64 * 48 : 900;
        std::vector<std::uint8_t> pixels(count);
        for (std::size_t i = 0; i < count; ++i) {
            pixels[i] = static_cast<std::uint8_t>((i % width) * 3 + (i / width) + (random() % 9 == 0 ? random() % 256 : random() % 5));
        }
        // The extra zero bytes lie behind the code. Where the code ends is told by the bit count
        // alone.
        std::vector<std::uint8_t> coded(count + 16, 0);
        const std::size_t bytes = qv_PixelCoder_Encode(pixels.data(), coded.data(), count, width);
        ASSERT_GT(bytes, 0u) << width;
        const std::size_t bits = qv_PixelCoder_CodedBits(pixels.data(), count, width);
        // Good, cut at every few bits near the end and far from it, and garbled.
        std::vector<std::pair<std::vector<std::uint8_t>, std::size_t>> codes;
        // The cuts fall in different places: within the last code, just on either side of 64 bits
        // from the end, in the middle, and, with 9, inside the second of the samples stored whole.
        for (std::size_t cut : {bits, bits - 1, bits - 5, bits - 37, bits - 64, bits - 65, bits / 2, std::size_t{70}, std::size_t{9}}) {
            codes.push_back({coded, cut});
        }
        for (int garble = 0; garble < 6; ++garble) {
            std::vector<std::uint8_t> bad = coded;
            // Flips four bits at random places. One wrong bit moves the start of all that follows,
            // so decoding goes on out of step, in a way that both decoders must share.
            for (int k = 0; k < 4; ++k) bad[random() % bytes] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            // Twelve bytes of ones can make a very long unary run, which calls for more bits than
            // a single short read can give.
            if (garble == 5) std::fill(bad.begin() + static_cast<std::ptrdiff_t>(bytes / 3), bad.begin() + static_cast<std::ptrdiff_t>(bytes / 3 + 12), 0xFF);
            codes.push_back({bad, bits});
        }
        for (std::size_t c = 0; c < codes.size(); ++c) {
            for (const std::size_t stride : {1u, 4u}) {
                // Filled with the same byte in both buffers, so a write between the samples, or
                // behind the point of failure, shows as a difference.
                std::vector<std::uint8_t> expected(count * stride, 0xAB), actual(count * stride, 0xAB);
                const bool expected_ok = ReferencePixelDecode(codes[c].first.data(), codes[c].second, expected.data(), count, width, stride);
                const bool actual_ok = qv_PixelCoder_Decode(codes[c].first.data(), codes[c].second, actual.data(), count, width, stride);
                EXPECT_EQ(actual_ok, expected_ok) << "width " << width << " code " << c << " stride " << stride;
                EXPECT_EQ(actual, expected) << "width " << width << " code " << c << " stride " << stride;
            }
        }
    }
}

// Converts two pixels at once, so that a wrong step between pixels shows as well as a wrong order
// within one.
TEST(PixelOrder, EachLayoutMovesItsBytes) {
    using Converter = void (*)(std::uint8_t*, const std::uint8_t*, std::size_t);
    struct Case {
        Converter convert;
        std::size_t size;
        const char* expected;  // two pixels of "ABCD..." converted
    };
    const Case cases[] = {
        {qv_PixelOrder_Swap2, 2, "BADC"},
        {qv_PixelOrder_Reverse3, 3, "CBAFED"},
        {qv_PixelOrder_SwapFirstAndThird4, 4, "CBADGFEH"},
        {qv_PixelOrder_Reverse4, 4, "DCBAHGFE"},
        {qv_PixelOrder_RotateLastFirst4, 4, "DABCHEFG"},
        {qv_PixelOrder_Copy3, 3, "ABCDEF"},
    };
    for (const Case& c : cases) {
        std::string apart(c.size * 2, ' ');
        // In place the source is also the target, so a converter must have read a pixel in full
        // before it writes over it.
        std::string inPlace = std::string("ABCDEFGH").substr(0, c.size * 2);
        c.convert(reinterpret_cast<std::uint8_t*>(apart.data()), reinterpret_cast<const std::uint8_t*>("ABCDEFGH"), 2);
        c.convert(reinterpret_cast<std::uint8_t*>(inPlace.data()), reinterpret_cast<const std::uint8_t*>(inPlace.data()), 2);
        EXPECT_EQ(apart, c.expected);
        EXPECT_EQ(inPlace, c.expected);
    }
}

// Engine pixel formats, packers and run writers, single-pixel access and the CPU image operations.
namespace pixel_format_test {

using qv_image_test::ImageRef;

// Short form for images whose pixels stay in CPU memory, which is what most tests here read
// directly.
qvImage* CpuImage(int w, int h, int format, const char* name = "cpu") {
    return qv_Image_Create(w, h, format, kQvImageCreate_CpuOnly, name, nullptr);
}

// Copies four bytes as one word, whatever their alignment. On a little-endian machine the bytes
// blue, green, red, alpha read as 0xAARRGGBB. The position must be inside the image, since
// PixelAddress gives null outside it.
std::uint32_t Word(const qvImage* image, int x, int y) {
    std::uint32_t word = 0;
    std::memcpy(&word, qv_Image_PixelAddress(image, x, y), 4);
    return word;
}

void SetWord(qvImage* image, int x, int y, std::uint32_t word) { std::memcpy(qv_Image_PixelAddress(image, x, y), &word, 4); }

TEST(ImageFormat, NamesAndSizes) {
    EXPECT_STREQ(qv_ImageFormat_GetName(0), "QV_IMAGE_ILLEGAL");
    // Numbers without a format of their own still yield a name, so callers can print the result
    // without a null check.
    for (unsigned format : {2u, 11u, 37u, 38u, 47u, 53u, 200u}) EXPECT_STREQ(qv_ImageFormat_GetName(format), "QV_IMAGE_INVALID") << format;
    EXPECT_STREQ(qv_ImageFormat_GetName(QV_IMAGE_NORMALMAP), "QV_IMAGE_NORMALMAP");
    EXPECT_STREQ(qv_ImageFormat_GetInfo(QV_IMAGE_8888).displayName, "8888");
    EXPECT_EQ(qv_ImageFormat_GetInfo(QV_IMAGE_8888).converter[0], QV_CHANNEL_R);
    // Compressed formats are counted by 4 x 4 block and not by pixel: DXT5 has 16 bytes to a
    // block.
    EXPECT_EQ(qv_ImageFormat_BytesPerElement(QV_IMAGE_DXT5), 16u);
    EXPECT_TRUE(qv_ImageFormat_IsBlockCompressed(QV_IMAGE_DXT1));
    EXPECT_EQ(qv_ImageFormat_BitsPerPixel(QV_IMAGE_A32B32G32R32F), 128u);
    struct Case {
        unsigned format, bytes;
    } sizes[] = {{1, 1}, {10, 1}, {13, 1}, {49, 1}, {50, 1}, {3, 2}, {5, 2}, {6, 2}, {8, 2}, {4, 4}, {7, 4}, {23, 4}, {24, 4},
                 {39, 0}, {2, 0}, {0, 0}};
    // A size of 0 marks formats that have no CPU pixel size, so code that multiplies by it gets an
    // empty buffer.
    for (const Case& c : sizes) EXPECT_EQ(qv_ImageFormat_CpuBytesPerPixel(c.format), c.bytes) << c.format;
    EXPECT_TRUE(qv_ImageFormat_HasAlpha(QV_IMAGE_1555));
    EXPECT_FALSE(qv_ImageFormat_HasAlpha(QV_IMAGE_888));
}

// The packers take alpha, red, green, blue in that order. In 5551 red 0xFF becomes 31 << 1, blue
// 0x10 becomes 2 << 11, and the set alpha adds 1: 0x103F. In 565 there is no alpha bit, so red
// stays at the bottom: 0x101F.
TEST(ImageFormat, PackersAndTheListTotal) {
    EXPECT_EQ(qv_Pack_5551(0x80, 0xFF, 0x00, 0x10), 0x103Fu);
    EXPECT_EQ(qv_Pack_565(0x80, 0xFF, 0x00, 0x10), 0x101Fu);
    // Ignores its arguments: this packer stands for a layout that cannot be written.
    EXPECT_EQ(qv_Pack_Magenta(1, 2, 3, 4), 0xFFFF00FFu);
    EXPECT_EQ(qv_Pack_ARGB(0x80, 0x11, 0x22, 0x33), 0x80112233u);
    EXPECT_EQ(qv_Pack_OpaqueABGR(0x80, 0x11, 0x22, 0x33), 0xFF332211u);
    EXPECT_EQ(qv_Pack_88(0x80, 0x11, 0x22, 0x33), 0x1180u);
    EXPECT_EQ(qv_Pixel_GreyToOpaque(0x40), 0xFF404040u);

    qv_ImageMaps_Open();
    // Other images may already be on the list, so the test looks at the growth and not at the
    // total.
    const std::uint32_t before = qv_ImageMaps_Accumulate();
    ImageRef a(CpuImage(16, 16, QV_IMAGE_88, "a"));
    ImageRef b(qv_Image_CreateEmpty(16, 16, QV_IMAGE_CLUT4, "b"));
    ImageRef c(CpuImage(16, 16, QV_IMAGE_8888, "c"));
    // Each image has 256 pixels: at two bytes, half a byte and four bytes they add 512, 128 and
    // 1024.
    EXPECT_EQ(qv_ImageMaps_Accumulate() - before, 512u + 128u + 1024u);
}

TEST(PixelAccess, CpuLayouts) {
    ImageRef argb(CpuImage(2, 2, QV_IMAGE_8888));
    // The choice of packer is compared by address, so a different packer with the same result
    // would not pass.
    EXPECT_EQ(qv_Image_GetColourPacker(argb.Get()), &qv_Pack_ARGB);
    ASSERT_EQ(qv_Image_SetPixel(argb.Get(), 1, 1, 0x80, 0x10, 0x20, 0x30), 0);
    EXPECT_EQ(Word(argb.Get(), 1, 1), 0x80102030u);
    std::uint8_t a, r, g, b;
    ASSERT_EQ(qv_Image_GetPixel(argb.Get(), 1, 1, &a, &r, &g, &b), 0);
    EXPECT_EQ((std::vector<int>{a, r, g, b}), (std::vector<int>{0x80, 0x10, 0x20, 0x30}));

    ImageRef rgb(CpuImage(2, 2, QV_IMAGE_888));
    EXPECT_EQ(qv_Image_GetColourPacker(rgb.Get()), &qv_Pack_OpaqueARGB);
    qv_Image_SetPixel(rgb.Get(), 0, 0, 0x00, 0x10, 0x20, 0x30);
    // An 888 image has a fourth byte but no alpha, so the 0x00 passed in is replaced by 0xFF.
    EXPECT_EQ(Word(rgb.Get(), 0, 0), 0xFF102030u);

    ImageRef alpha(CpuImage(3, 1, QV_IMAGE_ALPHA));
    EXPECT_EQ(qv_Image_GetRunWriter(alpha.Get()), &qv_RunWriter_8);
    // An alpha image keeps the first value and drops the three colours. Reading it back leaves the
    // colours at their starting value.
    qv_Image_SetPixel(alpha.Get(), 2, 0, 0x7F, 1, 2, 3);
    qv_Image_GetPixel(alpha.Get(), 2, 0, &a, &r, &g, &b);
    EXPECT_EQ(a, 0x7F);
    EXPECT_EQ(r, 255) << "outputs start at 255";

    // A two-byte pixel reads only its own bytes: the last pixel of the buffer reads nothing beyond it.
    ImageRef lum(CpuImage(2, 1, QV_IMAGE_88));
    EXPECT_EQ(qv_Image_GetRunWriter(lum.Get()), &qv_RunWriter_16);
    qv_Image_SetPixel(lum.Get(), 1, 0, 0x44, 0x55, 0, 0);
    ASSERT_EQ(qv_Image_GetPixel(lum.Get(), 1, 0, &a, &r, &g, &b), 0);
    EXPECT_EQ(a, 0x44);
    EXPECT_EQ(r, 0x55);

    // Positions outside the image touch nothing.
    EXPECT_EQ(qv_Image_SetPixel(argb.Get(), 2, 0, 1, 2, 3, 4), kQvImageErrorInvalid);
    EXPECT_EQ(qv_Image_SetPixel(argb.Get(), -1, 0, 1, 2, 3, 4), kQvImageErrorInvalid);
    EXPECT_EQ(qv_Image_GetPixel(argb.Get(), 0, 2, &a, &r, &g, &b), kQvImageErrorInvalid);
    EXPECT_EQ(qv_Image_SetPixel(nullptr, 0, 0, 1, 2, 3, 4), kQvImageErrorNoImage);
    EXPECT_EQ(qv_Image_PixelAddress(argb.Get(), 5, 5), nullptr);
    ImageRef odd(CpuImage(2, 2, QV_IMAGE_565));
    EXPECT_EQ(qv_Image_PackColour(odd.Get(), 1, 2, 3, 4), 0xFFFF00FFu) << "a layout CPU writes do not know";
}

// Writes the same colour into each layout and looks at the bytes. With hardware format 28 red
// comes first, with 87 and 88 blue does; under an 888 image the alpha byte turns to 0xFF. An
// unsupported layout reports an error and leaves the pixel at zero.
TEST(PixelAccess, HardwareLayouts) {
    // Images whose pixels follow their device format (as when a GPU image is locked).
    struct Case {
        std::uint32_t hardware;
        std::uint8_t engineFormat;
        int result;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {28, QV_IMAGE_8888, 0, {0x10, 0x20, 0x30, 0x80}},
        {87, QV_IMAGE_8888, 0, {0x30, 0x20, 0x10, 0x80}},
        {87, QV_IMAGE_888, 0, {0x30, 0x20, 0x10, 0xFF}},
        {28, QV_IMAGE_888, 0, {0x10, 0x20, 0x30, 0xFF}},
        {88, QV_IMAGE_8888, 0, {0x30, 0x20, 0x10, 0x80}},
        {65, QV_IMAGE_ALPHA, 0, {0x80, 0, 0, 0}},
        {61, QV_IMAGE_R8_UNORM, 0, {0x10, 0, 0, 0}},
        {34, QV_IMAGE_G16R16F, kQvImageErrorUnsupported, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The image is filled in by hand around a local array, so no graphics device is needed.
        qvImage image;
        std::uint8_t pixel[4] = {};
        image.width = 1;
        image.height = 1;
        image.cpuPixels = pixel;
        image.pitch = 4;
        image.bytesPerPixel = 4;
        image.hardwareFormat = c.hardware;
        image.format = c.engineFormat;
        EXPECT_EQ(qv_Image_SetPixel(&image, 0, 0, 0x80, 0x10, 0x20, 0x30), c.result) << c.hardware;
        EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 4), c.bytes) << c.hardware << " " << int(c.engineFormat);
        // The pixels belong to the test, so the image lets go of them before it is destroyed.
        image.cpuPixels = nullptr;
    }
    qvImage image;
    std::uint16_t word = 0xFFFF;
    image.width = image.height = 1;
    image.cpuPixels = reinterpret_cast<std::uint8_t*>(&word);
    image.bytesPerPixel = 2;
    image.pitch = 2;
    image.hardwareFormat = 85;
    std::uint8_t a = 0, r = 0, g = 0, b = 0;
    ASSERT_EQ(qv_Image_GetPixel(&image, 0, 0, &a, &r, &g, &b), 0);
    // Five and six bits must stretch to the full range, so 31 and 63 both become 255 and not 248
    // or 252. There is no alpha bit, so alpha reads as opaque.
    EXPECT_EQ((std::vector<int>{a, r, g, b}), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(qv_Image_GetRunWriter(&image), &qv_RunWriter_16);
    image.hardwareFormat = 86;
    // In this layout bit 0 is alpha and red starts at bit 1, so a word of 1 is opaque with no red.
    word = 0x0001;
    qv_Image_GetPixel(&image, 0, 0, &a, &r, &g, &b);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(r, 0);
    image.cpuPixels = nullptr;
}

TEST(PixelAccess, SpanFillsWriteEachLayoutAndLeaveOthersUntouched) {
    // Pixels 1 and 2 of row 1 of a 4 x 2 image get 0x80102030; every other pixel keeps its 0xEE bytes.
    struct Case {
        std::uint32_t hardware;  // 0: the engine layout of the CPU format
        std::uint8_t engineFormat;
        std::uint8_t bytesPerPixel;
        std::vector<std::uint8_t> pixel;  // the bytes of one written pixel; empty: nothing written
    } cases[] = {
        {28, QV_IMAGE_8888, 4, {0x10, 0x20, 0x30, 0x80}},  // RGBA
        {87, QV_IMAGE_8888, 4, {0x30, 0x20, 0x10, 0x80}},  // BGRA
        {87, QV_IMAGE_888, 4, {0x30, 0x20, 0x10, 0xFF}},   // BGRA of an opaque image
        {28, QV_IMAGE_888, 4, {0x10, 0x20, 0x30, 0xFF}},
        {88, QV_IMAGE_8888, 4, {0x30, 0x20, 0x10, 0x80}},  // BGRX
        {61, QV_IMAGE_R8_UNORM, 1, {0x10}},
        {65, QV_IMAGE_ALPHA, 1, {0x80}},
        {85, QV_IMAGE_565, 2, {0x02, 0x31}},                // 5-6-5: 0x3102
        {86, QV_IMAGE_1555, 2, {0x05, 0x31}},               // 5-5-5-1: 0x3105
        {0, QV_IMAGE_8888, 4, {0x30, 0x20, 0x10, 0x80}},   // engine 8888: 0xAARRGGBB
        {0, QV_IMAGE_888, 4, {0x30, 0x20, 0x10, 0xFF}},
        {0, QV_IMAGE_ALPHA, 1, {0x80}},
        {34, QV_IMAGE_G16R16F, 4, {}},                      // not a layout colours are written in
        {0, QV_IMAGE_CLUT8, 1, {}},
    };
    for (const Case& c : cases) {
        // Two rows of four pixels, filled with a byte that the colour does not contain.
        std::vector<std::uint8_t> pixels(8u * c.bytesPerPixel, 0xEE);  // two rows
        qvImage image;
        image.width = 4;
        image.height = 2;
        image.cpuPixels = pixels.data();
        image.pitch = 4u * c.bytesPerPixel;
        image.bytesPerPixel = c.bytesPerPixel;
        image.hardwareFormat = c.hardware;
        image.format = c.engineFormat;
        // Without a hardware format the layout has to come from the engine format, which applies
        // to CPU-only images.
        if (c.hardware == 0) image.flagsC.fetch_or(kQvImageC_CpuOnly);
        // The span runs from 1 up to but not including 3. Worked for 5-6-5: blue 0x30 becomes 6 <<
        // 11, green 0x20 becomes 8 << 5 and red 0x10 becomes 2, together 0x3102. In 5-5-5-1 green
        // and red sit one bit higher and alpha adds 1: 4 << 6 and 2 << 1 give 0x3105.
        qv_Image_FillSpan(&image, 1, 3, 1, 0x80102030u);
        std::vector<std::uint8_t> expected(8u * c.bytesPerPixel, 0xEE);
        // Row 1 starts at pixel 4, so its pixels 1 and 2 are 5 and 6 of the buffer. An empty pixel
        // means the layout is not written at all, and the loop is skipped.
        for (int x = 5; x <= 6 && !c.pixel.empty(); ++x) {  // pixels 1 and 2 of row 1
            std::copy(c.pixel.begin(), c.pixel.end(), expected.begin() + x * c.bytesPerPixel);
        }
        EXPECT_EQ(pixels, expected) << c.hardware << " " << int(c.engineFormat);
        // Outside the image nothing is written: rows out of range, and spans cut to the row.
        qv_Image_FillSpan(&image, 0, 4, 2, 0u);
        qv_Image_FillSpan(&image, -5, 0, 1, 0u);
        qv_Image_FillSpan(&image, 4, 9, 1, 0u);
        EXPECT_EQ(pixels, expected) << c.hardware;
        image.cpuPixels = nullptr;
    }
}

TEST(PixelAccess, BlocksAndConversions) {
    const std::uint32_t square[4] = {'a', 'b', 'c', 'd'};
    std::uint32_t tiled[4] = {};
    // The order follows the bits of x and y in turn, x lowest: (0, 0), (1, 0), (0, 1), (1, 1). A 2
    // x 2 square is therefore unchanged, and the first difference appears at 4 x 4.
    qv_Pixels_MortonTile32(tiled, square, 2, 2);
    EXPECT_EQ(std::vector<std::uint32_t>(tiled, tiled + 4), (std::vector<std::uint32_t>{'a', 'b', 'c', 'd'}));
    std::uint32_t source[16];
    for (int i = 0; i < 16; ++i) source[i] = static_cast<std::uint32_t>(i);
    std::uint32_t out[16] = {};
    qv_Pixels_MortonTile32(out, source, 4, 4);
    // The 2 x 2 squares are laid out one after the other. The second begins at index 4 with the
    // pixel at column 2, and the third at index 8 with row 2.
    EXPECT_EQ(out[4], 2u) << "source (2, 0)";
    EXPECT_EQ(out[8], 8u) << "source (0, 2)";
    std::uint16_t rect[8] = {};
    const std::uint16_t wide[8] = {0, 1, 2, 3, 4, 5, 6, 7};  // 4 x 2: two 2 x 2 squares
    qv_Pixels_MortonTileRect16(rect, wide, 4, 2);
    // A rectangle is cut into squares of its shorter side, each tiled by itself. The left square
    // takes 0, 1 from the first row and 4, 5 from the second, and then the right square follows.
    EXPECT_EQ(std::vector<std::uint16_t>(rect, rect + 8), (std::vector<std::uint16_t>{0, 1, 4, 5, 2, 3, 6, 7}));

    const std::uint32_t colour = 0x7FFFFFFF;
    std::uint16_t packed = 0;
    qv_Pixels_ToA1R5G5B5Keyed(&packed, &colour, 1);
    // The colour has alpha 0x7F. The keyed conversion leaves the single alpha bit clear for it,
    // while the plain one below sets it; the five-bit colours are full in both.
    EXPECT_EQ(packed, 0x7FFF);
    EXPECT_EQ(qv_Pixels_ToA1R5G5B5(&packed, &colour, 1), 1);
    EXPECT_EQ(packed, 0xFFFF);

    ImageRef image(CpuImage(2, 1, QV_IMAGE_8888));
    SetWord(image.Get(), 0, 0, 0x11223344);
    EXPECT_EQ(qv_Image_SwapRedBlue(image.Get()), 1);
    // Red 0x22 and blue 0x44 change places, while alpha and green stay.
    EXPECT_EQ(Word(image.Get(), 0, 0), 0x11443322u);
    std::uint32_t total = 0;
    qv_Image_AddCpuSize(image.Get(), &total);
    // Adds to the total passed in, which is why it starts at 0: 2 pixels of 4 bytes.
    EXPECT_EQ(total, 8u);
}

// The fill locks the image for itself. Afterwards the lock must be gone, on the refusal as well,
// or the next lock of the image would fail.
TEST(ImageOps, FillColourFillsEveryPixelAndRefusesCompressedImagesUnlocked) {
    ImageRef image(CpuImage(5, 3, QV_IMAGE_8888));
    EXPECT_EQ(qv_Image_FillColour(image.Get(), 0x80112233u), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Word(image.Get(), x, y), 0x80112233u) << x << "," << y;
    EXPECT_FALSE(image->flagsA.load() & kQvImageA_Locked);

    ImageRef compressed(qv_Image_CreateEmpty(4, 4, QV_IMAGE_DXT1, "dxt"));
    // Blocks of compressed pixels cannot take single colours, so the call returns an error code
    // that differs from the one for a missing image.
    EXPECT_EQ(qv_Image_FillColour(compressed.Get(), 0xFFFFFFFFu), 69);
    EXPECT_FALSE(compressed->flagsA.load() & kQvImageA_Locked);
    EXPECT_EQ(qv_Image_FillColour(nullptr, 0), 24);
}

TEST(ImageOps, LineDrawing) {
    ImageRef image(CpuImage(4, 2, QV_IMAGE_8888));
    std::memset(image->cpuPixels, 0, 32);
    // The line is longer in x, so it takes one pixel per column and y rises by a third each time.
    // At column 1 the height 1/3 rounds to row 0, and at column 2 the height 2/3 rounds to row 1.
    // The colour arguments are red, green, blue, alpha.
    qv_Image_DrawLine(image.Get(), 0, 0, 3, 1, 0x11, 0x22, 0x33, 0x44);
    const std::uint32_t c = 0x44112233;
    EXPECT_EQ(Word(image.Get(), 0, 0), c);
    EXPECT_EQ(Word(image.Get(), 1, 0), c);
    EXPECT_EQ(Word(image.Get(), 2, 1), c);
    EXPECT_EQ(Word(image.Get(), 3, 1), 0u) << "the end of the major axis is not written";
    EXPECT_EQ(Word(image.Get(), 2, 0), 0u);

    ImageRef untouched(CpuImage(4, 2, QV_IMAGE_8888));
    std::memset(untouched->cpuPixels, 0, 32);
    // Column 4 is outside a width of 4. The line is dropped as a whole and not clipped to the part
    // that would fit.
    qv_Image_DrawLine(untouched.Get(), 0, 0, 4, 1, 1, 1, 1, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Word(untouched.Get(), x, y), 0u) << "an endpoint outside draws nothing";

    // A 16-bit image is written with 16-bit stores: its last column's store stays inside the row.
    ImageRef narrow(CpuImage(3, 3, QV_IMAGE_88));
    // Runs from the bottom left upwards, so the row steps are negative and the middle pixel is (1,
    // 1). An 88 image keeps red and alpha, the first and last of the four values.
    qv_Image_DrawLine(narrow.Get(), 0, 2, 2, 0, 0xAB, 0, 0, 0xCD);
    std::uint8_t a, r;
    // Channels the caller does not want may be passed as null.
    qv_Image_GetPixel(narrow.Get(), 1, 1, &a, &r, nullptr, nullptr);
    EXPECT_EQ(a, 0xCD);
    EXPECT_EQ(r, 0xAB);
}

TEST(ImageOps, SwizzlesCopiesAndDuplicates) {
    qv_ImageMaps_Open();
    ImageRef source(CpuImage(2, 2, QV_IMAGE_8888, "source"));
    std::memset(source->cpuPixels, 0, 16);  // CPU pixels start uninitialised
    SetWord(source.Get(), 1, 0, 0x80112233);
    // The three numbers say which source channel feeds red, green and blue, so 2, 1, 0 exchanges
    // red and blue. Alpha is carried over: 0x80112233 becomes 0x80332211.
    ImageRef swizzled(qv_Image_SwizzleTo8888(source.Get(), 2, 1, 0, kQvImageCreate_CpuOnly, "swizzled"));
    ASSERT_TRUE(swizzled);
    EXPECT_EQ(swizzled->format, QV_IMAGE_8888);
    EXPECT_EQ(swizzled->creationFlags, kQvImageCreate_CpuOnly | 0xEu);
    EXPECT_EQ(Word(swizzled.Get(), 1, 0), 0x80332211u);
    ImageRef nibbles(qv_Image_SwizzleTo4444(source.Get(), 2, 1, 0, kQvImageCreate_CpuOnly, "nibbles"));
    ASSERT_TRUE(nibbles);
    const std::uint8_t* p = qv_Image_PixelAddress(nibbles.Get(), 1, 0);
    // Each channel keeps its high four bits. The first byte holds red 3 and alpha 8, the second
    // blue 1 and green 2.
    EXPECT_EQ(p[0], 0x38);
    EXPECT_EQ(p[1], 0x12);
    ImageRef back(qv_Image_SwizzleTo8888(nibbles.Get(), 0, 1, 2, kQvImageCreate_CpuOnly, "back"));
    ASSERT_TRUE(back);
    // A nibble is widened by repeating it, so alpha 8 comes back as 0x88 and not as the 0x80 it
    // started from. The colours were already made of equal nibbles and are unchanged.
    EXPECT_EQ(Word(back.Get(), 1, 0), 0x88332211u) << "a 4444 source is read from its nibbles";
    EXPECT_EQ(qv_Image_SwizzleTo8888(nullptr, 0, 1, 2, kQvImageCreate_CpuOnly, "none"), nullptr);

    ImageRef target(CpuImage(3, 3, QV_IMAGE_8888, "target"));
    std::memset(target->cpuPixels, 0, 36);
    qv_Image_CopyRect(target.Get(), source.Get(), 1, 0, 2, 1, 2, 2);
    // The marked source pixel (1, 0) arrives at (2, 2), the last pixel of the target.
    EXPECT_EQ(Word(target.Get(), 2, 2), 0x80112233u);
    qv_Image_CopyRect(target.Get(), source.Get(), 0, 0, 2, 2, 2, 2);  // mostly outside the target
    EXPECT_EQ(Word(target.Get(), 2, 2), 0u) << "source (0, 0) landed at (2, 2); the rest was skipped";
    ImageRef wrongFormat(CpuImage(2, 2, QV_IMAGE_88, "88"));
    std::memset(wrongFormat->cpuPixels, 0, 8);
    qv_Image_Copy(wrongFormat.Get(), source.Get());
    // Compares against the zeros set above: a copy between different pixel sizes would have left
    // something here.
    EXPECT_EQ(qv_Image_PixelAddress(wrongFormat.Get(), 1, 0)[0], 0) << "88 is not copied into";
    // The refusal comes after the locks are taken or before; in either case none may remain.
    EXPECT_FALSE(wrongFormat->flagsA & kQvImageA_Locked) << "both images unlocked again";
    EXPECT_FALSE(source->flagsA & kQvImageA_Locked);

    ImageRef copy(qv_Image_Duplicate32(source.Get(), kQvImageCreate_CpuOnly, true, "copy"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(Word(copy.Get(), 1, 0), 0x80112233u);
}

// A CPU-only image needs no device to be locked. The lock is a flag that must be taken and given
// back in pairs: a second lock and a second unlock each have their own error.
TEST(ImageLock, CpuOnlyImagesHandOutTheirBuffer) {
    ImageRef image(CpuImage(4, 4, QV_IMAGE_8888));
    struct Case {
        qvImage* image;
        int mode, face, result;
    } cases[] = {
        {image.Get(), 0, -1, kQvImageErrorInvalid},
        {nullptr, 2, -1, kQvImageErrorNoImage},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_Image_Lock(c.image, c.mode, c.face), c.result);
    EXPECT_EQ(qv_Image_Lock(image.Get(), 2, -1), 0);
    EXPECT_EQ(qv_Image_Lock(image.Get(), 2, -1), kQvImageErrorLocked);
    EXPECT_EQ(qv_Image_Unlock(image.Get(), -1), 0);
    EXPECT_EQ(qv_Image_Unlock(image.Get(), -1), kQvImageErrorNotLocked);
    EXPECT_EQ(qv_Image_Unlock(nullptr, -1), kQvImageErrorNoImage);

    ImageRef cube(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_Cube | kQvImageCreate_CpuOnly, "cube", nullptr));
    std::uint8_t* base = cube->cpuPixels;
    EXPECT_EQ(qv_Image_Lock(cube.Get(), 2, -1), kQvImageErrorInvalid) << "a cube is locked face by face";
    ASSERT_EQ(qv_Image_Lock(cube.Get(), 2, 3), 0);
    // The faces lie one behind another, 4 * 4 pixels of 4 bytes each, so face 3 starts 192 bytes
    // in. While the lock is held cpuPixels points to that face.
    EXPECT_EQ(cube->cpuPixels, base + 3 * 4 * 4 * 4);
    ASSERT_EQ(qv_Image_Unlock(cube.Get(), 3), 0);
    // The unlock moves the pointer back to the whole block. Without that, the next lock would
    // count its face from the wrong place.
    EXPECT_EQ(cube->cpuPixels, base);
    cube->format = QV_IMAGE_INVALID;
    EXPECT_EQ(qv_Image_Lock(cube.Get(), 2, 0), kQvImageErrorInvalid);
    // The true format is put back before the image is released.
    cube->format = QV_IMAGE_8888;
}

}  // namespace pixel_format_test

// Virtual-texture layout metadata: the byte layout written and read back, the packed tiles, the page map
// by version, refused buffers, and the tile walk.
namespace {

using QV::VtLayoutMetadata;
using QV::VtRegion;
using QV::PutU16;
using QV::PutU32;

// Edges and not sizes are given here, although the file stores width and height.
VtRegion Region(const char* name, const char* alias, int left, int top, int right, int bottom) {
    VtRegion region;
    region.name = name;
    region.alias = alias;
    region.left = left;
    region.top = top;
    region.right = right;
    region.bottom = bottom;
    return region;
}

// Fills each table once and includes the limits: an alias equal to the name and one that differs,
// and a tile key with all 12 bits of both coordinates and all 4 bits of the level set.
VtLayoutMetadata SampleLayout() {
    VtLayoutMetadata layout;
    layout.firstSize = 4096;
    layout.secondSize = 2048;
    layout.levelCount = 3;
    layout.tileSize = 128;
    layout.furtherValue = 7;
    layout.SetLayoutValue(2);
    layout.AddRegion(Region("CAR_BODY", "CAR_BODY", 0, 0, 256, 128), {11, 0});
    layout.AddRegion(Region("WHEEL", "RIM", 256, 0, 384, 128), {12, 0});
    layout.GetTileMap()[QV::qv_VtTileKey(1, 2, 0)] = 99;
    layout.GetTileMap()[QV::qv_VtTileKey(0xFFF, 0xFFF, 15)] = 100;
    layout.GetPageMap()[QV::qv_VtTileKey(0x156, 0x234, 7)] = QV::qv_VtTileKey(3, 4, 1);
    return layout;
}

// A header of the given version with empty tables, then what the caller appends.
std::vector<std::uint8_t> Header(std::uint16_t version) {
    // The five values carry extra high bits on purpose. The level count keeps the low byte of
    // 0x102, which is 2, the tile size the 0x80 of 0x10080, and the last value the 3 of 0x10003.
    std::vector<std::uint8_t> bytes;
    PutU16(bytes, version);
    PutU16(bytes, 5);
    PutU32(bytes, VtLayoutMetadata::kMarker);
    for (std::uint32_t value : {10u, 20u, 0x102u, 0x10080u, 0x10003u}) PutU32(bytes, value);
    PutU32(bytes, VtLayoutMetadata::kMarker);
    return bytes;
}

}  // namespace

TEST(VtLayout, WriteThenReadGivesAnEqualLayout) {
    VtLayoutMetadata written = SampleLayout();
    const std::vector<std::uint8_t> bytes = written.Write();
    // Fixes the outer layout: the version comes first, a marker stands at byte 4, and another
    // closes the file.
    EXPECT_EQ(QV::LittleEndian::ReadU16(bytes.data()), 3u);
    EXPECT_EQ(QV::LittleEndian::ReadU32(bytes.data() + 4), 0xDEADBEEFu);
    EXPECT_EQ(QV::LittleEndian::ReadU32(bytes.data() + bytes.size() - 4), 0xDEADBEEFu);

    VtLayoutMetadata read(bytes);
    EXPECT_TRUE(read.Equals(written));
    EXPECT_EQ(read.GetLayoutValue(), 2);
    EXPECT_EQ(read.GetPageMap(), written.GetPageMap());
    // An alias equal to the name is written empty and comes back as the name; another alias stays.
    ASSERT_EQ(read.GetRegions().size(), 2u);
    EXPECT_EQ(read.GetRegions()[0].alias, "CAR_BODY");
    EXPECT_EQ(read.GetRegions()[1].alias, "RIM");
    const std::string text(bytes.begin(), bytes.end());
    // The second zero is the empty alias: its text has nothing but an end. The length 10 is given
    // because the string would otherwise stop at the first zero.
    EXPECT_NE(text.find(std::string("CAR_BODY\0\0", 10)), std::string::npos);

    // The second name-map value is not kept.
    written.SetNameMap({{"RIM", {12, 34}}});
    VtLayoutMetadata again(written.Write());
    // The 34 is gone: one value is stored for each name, and the other is read back as 0.
    EXPECT_EQ(again.GetNameMap().at("RIM"), VtLayoutMetadata::NameValues(12, 0));
}

TEST(VtLayout, HeaderFieldsTileBitsAndPackedPagesReadAsStored) {
    std::vector<std::uint8_t> bytes = Header(3);
    PutU32(bytes, 0);  // regions
    PutU32(bytes, VtLayoutMetadata::kMarker);
    PutU32(bytes, 1);  // tile map: X 0x1234 keeps its low 12 bits
    // The entry is column, row, level and value. The level 0x13 keeps its low four bits, 3, just
    // as the column keeps its low twelve.
    for (std::uint32_t value : {0x1234u, 0x5u, 0x13u, 77u}) PutU32(bytes, value);
    PutU32(bytes, VtLayoutMetadata::kMarker);
    PutU32(bytes, 0);  // name map
    PutU32(bytes, VtLayoutMetadata::kMarker);
    PutU32(bytes, 1);  // page map
    // Each key is packed into four bytes. In 21 34 56 07 the first byte holds the top four bits of
    // row and column, 2 and 1; then come the low bytes 34 and 56 and the level, which gives row
    // 0x234, column 0x156, level 7. The second group is row 2, column 1, level 1 in the same way.
    for (std::uint8_t b : {0x21, 0x34, 0x56, 0x07, 0x00, 0x02, 0x01, 0x01}) bytes.push_back(b);
    PutU32(bytes, VtLayoutMetadata::kMarker);

    VtLayoutMetadata layout;
    ASSERT_TRUE(layout.Read(bytes));
    EXPECT_EQ(layout.GetLayoutValue(), 5);
    EXPECT_EQ(layout.firstSize, 10u);
    EXPECT_EQ(layout.secondSize, 20u);
    EXPECT_EQ(layout.levelCount, 2u);
    EXPECT_EQ(layout.tileSize, 0x80u);
    EXPECT_EQ(layout.furtherValue, 3u);
    ASSERT_EQ(layout.GetTileMap().size(), 1u);
    const std::uint32_t tile = layout.GetTileMap().begin()->first;
    EXPECT_EQ(QV::qv_VtTileX(tile), 0x234u);
    EXPECT_EQ(QV::qv_VtTileY(tile), 5u);
    EXPECT_EQ(QV::qv_VtTileLevel(tile), 3u);
    ASSERT_EQ(layout.GetPageMap().size(), 1u);
    const auto& [key, value] = *layout.GetPageMap().begin();
    EXPECT_EQ(QV::qv_VtTileX(key), 0x156u);
    EXPECT_EQ(QV::qv_VtTileY(key), 0x234u);
    EXPECT_EQ(QV::qv_VtTileLevel(key), 7u);
    EXPECT_EQ(value, QV::qv_VtTileKey(1, 2, 1));

    // Version 2 has no page map: the one held stays as it was.
    std::vector<std::uint8_t> old = Header(2);
    // Three empty tables, each closed by a marker, end a version 2 file.
    for (int table = 0; table < 3; ++table) {
        PutU32(old, 0);
        PutU32(old, VtLayoutMetadata::kMarker);
    }
    ASSERT_TRUE(layout.Read(old));
    EXPECT_EQ(layout.GetPageMap().size(), 1u);
    // A layout that held nothing before stays without a page map, so the entry kept above did not
    // come from the file.
    VtLayoutMetadata fresh;
    ASSERT_TRUE(fresh.Read(old));
    EXPECT_TRUE(fresh.GetPageMap().empty());
}

TEST(VtLayout, BuffersShorterThanTheirTablesAreRefusedAndChangeNothing) {
    qv_files_test::LogCapture log;
    const std::vector<std::uint8_t> bytes = SampleLayout().Write();
    // Every cut that loses part of a table (the last section's count and marker included).
    int refused = 0;
    for (std::size_t size = 0; size + 4 < bytes.size(); ++size) {
        VtLayoutMetadata layout;
        // A value that the sample does not use. If it changes, a refused read has stored part of
        // its result.
        layout.firstSize = 1;
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        if (!layout.Read(cut)) {
            ++refused;
            EXPECT_EQ(layout.firstSize, 1u) << size;
            EXPECT_TRUE(layout.GetRegions().empty()) << size;
        }
    }
    // The loop tries the lengths from 0 to five below the full size, which makes size - 4 cuts,
    // and all of them must be refused.
    EXPECT_EQ(refused, static_cast<int>(bytes.size()) - 4);
    // A count far beyond what follows.
    std::vector<std::uint8_t> huge = Header(3);
    // A count of 268 million regions with no bytes behind it. It has to be checked against what is
    // left before any room is made for it.
    PutU32(huge, 0x10000000);
    VtLayoutMetadata layout;
    EXPECT_FALSE(layout.Read(huge));
    EXPECT_GE(qv_files_test::LogCapture::Count("layout refused"), 1);
}

TEST(VtLayout, TilesAreVisitedByColumnAtEveryLevel) {
    VtLayoutMetadata layout;
    layout.tileSize = 64;
    layout.levelCount = 1;
    layout.AddRegion(Region("A", "A", 64, 0, 192, 128), {0, 0});
    std::vector<std::string> seen;
    // At 64 per tile the region covers columns 1 and 2 and rows 0 and 1, visited column by column.
    // On the next level tiles are twice as large, so the block shrinks to one tile and column 1
    // halves to 0.
    layout.VisitTiles([&](std::uint32_t key, const VtRegion& region) {
        seen.push_back(region.name + std::to_string(QV::qv_VtTileX(key)) + "," + std::to_string(QV::qv_VtTileY(key)) + "@" +
                       std::to_string(QV::qv_VtTileLevel(key)));
    });
    const std::vector<std::string> expected = {"A1,0@0", "A1,1@0", "A2,0@0", "A2,1@0", "A0,0@1"};
    EXPECT_EQ(seen, expected);
    // A tile size of 0 would mean dividing by zero, so the walk has to end before it starts.
    layout.tileSize = 0;
    int visits = 0;
    layout.VisitTiles([&](std::uint32_t, const VtRegion&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

TEST(VtLayout, TheCursorNeverReadsPastItsBuffer) {
    const std::uint8_t bytes[] = {1, 0, 2, 0, 0, 0, 'a', 'b', 0, 'c'};
    QV::ByteCursor cursor(bytes, sizeof bytes);
    EXPECT_EQ(cursor.U16(), 1u);
    EXPECT_EQ(cursor.U32(), 2u);
    // The text "ab" does not fit with its end, so it is cut to "a". The cursor still passes all
    // three bytes of the stored text, or the next read would begin in its middle.
    char small[2];
    EXPECT_TRUE(cursor.Text(small, sizeof small));
    EXPECT_STREQ(small, "a");
    std::string rest;
    EXPECT_FALSE(cursor.Text(rest)) << "no terminator";
    EXPECT_FALSE(cursor.Ok());
    // Two, four and three bytes were consumed. The failed read stays in front of the 'c'.
    EXPECT_EQ(cursor.Position(), 9u);
    QV::ByteCursor shorter(bytes, 3);
    EXPECT_EQ(shorter.U32(), 0u);
    EXPECT_FALSE(shorter.Ok());
    // The error is remembered in Ok, but it does not block later reads: two of the three bytes are
    // still there to be had.
    EXPECT_EQ(shorter.U16(), 1u) << "a failed read moves nothing";
    std::vector<std::uint8_t> out;
    QV::PutU64(out, 0x0102030405060708ull);
    QV::PutText(out, "hi");
    QV::ByteCursor back(out.data(), out.size());
    EXPECT_EQ(back.U64(), 0x0102030405060708ull);
    // Works because PutText writes the ending zero that Text looks for.
    EXPECT_TRUE(back.Text(rest));
    EXPECT_EQ(rest, "hi");
}

namespace {

// A version-3 layout of one region and empty tables.
std::vector<std::uint8_t> OneRegionLayout(std::uint32_t levels, std::uint32_t tile, std::uint32_t left, std::uint32_t top,
                                          std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes;
    PutU16(bytes, 3);
    PutU16(bytes, 0);
    PutU32(bytes, VtLayoutMetadata::kMarker);
    for (std::uint32_t value : {4096u, 4096u, levels, tile, 0u}) PutU32(bytes, value);
    PutU32(bytes, VtLayoutMetadata::kMarker);
    PutU32(bytes, 1);
    // The file has top before left and then the size, so the parameters are reordered here. The
    // sums left + width and top + height are made by the reader, which is where they can overflow.
    for (std::uint32_t value : {top, left, width, height}) PutU32(bytes, value);
    QV::PutText(bytes, "R");
    // An empty alias stands for the name itself.
    QV::PutText(bytes, "");
    // The marker that closes one table comes before the count of the next, so the last marker is
    // written after the loop.
    for (int table = 0; table < 3; ++table) {
        PutU32(bytes, VtLayoutMetadata::kMarker);
        PutU32(bytes, 0);
    }
    PutU32(bytes, VtLayoutMetadata::kMarker);
    return bytes;
}

}  // namespace

// Values a small file can claim that the layout cannot stand for: levels past the four bits a tile key
// keeps them in, rectangles whose right or bottom edge leaves the int range (written back, their width
// would overflow), rectangles past the 4,096 tiles a side that tile keys address (a walk over them
// would take for ever and give wrapped keys).
TEST(VtLayout, ValuesBeyondWhatTheLayoutCanHoldAreRefused) {
    qv_files_test::LogCapture log;
    const std::uint32_t kMax = 0x7FFFFFFF;
    // The right and bottom edges are taken as start plus size. With tiles of 2, a width of 8192
    // fills 4096 columns, the most a key can address, and moving it right by 1 needs one more.
    // With tiles of 1, 4000 + 97 = 4097 rows are too many by one. Without tiles there is no grid
    // to leave, so just the int range counts.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool read;
    } cases[] = {
        {"fifteen levels", OneRegionLayout(15, 128, 0, 0, 256, 256), true},
        {"sixteen levels", OneRegionLayout(16, 128, 0, 0, 256, 256), false},
        {"thirty-two levels", OneRegionLayout(32, 128, 0, 0, 256, 256), false},
        {"a whole grid of tiles", OneRegionLayout(0, 2, 0, 0, 8192, 8192), true},
        {"past the grid", OneRegionLayout(0, 2, 1, 0, 8192, 8192), false},
        {"past the grid downwards", OneRegionLayout(0, 1, 0, 4000, 10, 97), false},
        {"a right edge past the int range", OneRegionLayout(0, 0, kMax, 0, 2, 1), false},
        {"a left edge past the int range", OneRegionLayout(0, 0, kMax + 1u, 0, 1, 1), false},
        {"a bottom edge past the int range", OneRegionLayout(0, 0, 0, 1, 1, kMax), false},
        {"any size without tiles", OneRegionLayout(0, 0, 0, 0, kMax, kMax), true},
        {"a huge walk", OneRegionLayout(3, 1, 0, 0, kMax, kMax), false},
    };
    for (const auto& c : cases) {
        VtLayoutMetadata layout;
        EXPECT_EQ(layout.Read(c.bytes), c.read) << c.what;
        // A refused file must leave the layout empty and not with its region half added.
        EXPECT_EQ(layout.GetRegions().size(), c.read ? 1u : 0u) << c.what;
        if (!c.read) continue;
        VtLayoutMetadata again;
        // What was accepted at the limit must also survive being written, where width and height
        // are worked out from the edges again.
        EXPECT_TRUE(again.Read(layout.Write())) << c.what;
        EXPECT_TRUE(again.Equals(layout)) << c.what;
    }
}

// Fields set in memory get the same bounds in the walk: levels stop at the last a tile key holds, and
// only tiles a key can address are visited.
TEST(VtLayout, TheTileWalkStaysInsideWhatTileKeysAddress) {
    VtLayoutMetadata layout;
    layout.tileSize = 1;
    layout.levelCount = 255;
    layout.AddRegion(Region("A", "A", 0, 0, 2, 2), {0, 0});
    int visits = 0;
    layout.VisitTiles([&](std::uint32_t, const VtRegion&) { ++visits; });
    // The 2 x 2 region gives four tiles, then one on the next level, then none. The level count of
    // 255 must not lead the walk to levels that a four-bit field would wrap.
    EXPECT_EQ(visits, 4 + 1);
    VtLayoutMetadata wide;
    wide.tileSize = 1;
    // Over a million columns of one tile each, of which the keys can name 4096.
    wide.AddRegion(Region("W", "W", 0, 0, 1 << 20, 1), {0, 0});
    std::uint32_t last = 0;
    visits = 0;
    wide.VisitTiles([&](std::uint32_t key, const VtRegion&) {
        ++visits;
        last = key;
    });
    EXPECT_EQ(visits, 4096);
    // The last key is the highest column a key can hold, so the walk stopped there and did not
    // wrap to column 0.
    EXPECT_EQ(QV::qv_VtTileX(last), 4095u);
}
