-- Derby: the last car running wins. Damage is on (the cars' structures take their hits, and a car whose
-- systems are wrecked is out); every computer driver hunts the nearest car still running (the "ATTACK"
-- behaviour, aimed at that car's player), and turns to the next one when its quarry is out. A car that is
-- wrecked ("player_wasted") is out and takes the last place still open; the derby ends when at most one car
-- still runs, which wins ("win_wrecks"), or when it has lasted its time limit (the rules parameter
-- "game_length", in seconds), which ranks the cars still running by the wrecks they caused. Every car's race
-- completes at the derby's end, so that a wrecked car's player still sees the rest of it. Each car's wrecks
-- ("WRECKS" and the count) is its score line.
--
-- The rules drive the level's checkpoint gates as bonus gates: a car running through a lit gate is given the
-- power-up of the turn (every power-up type in turn, so that each one is used in the derby), and the gate
-- goes dark (hidden and inactive) for eight seconds. Every four seconds besides, each car still running is
-- handed one of the power-ups a driver fires, or the demolition or the panic (these types in turn, so that the
-- drivers, who use what they hold now and then, fire each of them).
module("game_rules.derby", package.seeall)
game_rules_definition(_M)

-- The count-down's seconds: the announcer shows 3, 2, 1, and the derby starts as the last second begins.
local kCountDownSeconds = 4
-- The TRIAD category of the cars' offence, and how many levels the derby raises it.
local kOffence = 2
local kOffenceLevels = 2
-- How often (ms) the computer drivers look for a nearer quarry.
local kRetargetMs = 3000
-- How long (ms) a bonus gate stays dark once a car has been through it.
local kGateDarkMs = 8000
-- The bonus gates' power-ups, given in this order round and round.
local kBonusPowerups = { "REPAIR", "SHIELD", "SHOCKWAVE", "GRAPPLE", "MINE", "BLACKOUT", "CASH", "PANIC", "DEMOLISH", "NITRO" }
-- How often (ms) the running cars are handed a power-up, and the types handed, in this order round and round.
local kSupplyMs = 4000
local kSupplyPowerups = { "SHOCKWAVE", "GRAPPLE", "MINE", "NITRO", "DEMOLISH", "PANIC" }

local function players()
	return { gr.get_players() }
end

local function time_limit_ms()
	local seconds = game_event.game_length
	if type(seconds) ~= "number" or seconds <= 0 then return 0 end
	return math.floor(seconds * 1000)
end

local function show_wrecks(player)
	local text = tostring(player.wrecks or 0)
	player.score_label1 = "WRECKS"
	player.score1 = text
	player.terse_score1 = text
end

local function running()
	local list = {}
	for _, player in ipairs(players()) do
		if player ~= nil and not player.out then list[#list + 1] = player end
	end
	return list
end

-- Every running computer driver hunts the nearest other car still running.
local function aim_all()
	local alive = running()
	for _, hunter in ipairs(alive) do
		local best, best_distance = nil, nil
		for _, quarry in ipairs(alive) do
			if quarry:get_id() ~= hunter:get_id() then
				local d = hunter:distance_to(quarry)
				if d ~= nil and (best_distance == nil or d < best_distance) then best, best_distance = quarry, d end
			end
		end
		if best ~= nil then
			hunter.ai_behaviour1_type = AI_BEHAVIOURS.ATTACK
			hunter.ai_behaviour1_player_id = best:get_id()
		else
			hunter.ai_behaviour1_type = AI_BEHAVIOURS.NULL
		end
	end
end

-- The bonus gates: every gate is lit but the ones a car went through lately, which stay dark (hidden and
-- inactive) for a while.
local function set_gate(index, lit)
	gr.set_checkpoint_active(index, lit)
	gr.set_checkpoint_hidden(index, not lit)
end

local function light_all_gates()
	dark_until = {}
	for index = 1, gr.get_checkpoint_count() do set_gate(index, true) end
end

local function relight_gates(t)
	for index, until_t in pairs(dark_until) do
		if t >= until_t then
			dark_until[index] = nil
			set_gate(index, true)
		end
	end
end

-- A car still running through a lit gate takes the power-up of the turn, and the gate goes dark.
local function through_gate(player, index, t)
	if player == nil or player.out or dark_until[index] ~= nil then return end
	local vehicle = player:get_vehicle()
	local name = kBonusPowerups[(bonus_turn - 1) % #kBonusPowerups + 1]
	if vehicle ~= nil then vehicle:AwardPowerup(name) end
	bonus_turn = bonus_turn + 1
	dark_until[index] = t + kGateDarkMs
	set_gate(index, false)
end

-- Each car still running is handed a power-up of the supply: in one round the cars take the types in turn,
-- and each round starts one type further on, so that every car gets every type and, at any time, the cars
-- hold different ones.
local function supply_all()
	for index, player in ipairs(running()) do
		local vehicle = player:get_vehicle()
		local name = kSupplyPowerups[(index + supply_round - 2) % #kSupplyPowerups + 1]
		if vehicle ~= nil then vehicle:AwardPowerup(name) end
	end
	supply_round = supply_round + 1
end

function set_up()
	-- Nothing ends a derby but wrecks: the cars' damage stays on, in an automated run too.
	gr.damage_on = true
	gr.set_event_laps(1)
	gr.set_event_checkpoints(0)
	places_left = 0
	for _, player in ipairs(players()) do
		set_up_player(player)
		places_left = places_left + 1
	end
	bonus_turn = 1
	supply_round = 1
	light_all_gates()
end

function set_up_player(player)
	if player == nil then return end
	player.out = false
	player.wrecks = 0
	-- What the power-ups read to know that this car takes their full damage.
	player.damage_on = true
	player.place = 0
	show_wrecks(player)
end

function about_to_start(t)
	started = false
	racing_since = nil
	ended = false
	next_aim = nil
	next_supply = nil
end

-- The cars start where the arena's spawn points are, round the bowl and facing its middle, once the intro
-- has shown the line-up.
function intro_has_ended(t)
	local spawns = gr.get_spawn_point_count()
	for number, player in ipairs(players()) do
		if player ~= nil and spawns > 0 then
			local at = gr.get_spawn_point((number - 1) % spawns + 1)
			if at ~= nil then player:set_position(at) end
		end
	end
	gr.sort_players()
	for _, player in ipairs(players()) do
		if player ~= nil then
			player:set_count_down_timer(kCountDownSeconds)
			-- A derby's cars hit hard: their offence two levels up.
			local vehicle = player:get_vehicle()
			if vehicle ~= nil then vehicle:ModifyTRIAD(kOffence, kOffenceLevels) end
		end
	end
end

local function count_down_finished(t)
	if started then return end
	started = true
	racing_since = t
	next_aim = t
	next_supply = t + kSupplyMs
	gr.on_race_started()
end

local function end_the_game(winner)
	if ended then return end
	ended = true
	-- The cars still running take the places left, the one with the most wrecks first.
	local alive = running()
	table.sort(alive, function(a, b)
		if a.wrecks ~= b.wrecks then return a.wrecks > b.wrecks end
		return a:get_id() < b:get_id()
	end)
	local place = 1
	for _, player in ipairs(alive) do
		player.place = place
		place = place + 1
		player:set_end_game_message(player == alive[1] and gr.end_game_message.win_wrecks or gr.end_game_message.lose_time)
		player.ai_behaviour1_type = AI_BEHAVIOURS.NULL
	end
	if winner ~= nil then winner:set_end_game_message(gr.end_game_message.win_wrecks) end
	gr.sort_players()
	for _, player in ipairs(players()) do
		if player ~= nil and not player.race_completed then
			player.race_completed = true
			gr.complete_race(player)
		end
	end
	gr.end_the_game()
end

local function wrecked(victim, culprit, t)
	if ended or victim == nil or victim.out then return end
	victim.out = true
	victim.place = places_left
	places_left = places_left - 1
	victim:set_end_game_message(gr.end_game_message.lose)
	victim.ai_behaviour1_type = AI_BEHAVIOURS.NULL
	if culprit ~= nil and culprit:get_id() ~= victim:get_id() then
		culprit.wrecks = (culprit.wrecks or 0) + 1
		show_wrecks(culprit)
	end
	gr.dprint(string.format("wrecked: player %d, place %d, %d ms", victim:get_id(), victim.place, t - (racing_since or 0)))
	local alive = running()
	if #alive <= 1 then
		end_the_game(alive[1])
	else
		aim_all()
	end
end

function process_frame(t)
	local event = gr.get_event()
	local moved = false
	while event do
		if event.type == gr.events.player_wasted then
			wrecked(event.player, event.culprit, t)
			moved = true
		elseif event.type == gr.events.checkpoint then
			through_gate(event.player, event.index, t)
		elseif event.type == gr.events.count_down_finished then
			count_down_finished(t)
		end
		event = gr.get_event()
	end
	if moved then gr.sort_players() end
	relight_gates(t)
	if started and not ended and next_aim ~= nil and t >= next_aim then
		aim_all()
		next_aim = t + kRetargetMs
	end
	if started and not ended and next_supply ~= nil and t >= next_supply then
		supply_all()
		next_supply = t + kSupplyMs
	end
	local limit = time_limit_ms()
	if racing_since and not ended and limit > 0 and t - racing_since >= limit then end_the_game(nil) end
end

-- Running cars first, by their wrecks; the cars that are out by the places they took.
function get_sort_score(player)
	if player == nil then return 0 end
	if player.out then return 1000 - (player.place or 0) end
	return 100000 + (player.wrecks or 0)
end
