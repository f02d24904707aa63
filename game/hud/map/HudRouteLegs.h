// The route legs the maps show as route sectors: the race route cut at the checkpoints, one leg per
// checkpoint (leg 0 from the last checkpoint to the first, leg k from checkpoint k - 1 to checkpoint k),
// each a list of (world x, -world z) points in route order. The route is the level's race links with
// their lap distances; a segment that crosses the route's start counts its start node at the lap's end,
// and an aim behind the segment being walked lies on the next lap.
//
// Nothing is built without race links or with fewer than two checkpoints, nor when a checkpoint has no
// segment near it (a partial set of legs would pair sectors with the wrong checkpoints).
//
// Threads: the main thread, at the race's HUD set-up.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/hud/map/MapLuaHudCommonTypes.h"

#include <vector>

struct AINodeGraph;

std::vector<MapHudRouteLeg> Hud_BuildRouteLegs(const std::vector<qvV3>& checkpoints, const AINodeGraph* route);
