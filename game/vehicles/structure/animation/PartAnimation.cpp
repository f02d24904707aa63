// Animated parts: the driving sources, the driven entries read from a part's parameters, and their updates.
#include "game/vehicles/structure/animation/PartAnimation.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/structure/AnimationDriver.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"
#include "game/vehicles/structure/animation/VehicleAnimationState.h"

namespace {

// Bound, in the units of the body velocity, on what the Speed source returns. The integrated
// SpeedOverTime source is not clamped by it here.
constexpr float kAnimSpeedLimit = 35.0f;
constexpr float kAnimDegreesToRadians = 0.017453292f;
constexpr const char* kClonedMaterialName = "InverseKinematics_ClonedMaterial";
// The clone's texture layer whose coordinate transform scrolls.
constexpr int kScrollTransformLayer = 0;
constexpr const char* kLumpMissing = "%s: Can't find lump called %s in part %s";
constexpr const char* kMaterialMissing = "%s: Can't find material called %s in part %s";

// Maps an axis number to a component, with 0 as x, 1 as y and anything else as z. It returns a
// reference, so the builders can write through it as well as read.
float& AnimAxis(qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
qvV3 AnimUnitAxis(int axis) { return {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f}; }
float AnimSinDegrees(float degrees) { return std::sin(degrees * kAnimDegreesToRadians); }

const CCarStructure* StructureOf(const CPartIKController* controller) { return controller ? controller->GetStructure() : nullptr; }

// The wheel argument of -1 makes the WheelSpeed source return the mean of the wheels, so driven
// entries never follow a single wheel. A null controller leads to a null structure, which
// evaluates to 0.
float SourceValue(const CPartIKController* controller, std::int32_t source) {
    return PartAnimationSource_Evaluate(StructureOf(controller), source, -1);
}

// A draw between the jitter j and 1/j from the controller's generator; 1 for a jitter that is not
// positive (1/j would be infinite or turn the sign).
float VibrateJitter(CPartIKController* controller, float j) {
    // Written as a negated comparison so that a NaN jitter also takes this exit.
    if (!(j > 0.0f)) return 1.0f;
    const float lo = std::min(j, 1.0f / j);
    const float hi = std::max(j, 1.0f / j);
    // A jitter of exactly 1 leaves no range, so it returns before the generator is stepped. Such
    // settings, like those that are not positive, leave the controller's random sequence where it
    // was.
    if (lo == hi) return lo;
    // The constant is 1/32768, which scales the generator's step to a fraction of the range. With
    // j = 0.8 the range is 0.8 to 1.25, and a step of 16384 gives 0.5 * 0.45 + 0.8 = 1.025.
    return static_cast<float>(qv_Random_Step(&controller->jitterState)) * (hi - lo) * 3.0517578e-05f + lo;
}

// The named lump of the part's hierarchy; logged when the part has a lump and it is not found.
QV::Lump* NamedLump(CPartIKController* controller, const std::string& name) {
    CVehiclePart* part = controller->GetPart();
    if (!part->lump) return nullptr;
    QV::Lump* found = QV::Lump::FindByName(part->lump, name.c_str());
    if (!found) {
        const CCarStructure* structure = StructureOf(controller);
        qv_Log(kLumpMissing, structure ? structure->name.c_str() : "", name.c_str(), part->name.c_str());
    }
    return found;
}

// Sets nothing but the kind. The fill functions write one axis of each vector while the updates
// read all three, so the other axes rely on the defaults that CPartAnimation gives itself.
CPartAnimation AnimEntry(PartAnimationKind kind) {
    CPartAnimation entry;
    entry.kind = kind;
    return entry;
}

// The single-value rotate: the first axis with a rate makes one entry on the part's own lump.
void BuildRotate(CPartIKController* controller, const DrivenMotion (&axes)[3], std::vector<CPartAnimation>* list) {
    for (int axis = 0; axis < 3; ++axis) {
        // A zero rate means the axis is unused; the driver name is not looked at here.
        if (axes[axis].factor == 0.0f) continue;
        CPartAnimation entry = AnimEntry(kPartAnimation_Rotate);
        entry.rotate.source = PartAnimationSource_FromName(axes[axis].driver);
        AnimAxis(entry.rotate.rate, axis) = axes[axis].factor;
        controller->AddEntry(entry, controller->GetPart()->lump, list);
        // Stops at the first axis found, so rates on X and Z give an entry for X alone.
        // BuildLastAxis resolves the same situation the other way round.
        return;
    }
}

// Unlike the single-value form, every element with a driver gets its own entry, even when several
// name the same lump or axis. The test is on the driver name, so an element with a zero rate is
// still added; its update then turns nothing.
void BuildNamedRotate(CPartIKController* controller, const QvParamList_NamedAnimation (&axes)[3]) {
    for (int axis = 0; axis < 3; ++axis) {
        for (const NamedAnimationEntry& element : axes[axis]) {
            if (element.driver.empty()) continue;
            CPartAnimation entry = AnimEntry(kPartAnimation_Rotate);
            entry.rotate.source = PartAnimationSource_FromName(element.driver);
            AnimAxis(entry.rotate.rate, axis) = element.rate;
            // NamedLump may return null. The entry is still handed over, and the updates return
            // early for an entry whose lump is null.
            controller->AddEntry(entry, NamedLump(controller, element.target), &controller->postIK);
        }
    }
}

void FillOscillate(CPartAnimation* entry, const DrivenOscillation& setting, int axis) {
    entry->motion.oscillateSource = PartAnimationSource_FromName(setting.driver);
    AnimAxis(entry->motion.frequency, axis) = setting.first;
    // Oscillate and slide share the amount vector of the motion block. This works because an entry
    // has a single kind: here the amount is the swing's size, in FillSlide it is the distance per
    // unit of the source.
    AnimAxis(entry->motion.amount, axis) = setting.second;
}

void FillSlide(CPartAnimation* entry, const std::string& driver, float amount, int axis) {
    entry->motion.slideSource = PartAnimationSource_FromName(driver);
    AnimAxis(entry->motion.amount, axis) = amount;
}

// The frequency and amplitude go to one axis, but the pivot is a whole point and is copied as it
// is.
void FillRock(CPartAnimation* entry, const DrivenRocking& setting, int axis) {
    entry->rock.source = PartAnimationSource_FromName(setting.driver);
    AnimAxis(entry->rock.frequency, axis) = setting.first;
    AnimAxis(entry->rock.amplitude, axis) = setting.second;
    entry->rock.pivot = setting.vector;
}

// The single-value forms of oscillate, slide and rock: each axis with a first number clears the block and
// fills its own, so the last such axis makes the one entry.
template <class Setting, class Fill>
void BuildLastAxis(CPartIKController* controller, PartAnimationKind kind, const Setting (&axes)[3], float (*first)(const Setting&),
                   Fill fill) {
    bool any = false;
    CPartAnimation entry = AnimEntry(kind);
    for (int axis = 0; axis < 3; ++axis) {
        // The first number alone decides whether an axis counts. An oscillation with an amount but
        // a zero frequency is dropped, which matches the updates, where a zero frequency skips the
        // axis.
        if (first(axes[axis]) == 0.0f) continue;
        // Starting from a fresh entry discards what an earlier axis wrote. With first numbers 2, 0
        // and 3 the X values are filled and then thrown away, and the one entry carries Z only.
        entry = AnimEntry(kind);
        fill(&entry, axes[axis], axis);
        any = true;
    }
    if (any) controller->AddEntry(entry, controller->GetPart()->lump, &controller->postIK);
}

// The named forms make one entry for each element that has a driver. The member pointer says which
// string holds the lump's name, because the element types differ: NamedAnimationEntry keeps it in
// target, the oscillation and rocking entries in lump.
template <class Element, class Fill>
void BuildNamed(CPartIKController* controller, PartAnimationKind kind, const std::vector<Element> (&axes)[3],
                const std::string Element::*lump_name, Fill fill) {
    for (int axis = 0; axis < 3; ++axis) {
        for (const Element& element : axes[axis]) {
            if (element.driver.empty()) continue;
            CPartAnimation entry = AnimEntry(kind);
            fill(&entry, element, axis);
            controller->AddEntry(entry, NamedLump(controller, element.*lump_name), &controller->postIK);
        }
    }
}

CPartAnimation VibrateEntry(const DrivenVibration& setting, int axis) {
    CPartAnimation entry = AnimEntry(kPartAnimation_RotateVibrate);
    entry.vibrate.source = PartAnimationSource_FromName(setting.driver);
    entry.vibrate.axis = axis;
    entry.vibrate.frequency = setting.first;
    entry.vibrate.amplitude = setting.second;
    entry.vibrate.pivot = setting.third;
    // The factor is 1 for the first cycle. UpdateRotateVibrate draws a new one from the
    // amplitude's jitter each time the phase wraps.
    entry.vibrate.amplitudeFactor = 1.0f;
    return entry;
}

// Search callback for FindMaterialInHierarchy. The context pointer is the wanted name as a C
// string, compared without regard to case; null means this material does not match.
void* MaterialNamed(QV::Material* material, void* name) {
    return strcasecmp(material->GetName().c_str(), static_cast<const char*>(name)) == 0 ? material : nullptr;
}

// Tells an update whether the lump it is about to pose is the one posed just before it. If so,
// rotate, oscillate and slide add to that pose; otherwise they set their part of it afresh. A null
// last_posed always means a fresh pose.
bool IsLastPosed(const CPartAnimation& entry, const QV::Lump* last_posed) { return last_posed && entry.lump == last_posed; }

}  // namespace

// The cast carries the enumerator's number straight over, so the values of AnimationDriver and of
// the kPartAnimationSource constants have to stay in step. A driver added to one needs the same
// number in the other.
std::int32_t PartAnimationSource_FromName(const std::string& name) { return static_cast<std::int32_t>(AnimationDriver_FromName(name)); }

// Gives 1 at the moment of a flap request and falls in a straight line to 0 over the tuned time.
// With a time of 2000 ms, 500 ms after the request it is 1 - 500 / 2000 = 0.75, and from 2000 ms
// on the clamp holds it at 0.
float PartAnimation_FlapsRamp(const CCarStructure* structure) {
    const CGameParameters* game = GameParameters_Current();
    // A time of zero or less switches the ramp off and also keeps the division below from dividing
    // by zero.
    if (!structure || !game || game->Damage_FlapsPowerupAirbrakeEtcTime <= 0) return 0.0f;
    const float elapsed = static_cast<float>(qv_Time_GetMechanicsMs() - structure->lastFlapRequestTime);
    return std::clamp(1.0f - elapsed / static_cast<float>(game->Damage_FlapsPowerupAirbrakeEtcTime), 0.0f, 1.0f);
}

// Turns a source number into the value that drives an entry. The OverTime sources backed by
// integrals read totals kept in the structure's animation state, so evaluating them more than once
// in a frame does not advance them.
float PartAnimationSource_Evaluate(const CCarStructure* structure, std::int32_t source, std::int32_t wheel) {
    // While the inputs are held each source reads 0, the constant one included. Updates that still
    // run then pose their lump for a value of 0 and do not keep the last pose.
    if (!structure || VehicleAnimation_InputsHeld(*structure)) return 0.0f;
    const VehicleAnimationState& state = structure->animationState;
    // Scales the two instantaneous engine speeds below, so half-speed playback halves them and a
    // negative speed turns their sign. The other cases do not use it.
    const float playback = qv_AR_IsPlayingBack() ? qv_AR_GetPlaybackSpeed() : 1.0f;
    switch (source) {
        case kPartAnimationSource_Steering:
            return VehicleAnimation_Link(*structure, kCarStructureLink_Steering);
        case kPartAnimationSource_SteeringOverTime:
            return 360.0f * state.steeringIntegral;
        case kPartAnimationSource_WheelRotationFL:
        case kPartAnimationSource_WheelRotationFL + 1:
        case kPartAnimationSource_WheelRotationFL + 2:
        case kPartAnimationSource_WheelRotationFL + 3:
            // The offset from the first wheel's source is added to the first wheel's link, so both
            // sets of constants must number the wheels consecutively and in the same order.
            return VehicleAnimation_Link(*structure, kCarStructureLink_WheelRotation + (source - kPartAnimationSource_WheelRotationFL));
        case kPartAnimationSource_EngineCrankAngle:
            return state.crankAngle;
        case kPartAnimationSource_EngineRpm:
            return (VehicleAnimation_EngineRpm(*structure) + 750.0f) * playback;
        case kPartAnimationSource_EngineRpmOverTime:
            return 360.0f * state.rpmIntegral;
        case kPartAnimationSource_EngineNormalisedRpm:
            return VehicleAnimation_EngineNormalisedRpm(*structure) * playback;
        case kPartAnimationSource_EngineNormalisedRpmOverTime:
            return state.normalisedRpmIntegral;
        case kPartAnimationSource_GearboxOutputAngle:
            return state.gearboxAngle;
        case kPartAnimationSource_WheelSpeed:
            // A negative wheel asks for the mean; any other number is passed on as the wheel's
            // index without a range check here.
            return wheel < 0 ? VehicleAnimation_MeanWheelSpeed(*structure) : VehicleAnimation_WheelSpeed(*structure, wheel);
        case kPartAnimationSource_WheelSpeedOverTime:
            return 360.0f * state.wheelSpeedIntegral;
        case kPartAnimationSource_Constant:
            return 1.0f;
        case kPartAnimationSource_ConstantOverTime:
            return 1.0f * qv_Time_GetFrameTime() * 360.0f;
        case kPartAnimationSource_Speed: {
            const qvV3 v = VehicleAnimation_BodyVelocity(*structure);
            const float size = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // The two factors multiply to almost exactly 1, so the limit applies to the velocity's
            // length as it stands: a velocity of (30, 0, 40) has length 50 and returns 35. A
            // length is never negative, so only the upper bound can take effect.
            return std::clamp(size * 2.23694f * 0.44704f, -kAnimSpeedLimit, kAnimSpeedLimit);
        }
        case kPartAnimationSource_SpeedOverTime:
            return 360.0f * state.speedIntegral;
        case kPartAnimationSource_AirBrake:
            // The larger value wins, so a flap request lifts the brake at once and the ramp then
            // sinks until the stored position takes over. With a position of 0.3 and a ramp of
            // 0.75 the result is 0.75. The two aerofoil sources work alike.
            return std::max(state.airBrakePosition, PartAnimation_FlapsRamp(structure));
        case kPartAnimationSource_SpeedDependentAerofoil:
            return std::max(state.aerofoil1Position, PartAnimation_FlapsRamp(structure));
        case kPartAnimationSource_SpeedDependentAerofoil2:
            return std::max(state.aerofoil2Position, PartAnimation_FlapsRamp(structure));
        default:
            return 0.0f;
    }
}

// ---- Building ------------------------------------------------------------------------------------------

void PartAnimation_BuildPreIKRotate(CPartIKController* controller) {
    QV_ASSERT_MSG(controller, "PartAnimation_BuildPreIKRotate needs its controller");
    const CDamageParameters& p = controller->GetPart()->parameters;
    const DrivenMotion axes[3] = {p.PreIK_RotateInX, p.PreIK_RotateInY, p.PreIK_RotateInZ};
    BuildRotate(controller, axes, &controller->preIK);
}

// Appends in a fixed order: rotate, oscillate, slide, then rock, each with its single-value form
// before its named ones. The order matters to the updates, since an entry on the lump posed just
// before adds to that pose and does not replace it.
void PartAnimation_BuildPostIKMotions(CPartIKController* controller) {
    QV_ASSERT_MSG(controller, "PartAnimation_BuildPostIKMotions needs its controller");
    const CDamageParameters& p = controller->GetPart()->parameters;
    const DrivenMotion rotate[3] = {p.PostIK_RotateInX, p.PostIK_RotateInY, p.PostIK_RotateInZ};
    BuildRotate(controller, rotate, &controller->postIK);
    const QvParamList_NamedAnimation named_rotate[3] = {p.PostIK_NamedRotateInX, p.PostIK_NamedRotateInY, p.PostIK_NamedRotateInZ};
    BuildNamedRotate(controller, named_rotate);

    const DrivenOscillation oscillate[3] = {p.PostIK_OscillateInX, p.PostIK_OscillateInY, p.PostIK_OscillateInZ};
    // The unary plus turns the lambda into a plain function pointer. BuildLastAxis deduces Setting
    // from that parameter's type too, and a bare lambda would make the deduction fail.
    BuildLastAxis(controller, kPartAnimation_Oscillate, oscillate, +[](const DrivenOscillation& s) { return s.first; }, FillOscillate);
    const QvParamList_NamedOscillation named_oscillate[3] = {p.PostIK_NamedOscillateInX, p.PostIK_NamedOscillateInY,
                                                             p.PostIK_NamedOscillateInZ};
    BuildNamed(controller, kPartAnimation_Oscillate, named_oscillate, &NamedOscillationEntry::lump,
               [](CPartAnimation* entry, const NamedOscillationEntry& e, int axis) { FillOscillate(entry, e, axis); });

    const DrivenMotion slide[3] = {p.PostIK_SlideInX, p.PostIK_SlideInY, p.PostIK_SlideInZ};
    BuildLastAxis(controller, kPartAnimation_Slide, slide, +[](const DrivenMotion& s) { return s.factor; },
                  [](CPartAnimation* entry, const DrivenMotion& s, int axis) { FillSlide(entry, s.driver, s.factor, axis); });
    const QvParamList_NamedAnimation named_slide[3] = {p.PostIK_NamedSlideInX, p.PostIK_NamedSlideInY, p.PostIK_NamedSlideInZ};
    BuildNamed(controller, kPartAnimation_Slide, named_slide, &NamedAnimationEntry::target,
               [](CPartAnimation* entry, const NamedAnimationEntry& e, int axis) { FillSlide(entry, e.driver, e.rate, axis); });

    const DrivenRocking rock[3] = {p.PostIK_RockInX, p.PostIK_RockInY, p.PostIK_RockInZ};
    BuildLastAxis(controller, kPartAnimation_Rock, rock, +[](const DrivenRocking& s) { return s.first; }, FillRock);
    const QvParamList_NamedRocking named_rock[3] = {p.PostIK_NamedRockInX, p.PostIK_NamedRockInY, p.PostIK_NamedRockInZ};
    BuildNamed(controller, kPartAnimation_Rock, named_rock, &NamedRockingEntry::lump,
               [](CPartAnimation* entry, const NamedRockingEntry& e, int axis) { FillRock(entry, e, axis); });
}

void PartAnimation_BuildPostIKVibrateAndScroll(CPartIKController* controller) {
    QV_ASSERT_MSG(controller, "PartAnimation_BuildPostIKVibrateAndScroll needs its controller");
    CVehiclePart* part = controller->GetPart();
    const CDamageParameters& p = part->parameters;
    const DrivenVibration* vibrate[3] = {&p.PostIK_RotateVibrateX, &p.PostIK_RotateVibrateY, &p.PostIK_RotateVibrateZ};
    for (int axis = 0; axis < 3; ++axis) {
        // Here the driver name decides, and each axis makes its own entry. Vibrations on X and Y
        // therefore both run, unlike the single-value rotate, oscillate, slide and rock, which
        // keep one axis.
        if (!vibrate[axis]->driver.empty()) controller->AddEntry(VibrateEntry(*vibrate[axis], axis), part->lump, &controller->postIK);
    }
    const QvParamList_NamedVibration* named[3] = {&p.PostIK_NamedRotateVibrateX, &p.PostIK_NamedRotateVibrateY,
                                                   &p.PostIK_NamedRotateVibrateZ};
    for (int axis = 0; axis < 3; ++axis) {
        for (const NamedVibrationEntry& element : *named[axis]) {
            if (element.driver.empty()) continue;
            controller->AddEntry(VibrateEntry(element, axis), NamedLump(controller, element.lump), &controller->postIK);
        }
    }
    const QvParamList_NamedAnimation* scroll[2] = {&p.PostIK_NamedScrollMaterialInU, &p.PostIK_NamedScrollMaterialInV};
    for (int axis = 0; axis < 2; ++axis) {
        for (const NamedAnimationEntry& element : *scroll[axis]) {
            if (element.driver.empty()) continue;
            CPartAnimation entry = AnimEntry(kPartAnimation_ScrollMaterial);
            entry.scroll.source = PartAnimationSource_FromName(element.driver);
            entry.scroll.rate = element.rate;
            // For a scroll entry the axis is 0 for U and 1 for V; the update uses it to choose
            // which offset element to write.
            entry.scroll.axis = axis;
            QV::Material* material = nullptr;
            if (axis == 0) {
                material = VehiclePart_FindMaterial(part, element.target.c_str());
            } else {
                // The callback's context is a non-const pointer, hence the cast; MaterialNamed
                // only reads the string.
                material = QV::Lump::FindMaterialInHierarchy(part->lump, MaterialNamed, const_cast<char*>(element.target.c_str()));
                if (!material) {
                    const CCarStructure* structure = StructureOf(controller);
                    qv_Log(kMaterialMissing, structure ? structure->name.c_str() : "", element.target.c_str(), part->name.c_str());
                }
            }
            // A material that was not found is passed on as null. The entry is then listed without
            // a clone, and its update has nothing to scroll.
            controller->AddMaterialEntry(entry, part->lump, material, &controller->postIK);
        }
    }
}

// Takes the entry by value, completes it with its lump and clone, and appends it. The clone
// belongs to the listed entry and is released by ClearEntries, so removing an entry from a list in
// another way would leak it.
void CPartIKController::AddMaterialEntry(CPartAnimation entry, QV::Lump* lump, QV::Material* material,
                                         std::vector<CPartAnimation>* list) {
    QV_ASSERT_MSG(list, "AddMaterialEntry needs its list");
    entry.lump = lump;
    entry.clone = nullptr;
    if (material && lump) {
        entry.clone = QV::Material::Clone(material, kClonedMaterialName);
        if (entry.clone) {
            lump->SetMaterialRecursive(entry.clone);
            std::fill(std::begin(entry.scroll.uv), std::end(entry.scroll.uv), 0.0f);
            entry.scroll.uv[0] = entry.scroll.uv[3] = 1.0f;
            // The clone's texture-coordinate transform follows the entry's (each update hands it over).
            qv_SetMaterialTransformPtr(entry.clone, kScrollTransformLayer, entry.scroll.uv);
            pendingMaterial = 1;
        }
    }
    list->push_back(entry);
}

CPartIKController::~CPartIKController() { ClearEntries(); }

// Releases the clones before the lists are emptied, because the entries hold the only pointers
// used for the release. The lists end up empty, so a second call, such as the destructor's after
// an explicit clear, releases nothing twice.
void CPartIKController::ClearEntries() {
    for (std::vector<CPartAnimation>* list : {&preIK, &postIK}) {
        for (CPartAnimation& entry : *list) {
            if (entry.clone) qv_Material_Release(entry.clone);
        }
        list->clear();
    }
    pendingMaterial = 0;
}

// ---- Updates -------------------------------------------------------------------------------------------

void PartAnimation_UpdateRotate(CPartIKController* controller, CPartAnimation* entry, const QV::Lump* last_posed) {
    QV_ASSERT_MSG(entry, "PartAnimation_UpdateRotate needs its entry");
    QV::Lump* lump = entry->lump;
    // An entry without a lump or a source leaves everything untouched, matrix included.
    if (!lump || entry->rotate.source == kPartAnimationSource_None) return;
    const float value = SourceValue(controller, entry->rotate.source);
    using Turn = void (*)(qvM33*, float);
    static constexpr Turn kSet[3] = {qv_M33_SetRotateX, qv_M33_SetRotateY, qv_M33_SetRotateZ};
    static constexpr Turn kPre[3] = {qv_M33_PreRotateX, qv_M33_PreRotateY, qv_M33_PreRotateZ};
    // Works on a copy of the local matrix. Only the upper three rows are replaced below, so the
    // translation in row 3 survives the rotation.
    qvM34 m = lump->localMatrix;
    qvM33 r;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) r.m[row][column] = m.m[row][column];
    }
    const bool add = IsLastPosed(*entry, last_posed);
    // The builders here give an entry a rate on one axis, so a single turn is applied. A source
    // value of 45 with a rate of -2 turns by -90.
    for (int axis = 0; axis < 3; ++axis) {
        const float rate = AnimAxis(entry->rotate.rate, axis);
        if (rate == 0.0f) continue;
        (add ? kPre[axis] : kSet[axis])(&r, value * rate);
    }
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) m.m[row][column] = r.m[row][column];
    }
    lump->MarkMatrixDirty();
    lump->SetMatrix(m);
}

