/*
 * Publishes one graph pointer through an atomic, without owning the graph.
 */
#include "game/ai/route/AILevelRoutes.h"

#include <atomic>

namespace {
std::atomic<AINodeGraph*> g_levelRoutes{nullptr};
}

void AI_SetLevelRoutes(AINodeGraph* graph) { g_levelRoutes.store(graph, std::memory_order_release); }

// Pairs with the release store: graph writes made before it are visible here.
AINodeGraph* AI_GetLevelRoutes() { return g_levelRoutes.load(std::memory_order_acquire); }
