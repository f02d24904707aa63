-- The sample level's intro: one sweep along the start straight before the lap race. The grid stands at
-- (-20, 0, -60) facing +X with its cars lined up behind it, so the camera comes down from behind the
-- last pair and passes the front row, looking at the grid throughout.
module("levels.sample.introcamscript")

cameras = {
	{
		race = "race_lap",
		start_pos = { -45, 8, -48 },
		end_pos = { -24, 3, -67 },
		start_look_at = { -20, 0, -60 },
		end_look_at = { -12, 1, -60 },
		time = 3,
	},
}
