-- The arena's minimap: the map area covers the bowl and its rim (world x from -70 to 70 and z from -50 to
-- 50); the minimap shows 90 units across at a standstill and 160 at 80 mph.
local define = minimap_definition
module("levels.arena.minimap_definition")
define(_M)
bounds = { min_bound = { -70, -50 }, max_bound = { 70, 50 } }
minimap_area = 90
max_minimap_area = 160
speed_for_max_minimap_area = 80
