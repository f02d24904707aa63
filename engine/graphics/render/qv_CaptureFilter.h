// Capture filters: what a view of a world draws, which of the world's lights reach its lighting, and
// which shadow casters each shadow view renders. A filter never draws: it hands every lump that passes
// to a capture target (the view's draw lists) and only reads the lumps, apart from the two visibility
// bits its classification sets.
//
//   filter                 caster lists        lights             scene                    classify / box
//   CaptureFilter_None     untouched           untouched          nothing                  result 3, 0 / 0
//   CaptureFilter_All      every lump          untouched          every lump with an       result 0, 2 / 2
//                                                                 object, value 2
//   CaptureFilter_Frustum  lumps classified    the lights whose   drawn lumps classified   the object's own
//                          visible             sphere meets the   visible, with their      plane test / the
//                                              frustum, under     flags                    six-plane box test
//                                              enabled parents
//
// Classification bits: result bit 0 set means "not visible". The object's answer 2 sets the lump's
// VIS_BIT_2 (0x4000) and 1 sets VIS_BIT_1 (0x8000); they are set with atomic ORs, because captures of
// several views run on workers at once and may classify one lump together (they set the same bits).
//
// Capture stamps: every lump a scene capture hands over is stamped with the frame number (its visit
// frame), which animations that pose only what was drawn read; concurrent captures store the same number.
//
// Threads: the simple filters hold no state; FilterCasterLumps, FilterLights and CaptureScene run on job
// workers, each writing only into its own lists and target.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {

class Lump;
struct CaptureSetup;

namespace Graphics {
class View;
}

// What a view asks of a filter: six planes (inside where n·p - d >= 0), the camera positions, whether
// it is a shadow capture, the lumps it must never capture (those whose capture-exclusion bits share one
// with the mask), its
// culling distance and its mode (0 ordinary, 1 shadow, 2 secondary).
struct CaptureRequest {
    Graphics::View* view = nullptr;
    qvPlane planes[6] = {};
    float zero = 0.0f;
    qvV3 positions[2] = {};
    std::uint8_t shadow = 0;
    std::uint32_t exclusionMask = 0;
    float distance = 1e8f;
    std::int32_t mode = 0;
    // For caster filtering: the shadow view of each list (null: every list is the request's view's).
    Graphics::View* const* shadowViews = nullptr;
};

// Where a captured lump goes: the capture's value (the classification flags, 2 for the all-pass filter).
class CaptureTarget {
public:
    virtual ~CaptureTarget() = default;
    virtual void Capture(Lump* lump, std::uint32_t value) = 0;
};

class ICaptureFilter {
public:
    // Each of the count lists emptied (room for 1024 kept) and given the lumps that pass.
    virtual void FilterCasterLumps(const CaptureRequest& request, const std::vector<Lump*>& lumps,
                                   std::vector<Lump*>* lists, int count) = 0;
    // The kept lights moved to the front of the list, their number in *visible.
    virtual void FilterLights(const CaptureRequest& request, std::vector<Lump*>& lights, std::uint32_t* visible) = 0;
    // The lumps that pass handed to the target, in list order.
    virtual void CaptureScene(const CaptureRequest& request, const std::vector<Lump*>& lumps, CaptureTarget& target) = 0;
    virtual void SetRoot(Lump* /*root*/) {}
    virtual void Preprocess(const CaptureRequest& /*request*/) {}
    // The visibility of one lump: flag bits returned, the result word written (bit 0: not visible).
    virtual std::uint32_t Classify(Lump* lump, const CaptureRequest& request, std::uint32_t* result) = 0;
    // 0 not visible, 1 partly, 2 wholly; the weight written.
    virtual int TestBox(const qvBox& box, const CaptureRequest& request, float* weight) = 0;
    virtual ~ICaptureFilter() = default;
};

class CaptureFilter_None final : public ICaptureFilter {
public:
    void FilterCasterLumps(const CaptureRequest&, const std::vector<Lump*>&, std::vector<Lump*>*, int) override {}
    void FilterLights(const CaptureRequest&, std::vector<Lump*>&, std::uint32_t*) override {}
    void CaptureScene(const CaptureRequest&, const std::vector<Lump*>&, CaptureTarget&) override {}
    std::uint32_t Classify(Lump* lump, const CaptureRequest& request, std::uint32_t* result) override;
    int TestBox(const qvBox& box, const CaptureRequest& request, float* weight) override;
};

class CaptureFilter_All final : public ICaptureFilter {
public:
    void FilterCasterLumps(const CaptureRequest& request, const std::vector<Lump*>& lumps, std::vector<Lump*>* lists,
                           int count) override;
    void FilterLights(const CaptureRequest&, std::vector<Lump*>&, std::uint32_t*) override {}
    void CaptureScene(const CaptureRequest& request, const std::vector<Lump*>& lumps, CaptureTarget& target) override;
    std::uint32_t Classify(Lump* lump, const CaptureRequest& request, std::uint32_t* result) override;
    int TestBox(const qvBox& box, const CaptureRequest& request, float* weight) override;
};

class CaptureFilter_Frustum final : public ICaptureFilter {
public:
    void FilterCasterLumps(const CaptureRequest& request, const std::vector<Lump*>& lumps, std::vector<Lump*>* lists,
                           int count) override;
    void FilterLights(const CaptureRequest& request, std::vector<Lump*>& lights, std::uint32_t* visible) override;
    void CaptureScene(const CaptureRequest& request, const std::vector<Lump*>& lumps, CaptureTarget& target) override;
    std::uint32_t Classify(Lump* lump, const CaptureRequest& request, std::uint32_t* result) override;
    int TestBox(const qvBox& box, const CaptureRequest& request, float* weight) override;
};

// The filter of a setup: types 0, 1 and 2 the simple filters; type 3 the occlusion filter (its set-up
// script run again, its tome loaded), which falls back to the frustum filter with a log line when the tome
// cannot be loaded; any other type none.
std::unique_ptr<ICaptureFilter> qv_CaptureSetup_CreateCaptureFilter(const CaptureSetup& setup);

// A scene capture's hand-over: the lump given to the target with the value, then stamped with the frame
// number.
void qv_CaptureTarget_Take(CaptureTarget& target, Lump* lump, std::uint32_t value);

// Whether the request never captures the lump (their exclusion bits meet).
bool qv_CaptureRequest_Excludes(const CaptureRequest& request, const Lump* lump);
// A request from a view: its frustum planes and camera position, the mode.
CaptureRequest qv_CaptureRequest_FromView(Graphics::View& view, std::int32_t mode);

}  // namespace QV
