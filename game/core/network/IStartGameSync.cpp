/*
 * Keeps one set of hooks by value, without a lock, and calls through those that are set;
 * installing a default-constructed set turns both services off again.
 */
#include "game/core/network/IStartGameSync.h"

namespace {
StartGameSyncHooks g_hooks;
}  // namespace

void StartGameSync_SetHooks(const StartGameSyncHooks& hooks) { g_hooks = hooks; }
const StartGameSyncHooks& StartGameSync_GetHooks() { return g_hooks; }

std::unique_ptr<IStartGameSync> StartGameSync_Create(std::int32_t localValue) {
    return g_hooks.create ? g_hooks.create(localValue) : nullptr;
}

void StartGameSync_ClearPlayerValues() {
    if (g_hooks.clearPlayerValues) g_hooks.clearPlayerValues();
}
