// The route graph of the level that is loaded, where the AI drivers find it when they start. The level
// sits above the AI: it installs its graph when it has loaded it and removes it before it destroys it.
//
// Threads: set by the level loading; read by the game update once the level is in.
#pragma once

struct AINodeGraph;

// Installs the level's graph (null removes it).
void AI_SetLevelRoutes(AINodeGraph* graph);
// The level's graph, or null.
AINodeGraph* AI_GetLevelRoutes();