void PartAnimation_UpdateOscillate(CPartIKController* controller, CPartAnimation* entry, const QV::Lump* last_posed) {
    QV_ASSERT_MSG(entry, "PartAnimation_UpdateOscillate needs its entry");
    QV::Lump* lump = entry->lump;
    if (!lump || entry->motion.oscillateSource == kPartAnimationSource_None) return;
    const float value = SourceValue(controller, entry->motion.oscillateSource);
    const bool add = IsLastPosed(*entry, last_posed);
    qvM34 m = lump->localMatrix;
    for (int axis = 0; axis < 3; ++axis) {
        const float frequency = AnimAxis(entry->motion.frequency, axis);
        // Axes without a frequency keep the translation they had, so an X oscillation leaves the
        // lump's Y and Z in place.
        if (frequency == 0.0f) continue;
        // The source value times the frequency is an angle in degrees. A value of 45, a frequency
        // of 2 and an amount of 0.1 give 0.1 * sin(90) = 0.1. A value of 0 gives no offset.
        const float offset = AnimAxis(entry->motion.amount, axis) * AnimSinDegrees(value * frequency);
        m.m[3][axis] = add ? m.m[3][axis] + offset : offset;
    }
    lump->MarkMatrixDirty();
    lump->SetMatrix(m);
}

