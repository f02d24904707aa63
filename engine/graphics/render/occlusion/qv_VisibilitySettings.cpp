// The cameras' obstruction values of the visibility settings.
#include "engine/graphics/render/occlusion/qv_VisibilitySettings.h"

#include <mutex>

namespace {
struct VisibilitySettings {
    std::mutex lock;
    qvCameraObstruction obstruction;  // guarded by lock
};
VisibilitySettings& Settings() {
    static VisibilitySettings settings;
    return settings;
}
}  // namespace

void qv_VisibilitySettings_SetCameraObstruction(float amount, const qvV3* normal) {
    VisibilitySettings& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.obstruction.amount = amount;
    // Without a normal the last one stays, so a new amount can stand beside a normal from an
    // earlier write.
    if (normal) s.obstruction.normal = *normal;
}

void qv_VisibilitySettings_ClearCameraObstruction() {
    VisibilitySettings& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    // Amount and normal go back to their defaults in one step under the lock.
    s.obstruction = qvCameraObstruction{};
}

qvCameraObstruction qv_VisibilitySettings_GetCameraObstruction() {
    VisibilitySettings& s = Settings();
    std::lock_guard<std::mutex> hold(s.lock);
    // The copy is made before hold gives up the lock.
    return s.obstruction;
}
