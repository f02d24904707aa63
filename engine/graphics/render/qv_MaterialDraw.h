// Drawing with materials: the choices of a material draw that follow from the material, the draw's
// pipeline-state word and its light set alone: the lighting and deferred technique keys that pick the
// permutation of the material's effect, and the entry of the pass's six rasterizer states.
//
// The draw itself (qv_Renderer_DrawWithMaterial) serves the lump objects that build their own geometry
// each frame (skid marks, lightning): the pass hands such an object its draw context, and the object's
// draw routine binds its vertices and draws once for every pass of its material's technique.
#pragma once

#include <cstdint>
#include <utility>

struct qvForwardLightSet;
class qvD3D11RasterizerState;

namespace QV {
class Lump;
class Material;
class Renderer;
}

namespace QV::Graphics {
struct TechniqueKey;
class GpuResource;
class CommandProcessor;
class Pass;
class View;

// What a bucket pass hands a lump object that draws itself (LumpObject::Draw): the pass's command
// processor and view, the rasterizer state of the item, the flag byte the pass folds into its technique
// keys, the renderer drawing the pass (none: the graphics system's) and whether the pass is one of the
// deferred ones (its draws take the deferred key) or lights its materials itself (the lighting key).
// The light-probe buffer of the view's world goes with it: a lit material reads its ambient light there.
struct RenderContext {
    CommandProcessor* processor = nullptr;
    View* view = nullptr;
    qvD3D11RasterizerState* rasterizer = nullptr;
    std::uint8_t passFlag = 0;
    QV::Renderer* renderer = nullptr;
    bool deferred = true;
    GpuResource* lightProbes = nullptr;
};
}  // namespace QV::Graphics

// A draw routine of qv_Renderer_DrawWithMaterial: called once for every pass that applies, with the
// pass's processor; its result is handed back for the last pass.
using qvMaterialDrawCallback = std::uint8_t (*)(QV::Graphics::CommandProcessor& processor, void* user);

// One draw with a material in a bucket pass: while the renderer's lighting is on, the view's cube map
// (qv_Renderer_BindViewToMaterial) and, for a lit material, the draw's lights and the pass's light-probe
// buffer; the item's rasterizer state, the material's per-frame upload, the view's constant block and the
// scene depth with its sampler on its effect, the technique of the deferred key in a deferred pass, of
// the lighting key in any other (qv_Renderer_SelectTechnique; the explicit key when given) for the
// pipeline-state word, then each pass applied and the callback run after it. Returns the last pass's
// callback result; 0 when nothing was drawn (no processor or view, no effect, no technique).
std::uint8_t qv_Renderer_DrawWithMaterial(const QV::Graphics::RenderContext& pass, QV::Material& material,
                                          qvMaterialDrawCallback callback, void* user, std::uint32_t word,
                                          const QV::Graphics::TechniqueKey* explicitKey = nullptr,
                                          const qvForwardLightSet* lights = nullptr);

// The view's reflection on a material: the environment image it reflects (its own index, else the shared
// one, 2) with the cube-map sampler.
void qv_Renderer_BindViewToMaterial(QV::Renderer& renderer, QV::Material& material);

// The draw's lights on a lit material: the renderer's light block for the set and the lump (written once
// a frame; a draw without a set gets the renderer's default block) as its "PSLightData", the view's
// reflection (qv_Renderer_BindViewToMaterial), and the set's gobo images and shadow maps.
void qv_Renderer_BindLightsToMaterial(QV::Renderer& renderer, QV::Material& material, const qvForwardLightSet* lights,
                                      const QV::Lump* lump = nullptr);

// The gobo images of the set's gobo lights, in light order (the order the light block numbers them), as
// textures "tex_gobo0".. with the gobo sampler as "SAMPLER_gobo0"..; the slots past the last gobo are
// emptied. A gobo inside the virtual texture leaves its slot empty.
void qv_Renderer_BindGoboImages(QV::Material& material, const qvForwardLightSet& lights);

// The shadow maps of the set's lights shadowed this frame (qv_LightSet_ShadowKind), in light order: the
// first cascaded light's map as resource "tex_cascade_shadow0", the single maps as "tex_shadow0".. (the
// order the light block's layer table counts them), and the renderer's comparison sampler as
// "shadow_samplers". Slots no light fills are emptied, so that a shared material keeps no map of the lump
// it drew before; maps beyond the slots are not bound.
void qv_Renderer_BindShadowMaps(QV::Renderer& renderer, QV::Material& material, const qvForwardLightSet& lights);

// The set's lights given their shadow renderers: every light whose shadow-map set (its own, or one lent
// by the graphics system's pool this frame) has active cascades and a map is marked
// kForwardLight_ShadowedThisFrame with the set's record; the others keep none.
void qv_Renderer_AddShadowRenderers(const QV::Renderer& renderer, qvForwardLightSet* lights);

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

// The technique a material draws with in a pass: the explicit key when given; in a deferred pass the
// deferred key (with the pass's flag byte); in any other pass the lighting key of the draw's lights (none
// for an unlit material). A forward pass whose material's effect holds no technique of its lighting key
// draws with the deferred one: content may key every permutation "Deferred", and a translucent draw must
// not vanish for it. The key chosen is left in *chosen when given.
std::pair<const QV::Graphics::Pass*, const QV::Graphics::Pass*>
qv_Renderer_SelectTechnique(QV::Material& material, std::uint32_t word, bool deferredPass, std::uint8_t passFlag,
                            const qvForwardLightSet* lights, const QV::Graphics::TechniqueKey* explicitKey,
                            QV::Graphics::TechniqueKey* chosen = nullptr);

// The entry of a pass's six rasterizer states (cull none, front, back for one winding, then the other
// winding) that draws the material: cull none for a double-sided material, cull back otherwise, in the
// winding of a mirrored view (entries 0..2) or of a normal one (3..5).
int qv_Renderer_MaterialRasterizerIndex(const QV::Material& material, bool mirroredView);
