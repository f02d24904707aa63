-- The sample level's set-up script ("[LEVELS]\sample\setup"), run in the game's script state while the
-- track's root is in the scene, after the level's lumps loaded and before its routes and zones. Its
-- placements come from level.lua and its people from pedfile.xml, so it only says which level it set up.
sample_level_setup = {level = "sample"}
