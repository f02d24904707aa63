/*
 * Packs the lights of one forward-lit draw into the constant block its shaders read.
 * qv_LightSet_AddLight keeps the set sorted by kind, qv_LightSet_ShadowKind decides how each entry
 * is shadowed, and qv_LightSet_FillConstants turns both into bytes, which
 * qv_LightSet_UploadConstants sends to the GPU. Flags and shadow renderers must be put on the
 * entries after the last add and before the fill, since an add shifts entries and starts the new
 * one without either. Lights, shadows and gobos are numbered separately, and the index tables in
 * the block link those numbers.
 */
#include "engine/graphics/render/qv_ForwardLighting.h"

#include <algorithm>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Each section starts where the one before it ends: 4 x 64 = 256, 256 + 16 = 272, 272 + 4 x 16 =
// 336, then four 16-byte tables up to 400, and 400 + 4 x 16 = 464, the block size. Resizing one
// section moves all the later offsets.
constexpr std::uint32_t kRecordBytes = 64;
constexpr std::uint32_t kKindCountsAt = 256;
constexpr std::uint32_t kShadowEntriesAt = 272;
constexpr std::uint32_t kShadowIndexAt = 336;
constexpr std::uint32_t kShadowLayerAt = 352;
constexpr std::uint32_t kGoboIndexAt = 368;
constexpr std::uint32_t kGoboLayerAt = 384;
constexpr std::uint32_t kGoboRecordsAt = 400;

void PutFloat(std::uint8_t* block, std::uint32_t offset, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    QV::LittleEndian::WriteU32(block + offset, bits);
}

// Negative values keep their two's complement bits, so -1 is stored as 0xFFFFFFFF.
void PutInt(std::uint8_t* block, std::uint32_t offset, std::int32_t value) {
    QV::LittleEndian::WriteU32(block + offset, static_cast<std::uint32_t>(value));
}

QV::Light* LightOf(const QV::Lump* lump) { return lump && lump->object ? lump->object->AsLight() : nullptr; }

// Writes the first 48 bytes of the record. The last 16, the cascade splits, are left to
// qv_LightSet_FillConstants, which knows the shadow kind.
void FillRecord(std::uint8_t* block, int index, const QV::Light& light, const qvM34& world) {
    QV_ASSERT_MSG(block && index >= 0 && index < kQvForwardLightMax, "a light record of the block");
    const std::uint32_t at = kRecordBytes * static_cast<std::uint32_t>(index);
    const qvV4 colour = light.GetColour();
    const float intensity = light.GetIntensity();
    PutFloat(block, at + 0, colour.x * intensity);
    PutFloat(block, at + 4, colour.y * intensity);
    PutFloat(block, at + 8, colour.z * intensity);
    // The floor keeps a zero range from dividing by zero: range 20 gives 0.05, range 0 gives about
    // 1,000,000.
    PutFloat(block, at + 12, 1.0f / std::max(light.GetRange(), 0.000001f));
    for (int c = 0; c < 3; ++c) PutFloat(block, at + 16 + 4 * c, world.m[3][c]);
    PutFloat(block, at + 28, light.GetFalloffBase());
    for (int c = 0; c < 3; ++c) PutFloat(block, at + 32 + 4 * c, world.m[2][c]);
    PutFloat(block, at + 44, light.GetFalloffScale());
}

}  // namespace

qvForwardShadowKind qv_LightSet_ShadowKind(const qvForwardLightSet& set, int i) {
    if (i < 0 || i >= std::min<int>(set.count, kQvForwardLightMax)) return qvForwardShadowKind::None;
    const QV::Light* light = LightOf(set.lumps[i]);
    const qvForwardShadowRenderer* shadow = set.shadows[i];
    // A renderer without cascades has no map to look up (and 1 / 0 would reach the shader).
    if (!light || !(set.flags[i] & kForwardLight_ShadowedThisFrame) || !shadow || shadow->cascadeCount == 0)
        return qvForwardShadowKind::None;
    // The light's own cascade count picks the kind; the shadow renderer's count only had to be
    // nonzero to get here.
    return light->GetCascadeCount() > 1 ? qvForwardShadowKind::Cascaded : qvForwardShadowKind::Single;
}

bool qv_LightSet_AddLight(qvForwardLightSet* set, QV::Lump* lump) {
    if (!set || set->count >= kQvForwardLightMax) return false;
    const QV::Light* light = LightOf(lump);
    if (!light || !light->IsValidKind()) return false;
    const int kind = light->GetKind();
    int at = 0;
    // Summing up to and including the light's own kind gives the slot after its equals. With
    // counts {1, 1, 1}, a new point light (kind 1) gets slot 2 and the spot light moves to slot 3.
    for (int k = 0; k <= kind; ++k) at += set->kindCounts[k];
    // Runs from the end down so that no entry is overwritten before it has been copied. The three
    // arrays are parallel and must shift together.
    for (int i = set->count; i > at; --i) {
        set->lumps[i] = set->lumps[i - 1];
        set->flags[i] = set->flags[i - 1];
        set->shadows[i] = set->shadows[i - 1];
    }
    set->lumps[at] = lump;
    set->flags[at] = 0;
    set->shadows[at] = nullptr;
    ++set->kindCounts[kind];
    ++set->count;
    return true;
}

