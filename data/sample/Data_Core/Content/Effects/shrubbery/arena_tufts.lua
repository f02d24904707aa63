-- "effects.shrubbery.arena_tufts": the grass tufts the arena's floor is scattered with (its floor lump's
-- shrubbery names this definition): one layer over the floor's material, a tuft in every cell of 3 across
-- where the cell's point falls on the floor, each turned about its up axis at random and a little larger or
-- smaller.
module(..., vfx_shrubbery)
layers = {
	{
		target_material = "arena_dirt",
		model = "arena_tuft",
		cell_size = 3,
		scale_range = { 0.8, 1.3 },
		rot_range = { 0, 180, 0 },
		far_clip = 60,
	},
}
