// Reading a camera mount's settings from its settings node.
#include "game/cameras/mounts/CameraMountSettings.h"

#include <cmath>

#include "engine/scripting/data/qv_DataObject.h"

// Switches on the stored type, so text or a table falls to the default and yields 0, which callers
// can't tell from a real 0.
std::int32_t qv_CameraSettings_ReadInt(const QV::CDataObject& node) {
    switch (node.GetType()) {
    case QV::CDataObject::kBool:
        return node.GetBool() ? 1 : 0;
    case QV::CDataObject::kInt:
        return node.GetInt();
    case QV::CDataObject::kDouble: {
        // Truncating first drops the fraction before the range tests: -2.9 becomes -2, and
        // 2147483647.5 becomes 2147483647 and still passes. The negated comparison below also
        // catches NaN, which ends as INT32_MIN.
        const double value = std::trunc(node.GetDouble());
        // Beyond 32 bits a whole number has no meaning here: the nearest end.
        if (!(value > -2147483648.0)) return INT32_MIN;
        if (value > 2147483647.0) return INT32_MAX;
        // Both range tests must come before this cast, since converting an out-of-range double to
        // an integer is undefined.
        return static_cast<std::int32_t>(value);
    }
    default:
        return 0;
    }
}

namespace {

// Accepts a null node, so the readers below need only one test for a missing group or a missing
// key.
const QV::CDataObject* Child(const QV::CDataObject* node, const char* name) {
    return node ? node->FindPath(name) : nullptr;
}

// Writes only when the key is found; otherwise the caller's value, normally the member's default,
// stays.
void ReadBool(const QV::CDataObject* group, const char* key, bool* out) {
    if (const QV::CDataObject* value = Child(group, key)) *out = value->GetBool();
}

// Fractions are lost on the way to the float: 1.75 is stored as 1.0. A key holding text overwrites
// the default with 0.
void ReadFloat(const QV::CDataObject* group, const char* key, float* out) {
    if (const QV::CDataObject* value = Child(group, key)) *out = static_cast<float>(qv_CameraSettings_ReadInt(*value));
}

// Goes through the signed reader, so a double of 3000000000 is stored as 2147483647.
void ReadUnsigned(const QV::CDataObject* group, const char* key, std::uint32_t* out) {
    if (const QV::CDataObject* value = Child(group, key)) {
        *out = static_cast<std::uint32_t>(qv_CameraSettings_ReadInt(*value));
    }
}

}  // namespace

// Overlays what the node has onto the current values: without its key, maximum_desaturation stays
// at 100.
void CameraMountSettings::Read(const QV::CDataObject* node) {
    if (!node) return;
    if (const QV::CDataObject* group = Child(node, "fov")) {
        bool enable = false;
        if (const QV::CDataObject* value = Child(group, "enable")) {
            enable = value->GetBool();
            // This switch is kept as a float, so ReadBool can't fill it.
            fov.enable = enable ? 1.0f : 0.0f;
        }
        ReadFloat(group, "modifier", &fov.modifier);
        ReadFloat(group, "speed_start", &fov.speed_start);
        ReadFloat(group, "speed_cap", &fov.speed_cap);
    }
    if (const QV::CDataObject* group = Child(node, "desaturation")) {
        ReadBool(group, "enable", &desaturation.enable);
        ReadUnsigned(group, "time_dilatation", &desaturation.time_dilatation);
        ReadUnsigned(group, "maximum_desaturation", &desaturation.maximum_desaturation);
        ReadUnsigned(group, "starting_threshold", &desaturation.starting_threshold);
        ReadUnsigned(group, "time_delay", &desaturation.time_delay);
    }
    if (const QV::CDataObject* group = Child(node, "shake")) {
        ReadBool(group, "enable", &shake.enable);
        ReadUnsigned(group, "frequency", &shake.frequency);
        ReadUnsigned(group, "amplitude", &shake.amplitude);
    }
    if (const QV::CDataObject* group = Child(node, "blood_splats")) ReadBool(group, "enable", &blood_splats.enable);
}
