-- Runs once the game audio is up, on the main scripting host: the level-independent sound settings and
-- the cars' sounds.
audio:setDefaultReverbMode("Off")
audio:load("audio.vehicle_sounds")
