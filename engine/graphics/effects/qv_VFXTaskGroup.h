// The VFX manager's one task group: 512 slots on worker queue 0, made on the engine heap.
#pragma once

#include <memory>

#include "engine/system/jobs/qv_TaskGroup.h"

inline constexpr unsigned kQvVFXTaskGroupSlots = 512;

// A new group (its memory is freed again when its construction throws, and the exception passes on).
std::unique_ptr<QV::TaskGroup> qv_VFX_CreateTaskGroup();
