// The settings a camera mount reads once, at construction, from its entry in the camera settings
// ("per_camera_type_settings"): the speed field of view, shake, the desaturation pulse and the screen
// blood splats; plus two values the effects keep between frames.
//
// "enable" keys are booleans (a non-zero number counts as true); every other key is a whole number: a
// boolean gives 0 or 1, a double is truncated toward zero, anything else (text, a table) gives 0.
#pragma once

#include <cstdint>

namespace QV {
class CDataObject;
}

struct CameraMountSettings {
    static constexpr std::uint32_t kDefaultMaximumDesaturation = 100;

    struct Fov {
        float enable = 0.0f;  // 0 or 1
        float modifier = 0.0f;
        float speed_start = 0.0f;
        float speed_cap = 0.0f;
    } fov;
    struct Shake {
        bool enable = false;
        std::uint32_t amplitude = 0;
        std::uint32_t frequency = 0;
    } shake;
    struct Desaturation {
        bool enable = false;
        std::uint32_t time_delay = 0;
        std::uint32_t time_dilatation = 0;
        std::uint32_t starting_threshold = 0;
        std::uint32_t maximum_desaturation = kDefaultMaximumDesaturation;
    } desaturation;
    struct BloodSplats {
        bool enable = false;
    } blood_splats;

    float lastReplaySpeed = 0.0f;  // the motion blur's last replay speed
    bool colourChanged = false;    // once set, the colour is written every frame

    // Reads the groups and keys the node has (nothing for a null node).
    void Read(const QV::CDataObject* node);
};

// A settings value as a whole number by the rule above.
std::int32_t qv_CameraSettings_ReadInt(const QV::CDataObject& node);
