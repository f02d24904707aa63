// The free-look controller record.
#include "engine/debugging/qv_FlyCamera.h"

qvFlyCamera::qvFlyCamera() {
    for (std::int32_t& control : controls) control = -1;
    for (std::int32_t& control : analog) control = -1;
}

std::unique_ptr<qvFlyCamera> qv_FlyCamera_Create(QV::Lump* lump) {
    auto camera = std::make_unique<qvFlyCamera>();
    camera->lump = lump;
    return camera;
}
