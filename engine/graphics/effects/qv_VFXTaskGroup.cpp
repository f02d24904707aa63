/*
 * Allocates a task group and hands its sole ownership to the caller.
 */
#include "engine/graphics/effects/qv_VFXTaskGroup.h"

std::unique_ptr<QV::TaskGroup> qv_VFX_CreateTaskGroup() {
    return std::make_unique<QV::TaskGroup>(kQvVFXTaskGroupSlots, 0);
}
