-- The game's DSP units: the two underwater filters, bypassed until the camera goes under water. The
-- module takes another name than the file, since "audio_dsp" is the option's own global.
module("audio_dsp_units", audio_dsp)

underwater = { DSPType = "underwater", parent = "race_sounds", wave_shrink = 0.5 }
underwater_global = { DSPType = "underwater", parent = "sfx", wave_shrink = 0.5 }
