// Forward lighting: the set of up to four lights that reach one forward-lit draw and the 464-byte light
// constant block ("PSLightData", constant buffer 8 of a lit material) filled from it.
//
// The set (qvForwardLightSet) lists its lights grouped by kind, in kind order (directional, point, spot),
// so that the block's cumulative kind counts tell the shader where each kind's lights start. Each entry
// has a flag byte that the renderer's light-set builder sets per frame (kForwardLight_KeyHigh and
// kForwardLight_KeyLow are counted into the lighting key; kForwardLight_ShadowedThisFrame says the light's
// shadow renderer holds this frame's shadow) and the light's shadow renderer values, or none.
//
// Constant block, little-endian floats and 32-bit integers:
//   0    four light records of 64 bytes (light i at 64 i; unused records zero):
//          colour x intensity (3 floats), 1 / max(range, 0.000001), position (the translation row of the
//          light lump's world matrix), spot falloff base, direction (its Z row), spot falloff scale,
//          four cascade split distances (0 unless the light's shadow entry is cascaded)
//   256  c1, c1 + c2, c1 + c2 + c3, 0 (the kind counts, cumulative)
//   272  four shadow entries of 16 bytes: the shadow renderer's two values, 1 / cascade count, the light's
//        shadow fade
//   336  per light: its shadow entry, or -1        352  per shadow entry: its first shadow-map layer, or -1
//   368  per light: its gobo, or -1                384  per gobo: its gobo layer, or -1
//   400  four gobo records of 16 bytes: gobo scale u, v and gobo offset u, v
//
// Threads: the set and its block belong to the render thread that prepares the draw; the upload goes
// through the immediate context of the command processor it is given.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
class Renderer;
}  // namespace QV

namespace QV::Graphics {
class CommandProcessor;
struct ConstantBuffer;
class GpuResource;
}  // namespace QV::Graphics

inline constexpr std::uint32_t kQvForwardLightBlockBytes = 464;
inline constexpr int kQvForwardLightMax = 4;

// Entry flag bits of a forward light set.
inline constexpr std::uint8_t kForwardLight_KeyLow = 0x8;             // counted into the key's low byte
inline constexpr std::uint8_t kForwardLight_KeyHigh = 0x20;           // counted into the key's high byte
inline constexpr std::uint8_t kForwardLight_ShadowedThisFrame = 0x40;  // its shadow renderer is current

// What a light's shadow renderer hands the forward shaders: two values (the texel size of one of its maps,
// 1 / width and 1 / height, which the shaders step their filter taps by), its cascade count and its split
// distances (element 0 is the near end and is not sent; elements 1.. end each cascade).
struct qvForwardShadowRenderer {
    float values[2] = {};
    std::uint32_t cascadeCount = 0;
    float splitDistances[6] = {};
    // The light's shadow matrices of this frame (one per shadow view; not owned), for the forward-lit
    // objects' "ShadowMatrices" block.
    const qvM44* matrices = nullptr;
    std::uint32_t matrixCount = 0;
    // The depth map the matrices look into (its cascades stacked down it), bound beside the light block;
    // not owned, null when it could not be made.
    QV::Graphics::GpuResource* map = nullptr;
};

struct qvForwardLightSet {
    std::uint8_t count = 0;
    std::uint8_t kindCounts[3] = {};  // directional, point, spot
    std::uint8_t flags[kQvForwardLightMax] = {};
    QV::Lump* lumps[kQvForwardLightMax] = {};
    const qvForwardShadowRenderer* shadows[kQvForwardLightMax] = {};
};

// Adds the light carried by lump: false (the set unchanged) when the set already holds four lights, the
// lump has no object, or its object is not a light of kind 0, 1 or 2. The light goes after the lights of
// its own and lower kinds, with flag byte 0 and no shadow renderer.
bool qv_LightSet_AddLight(qvForwardLightSet* set, QV::Lump* lump);

// How light i of the set is shadowed this frame: not at all (no light, not flagged
// kForwardLight_ShadowedThisFrame, no shadow renderer or one without cascades), through one map, or
// through a cascaded map (the light's own cascade count above 1). The block and the bound maps agree on it.
enum class qvForwardShadowKind : int { None = 0, Single = 1, Cascaded = 2 };
qvForwardShadowKind qv_LightSet_ShadowKind(const qvForwardLightSet& set, int i);

// Fills the constant block from the set's lights (entries whose lump no longer carries a light leave
// their record zero). A shadow renderer with no cascades makes no shadow entry.
void qv_LightSet_FillConstants(const qvForwardLightSet& set, std::uint8_t out[kQvForwardLightBlockBytes]);

// Fills the block and writes it into buffer with write-discard; false (nothing written) when the buffer
// is missing or the map fails.
bool qv_LightSet_UploadConstants(const QV::Graphics::CommandProcessor& processor, const QV::Graphics::ConstantBuffer& buffer,
                                 const qvForwardLightSet& set);

// The 1024-byte "ShadowMatrices" block of one forward-lit object (the renderer's entry for the set and the
// lump), at most 16 transposed 4 x 4 matrices in light order: for a light casting shadows (flag 0x1) with
// a shadow renderer, each of its shadow matrices; for a light projecting through its own view (flag 0x4),
// its view-projection from its lump's instance slot and its shadow projection. The block is mapped once,
// at the first matrix, and not at all when no light brings one. The count written; nothing without a block
// or when the map fails.
std::uint32_t qv_ForwardLighting_FillShadowMatrices(QV::Renderer& renderer, const qvForwardLightSet& set, const QV::Lump* lump);
// One forward-lit object's blocks for this frame: unless the renderer's entry for the set and the lump was
// already written this frame, its shadow matrices and then its light block are written. The light block
// (the renderer's default one when the entry has none).
const QV::Graphics::ConstantBuffer& qv_ForwardLighting_PrepareObject(QV::Renderer& renderer, const qvForwardLightSet& set,
                                                                     const QV::Lump* lump);
