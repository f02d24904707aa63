-- The arena's ambient sound volumes (the group "AMBIENT"): the crowd heard anywhere over the bowl, beside
-- the wind, and the water lapping at the pool, which drowns out everything else while the listener is
-- near it ("-": exclusive).
module("levels.arena.zones.arena_ambient", static_volumes)

AMBIENT = {
	crowd = { type = "cube", corners = { min = { -66, -2, -46 }, max = { 66, 14, 46 } },
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 0, 0 } }, userdata = "+ ambient_crowd" },
	pool = { type = "sphere", position = { 32.5, 0, 17.5 }, radius = 11, userdata = "- ambient_water" },
}
