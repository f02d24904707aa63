// CWeldJointParameters: one joint of a vehicle's structure: its kind (hinge, ball joint, universal joint,
// slide), its angle and twist limits, weakness, axis, normal and location, and a flap's spring strengths.
//
// Each weld joint owns one object, built right after the joint's ParameterChunkRunner; the JOINT element's
// text is a chunk that sees it as "CWeldJointParameters". No parameter script, no derived value. Nothing
// here checks a limit: the weld-joint code reports inconsistent ones.
//
// Threads: built and scripted on the thread that loads the vehicle's structure; read without locking.
#pragma once

#include "game/tuning/CParameterObject.h"
#include "game/tuning/PropertyContainers.h"

class CWeldJointParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CWeldJointParameters";

    CWeldJointParameters();
    static const PropertyClassInfo kClassInfo;

    bool Hinge{};
    bool BallJoint{};
    bool UJ{};
    float MinTwistLimit{};
    float MaxTwistLimit{};
    float MinLimit{};
    float MaxLimit{};
    float MinLimit2{};
    float MaxLimit2{};
    bool Slide{};
    QvParamMap_S32_Float FlapSpring;  // strength by key; the first strength added for a key stays
    float Weakness{};
    float TorqueWeakness{};
    qvV3 JointAxis{};
    qvV3 JointNormal{};
    qvV3 JointLocation{};  // far outside any vehicle until the chunk places the joint

    // The flap spring strength of the key; a key not present is added with 0, as the script getter does.
    float GetFlapSpring(qvS32 key) { return FlapSpring.try_emplace(key, 0.0f).first->second; }

protected:
    void SetDefaults() override;
};

// Where a joint lies until its data places it: outside any vehicle.
inline constexpr float kQvJointLocationUnset = 10000.0f;
