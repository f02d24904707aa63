// Technique keys from pipeline-state words.
#include "engine/graphics/device/qv_TechniqueKey.h"

#include "engine/system/hash/qv_Hash.h"

namespace {

constexpr std::uint32_t kQvKeyPrime = 16777619u;

// One FNV-style step; unsigned arithmetic wraps modulo 2^32. The multiply comes first, so folding
// a zero still changes a non-zero hash and a field cannot be left out just because it is 0.
std::uint32_t Fold(std::uint32_t h, std::uint32_t value) { return (h * kQvKeyPrime) ^ value; }

}  // namespace

std::uint32_t qv_Graphics_HashStateBits(std::uint32_t a, std::uint32_t seed) {
    std::uint32_t h = seed;
    // The two counts are added before folding: word 0x9 gives 1 + 2 = 3 and word 0xC gives 0 + 3 =
    // 3, so both hash alike. The order of these eight folds is part of the key; moving one changes
    // the keys and breaks their match with the scripts' values.
    h = Fold(h, (a & 3u) + ((a >> 2) & 3u));
    h = Fold(h, (a >> 7) & 3u);
    h = Fold(h, (a >> 11) & 3u);
    h = Fold(h, (a >> 13) & 15u);
    h = Fold(h, (a >> 4) & 7u);
    h = Fold(h, (a >> 17) & 1u);
    h = Fold(h, (a >> 9) & 3u);
    // The top byte is reduced to present or absent, so handles 0x01 and 0x7F lead to the same
    // permutation.
    h = Fold(h, (a & 0xFF000000u) ? 1u : 0u);
    return h;
}

namespace QV::Graphics {

namespace {

TechniqueKey FoldBytes(const char* name, std::uint32_t word, const std::uint8_t* bytes, int count) {
    std::uint32_t h = qv_Graphics_HashStateBits(word, qv_HashName(name));
    for (int i = 0; i < count; ++i) h = Fold(h, bytes[i]);
    // The key keeps the whole word beside the hash, including the bits the hash ignores.
    return {h, word};
}

}  // namespace

TechniqueKey::TechniqueKey(std::uint32_t seed, std::uint32_t word, const std::uint8_t* options) : pipelineState(word) {
    std::uint32_t h = qv_Graphics_HashStateBits(word, seed);
    // Null options still fold three zeros, so the key equals that of an array {0, 0, 0}. A
    // non-null pointer must have three readable bytes.
    for (int i = 0; i < 3; ++i) h = Fold(h, options ? options[i] : 0u);
    hash = h;
}

TechniqueKey MakeLightingKey(std::uint32_t word, const std::uint8_t bytes[5]) { return FoldBytes("Lighting", word, bytes, 5); }

TechniqueKey MakeUnlitKey(std::uint32_t word, const std::uint8_t bytes[4]) { return FoldBytes("Unlit", word, bytes, 4); }

}  // namespace QV::Graphics

QV::Graphics::TechniqueKey qv_Graphics_MakeStateKey(QV::Graphics::TechniqueKey& key, std::uint32_t seed, std::uint32_t word,
                                                    const std::uint8_t bytes[2]) {
    key.pipelineState = word;
    key.hash = Fold(Fold(qv_Graphics_HashStateBits(word, seed), bytes[0]), bytes[1]);
    return key;
}

// A null record counts as empty. The record {3, 0x20, 0x01, 0x60} gives 2, since the first byte is
// the count and is not tested itself.
int qv_Graphics_CountFlaggedBytes(const std::uint8_t* record) {
    if (!record) return 0;
    int flagged = 0;
    for (std::uint8_t i = 0; i < record[0]; ++i)
        if (record[1 + i] & 0x20u) ++flagged;
    return flagged;
}

namespace QV::Graphics {

TechniqueKey MakeTechniqueKey(const char* name, std::uint32_t word) {
    return {qv_Graphics_HashStateBits(word, qv_HashName(name)), word};
}

TechniqueKey MakeTechniqueKey(const char* name, std::uint32_t word, std::uint8_t flagByte) {
    TechniqueKey key = MakeTechniqueKey(name, word);
    key.hash = Fold(key.hash, flagByte);
    return key;
}

}  // namespace QV::Graphics