void qv_LightSet_FillConstants(const qvForwardLightSet& set, std::uint8_t out[kQvForwardLightBlockBytes]) {
    std::memset(out, 0, kQvForwardLightBlockBytes);
    // Zero is a valid index, so the cleared tables need -1 to mean none. This must follow the
    // memset, which would wipe it.
    for (std::uint32_t i = 0; i < 16; ++i) PutInt(out, kShadowIndexAt + 4 * i, -1);  // the four index tables

    std::int32_t singles = 0, cascaded = 0, cascadeSum = 0, gobos = 0, layers = 0;
    const int count = std::min<int>(set.count, kQvForwardLightMax);
    for (int i = 0; i < count; ++i) {
        const QV::Lump* lump = set.lumps[i];
        const QV::Light* light = LightOf(lump);
        // The slot is skipped, not closed up: later lights keep their index i, which the
        // cumulative kind counts rely on.
        if (!light) continue;
        FillRecord(out, i, *light, lump->worldMatrix);
        const std::uint32_t at = kRecordBytes * static_cast<std::uint32_t>(i);

        const qvForwardShadowKind kind = qv_LightSet_ShadowKind(set, i);
        if (kind != qvForwardShadowKind::None) {
            const qvForwardShadowRenderer* shadow = set.shadows[i];
            QV::LightShadowParams params;
            light->GetShadowSettings(&params);
            const std::uint32_t cascades = shadow->cascadeCount;
            // Shadow entries are numbered without gaps, apart from the light index: if only lights
            // 1 and 3 are shadowed, they get entries 0 and 1.
            const std::int32_t entry = cascaded + singles;
            const std::uint32_t entryAt = kShadowEntriesAt + 16 * static_cast<std::uint32_t>(entry);
            PutFloat(out, entryAt + 0, shadow->values[0]);
            PutFloat(out, entryAt + 4, shadow->values[1]);
            // The divisor is at least 1, because a renderer without cascades was already reported
            // as None.
            PutFloat(out, entryAt + 8, 1.0f / static_cast<float>(cascades));
            PutFloat(out, entryAt + 12, params.fade);
            // Shadow maps and gobos share one run of layer numbers, and the counters still hold
            // the totals before this light. If light 0 has four cascades it starts at layer 0; a
            // single-map light 1 then starts at layer 4, and a gobo on light 1 gets layer 5.
            PutInt(out, kShadowLayerAt + 4 * static_cast<std::uint32_t>(entry), gobos + singles + cascadeSum);
            PutInt(out, kShadowIndexAt + 4 * static_cast<std::uint32_t>(i), entry);
            layers += static_cast<std::int32_t>(cascades);
            if (kind == qvForwardShadowKind::Cascaded) {
                ++cascaded;
                cascadeSum += static_cast<std::int32_t>(cascades);
                // Element 0 is passed over, so three cascades send elements 1, 2 and 3 and then 0.
                // The record has room for four splits, whatever the cascade count.
                for (std::uint32_t j = 0; j < 4; ++j)
                    PutFloat(out, at + 48 + 4 * j, j < cascades ? shadow->splitDistances[j + 1] : 0.0f);
            } else {
                ++singles;
            }
        }
        if (light->GetFlags() & QV::F_LIGHT_USES_GOBO) {
            const std::uint32_t goboAt = kGoboRecordsAt + 16 * static_cast<std::uint32_t>(gobos);
            PutFloat(out, goboAt + 0, light->GetGoboScale()[0]);
            PutFloat(out, goboAt + 4, light->GetGoboScale()[1]);
            PutFloat(out, goboAt + 8, light->GetGoboOffset()[0]);
            PutFloat(out, goboAt + 12, light->GetGoboOffset()[1]);
            PutInt(out, kGoboIndexAt + 4 * static_cast<std::uint32_t>(i), gobos);
            PutInt(out, kGoboLayerAt + 4 * static_cast<std::uint32_t>(gobos), layers);
            ++gobos;
            ++layers;
        }
    }
    // The counts are stored as floats and cumulatively: {1, 2, 1} becomes 1, 3, 4, so point lights
    // occupy slots 1 and 2.
    const float first = set.kindCounts[0];
    const float second = first + set.kindCounts[1];
    PutFloat(out, kKindCountsAt + 0, first);
    PutFloat(out, kKindCountsAt + 4, second);
    PutFloat(out, kKindCountsAt + 8, second + set.kindCounts[2]);
}

bool qv_LightSet_UploadConstants(const QV::Graphics::CommandProcessor& processor, const QV::Graphics::ConstantBuffer& buffer,
                                 const qvForwardLightSet& set) {
    // The per-frame skip and the shadow matrices written first are qv_ForwardLighting_PrepareObject's.
    if (!buffer.IsValid()) return false;
    // The block is built whole before the upload because write-discard does not keep the buffer's
    // old contents.
    std::uint8_t block[kQvForwardLightBlockBytes];
    qv_LightSet_FillConstants(set, block);
    return processor.UpdateBuffer(buffer, block, kQvForwardLightBlockBytes);
}
