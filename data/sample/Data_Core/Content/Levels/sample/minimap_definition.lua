-- The sample level's minimap: the map image covers the loop and the ground round it (world x from -210 to
-- 190 and z from -85 to 185); the minimap shows 150 units across at a standstill and zooms out to 300 at
-- 120 mph. The module hands its table to the HUD first; the values assigned afterwards land in the level's
-- record.
local define = minimap_definition
module("levels.sample.minimap_definition")
define(_M)
bounds = { min_bound = { -210, -85 }, max_bound = { 190, 185 } }
minimap_area = 150
max_minimap_area = 300
speed_for_max_minimap_area = 120
