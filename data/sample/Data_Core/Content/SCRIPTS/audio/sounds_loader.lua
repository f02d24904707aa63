-- Runs once the game audio is up, on the main scripting host: the level-independent sound settings and
-- the cars' and the announcer's sounds.
audio:setDefaultReverbMode("Off")
audio:load("audio.vehicle_sounds")
audio:load("audio.announcer_sounds")
