-- The game's sound groups. Each table assigned below becomes a group under its "parent" (the root
-- without one); the game looks "music", "sfx", "voice", "engines_master" and "race_sounds" up by name.
module("audio_config", audio_groups)

sfx = { }
-- A race's sounds in 3D (the skids, scrapes, horns, start-ups) are at full volume within 6 m, about a
-- chase camera's distance from the player's car, and fade with distance out to 150 m.
race_sounds = { parent = "sfx", cutoff3d_min = 6, cutoff3d_max = 150 }
-- The event project's sounds are the engines' loops: its categories hang under the engines' group, so that
-- the options' engines volume is heard on them as on the start-ups (and the race sounds' pause, mute and
-- stop still reach them through their parent).
engines_master = { parent = "race_sounds", attachEvents = true }
-- The crash sounds' two groups (the repairs' categories use "car_repairs", every other "cars").
cars = { parent = "race_sounds" }
car_repairs = { parent = "race_sounds" }
ui = { parent = "sfx" }
voice = { }
music = { group_volume = 0.8 }
