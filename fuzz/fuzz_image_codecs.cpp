// Fuzzes the image-map codecs with arbitrary bytes, both as coded data and as plain data.
//
// Coded: the input given to each decoder (the Huffman coder with its tree file, the older array coder,
// the pixel coder at a row length taken from the input) for a bounded number of samples; a tree file
// that loads is measured (its count must match its nodes), saved and loaded again to the same shape.
// Plain: the input coded by each encoder; whenever one says it gained, decoding its output must give
// the input back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_Huffman.h"
#include "engine/graphics/data/image/qv_HuffmanArray.h"
#include "engine/graphics/data/image/qv_PixelCoder.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

constexpr std::size_t kQvFuzzImageMaxSamples = 1 << 16;

[[noreturn]] void QvFuzzImageFail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void QvFuzzImageTree(const std::uint8_t* data, std::size_t size) {
    qvCodeTree* tree = qv_CodeTree_Load(data, size, nullptr);
    if (!tree) return;
    if (qv_CodeTree_Count(tree->root) != tree->node_count) QvFuzzImageFail("tree count differs from its nodes");
    const std::size_t depth = qv_CodeTree_Depth(tree->root);
    qv_CodeTree_First(tree->root);
    qv_CodeTree_Last(tree->root);
    qv_CodeTree_Store(tree);
    std::vector<std::uint8_t> saved(size + 64);
    std::size_t written = 0;
    if (qv_CodeTree_Save(tree, saved.data(), saved.size(), &written)) {
        qvCodeTree* again = qv_CodeTree_Load(saved.data(), written, nullptr);
        if (!again) QvFuzzImageFail("a saved tree does not load");
        if (again->node_count != tree->node_count || qv_CodeTree_Depth(again->root) != depth)
            QvFuzzImageFail("a saved tree loads to another shape");
        qv_CodeTree_Free(again);
    }
    qv_CodeTree_Free(tree);
}

void QvFuzzImageDecoders(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return;
    const std::size_t samples = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % kQvFuzzImageMaxSamples;
    const std::size_t row = static_cast<std::size_t>(data[2]) + 1;
    static std::vector<std::uint8_t> out(kQvFuzzImageMaxSamples * 2);
    qv_Huffman_Decode(data + 3, size - 3, out.data(), samples, 2);
    qv_HuffmanArray_Decode(data + 3, size - 3, out.data(), samples, 2);
    qv_PixelCoder_Decode(data + 3, (size - 3) * 8, out.data(), samples, row, 2);
}

void QvFuzzImageRoundTrips(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    std::vector<std::uint8_t> coded(size);
    std::vector<std::uint8_t> decoded(size);
    std::size_t got = qv_Huffman_Encode(data, coded.data(), size);
    if (got && (!qv_Huffman_Decode(coded.data(), got, decoded.data(), size, 1) || decoded != std::vector<std::uint8_t>(data, data + size)))
        QvFuzzImageFail("Huffman round trip differs");
    got = qv_HuffmanArray_Encode(data, coded.data(), size);
    if (got &&
        (!qv_HuffmanArray_Decode(coded.data(), got, decoded.data(), size, 1) || decoded != std::vector<std::uint8_t>(data, data + size)))
        QvFuzzImageFail("array Huffman round trip differs");
    const std::size_t row = static_cast<std::size_t>(data[0] % 64) + 1;
    got = qv_PixelCoder_Encode(data, coded.data(), size, row);
    if (got && (!qv_PixelCoder_Decode(coded.data(), got * 8, decoded.data(), size, row, 1) ||
                decoded != std::vector<std::uint8_t>(data, data + size)))
        QvFuzzImageFail("pixel coder round trip differs");
}

std::vector<std::string> QvFuzzImageSeeds() {
    std::string smooth;
    for (int i = 0; i < 600; ++i) smooth.push_back(static_cast<char>(i / 7 + (i % 13 == 0 ? 3 : 0)));
    std::vector<std::string> seeds{smooth, std::string(300, 'x')};
    std::vector<std::uint8_t> coded(smooth.size());
    const auto* plain = reinterpret_cast<const std::uint8_t*>(smooth.data());
    const std::string count("\x02\x58\x18", 3);  // 600 samples, rows of 25
    std::size_t got = qv_Huffman_Encode(plain, coded.data(), smooth.size());
    seeds.emplace_back(reinterpret_cast<const char*>(coded.data()), got);
    seeds.push_back(count + seeds.back());
    got = qv_HuffmanArray_Encode(plain, coded.data(), smooth.size());
    seeds.push_back(count + std::string(reinterpret_cast<const char*>(coded.data()), got));
    got = qv_PixelCoder_Encode(plain, coded.data(), smooth.size(), 25);
    seeds.push_back(count + std::string(reinterpret_cast<const char*>(coded.data()), got));
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool seeded = [] {
        qv_fuzz::WriteSeedsIfAsked(QvFuzzImageSeeds());
        return true;
    }();
    (void)seeded;
    QvFuzzImageTree(data, size);
    QvFuzzImageDecoders(data, size);
    QvFuzzImageRoundTrips(data, size);
    return 0;
}
