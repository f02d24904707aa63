// The simple capture filters and the filter of a capture setup.
#include "engine/graphics/render/qv_CaptureFilter.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/render/occlusion/qv_CaptureFilterUmbra.h"
#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/maths/geometry/qv_Frustum.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_SystemFrame.h"

namespace QV {

namespace {

// Room a caster list keeps so that capturing rarely grows it.
constexpr std::size_t kCasterListRoom = 1024;
// The result word of a lump that is not visible.
constexpr std::uint32_t kNotVisible = 0x1;
// The capture value of the all-pass filter.
constexpr std::uint32_t kAllVisible = 2;
// Lump flags: drawn itself when (flags & mask) is ACTIVE.
constexpr std::uint32_t kDrawnMask = kQvWorldLumpSelfHidden | Lump::ACTIVE;

// Clearing keeps the capacity, so a list reused from capture to capture allocates only when it has
// less than the minimum room or outgrows what it has.
void PrepareList(std::vector<Lump*>& list) {
    list.clear();
    if (list.capacity() < kCasterListRoom) list.reserve(kCasterListRoom);
}

// Captures of other views may be setting visibility bits of the same lump.
std::uint32_t LoadFlags(Lump* lump) { return std::atomic_ref<std::uint32_t>(lump->flags).load(std::memory_order_relaxed); }

// Bits are only ever added here: a lump found not visible keeps the bits that other captures gave
// it.
void SetFlagsAtomically(Lump* lump, std::uint32_t bits) {
    if (bits) std::atomic_ref<std::uint32_t>(lump->flags).fetch_or(bits, std::memory_order_relaxed);
}

// The walk starts at the parent, so the caller checks the lump's own ACTIVE flag; a lump without a
// parent passes.
bool EveryAncestorEnabled(const Lump* lump) {
    for (Lump* at = lump->parent; at; at = at->parent)
        if (!(LoadFlags(at) & Lump::ACTIVE)) return false;
    return true;
}

// A light survives when it is directional, or when its sphere reaches the inside of every plane.
bool LightInFrustum(const CaptureRequest& request, Lump* lump) {
    LumpObject* object = lump->GetObject();
    Light* light = object ? object->AsLight() : nullptr;
    if (!light) return false;
    if (light->GetKind() == kLightDirectional) return true;
    const float r = light->GetRange();
    // Row 3 of the world matrix is the translation, here the centre of the light's sphere.
    const float* p = lump->worldMatrix.m[3];
    for (const qvPlane& plane : request.planes) {
        // The right side is the centre's signed distance from the plane, positive inside. With a
        // range of 5, a light 4 units outside (-4) stays because -5 > -4 is false, while one 6
        // units outside (-6) is dropped.
        if (-r > plane.n.x * p[0] + plane.n.y * p[1] + plane.n.z * p[2] - plane.d) return false;
    }
    return true;
}

}  // namespace

// ---- None ------------------------------------------------------------------------------------------------

std::uint32_t CaptureFilter_None::Classify(Lump*, const CaptureRequest&, std::uint32_t* result) {
    QV_ASSERT_MSG(result, "Classify needs its result");
    *result = 3;
    return 0;
}

int CaptureFilter_None::TestBox(const qvBox&, const CaptureRequest&, float*) { return 0; }

// ---- All -------------------------------------------------------------------------------------------------

void CaptureFilter_All::FilterCasterLumps(const CaptureRequest&, const std::vector<Lump*>& lumps, std::vector<Lump*>* lists,
                                          int count) {
    for (int i = 0; i < count; ++i) {
        // The list is emptied before the copy, so none of the output lists may be the input list
        // itself.
        PrepareList(lists[i]);
        lists[i].insert(lists[i].end(), lumps.begin(), lumps.end());
    }
}

void CaptureFilter_All::CaptureScene(const CaptureRequest& request, const std::vector<Lump*>& lumps, CaptureTarget& target) {
    // Only the object and the exclusion mask decide here; the lump's ACTIVE and self-hidden flags
    // are not looked at.
    for (Lump* lump : lumps)
        if (lump->GetObject() && !qv_CaptureRequest_Excludes(request, lump))
            qv_CaptureTarget_Take(target, lump, kAllVisible);
}

std::uint32_t CaptureFilter_All::Classify(Lump*, const CaptureRequest&, std::uint32_t* result) {
    QV_ASSERT_MSG(result, "Classify needs its result");
    *result = 0;
    return 2;
}

int CaptureFilter_All::TestBox(const qvBox&, const CaptureRequest&, float*) { return 2; }

// ---- Frustum ---------------------------------------------------------------------------------------------

std::uint32_t CaptureFilter_Frustum::Classify(Lump* lump, const CaptureRequest& request, std::uint32_t* result) {
    QV_ASSERT_MSG(result, "Classify needs its result");
    // A lump the request excludes is not visible to it, whoever asks (the caster lists as much as the scene).
    if (qv_CaptureRequest_Excludes(request, lump)) {
        *result = kNotVisible;
        return 0;
    }
    LumpObject* object = lump->GetObject();
    // This path leaves the result word untouched, so callers set it to 0 before the call.
    if (!object) return 0;
    *result = 0;
    // The object's plane test: 0 outside a plane, 2 possibly seen, 4 no answer (seen).
    const int answer = object->TestVisibility(request.planes, lump, 0);
    if (answer == 0) *result = kNotVisible;
    // Visibility is told by the result word, not by these flags: an answer of 4 gives 4 & 3 = 0,
    // so the lump is visible yet gets no visibility bit, while an answer of 2 gives flags 2 and
    // sets VIS_BIT_2.
    const auto flags = static_cast<std::uint32_t>(answer) & 0x3u;
    SetFlagsAtomically(lump, ((flags & 2u) ? Lump::VIS_BIT_2 : 0u) | ((flags & 1u) ? Lump::VIS_BIT_1 : 0u));
    return flags;
}

int CaptureFilter_Frustum::TestBox(const qvBox& box, const CaptureRequest& request, float* weight) {
    // The weight is optional and does not depend on the box: it is 1 even for a box that fails the
    // test.
    if (weight) *weight = 1.0f;
    qvFrustum frustum{};
    std::copy(std::begin(request.planes), std::end(request.planes), frustum.planes);
    // The planes are copied in ready-made, so the flag that marks them as built is set by hand.
    frustum.flags = kQvFrustumPlanesBuilt;
    return qv_Frustum_TestBox(frustum, 0.0f, box);
}

void CaptureFilter_Frustum::FilterCasterLumps(const CaptureRequest& request, const std::vector<Lump*>& lumps,
                                              std::vector<Lump*>* lists, int count) {
    for (int i = 0; i < count; ++i) {
        PrepareList(lists[i]);
        for (Lump* lump : lumps) {
            std::uint32_t result = 0;
            // Classify also sets visibility bits on the lump, so filling caster lists marks lumps
            // just as capturing the scene does.
            Classify(lump, request, &result);
            if (!(result & kNotVisible)) lists[i].push_back(lump);
        }
    }
}

void CaptureFilter_Frustum::FilterLights(const CaptureRequest& request, std::vector<Lump*>& lights, std::uint32_t* visible) {
    QV_ASSERT_MSG(visible, "FilterLights needs its visible");
    // Partitions the lights in place: the first `kept` entries are the survivors, in their old
    // order, and the rest stay in the vector behind them. With A, B, C and only B failing, C swaps
    // with B, giving A, C, B and a visible count of 2.
    std::uint32_t kept = 0;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        Lump* lump = lights[i];
        // Null entries are allowed and end up behind the survivors. The cheap flag test comes
        // before the plane tests and the walk up the parents.
        if (!lump || !(LoadFlags(lump) & Lump::ACTIVE)) continue;
        if (!LightInFrustum(request, lump) || !EveryAncestorEnabled(lump)) continue;
        std::swap(lights[i], lights[kept]);
        ++kept;
    }
    *visible = kept;
}

