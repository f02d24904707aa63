-- The arena's set-up script ("[LEVELS]\arena\setup"), run in the game's script state while the level
-- loads: its placements come from level.lua and powerups.lua, its people from pedfile.xml. It loads the
-- sky the loop uses, a warmer haze that closes the view past the far wall, and says which level it set up.
if view then
	view:loadSky("sample_sky")
	view:setFogColour(214, 200, 184)
	view:setFogStart(30)
	view:setFogEnd(160)
	view:setFogEnabled(true)
end
arena_level_setup = {level = "arena"}
