// What materials ask of the graphics system beyond the device: their effect by name, the empty pass
// list, the virtual-texturing page table and the evaluation of texture-coordinate animations.
//
// The renderer's parts (virtual texturing, the texture-coordinate evaluator) register here when they
// start; while a slot is empty the answer is "none": no page table, no virtual-texturing system (no
// texture counts as virtual), identity transforms that never change.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

class qvImage;

namespace QV {
class GraphicSystem;
struct TexCoordSource;
namespace Graphics {
class Effect;
class GpuResource;
struct Pass;
}  // namespace Graphics
}  // namespace QV

// Writes the slot's transform at the current time into out (a, b, c, d, e, f: u' = a.u + c.v + e,
// v' = b.u + d.v + f), starting from what out holds; true when it differs from last time.
using qvTexCoordEvaluator = bool (*)(const QV::TexCoordSource* source, float out[6]);
// The page-table texture of virtual texturing, or null.
using qvPageTableProvider = QV::Graphics::GpuResource* (*)();

// What the material-side virtual-texturing block reads of the virtual-texturing system.
struct qvVirtualTexturingFacts {
    std::uint16_t sizeValue = 0;           // a texture larger than this counts its halvings below it
    std::uint32_t dimensions[2] = {0, 0};
    std::int32_t mipCount = 0;             // the most halvings counted
    float parameter = 0.0f;
    QV::Graphics::GpuResource* pageTableImage = nullptr;  // the first image of the page-table list
};
// Fills the facts; false while there is no virtual-texturing system.
using qvVirtualTexturingProvider = bool (*)(qvVirtualTexturingFacts* out);

// What an atlas view reads of the virtual-texturing system: the images of its first atlas entry (diffuse,
// normal, specular pages; null while the system holds none), the tile size its rectangles count in, and
// the width and height of the virtual page the atlas pages are laid out in.
struct qvAtlasSourceFacts {
    qvImage* images[3] = {nullptr, nullptr, nullptr};
    std::uint16_t tileSize = 0;
    std::uint32_t pageWidth = 0;
    std::uint32_t pageHeight = 0;
};
// Fills the facts; false while there is no virtual-texturing system.
using qvAtlasSourceProvider = bool (*)(qvAtlasSourceFacts* out);

struct qvMaterialRenderHooks {
    qvTexCoordEvaluator evaluateTexCoord = nullptr;
    qvPageTableProvider pageTable = nullptr;
    qvVirtualTexturingProvider virtualTexturing = nullptr;
    qvAtlasSourceProvider atlasSource = nullptr;
};

// The graphics system's effect of that name (from its effect-script library), or empty.
std::shared_ptr<QV::Graphics::Effect> qv_Graphics_FindEffect(QV::GraphicSystem* system, const char* name);
// An empty pass range (first == last).
std::pair<const QV::Graphics::Pass*, const QV::Graphics::Pass*> qv_Graphics_EmptyPassList();
QV::Graphics::GpuResource* qv_Graphics_GetPageTableResource(QV::GraphicSystem* system);
// The virtual-texturing facts; false (out left at its defaults) while there is no such system.
bool qv_Graphics_GetVirtualTexturingFacts(QV::GraphicSystem* system, qvVirtualTexturingFacts* out);
// The atlas-view facts of the virtual-texturing system; false (out left at its defaults) while there is none.
// Callers hold a use of the graphics system.
bool qv_Graphics_GetAtlasSource(QV::GraphicSystem* system, qvAtlasSourceFacts* out);
bool qv_Graphics_EvaluateTexCoordSource(const QV::TexCoordSource* source, float out[6]);
// The renderer's switch over texture-coordinate transforms: while on, materials leave their transform blocks
// as they are (neither evaluated nor uploaded).
void qv_SuppressTexCoordTransforms(bool suppress);
bool qv_AreTexCoordTransformsSuppressed();
// Installs (or, with a default record, removes) the renderer's hooks.
void qv_Graphics_SetMaterialRenderHooks(const qvMaterialRenderHooks& hooks);
// The hooks installed now (so that one part of the renderer can change its own slot alone).
qvMaterialRenderHooks qv_Graphics_GetMaterialRenderHooks();
