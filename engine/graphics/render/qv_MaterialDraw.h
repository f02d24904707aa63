// Drawing with materials: the choices of a material draw that follow from the material, the draw's
// pipeline-state word and its light set alone: the lighting and deferred technique keys that pick the
// permutation of the material's effect, and the entry of the pass's six rasterizer states.
//
// left out(graphics/render): the draw itself (binding the view, light and object constants, the cube map
// and the light set's textures, applying each pass and calling the draw callback), which belongs to the
// renderer's views, passes and command processor.
#pragma once

#include <cstdint>

struct qvForwardLightSet;

namespace QV {
class Material;
}

namespace QV::Graphics {
struct TechniqueKey;
}

// The lighting technique key of a draw with pipeline-state word word, light set (or null) and material:
// h = qv_Graphics_HashStateBits(word, the material's lighting technique hash); for an old-style material
// h = (its first layer's code is 1) XOR (h x P); key = ((h x P) XOR low) x P XOR high, with low and high
// the numbers of the set's entries flagged kForwardLight_KeyLow and kForwardLight_KeyHigh and
// P = 16777619 (all modulo 2^32). The key is paired with word.
void qv_Renderer_MakeTechniqueKey(QV::Graphics::TechniqueKey* out, std::uint32_t word, const qvForwardLightSet* set,
                                  const QV::Material& material);

// The deferred key: (qv_Graphics_HashStateBits(word, the material's deferred technique hash) x P) XOR
// globalBit (bit b0 of the renderer's settings), paired with word.
QV::Graphics::TechniqueKey qv_Renderer_MakeDeferredTechniqueKey(std::uint32_t word, const QV::Material& material,
                                                                std::uint32_t globalBit);

// The entry of a pass's six rasterizer states (cull none, front, back for one winding, then the other
// winding) that draws the material: cull none for a double-sided material, cull back otherwise, in the
// winding of a mirrored view (entries 0..2) or of a normal one (3..5).
int qv_Renderer_MaterialRasterizerIndex(const QV::Material& material, bool mirroredView);
