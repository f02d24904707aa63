-- The cars' sounds outside the event project: the engine's start-up (played as "<engine>_startup"), the
-- horn and the reversing beep the cars' "Horn" and "ReverseLightSound" attachments name ("ironclad_horn",
-- "ironclad_reverse"), the skid loop that every surface without a skid sound of its own uses
-- ("skid_tarmac") and the scrape loop the sample's surface names for a body dragged along it
-- ("scrape_metal"); and the sample level's wind ("ambient_wind", everywhere, without a place).
module("audio.vehicle_sounds", audio_assets)

-- A declaration loops unless it says otherwise: the start-up plays once.
ironclad_v8_startup = { asset = "Engines\\ironclad_v8_startup.wav", event = true, is3D = true, isLooping = false, group = "engines_master" }
ironclad_reverse = { asset = "Horns\\reverse_beep_loop.wav", event = true, isLooping = true, is3D = true, group = "race_sounds" }
ironclad_horn = { asset = "Horns\\ironclad_horn.wav", event = true, is3D = true, group = "race_sounds" }
skid_tarmac = { asset = "Skids\\skid_tarmac.wav", isLooping = true, is3D = true, group = "race_sounds" }
scrape_metal = { asset = "Scrapes\\scrape_metal_loop.wav", isLooping = true, is3D = true, group = "race_sounds" }
-- The wind sits under the engines: a quarter of its recorded level (12 dB down).
ambient_wind = { asset = "Ambient\\wind_loop.wav", event = true, isLooping = true, group = "race_sounds", volume = 0.25 }
