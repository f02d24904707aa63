// The step's disabled-form-groups mask.
#include "engine/physics/step/qv_DisabledFormGroups.h"

#include <atomic>

namespace {
// Holds the mask in one relaxed atomic, so a read gets a whole value but orders no other memory.
std::atomic<std::uint16_t> g_disabled_form_groups{0};
}

void qv_Physics_SetDisabledFormGroups(std::uint16_t mask) { g_disabled_form_groups.store(mask, std::memory_order_relaxed); }
std::uint16_t qv_Physics_GetDisabledFormGroups() { return g_disabled_form_groups.load(std::memory_order_relaxed); }
