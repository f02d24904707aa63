// The engine's vectors as the sound layer takes them.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "platform/fmod/qvFmod.h"

inline qvFMOD::Vector qv_Audio_ToLayerVector(const qvV3& v) { return qvFMOD::Vector{v.x, v.y, v.z}; }
