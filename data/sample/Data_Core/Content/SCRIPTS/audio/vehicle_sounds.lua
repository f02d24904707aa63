-- The cars' sounds outside the event project: the engine's start-up (played as "<engine>_startup") and
-- the skid loop that every surface without a skid sound of its own uses ("skid_tarmac").
module("audio.vehicle_sounds", audio_assets)

ironclad_v8_startup = { asset = "Engines\\ironclad_v8_startup.wav", event = true, is3D = true, group = "engines_master" }
skid_tarmac = { asset = "Skids\\skid_tarmac.wav", isLooping = true, is3D = true, group = "race_sounds" }
