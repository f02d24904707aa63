-- The rules of the game type "death_race", the one the benchmark run asks for: on a level with a lap (the
-- loop) the lap race through the checkpoints, "game_rules.classic"; in an arena, a level whose cars start at
-- its spawn points, the derby, "game_rules.derby", where the last car running wins. Every callback is the
-- chosen module's own, chosen when it is called (the level's spawn points are known once it has loaded).
module("game_rules.death_race", package.seeall)
game_rules_definition(_M)

local classic = require("game_rules.classic")
local derby = require("game_rules.derby")

local function rules()
	if gr.get_spawn_point_count() > 0 then return derby end
	return classic
end

for _, name in ipairs({ "set_up", "set_up_player", "about_to_start", "intro_has_ended", "process_frame", "get_sort_score" }) do
	_M[name] = function(...) return rules()[name](...) end
end
