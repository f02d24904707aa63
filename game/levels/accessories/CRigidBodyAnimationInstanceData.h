// CRigidBodyAnimationInstanceData: the instance data an ordinary placed accessory is made with: its placement
// and the speed and phase its rigid-body animation (when its type has one) plays at.
#pragma once

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"

struct CRigidBodyAnimationInstanceData : public qvDynAccessoryInstanceData {
    float speedScale = 1.0f;
    float phase = 0.0f;
};
