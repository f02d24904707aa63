/*
 * Publishes one container pointer through an atomic, with a release store and an acquire load, so
 * a reader sees the container as it was when registered.
 */
#include "engine/ui/properties/qv_GlobalProperties.h"

#include <atomic>

#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvProperties.h"

namespace {

std::atomic<CZorvProperties*> g_global{nullptr};

}  // namespace

void qv_Properties_SetGlobal(CZorvProperties* container) { g_global.store(container, std::memory_order_release); }

CZorvProperties* qv_Properties_GetGlobal() { return g_global.load(std::memory_order_acquire); }

void qv_Properties_MarkGlobalChanged(const char* name) {
    // Loaded once, so the null test and the use see the same pointer.
    CZorvProperties* const global = qv_Properties_GetGlobal();
    if (!global) return;
    global->createProperty(qv_String_Crc32OrZero(name))->markChanged();
}
