-- The levels' default height bands for the map and the minimap: an item more than 5 below the player's
-- car, level with it (within 5), or more than 5 above it. The module hands its table to the HUD first;
-- the bands assigned afterwards land in the HUD's list, not in the table.
local setup = map_height_indicator_setup
module("levels.default_map_height_indicator_setup")
setup(_M)
levels = {{"-INF", -5}, {-5, 5}, {5, "+INF"}}
