// The forward-lit objects' shadow-matrix blocks.
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"

namespace {

// Sixteen matrices of 64 bytes fill the 1024-byte block; the last one starts at byte 960.
constexpr std::uint32_t kMaxShadowMatrices = 16;
constexpr std::uint32_t kLightProjectsOwnView = 0x4;

const QV::Light* ShadowingLightOf(const QV::Lump* lump) { return lump && lump->object ? lump->object->AsLight() : nullptr; }

// Returns a new matrix, so the shadow renderer's own matrices, which other objects may share, stay
// unchanged.
qvM44 TransposedMatrix(const qvM44& m) {
    qvM44 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.m[r][c] = m.m[c][r];
    return t;
}

}  // namespace

// Walks the lights in set order and packs their matrices without gaps. A light's shadow matrices
// come before its own view's matrix, the same order in which qv_LightSet_FillConstants advances
// its layer numbers.
std::uint32_t qv_ForwardLighting_FillShadowMatrices(QV::Renderer& renderer, const qvForwardLightSet& set, const QV::Lump* lump) {
    const QV::Graphics::ConstantBuffer& block = renderer.GetObjectShadowConstants(set, lump);
    QV::Graphics::CommandProcessor* processor = renderer.GetCommandProcessor();
    auto* out = static_cast<std::uint8_t*>(nullptr);
    bool mapped = false;
    std::uint32_t written = 0;
    bool failed = false;
    // The block is mapped at the first matrix: lights that bring none leave it unmapped and unchanged.
    const auto append = [&](const qvM44& matrix) {
        // Matrices beyond the sixteenth are dropped, which keeps the copy inside the mapped block.
        // After a failed map the rest are dropped too, so the map is tried once per call.
        if (written >= kMaxShadowMatrices || failed) return;
        if (!mapped) {
            out = block.IsValid() && processor ? static_cast<std::uint8_t*>(processor->Map(block.buffer)) : nullptr;
            if (!out) {
                failed = true;
                return;
            }
            mapped = true;
        }
        // The offset comes from the matrices written so far, not from the light index: the third
        // matrix goes to byte 128 whichever light brought it.
        std::memcpy(out + 64 * written, &matrix, sizeof(qvM44));
        ++written;
    };
    for (int i = 0; i < set.count && i < kQvForwardLightMax; ++i) {
        const QV::Lump* lightLump = set.lumps[i];
        const QV::Light* light = ShadowingLightOf(lightLump);
        if (!light) continue;
        const std::uint32_t flags = light->GetFlags();
        // A null matrix pointer ends the loop at once, even with a nonzero count.
        if (const qvForwardShadowRenderer* shadow = set.shadows[i]; shadow && (flags & QV::F_LIGHT_CASTS_SHADOWS))
            for (std::uint32_t m = 0; m < shadow->matrixCount && shadow->matrices; ++m) append(TransposedMatrix(shadow->matrices[m]));
        if (flags & kLightProjectsOwnView) {
            // The slot's rows back into the engine's layout: rows X, Y, Z axes and the translation.
            const qvM34Columns& rows = renderer.GetInstanceSlots().Get(lightLump).current;
            // The slot stores three rows of four and qvM34 four rows of three, so the indices
            // swap: rows.m[1][3], the y of the translation, lands in world.m[3][1].
            qvM34 world;
            for (int axis = 0; axis < 4; ++axis)
                for (int k = 0; k < 3; ++k) world.m[axis][k] = rows.m[k][axis];
            qvM44 viewProjection;
            QV::Graphics::qv_Graphics_ViewProjection(world, light->GetShadowProjection(), &viewProjection);
            append(viewProjection);
        }
    }
    // Mapped is set only after a successful Map, so the processor is not null here and each Map
    // gets its Unmap.
    if (mapped) processor->Unmap(block.buffer);
    return written;
}

const QV::Graphics::ConstantBuffer& qv_ForwardLighting_PrepareObject(QV::Renderer& renderer, const qvForwardLightSet& set,
                                                                     const QV::Lump* lump) {
    // Several draws of one object in a frame share the entry: only the first writes it.
    if (renderer.IsObjectEntryCurrent(set, lump)) return renderer.FindObjectLightConstants(set, lump);
    // Runs before the light block's entry is fetched and filled; keep this order, which the header
    // promises to callers.
    qv_ForwardLighting_FillShadowMatrices(renderer, set, lump);
    const QV::Graphics::ConstantBuffer& lights = renderer.GetObjectLightConstants(set, lump);
    if (QV::Graphics::CommandProcessor* processor = renderer.GetCommandProcessor())
        qv_LightSet_UploadConstants(*processor, lights, set);
    // An invalid entry buffer was refused by the upload as well, so the draw gets the renderer's
    // default block instead.
    return lights.IsValid() ? lights : renderer.GetDefaultLightConstants();
}