void CaptureFilter_Frustum::CaptureScene(const CaptureRequest& request, const std::vector<Lump*>& lumps, CaptureTarget& target) {
    for (Lump* lump : lumps) {
        // The masked compare needs ACTIVE set and the self-hidden bit clear, so an active lump
        // that hides itself is skipped too.
        if (!lump->GetObject() || (LoadFlags(lump) & kDrawnMask) != Lump::ACTIVE) continue;
        if (qv_CaptureRequest_Excludes(request, lump)) continue;
        std::uint32_t result = 0;
        const std::uint32_t flags = Classify(lump, request, &result);
        // Tests the result word because flags of 0 can also belong to a visible lump.
        if (result & kNotVisible) continue;
        qv_CaptureTarget_Take(target, lump, flags);
    }
}

// ---- Set-ups and requests --------------------------------------------------------------------------------

std::unique_ptr<ICaptureFilter> qv_CaptureSetup_CreateCaptureFilter(const CaptureSetup& setup) {
    // An unknown type gives a null filter, so callers check the pointer before using it.
    switch (setup.type) {
        case 0: return std::make_unique<CaptureFilter_None>();
        case CaptureSetup::kEverything: return std::make_unique<CaptureFilter_All>();
        case CaptureSetup::kFrustum: return std::make_unique<CaptureFilter_Frustum>();
        case CaptureSetup::kOcclusion: {
            // The set-up script runs again first: it may name another tome set.
            auto occlusion = std::make_unique<CaptureFilter_Umbra>();
            qv_OcclusionSettings_ReloadSetupScript(setup.name.c_str());
            // LoadTome returns 0 on success. On any other value the occlusion filter is destroyed
            // on leaving this block and the caller gets a frustum filter, so an occlusion set-up
            // does not guarantee an occlusion filter.
            if (occlusion->LoadTome() == 0) return occlusion;
            qv_Log("CaptureSetup::CreateCaptureFilter Umbra Tome failed to load. Reverting to CaptureFilter_Frustum.");
            return std::make_unique<CaptureFilter_Frustum>();
        }
        default: return nullptr;
    }
}

