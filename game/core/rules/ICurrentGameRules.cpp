/*
 * Holds the pointer without owning it; the release store pairs with the acquire load, so readers
 * see the rules' earlier writes.
 */
#include "game/core/rules/ICurrentGameRules.h"

#include <atomic>

namespace {

std::atomic<ICurrentGameRules*> g_currentRules{nullptr};

}  // namespace

ICurrentGameRules* ICurrentGameRules::Get() { return g_currentRules.load(std::memory_order_acquire); }

void ICurrentGameRules::Set(ICurrentGameRules* rules) { g_currentRules.store(rules, std::memory_order_release); }
