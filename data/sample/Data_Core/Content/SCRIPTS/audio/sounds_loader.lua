-- Runs once the game audio is up, on the main scripting host: the level-independent sound settings. The
-- sample has no sound files of its own, so it declares no asset modules.
audio:setDefaultReverbMode("Off")