void qv_CaptureTarget_Take(CaptureTarget& target, Lump* lump, std::uint32_t value) {
    QV_ASSERT_MSG(lump, "qv_CaptureTarget_Take needs its lump");
    target.Capture(lump, value);
    // Stamps the lump with the current frame once the target has been given it. The store is
    // atomic because several captures may take the same lump at once; being relaxed, it orders no
    // other memory.
    std::atomic_ref<std::uint32_t>(lump->visitFrame).store(qv_System_GetFrameCount(), std::memory_order_relaxed);
}

bool qv_CaptureRequest_Excludes(const CaptureRequest& request, const Lump* lump) {
    QV_ASSERT_MSG(lump, "qv_CaptureRequest_Excludes needs its lump");
    // One shared bit is enough to exclude: a mask of 0x6 excludes a lump with 0x4 but not one with
    // 0x1. A mask of 0 on either side excludes nothing.
    return (request.exclusionMask & lump->captureExclusion) != 0;
}

CaptureRequest qv_CaptureRequest_FromView(Graphics::View& view, std::int32_t mode) {
    CaptureRequest request;
    // The request keeps a plain pointer to the view, so the view must outlive it. The planes and
    // the positions are copies and do not follow later changes to the view.
    request.view = &view;
    std::copy(std::begin(view.GetFrustum().planes), std::end(view.GetFrustum().planes), request.planes);
    const qvM34& camera = view.GetCameraMatrix();
    request.positions[0] = qvV3{camera.m[3][0], camera.m[3][1], camera.m[3][2]};
    // Both positions start at the camera's translation; a caller that needs two different points
    // changes one afterwards.
    request.positions[1] = request.positions[0];
    request.mode = mode;
    return request;
}

}  // namespace QV