void PartAnimation_UpdateSlide(CPartIKController* controller, CPartAnimation* entry, const QV::Lump* last_posed) {
    QV_ASSERT_MSG(entry, "PartAnimation_UpdateSlide needs its entry");
    QV::Lump* lump = entry->lump;
    if (!lump || entry->motion.slideSource == kPartAnimationSource_None) return;
    const float value = SourceValue(controller, entry->motion.slideSource);
    const bool add = IsLastPosed(*entry, last_posed);
    qvM34 m = lump->localMatrix;
    for (int axis = 0; axis < 3; ++axis) {
        // No axis is skipped here, unlike in the oscillation. When the pose is set afresh, an axis
        // with no amount gets translation 0; when it adds, that axis is unchanged. A value of 0.5
        // and an amount of 0.2 give an offset of 0.1.
        const float offset = value * AnimAxis(entry->motion.amount, axis);
        m.m[3][axis] = add ? m.m[3][axis] + offset : offset;
    }
    lump->MarkMatrixDirty();
    lump->SetMatrix(m);
}

// Takes no last-posed lump, so it makes no choice between setting and adding and always starts
// from the lump's current local matrix.
void PartAnimation_UpdateRock(CPartIKController* controller, CPartAnimation* entry) {
    QV_ASSERT_MSG(entry, "PartAnimation_UpdateRock needs its entry");
    QV::Lump* lump = entry->lump;
    if (!lump || entry->rock.source == kPartAnimationSource_None) return;
    const float value = SourceValue(controller, entry->rock.source);
    qvM34 m = lump->localMatrix;
    for (int axis = 0; axis < 3; ++axis) {
        const float frequency = AnimAxis(entry->rock.frequency, axis);
        if (frequency == 0.0f) continue;
        // The angle swings between plus and minus the amplitude. A value of 15, a frequency of 2
        // and an amplitude of 10 give 10 * sin(30) = 5, about the unit axis through the entry's
        // pivot.
        qv_M34_SetRotateAxisAboutPoint(&m, AnimUnitAxis(axis), AnimAxis(entry->rock.amplitude, axis) * AnimSinDegrees(value * frequency),
                                       entry->rock.pivot);
    }
    lump->MarkMatrixDirty();
    lump->SetMatrix(m);
}

