-- The arena's intro: one sweep down from the east rim over the line-up on the floor's middle, the cars
-- facing west towards the jump.
module("levels.arena.introcamscript")

cameras = {
	{
		race = "race_derby",
		start_pos = { 40, 14, -30 },
		end_pos = { 6, 5, -12 },
		start_look_at = { -10, 0, 0 },
		end_look_at = { -20, 1, 0 },
		time = 3,
	},
}
