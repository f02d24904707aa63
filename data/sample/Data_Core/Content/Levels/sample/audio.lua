-- The sample level's sounds: the wind heard everywhere on it (the default ambient sound, without a
-- place), declared with the cars' sounds in "audio.vehicle_sounds".
module("levels.sample.audio", package.seeall)

audio:setDefaultAmbientAudio("ambient_wind")
