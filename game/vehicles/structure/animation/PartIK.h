// Inverse kinematics between parts: a part snaps one of its own points onto a point of another part and
// turns so that a second own point aims at a point (or a line) of a second part, optionally stretching
// along its own direction. The part's controller (CPartIKController, PartHolders.h) holds these as IK
// entries of its PreIK and PostIK lists; the complicated-wheel suspension uses the same block for its
// hubs and live axles.
//
// Spaces: own points are in the space of the part's lump; target points in the space of the target
// part's model lump (its animated lump, else its lump), carried into the vehicle's model-root space.
// A block without a target part takes its point as a model-root point.
//
// Threads: the game-update thread (set-up and the render attachments), as the part's lumps.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
class Material;
}
class CCarStructure;
class CVehiclePart;
class CPartIKController;

// The IK block of an animation entry.
struct PartIKBlock {
    CVehiclePart* snapPart = nullptr;  // may be null
    qvV3 ownPoint1{};
    qvV3 targetPoint1{};  // in the snap part's space
    CVehiclePart* aimPart = nullptr;  // may be null
    qvV3 ownPoint2{};
    qvV3 targetPoint2{};   // aim target or line point, in the aim part's space
    qvV3 lineDirection{};  // zero for a point aim
    std::uint8_t stretch = 0;
    float stretchRestLength = 0.0f;
    // Completed by PartIK_PrepareBlock.
    float restLength = 0.0f;  // |own point 2 - own point 1|
    qvV3 ownDirection{};      // own point 2 - own point 1, normalised
    std::int32_t primaryAxis = 0;
    std::int32_t secondaryAxis = 0;  // may move on for good when the aim comes near it
    std::uint8_t negate = 0;
    std::uint8_t farSide = 0;
};

// The kinds of animation entry.
enum PartAnimationKind : std::int32_t {
    kPartAnimation_None = 0,
    kPartAnimation_IK = 1,
    kPartAnimation_Rotate = 2,
    kPartAnimation_Oscillate = 3,
    kPartAnimation_RotateVibrate = 4,
    kPartAnimation_Rock = 5,
    kPartAnimation_Slide = 6,
    kPartAnimation_ScrollMaterial = 7,
};

// The blocks of the driven entries. Sources are PartAnimationSource numbers (PartAnimation.h); angles are
// in degrees per unit of the source's value.
struct PartRotateBlock {
    std::int32_t source = 0;
    qvV3 rate{};  // about X, Y, Z
};
// One layout for Oscillate (its source, phase frequency per axis, amplitude) and Slide (its source,
// distance per unit of value in amount).
struct PartMotionBlock {
    std::int32_t oscillateSource = 0;
    std::int32_t slideSource = 0;
    qvV3 frequency{};
    qvV3 amount{};
};
struct PartRockBlock {
    std::int32_t source = 0;
    qvV3 pivot{};  // in the lump's parent space
    qvV3 frequency{};
    qvV3 amplitude{};  // degrees
};
struct PartVibrateBlock {
    std::int32_t source = 0;
    std::int32_t axis = 0;  // 0 X, 1 Y, 2 Z
    qvV3 frequency{};       // idle, full, jitter
    qvV3 amplitude{};       // idle, full, jitter
    qvV3 pivot{};
    float phase = 0.0f;            // degrees, in [0, 360)
    float amplitudeFactor = 1.0f;  // drawn afresh at each wrap of the phase
};
struct PartScrollBlock {
    std::int32_t source = 0;
    float rate = 0.0f;
    std::int32_t axis = 0;  // 0 U, 1 V
    float uv[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};  // 2x2, then the U and V offsets
};

// One animation entry of a part's controller.
struct CPartAnimation {
    PartAnimationKind kind = kPartAnimation_None;
    PartIKBlock ik;
    PartRotateBlock rotate;
    PartMotionBlock motion;
    PartRockBlock rock;
    PartVibrateBlock vibrate;
    PartScrollBlock scroll;
    QV::Lump* lump = nullptr;           // the lump whose local matrix the entry writes
    QV::Material* clone = nullptr;      // ScrollMaterial: the cloned material (the controller's reference)
};

// a runs before b in a pass: the higher kind first; of two IK entries, one with an aim part first.
bool PartAnimation_Before(const CPartAnimation& a, const CPartAnimation& b);

// Completes a block whose points and aim are filled: rest length, own direction, axes, flags. Coinciding
// own points leave the axes unset (the direction stays zero).
void PartIK_PrepareBlock(CPartIKController* controller, PartIKBlock* block);
// Each poses the lump and answers true, or answers false leaving it as it was (a target part torn off
// or swinging on a weld joint; for the line, no point of the line within reach, after placing it).
bool PartIK_Snap(CPartIKController* controller, PartIKBlock* block, QV::Lump* lump);
bool PartIK_RotateToPoint(CPartIKController* controller, PartIKBlock* block, QV::Lump* lump);
bool PartIK_RotateToLine(CPartIKController* controller, PartIKBlock* block, QV::Lump* lump);
// The entry's solve by its block: the line, the point or the snap alone.
bool PartIK_Update(CPartIKController* controller, PartIKBlock* block, QV::Lump* lump);
// A target part that cannot be followed: it or an ancestor is torn off, or it swings on a weld joint.
bool PartIK_IsTargetUnusable(CVehiclePart* part);
// Sets the unreachable flag of the complicated-wheel suspension's wheel (false in a networked race).
void PartIK_FlagUnreachable(CCarStructure* structure, std::int32_t wheel);
// One pass (PreIK before the wheels are posed, PostIK after) over every part of the structure that has
// entries in that list, parents before children.
void CarStructure_RunIKPass(CCarStructure* structure, bool post);
