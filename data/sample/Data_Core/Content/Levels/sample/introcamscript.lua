-- The sample level's intro: one sweep along the start straight before the lap race.
module("levels.sample.introcamscript")

cameras = {
	{
		race = "race_lap",
		start_pos = { -20, 8, -30 },
		end_pos = { 10, 4, -10 },
		start_look_at = { 0, 0, 0 },
		end_look_at = { 0, 1, 10 },
		time = 3,
	},
}
