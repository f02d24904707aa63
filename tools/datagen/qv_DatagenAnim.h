// The hierarchy animation files the generated accessories play (qv_HierarchyAnim.h gives the format): one
// track group per driven lump, each with a position and a rotation track, written field by field. The
// keys' tangents make each span a straight blend from one key to the next (the position's Hermite tangents
// are the span itself, the rotation's squad tangents the keys' own quaternions), so a looping animation
// whose last key repeats its first turns round smoothly enough for a gate or a bobbing barrel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Quat.h"

struct DatagenAnimKey {
    float time = 0.0f;
    qvV3 position{};
    qvQuat rotation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
};

struct DatagenAnimLump {
    std::string name;  // at most 16 characters are kept
    std::vector<DatagenAnimKey> keys;
};

// A rotation of `degrees` about a unit axis.
qvQuat qv_Datagen_AxisAngle(const qvV3& axis, float degrees);
// The file's bytes; empty for no lumps, a lump without keys or a length not above 0.
std::vector<std::uint8_t> qv_Datagen_HierarchyAnimBytes(float lengthSeconds, const std::vector<DatagenAnimLump>& lumps);
