// The camera mount factory: one maker per camera type, which a camera grip runs at construction to build
// its mounts. A type without a maker has no mount (choosing it keeps the current mount). Tests hand a
// grip their own table.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "game/cameras/grip/CameraTypes.h"

class CGameCameraGrip;
class ICameraMount;

using CameraMountMaker = std::function<std::unique_ptr<ICameraMount>(CGameCameraGrip& grip, int viewIndex)>;

struct CameraMountFactory {
    std::array<CameraMountMaker, kCameraMountSlots> makers;
};

// The product's table: every camera type but none (12) has its mount. It is built in factory/, above the
// dollies, free cameras and replay mounts it makes, so the grip never includes them.
const CameraMountFactory& qv_Cameras_GetMountFactory();
