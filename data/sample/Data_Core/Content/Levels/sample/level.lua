-- The sample level's accessories: the starting grid before the finish line and four checkpoint gates
-- round the square loop, passed anticlockwise seen from above (the AI route, "routes.txt", runs the same
-- way). A checkpoint's name is its number, the order the rules want the gates passed in. Each transform
-- is the X, Y and Z axes and the position; the grid and every gate face along the loop with their Z axis.
module("levels.sample.level", level_accessory_setup)

accessories = {
	grid = { type = "starting_grid", name = "grid", layer = "Level",
		transform = { { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 }, { -20, 0, -60 } } },
	checkpoint_1 = { type = "checkpoint", name = "1", layer = "Level", race_index = 1,
		transform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 60, 0, 0 } } },
	checkpoint_2 = { type = "checkpoint", name = "2", layer = "Level", race_index = 2,
		transform = { { 0, 0, 1 }, { 0, 1, 0 }, { -1, 0, 0 }, { -30, 0, 60 } } },
	checkpoint_3 = { type = "checkpoint", name = "3", layer = "Level", race_index = 3,
		transform = { { -1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1 }, { -60, 0, 0 } } },
	checkpoint_4 = { type = "checkpoint", name = "4", layer = "Level", race_index = 4,
		transform = { { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 }, { 20, 0, -60 } } },
}
