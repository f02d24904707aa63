-- The race announcer's sounds: the count-down's calls for the numbers 1 to 5 (the set "ann_count", whose
-- n-th sound is the call for n), played once each on the interface's voice as the count-down shows its
-- number.
module("audio.announcer_sounds", audio_assets)

ann_count_1 = { asset = "Announcer\\count_1.wav", isLooping = false, group = "voice" }
ann_count_2 = { asset = "Announcer\\count_2.wav", isLooping = false, group = "voice" }
ann_count_3 = { asset = "Announcer\\count_3.wav", isLooping = false, group = "voice" }
ann_count_4 = { asset = "Announcer\\count_4.wav", isLooping = false, group = "voice" }
ann_count_5 = { asset = "Announcer\\count_5.wav", isLooping = false, group = "voice" }
ann_count = { sounds = { "ann_count_1", "ann_count_2", "ann_count_3", "ann_count_4", "ann_count_5" } }
