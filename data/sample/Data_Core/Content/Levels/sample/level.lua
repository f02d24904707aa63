-- Written by tools/datagen: the sample level's accessories, laid out along its loop (the AI route,
-- "routes.txt", follows the same centre line). The starting grid stands on the start straight and
-- faces along it; its cars line up behind it in pairs. The checkpoint gates are spread evenly round
-- the loop, passed in the order of their names, the last one the finish line behind the grid's last
-- pair. Each transform is the X, Y and Z axes and the position; the grid and every gate face along
-- the loop with their Z axis. The level's lights (its sun and the lamps) are one accessory at the
-- origin.
module("levels.sample.level", level_accessory_setup)

accessories = {
	lights = { type = "sample_lights", name = "lights", layer = "Level",
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 0, 0 } } },
	grid = { type = "starting_grid", name = "grid", layer = "Level",
		transform = { { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 }, { -20, 0, -60 } } },
	checkpoint_1 = { type = "checkpoint", name = "1", layer = "Level", race_index = 1,
		transform = { { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 }, { 60, 0, -60 } } },
	checkpoint_2 = { type = "checkpoint", name = "2", layer = "Level", race_index = 2,
		transform = { { 0.383, 0, -0.924 }, { 0, 1, 0 }, { 0.924, 0, 0.383 }, { 120.615, 0, -53.91 } } },
	checkpoint_3 = { type = "checkpoint", name = "3", layer = "Level", race_index = 3,
		transform = { { 0.707, 0, -0.707 }, { 0, 1, 0 }, { 0.707, 0, 0.707 }, { 146.569, 0, -36.569 } } },
	checkpoint_4 = { type = "checkpoint", name = "4", layer = "Level", race_index = 4,
		transform = { { 0.924, 0, -0.383 }, { 0, 1, 0 }, { 0.383, 0, 0.924 }, { 163.91, 0, -10.615 } } },
	checkpoint_5 = { type = "checkpoint", name = "5", layer = "Level", race_index = 5,
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 170, 0, 50 } } },
	checkpoint_6 = { type = "checkpoint", name = "6", layer = "Level", race_index = 6,
		transform = { { 0.924, 0, 0.383 }, { 0, 1, 0 }, { -0.383, 0, 0.924 }, { 163.91, 0, 110.615 } } },
	checkpoint_7 = { type = "checkpoint", name = "7", layer = "Level", race_index = 7,
		transform = { { 0.707, 0, 0.707 }, { 0, 1, 0 }, { -0.707, 0, 0.707 }, { 146.569, 0, 136.569 } } },
	checkpoint_8 = { type = "checkpoint", name = "8", layer = "Level", race_index = 8,
		transform = { { 0.383, 0, 0.924 }, { 0, 1, 0 }, { -0.924, 0, 0.383 }, { 120.615, 0, 153.91 } } },
	checkpoint_9 = { type = "checkpoint", name = "9", layer = "Level", race_index = 9,
		transform = { { 0, 0, 1 }, { 0, 1, 0 }, { -1, 0, 0 }, { 70, 0, 160 } } },
	checkpoint_10 = { type = "checkpoint", name = "10", layer = "Level", race_index = 10,
		transform = { { 0, 0, 1 }, { 0, 1, 0 }, { -1, 0, 0 }, { -10, 0, 160 } } },
	checkpoint_11 = { type = "checkpoint", name = "11", layer = "Level", race_index = 11,
		transform = { { 0, 0, 1 }, { 0, 1, 0 }, { -1, 0, 0 }, { -70, 0, 160 } } },
	checkpoint_12 = { type = "checkpoint", name = "12", layer = "Level", race_index = 12,
		transform = { { -0.383, 0, 0.924 }, { 0, 1, 0 }, { -0.924, 0, -0.383 }, { -140.615, 0, 153.91 } } },
	checkpoint_13 = { type = "checkpoint", name = "13", layer = "Level", race_index = 13,
		transform = { { -0.707, 0, 0.707 }, { 0, 1, 0 }, { -0.707, 0, -0.707 }, { -166.569, 0, 136.569 } } },
	checkpoint_14 = { type = "checkpoint", name = "14", layer = "Level", race_index = 14,
		transform = { { -0.924, 0, 0.383 }, { 0, 1, 0 }, { -0.383, 0, -0.924 }, { -183.91, 0, 110.615 } } },
	checkpoint_15 = { type = "checkpoint", name = "15", layer = "Level", race_index = 15,
		transform = { { -1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1 }, { -190, 0, 50 } } },
	checkpoint_16 = { type = "checkpoint", name = "16", layer = "Level", race_index = 16,
		transform = { { -0.924, 0, -0.383 }, { 0, 1, 0 }, { 0.383, 0, -0.924 }, { -183.91, 0, -10.615 } } },
	checkpoint_17 = { type = "checkpoint", name = "17", layer = "Level", race_index = 17,
		transform = { { -0.707, 0, -0.707 }, { 0, 1, 0 }, { 0.707, 0, -0.707 }, { -166.569, 0, -36.569 } } },
	checkpoint_18 = { type = "checkpoint", name = "18", layer = "Level", race_index = 18,
		transform = { { -0.383, 0, -0.924 }, { 0, 1, 0 }, { 0.924, 0, -0.383 }, { -140.615, 0, -53.91 } } },
	checkpoint_19 = { type = "checkpoint", name = "19", layer = "Level", race_index = 19,
		transform = { { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 }, { -90, 0, -60 } } },
}
