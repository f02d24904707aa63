// The game view's sun shadow tuning and the shadow-map pool operations.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/graphics/CGraphics.h"
#include "game/view/env/CGameViewImp.h"

namespace {

// The shadow map count the renderer is tuned for; others work but are worth a line in the log.
constexpr std::int32_t kExpectedShadowMapCount = 4;
// Pool entries beyond these would ask the device for absurd amounts of memory.
constexpr std::int32_t kMaxPoolMapSide = 16384;
constexpr std::int32_t kMaxPoolMapCount = 64;
constexpr float kPoolRequestDistance = 50.0f;

// A script's size truncated toward zero; NaN gives 0 and values beyond the integer range saturate (a
// plain conversion of those is undefined).
std::int32_t TruncateSize(float value) {
    // NaN is the one value that does not equal itself; both range checks below would be false for
    // it.
    if (!(value == value)) return 0;
    // 2147483520 is the largest float below 2^31, while -2^31 is exactly a float. A size of 1023.9
    // passes both tests and becomes 1023.
    if (value >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// The limits are inclusive. The parameters are 64 bits wide so that a number can be checked before
// it is narrowed: 4294968320 would otherwise wrap to 1024 and pass.
bool ValidPoolEntry(std::int64_t width, std::int64_t height, std::int64_t count) {
    return width >= 1 && width <= kMaxPoolMapSide && height >= 1 && height <= kMaxPoolMapSide && count >= 1 &&
           count <= kMaxPoolMapCount;
}

// Leading blanks, an optional sign, digits; anything else ends the number and no digits give 0. Large
// values saturate rather than overflow.
std::int64_t ParseDecimal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // From 2^40 on, further digits are read but not added, so the multiplication cannot
        // overflow. A run of twenty nines stops at thirteen nines, still far above the limits in
        // ValidPoolEntry.
        if (value < (std::int64_t(1) << 40)) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

// The sun is looked up again on every call instead of being kept as a pointer. Null means there is
// no graphics object or no sun, and callers must handle it.
QV::Light* CGameViewImp::FindSun() const { return m_graphics ? m_graphics->FindSun() : nullptr; }

float CGameViewImp::GetShadowBias() const {
    const QV::Light* sun = FindSun();
    return sun ? sun->GetShadowParams().depthBias : 0.0f;
}

void CGameViewImp::SetShadowBias(float bias) {
    if (QV::Light* sun = FindSun()) sun->SetDepthBias(bias);
}

float CGameViewImp::GetShadowSlopeBias() const {
    const QV::Light* sun = FindSun();
    return sun ? sun->GetShadowParams().slopeBias : 0.0f;
}

void CGameViewImp::SetShadowSlopeBias(float bias) {
    if (QV::Light* sun = FindSun()) sun->SetSlopeBias(bias);
}

// True only when the sun both has its shadow-casting flag and is marked cascaded, so with the flag
// off this reads false whatever the split setting is.
bool CGameViewImp::GetShadowSplitManualUse() const {
    const QV::Light* sun = FindSun();
    return sun && (sun->GetFlags() & QV::F_LIGHT_CASTS_SHADOWS) != 0 && sun->GetShadowParams().cascaded != 0;
}

void CGameViewImp::SetShadowSplitManualUse(bool on) {
    if (QV::Light* sun = FindSun()) sun->SetCascaded(on);
}

void CGameViewImp::SetSunCastsShadows(bool on) {
    if (m_graphics) m_graphics->SetSunCastsShadows(on);
}

float CGameViewImp::GetShadowSplitDistribution() const {
    const QV::Light* sun = FindSun();
    return sun ? sun->GetSplitDistribution() : 0.0f;
}

void CGameViewImp::SetShadowSplitDistribution(float value) {
    if (QV::Light* sun = FindSun()) sun->SetSplitDistribution(value);
}

bool CGameViewImp::GetShadowSplitDebug() const {
    const QV::Light* sun = FindSun();
    return sun && (sun->GetFlags() & QV::F_LIGHT_RUNTIME) != 0;
}

void CGameViewImp::SetShadowSplitDebug(bool on) {
    if (QV::Light* sun = FindSun())
        sun->SetFlags(on ? sun->GetFlags() | QV::F_LIGHT_RUNTIME : sun->GetFlags() & ~QV::F_LIGHT_RUNTIME);
}

float CGameViewImp::GetShadowEnd() const {
    const QV::Light* sun = FindSun();
    return sun ? sun->GetShadowParams().viewFar : 0.0f;
}

void CGameViewImp::SetShadowEnd(float distance) {
    if (QV::Light* sun = FindSun()) sun->SetShadowViewFar(distance);
}

// The requested floats are stored even without a sun, and the getter returns those. A script reads
// back 1024.5 although the light was given 1024.
void CGameViewImp::SetShadowSplitResolution(float width, float height) {
    m_splitResolution[0] = width;
    m_splitResolution[1] = height;
    if (QV::Light* sun = FindSun()) sun->SetShadowMapSize(TruncateSize(width), TruncateSize(height));
}

void CGameViewImp::GetShadowSplitResolution(float* width, float* height) const {
    QV_ASSERT_MSG(width && height, "the resolution is written to two places");
    *width = m_splitResolution[0];
    *height = m_splitResolution[1];
}

// This sets the same light size as SetShadowSplitResolution, so the later of the two calls decides
// it, while each getter keeps returning its own stored pair.
void CGameViewImp::SetBigShadowMapResolution(float width, float height) {
    m_bigShadowMapResolution[0] = width;
    m_bigShadowMapResolution[1] = height;
    if (QV::Light* sun = FindSun()) sun->SetShadowMapSize(TruncateSize(width), TruncateSize(height));
}

void CGameViewImp::GetBigShadowMapResolution(float* width, float* height) const {
    QV_ASSERT_MSG(width && height, "the resolution is written to two places");
    *width = m_bigShadowMapResolution[0];
    *height = m_bigShadowMapResolution[1];
}

// An unexpected count is logged but still stored and passed on. The flags are read after
// SetCascadeCount, so whatever that call does to them is kept.
void CGameViewImp::SetShadowMapCount(std::int32_t count) {
    m_shadowMapCount = count;
    if (count != kExpectedShadowMapCount) qv_Log("ERROR: Setting shadow map count to %d", count);
    if (QV::Light* sun = FindSun()) {
        sun->SetCascadeCount(count);
        sun->SetFlags(sun->GetFlags() | QV::F_LIGHT_SHADOW_SETTINGS_CHANGED);
    }
}

// Unlike the map sizes above, the placement is not stored here, so without a sun it is dropped.
// Entries beyond kMaxCascades are ignored.
void CGameViewImp::SetShadowSplitManualPlacement(const float* values, std::size_t count) {
    QV::Light* sun = FindSun();
    if (!sun) return;
    sun->SetCascaded(true);
    sun->SetCascadeSplits(values, std::uint32_t(std::min<std::size_t>(count, QV::Light::kMaxCascades)));
    sun->SetCascaded(true);
}

// The list holds the cascade count and then that many splits: three cascades give four numbers.
// Without a sun the result is false and the list is empty, since it is cleared first.
bool CGameViewImp::GetShadowSplitManualPlacement(std::vector<float>* out) const {
    QV_ASSERT_MSG(out, "the split placement is written to a list");
    out->clear();
    const QV::Light* sun = FindSun();
    if (!sun) return false;
    const QV::LightShadowParams& params = sun->GetShadowParams();
    // The light keeps its count within its five placements, whatever count a script asked for.
    const std::int32_t count = std::clamp<std::int32_t>(params.cascadeCount, 0, QV::Light::kMaxCascades);
    out->push_back(float(count));
    for (std::int32_t i = 0; i < count; ++i) out->push_back(params.cascadeSplits[i]);
    return true;
}

// Unlike GetShadowSplitManualPlacement, this returns the whole split array without a leading
// count, so entries past the current cascade count are included.
std::vector<float> CGameViewImp::GetShadowSplitManualPlacementCollection() const {
    const QV::Light* sun = FindSun();
    if (!sun) return {};
    const QV::LightShadowParams& params = sun->GetShadowParams();
    return std::vector<float>(params.cascadeSplits, params.cascadeSplits + QV::Light::kMaxCascades);
}

// The text is the number of requests, then width, height and count for each, as in
// 2:1024:1024:4:512:512:1. SetShadowMapPoolStats reads the same layout.
std::string CGameViewImp::GetShadowMapPoolStats() const {
    if (!m_graphics) return "0";
    const std::vector<CGraphics::ShadowPoolRequest>& requests = m_graphics->GetShadowPoolRequests();
    std::string text = std::to_string(requests.size());
    for (const CGraphics::ShadowPoolRequest& request : requests) {
        text += ':' + std::to_string(request.width) + ':' + std::to_string(request.height) + ':' +
                std::to_string(request.count);
    }
    return text;
}

void CGameViewImp::SetShadowMapPoolStats(const char* text) {
    if (!m_graphics) return;
    std::vector<std::int64_t> numbers;
    const std::string all = text ? text : "";
    std::size_t start = 0;
    // After the last field, start lands one past the size and the loop ends. Empty fields are
    // skipped, not read as 0, so 1::512:512:2 yields four numbers.
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        if (end > start) numbers.push_back(ParseDecimal(all.substr(start, end - start)));
        start = end + 1;
    }
    // The old requests go before the new numbers are judged, so a null, empty or too short text
    // leaves no requests, and the rebuild still runs.
    m_graphics->ClearShadowPoolRequests();
    if (numbers.size() >= 4) {
        // The leading count is ignored; the entries follow from how many numbers are present.
        // Seven numbers give (7 - 4) / 3 + 1 = 2 entries, and an incomplete triple at the end is
        // dropped. Below four, the unsigned subtraction would wrap.
        const std::size_t entries = (numbers.size() - 4) / 3 + 1;
        for (std::size_t e = 0; e < entries; ++e) {
            const std::int64_t width = numbers[1 + 3 * e], height = numbers[2 + 3 * e], count = numbers[3 + 3 * e];
            if (!ValidPoolEntry(width, height, count)) {
                qv_Log("ERROR: shadow map pool entry %lld:%lld:%lld refused", static_cast<long long>(width),
                       static_cast<long long>(height), static_cast<long long>(count));
                continue;
            }
            m_graphics->AddShadowPoolRequest(std::int32_t(width), std::int32_t(height), std::int32_t(count));
        }
    }
    m_graphics->RebuildShadowPool();
}

// True means the values were accepted, not that maps were made: it is also returned when there is
// no pool. The request goes straight to the pool, not through the graphics object's request list.
bool CGameViewImp::AddShadowMapsToPool(float width, float height, float count) {
    // Checked as floats: truncating a value outside the integer range is undefined.
    const bool finite = std::isfinite(width) && std::isfinite(height) && std::isfinite(count);
    // Clamping would leave NaN as it is, so non-finite values are rejected first. Both clamp ends
    // lie outside the permitted ranges, so a clamped value is still refused. Fractions are cut:
    // 0.9 becomes 0 and fails.
    if (!finite ||
        !ValidPoolEntry(std::int64_t(std::clamp(width, -1.0f, 1.0e6f)), std::int64_t(std::clamp(height, -1.0f, 1.0e6f)),
                        std::int64_t(std::clamp(count, -1.0f, 1.0e6f)))) {
        qv_Log("ERROR: addShadowMapsToPool(%g, %g, %g) refused", double(width), double(height), double(count));
        return false;
    }
    qvServiceUseGuard<QV::GraphicSystem> system(QV::GraphicSystem::Instance());
    QV::Graphics::ShadowMapPool* pool = system ? qv_GetShadowMapPool() : nullptr;
    if (!pool) return true;
    QV::Graphics::ShadowMapPool::Request request;
    request.width = std::uint32_t(width);
    request.height = std::int32_t(height);
    request.count = std::uint32_t(count);
    request.depth16 = 0;
    request.maxDistance = kPoolRequestDistance;
    pool->Create(request);
    return true;
}

// Only the pool is cleared; the request list that GetShadowMapPoolStats reads is not touched here.
void CGameViewImp::DeleteAllShadowMapsFromPool() {
    qvServiceUseGuard<QV::GraphicSystem> system(QV::GraphicSystem::Instance());
    if (QV::Graphics::ShadowMapPool* pool = system ? qv_GetShadowMapPool() : nullptr) pool->Clear();
}
