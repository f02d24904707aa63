-- The sample level's sounds: none of its own.
module("levels.sample.audio")
