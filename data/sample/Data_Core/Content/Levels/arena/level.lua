-- Written by tools/datagen: the arena's accessories. The starting grid stands at the floor's west end
-- facing west, its cars lined up behind it along the floor's middle; the three checkpoint gates are
-- the derby's bonus gates, which its rules light one at a time (the rest stay hidden). Crates stand
-- about the floor, barrels float in the pool, the gate swings across the north end and the lift waits
-- beside it; six spawn points round the bowl, facing its middle, are where the derby starts its cars.
-- The lights are one accessory at the origin. Each transform is the X, Y and Z axes and
-- the position.
module("levels.arena.level", level_accessory_setup)

accessories = {
	lights = { type = "arena_lights", name = "lights", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 0, 0 } } },
	grid = { type = "starting_grid", name = "grid", layer = "Level",
		transform = { { 0, 0, 1 }, { 0, 1, 0 }, { -1, 0, 0 }, { -24, 0, 0 } } },
	checkpoint_1 = { type = "checkpoint", name = "1", layer = "Level", race_index = 1,
		transform = { { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 }, { -30, 0, -16 } } },
	checkpoint_2 = { type = "checkpoint", name = "2", layer = "Level", race_index = 2,
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 32, 0, -12 } } },
	checkpoint_3 = { type = "checkpoint", name = "3", layer = "Level", race_index = 3,
		transform = { { -1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1 }, { -34, 0, 14 } } },
	crate_1 = { type = "arena_crate", name = "crate_1", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 10, 0, 10 } } },
	crate_2 = { type = "arena_crate", name = "crate_2", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 11.5, 0, 10 } } },
	crate_3 = { type = "arena_crate", name = "crate_3", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 10.7, 0, 11.4 } } },
	crate_4 = { type = "arena_crate", name = "crate_4", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { -14, 0, -18 } } },
	crate_5 = { type = "arena_crate", name = "crate_5", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { -12.5, 0, -18 } } },
	crate_6 = { type = "arena_crate", name = "crate_6", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 22, 0, -20 } } },
	barrel_1 = { type = "arena_barrel", name = "barrel_1", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 30.5, -0.3, 16 } } },
	barrel_2 = { type = "arena_barrel", name = "barrel_2", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 33.5, -0.3, 20 } } },
	barrel_3 = { type = "arena_barrel", name = "barrel_3", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 35, -0.3, 14.5 } } },
	spawn_1 = { type = "derby_spawn", name = "spawn_1", layer = "Level",
		transform = { { 0.428, 0, -0.904 }, { 0, 1, 0 }, { 0.904, 0, 0.428 }, { -38, 0, -18 } } },
	spawn_2 = { type = "derby_spawn", name = "spawn_2", layer = "Level",
		transform = { { -0.428, 0, -0.904 }, { 0, 1, 0 }, { 0.904, 0, -0.428 }, { -38, 0, 18 } } },
	spawn_3 = { type = "derby_spawn", name = "spawn_3", layer = "Level",
		transform = { { 0.894, 0, -0.447 }, { 0, 1, 0 }, { 0.447, 0, 0.894 }, { -12, 0, -24 } } },
	spawn_4 = { type = "derby_spawn", name = "spawn_4", layer = "Level",
		transform = { { -0.923, 0, 0.385 }, { 0, 1, 0 }, { -0.385, 0, -0.923 }, { 10, 0, 24 } } },
	spawn_5 = { type = "derby_spawn", name = "spawn_5", layer = "Level",
		transform = { { 0.379, 0, 0.926 }, { 0, 1, 0 }, { -0.926, 0, 0.379 }, { 44, 0, -18 } } },
	spawn_6 = { type = "derby_spawn", name = "spawn_6", layer = "Level",
		transform = { { -0.647, 0, 0.763 }, { 0, 1, 0 }, { -0.763, 0, -0.647 }, { 33, 0, 28 } } },
	gate = { type = "arena_gate", name = "gate", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { -4, 0, 27 } } },
	lift = { type = "arena_lift", name = "lift", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { -17, 0, 19 } } },
}