// Returns true only when the lump has been posed. Unlike the other updates it keeps state between
// calls, namely the phase and the amplitude factor, so each call advances the motion.
bool PartAnimation_UpdateRotateVibrate(CPartIKController* controller, CPartAnimation* entry) {
    QV_ASSERT_MSG(entry, "PartAnimation_UpdateRotateVibrate needs its entry");
    QV::Lump* lump = entry->lump;
    const CCarStructure* structure = StructureOf(controller);
    if (!lump || entry->vibrate.source == kPartAnimationSource_None) return false;
    // Leaving before the phase and the random draws means that held inputs freeze the vibration,
    // which later resumes from the same phase.
    if (structure && VehicleAnimation_InputsHeld(*structure)) return false;
    PartVibrateBlock& v = entry->vibrate;
    // The sign of the source is dropped, so reversing it vibrates just as strongly as going
    // forward.
    const float g = std::fabs(SourceValue(controller, v.source));
    // The frequency's jitter is drawn anew on each update, the amplitude's only when the phase
    // wraps. Both use the controller's one generator, so adding, removing or reordering draws
    // changes the sequence for its other vibrating entries.
    const float r = VibrateJitter(controller, v.frequency.z);
    const float before = v.phase;
    // The phase is in degrees. With frequency x = 2 and y = 5, g = 0.5, r = 1 and a frame delta of
    // 0.01, the step is (720 + 50) * 0.01 = 7.7. At g = 0 only the x term is left, so the
    // vibration still runs.
    float phase = before + qv_Time_GetFrameDelta() * (360.0f * v.frequency.x * r + 33.333336f * (v.frequency.y - v.frequency.x) * g);
    // Brings the phase back to between 0 and 360. Rounding down handles negative values too: 370
    // becomes 10 and -15 becomes 345.
    phase -= 360.0f * std::floor(phase / 360.0f);
    v.phase = phase;
    const bool backwards = qv_AR_IsPlayingBack() && qv_AR_GetPlaybackSpeed() <= 0.0f;
    // A completed cycle shows as a jump against the direction of play: forward from 350 to 10,
    // backward from 5 to 345. Changing the factor only there, where the sine is near zero, keeps
    // the angle from jumping mid-swing.
    if (backwards ? phase > before : phase < before) v.amplitudeFactor = VibrateJitter(controller, v.amplitude.z);
    // The source blends the amplitude from x to y and is capped at 1 here, though not in the phase
    // step above. With x = 1 and y = 3, g = 0.5 gives 2 and g = 4 gives 3, before the factor and
    // the sine.
    const float angle = ((v.amplitude.y - v.amplitude.x) * std::min(g, 1.0f) + v.amplitude.x) * v.amplitudeFactor * AnimSinDegrees(phase);
    qvM34 m = lump->localMatrix;
    qv_M34_SetRotateAxisAboutPoint(&m, AnimUnitAxis(v.axis), angle, v.pivot);
    lump->MarkMatrixDirty();
    lump->SetMatrix(m);
    return true;
}

