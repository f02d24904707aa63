-- The arena's sounds: the wind heard everywhere on it (the default ambient sound, without a place); its
-- zones add the crowd over the whole bowl and the water at the pool ("zones\arena_ambient.lua").
module("levels.arena.audio", package.seeall)

audio:setDefaultAmbientAudio("ambient_wind")
