// Technique keys: the 32-bit hash by which drawing code picks one permutation of an effect's technique
// for the geometry it draws.
//
// A key starts from a technique's name hash (qv_HashName) and folds in the fields of the pipeline-state
// word (the packed vertex-format word, with an instance-format handle in its top byte for instanced
// draws) that select a shader permutation, FNV-style (multiply by 16777619, XOR a value, modulo 2^32):
//   bits 0-1 plus bits 2-3 (one sum), bits 7-8, 11-12, 13-16, 4-6, 17, 9-10, then 1 when any of bits
//   24-31 is set.
// So words that only move a count between bits 0-1 and bits 2-3 share a key, and bits 18-23 never
// reach it. Permutation bytes (pass flags, material options) follow the same way, one multiply and XOR
// each. The effect scripts' "hash_params" give the same keys (qv_TechniqueHash.h).
#pragma once

#include <cstdint>

#include "engine/graphics/device/qv_Effect.h"

// The permutation hash of a pipeline-state word over seed.
std::uint32_t qv_Graphics_HashStateBits(std::uint32_t word, std::uint32_t seed);

// key := {((qv_Graphics_HashStateBits(word, seed) x 16777619) ^ bytes[0]) x 16777619 ^ bytes[1], word};
// returns it.
QV::Graphics::TechniqueKey qv_Graphics_MakeStateKey(QV::Graphics::TechniqueKey& key, std::uint32_t seed, std::uint32_t word,
                                                    const std::uint8_t bytes[2]);
// A record of a count byte followed by that many flag bytes: how many of them have bit 0x20 set.
int qv_Graphics_CountFlaggedBytes(const std::uint8_t* record);

namespace QV::Graphics {

// {qv_Graphics_HashStateBits(word, qv_HashName(name)), word}.
TechniqueKey MakeTechniqueKey(const char* name, std::uint32_t word);
// The same, finished with hash * 16777619 ^ flagByte.
TechniqueKey MakeTechniqueKey(const char* name, std::uint32_t word, std::uint8_t flagByte);
// The keys of the material techniques "Lighting" (five permutation bytes) and "Unlit" (four): the state
// hash of word over the name hash, then hash = hash * 16777619 ^ byte for each byte in order.
TechniqueKey MakeLightingKey(std::uint32_t word, const std::uint8_t bytes[5]);
TechniqueKey MakeUnlitKey(std::uint32_t word, const std::uint8_t bytes[4]);

}  // namespace QV::Graphics