void PartAnimation_UpdateScrollMaterial(CPartIKController* controller, CPartAnimation* entry) {
    QV_ASSERT_MSG(entry, "PartAnimation_UpdateScrollMaterial needs its entry");
    if (entry->scroll.source == kPartAnimationSource_None) return;
    if (controller->pendingMaterial) {
        if (entry->lump && entry->clone) entry->lump->ReplaceMaterialRecursive(entry->clone, nullptr);
        controller->pendingMaterial = 0;
    }
    if (!entry->clone) return;
    // The offset is computed from the source's current value and is not accumulated here, so
    // steady scrolling needs a source that itself grows over time.
    const float offset = SourceValue(controller, entry->scroll.source) * entry->scroll.rate;
    float* uv = entry->scroll.uv;
    uv[0] = 1.0f;
    uv[1] = 0.0f;
    uv[2] = 0.0f;
    uv[3] = 1.0f;
    // Elements 0 to 3 hold an identity and 4 and 5 the U and V offsets. With an offset of 0.25, a
    // U entry ends in 0.25, 0 and a V entry in 0, 0.25.
    uv[4] = entry->scroll.axis == 0 ? offset : 0.0f;
    uv[5] = entry->scroll.axis == 0 ? 0.0f : offset;
    // The address has to be that of the entry as it is now: entries live in a vector, and a list
    // that grows moves them.
    qv_SetMaterialTransformPtr(entry->clone, kScrollTransformLayer, uv);
}
