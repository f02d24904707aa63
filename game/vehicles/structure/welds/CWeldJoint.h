// CWeldJoint: one JOINT of the car-structure file: a joint that lets a part hang from its weld partner
// (or, outside any weld, the one joint of the whole vehicle) instead of being held rigidly.
//
// Owned by its weld's joint set, or, for the vehicle joint, by the vehicle's joint slot. The reader
// creates it with its parameters at their defaults; the JOINT text then sets them. The kinds' set-up
// results, the bodies and the anchors are filled by the joint set-up.
//
// Threads: built and read on the game-update thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/structure/CWeldJointParameters.h"
#include "game/vehicles/structure/shape/PartAnchor.h"

namespace QV {
class Lump;
}
class CCarStructure;
class CVehiclePart;
class CWeld;

// Joint kinds.
enum WeldJointKind : std::int32_t {
    kWeldJoint_Hinge = 0,
    kWeldJoint_BallNoTwist = 1,
    kWeldJoint_BallTwist = 2,
    kWeldJoint_Universal = 3,
    kWeldJoint_Slide = 4,
};

class CWeldJoint : public qvIDynWeaknessConstraints {
public:
    // weld is null for the vehicle joint. The own part is the weld's part.
    CWeldJoint(CWeld* weld, const std::string& name, CCarStructure* structure);
    CWeldJoint(const CWeldJoint&) = delete;
    CWeldJoint& operator=(const CWeldJoint&) = delete;
    ~CWeldJoint() override;

    // The failure call-back of the physics joint: 11 when the failure was handled here (the lump turns into
    // a torn-off part's lump, the body is flagged), 9 for a lump that is no vehicle part's.
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                const qvHierarchyRowDescription* rows) override;

    ParameterChunkRunner script{"CWeldJointParameters"};  // holds the JOINT text's chunk
    CWeldJointParameters parameters;
    std::string name;
    std::int32_t kind = kWeldJoint_Hinge;
    // The set-up results of the kind (which are filled depends on it; see the joint set-up).
    qvV3 ownAnchor{};      // in the own part's frame
    qvV3 partnerAnchor{};
    qvV3 axis1{};          // the axis in body 1 and in body 2
    qvV3 axis2{};
    qvV3 second1{};        // the hinge's reference, the ball's binormal, the universal joint's normal
    qvV3 second2{};
    float halfRange = 0.0f;    // hinge
    float twistRange = 0.0f;   // ball
    float angle1Min = 0.0f;    // ball and universal
    float angle1Max = 0.0f;
    float angle2Min = 0.0f;
    float angle2Max = 0.0f;
    float upperTravel = 0.0f;  // slide
    float lowerTravel = 0.0f;
    QV::Lump* body1Lump = nullptr;
    QV::Lump* body2Lump = nullptr;
    CWeld* weld;
    CVehiclePart* ownPart;
    CVehiclePart* partnerPart = nullptr;  // filled at the first refresh when still none
    CCarStructure* structure;
    std::uint8_t hasPartnerLocation = 0;
    qvV3 partnerLocation{};
    // The anchors that keep the joint's two points on the crumpling parts (bound by the set-up).
    PartAnchor ownAnchorRecord;
    PartAnchor partnerAnchorRecord;
};
