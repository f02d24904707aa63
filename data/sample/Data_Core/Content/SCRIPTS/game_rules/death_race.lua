-- The rules of the game type "death_race", the one the benchmark run asks for. The sample has one set of
-- rules, the lap race through the checkpoints, and plays it under this name too: every callback is
-- "game_rules.classic"'s own.
module("game_rules.death_race", package.seeall)
game_rules_definition(_M)

local classic = require("game_rules.classic")

for _, name in ipairs({ "set_up", "set_up_player", "about_to_start", "intro_has_ended", "process_frame", "get_sort_score" }) do
	_M[name] = classic[name]
end
