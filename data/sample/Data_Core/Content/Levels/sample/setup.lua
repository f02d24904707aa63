-- The sample level's set-up script ("[LEVELS]\sample\setup"), run in the game's script state while the
-- track's root is in the scene, after the level's lumps loaded and before its routes and zones. Its
-- placements come from level.lua and its people from pedfile.xml; it loads the level's sky through the
-- game view ("[ENVIRONMENT_LIGHTS]\sample_sky"), gives the distance a pale haze that meets the sky's
-- horizon, and says which level it set up.
if view then
	view:loadSky("sample_sky")
	view:setFogColour(200, 214, 230)
	view:setFogStart(20)
	view:setFogEnd(140)
	view:setFogEnabled(true)
end
sample_level_setup = {level = "sample"}
