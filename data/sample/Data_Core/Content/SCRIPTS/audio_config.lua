-- The game's sound groups. Each table assigned below becomes a group under its "parent" (the root
-- without one); the game looks "music", "sfx", "voice", "engines_master" and "race_sounds" up by name.
module("audio_config", audio_groups)

sfx = { }
race_sounds = { parent = "sfx", attachEvents = true }
engines_master = { parent = "race_sounds" }
-- The crash sounds' two groups (the repairs' categories use "car_repairs", every other "cars").
cars = { parent = "race_sounds" }
car_repairs = { parent = "race_sounds" }
ui = { parent = "sfx" }
voice = { }
music = { group_volume = 0.8 }
