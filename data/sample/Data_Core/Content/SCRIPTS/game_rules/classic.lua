-- Classic: a lap race through the level's checkpoints, which every car must pass in the order of their
-- numbers (a crossing event carries the number, 1 for the first); the last one ends a lap. Each
-- player's next checkpoint, laps and finish are kept in its recorded properties, so that a rewind of the
-- race takes them back with it. A player's finish ends the race for its seat when it is the local human's.
-- The game ends when every car has finished, or when the race has lasted its time limit (the rules
-- parameter "game_length", in seconds; none when it is absent or 0), which ends it for every car still
-- racing. Each car's end-game message says how its race ended: "win_laps" for the winner, "lose" for
-- the other finishers, "lose_time" for a car whose time ran out. The cars wait on their hand brakes
-- through a count-down that starts when the race's intro has ended; its last second starts the race.
-- Every car's computer driver is told to race towards its checkpoints (the "RACE" behaviour, aimed at a
-- gate's centre); it finds its way there along the level's AI route. A car wrecked on the way (damage on)
-- is put right where it lies a few seconds later and races on: a lap race has no place for a car that is
-- out.
module("game_rules.classic", package.seeall)
game_rules_definition(_M)

-- The laps of a race when the set-up names none.
local kDefaultLaps = 2
-- The count-down's seconds: the announcer shows 3, 2, 1, and the race starts as the last second begins.
local kCountDownSeconds = 4
-- How long (ms) a wrecked car lies wrecked before it is repaired.
local kWreckRepairMs = 3000

-- The race's time limit in milliseconds of racing, 0 for none.
local function time_limit_ms()
	local seconds = game_event.game_length
	if type(seconds) ~= "number" or seconds <= 0 then return 0 end
	return math.floor(seconds * 1000)
end

local function laps_to_win()
	local laps = game_event.laps
	if type(laps) ~= "number" or laps < 1 then return kDefaultLaps end
	return math.floor(laps)
end

local function players()
	return { gr.get_players() }
end

-- The player's laps line on the HUD (its score line and the race order's short score): the lap it is on
-- out of the race's laps, the last one once it has finished.
local function show_lap(player)
	local total = laps_to_win()
	local text = string.format("%d/%d", math.min(player.laps + 1, total), total)
	player.score_label1 = "LAP"
	player.score1 = text
	player.terse_score1 = text
end

-- The computer driver of the player races towards the checkpoint after the one it must pass next: a
-- driver that goes to a point brakes for it and backs up once past it, and its front reaches the centre
-- of a gate a step or two before the car's crossing counts, so a goal at the next gate itself would have
-- it reverse at every gate. The route to the gate beyond leads through the next one. Once it has
-- finished it drives on round the loop the same way: stopped on the line past the finish, it would
-- stand in the way of every car still racing, which ran into it and then pushed it and the others that
-- had stopped there along the barrier at a crawl.
local function aim_at_checkpoint(player, index)
	local gate = gr.get_checkpoint_position(index)
	if gate == nil then return end
	local at = gate[4]
	player.ai_behaviour1_type = AI_BEHAVIOURS.RACE
	player.ai_behaviour1_position_x = at.x
	player.ai_behaviour1_position_y = at.y
	player.ai_behaviour1_position_z = at.z
	player.ai_behaviour1_player_id = -1
end

local function aim_at_next_checkpoint(player)
	local count = gr.get_checkpoint_count()
	if count == 0 then return end
	aim_at_checkpoint(player, player.next_checkpoint % count + 1)
end

function set_up()
	gr.set_event_laps(laps_to_win())
	gr.set_event_checkpoints(gr.get_checkpoint_count())
	finishers = 0
	for _, player in ipairs(players()) do
		set_up_player(player)
	end
end

function set_up_player(player)
	if player == nil then return end
	player.next_checkpoint = 1
	player.laps = 0
	player.finish_order = 0
	player.finish_time = 0
	player.repair_at = 0
	show_lap(player)
	aim_at_next_checkpoint(player)
end

function about_to_start(t)
	start_time = t
	started = false
	racing_since = nil
	ended = false
end

function intro_has_ended(t)
	-- Every car has its place from the count-down on, before any has passed a checkpoint.
	gr.sort_players()
	for _, player in ipairs(players()) do
		if player ~= nil then player:set_count_down_timer(kCountDownSeconds) end
	end
end

-- Every player's count-down ends in the same step; the first of their events starts the race.
local function count_down_finished(t)
	if started then return end
	started = true
	racing_since = t
	gr.on_race_started()
end

local function end_the_game()
	if ended then return end
	ended = true
	gr.end_the_game()
end

-- The time limit has passed: the race ends for every car still racing.
local function out_of_time()
	for _, player in ipairs(players()) do
		if player ~= nil and not player.race_completed then
			player:set_end_game_message(gr.end_game_message.lose_time)
			player.ai_behaviour1_type = AI_BEHAVIOURS.NULL
		end
	end
	end_the_game()
end

local function finish(player, t)
	finishers = (finishers or 0) + 1
	player.finish_order = finishers
	player.finish_time = t - (start_time or 0)
	player.race_completed = true
	player:set_end_game_message(finishers == 1 and gr.end_game_message.win_laps or gr.end_game_message.lose)
	gr.dprint(string.format("finished: player %d, position %d, %d ms", player:get_id(), finishers, player.finish_time))
	gr.complete_race(player)
	if gr.all_players_have_completed(nil, false) and gr.all_players_have_completed(nil, true) then
		end_the_game()
	end
end

local function passed(player, index, t)
	if ended or player == nil then return end
	local count = gr.get_checkpoint_count()
	if count == 0 then return end
	if index ~= player.next_checkpoint then
		-- A car that passes the gate it aims at before the one it must pass next (pushed wide, it went
		-- round that one) would circle the gate it aims at for good: it goes back for the one it missed.
		if index == player.next_checkpoint % count + 1 then aim_at_checkpoint(player, player.next_checkpoint) end
		return
	end
	if player.race_completed then
		-- A finished car only drives on: its laps and its place are kept.
		player.next_checkpoint = index % count + 1
		aim_at_next_checkpoint(player)
		return
	end
	if index == count then
		player.next_checkpoint = 1
		player.laps = player.laps + 1
		show_lap(player)
		if player.laps >= laps_to_win() then finish(player, t) end
	else
		player.next_checkpoint = index + 1
	end
	aim_at_next_checkpoint(player)
end

-- A wrecked car's repair is due so long after its wreck (0: none due).
local function wrecked(player, t)
	if player == nil or player.race_completed then return end
	player.repair_at = t + kWreckRepairMs
end

local function repair_wrecks(t)
	for _, player in ipairs(players()) do
		local due = player ~= nil and player.repair_at or 0
		if due > 0 and t >= due then
			player.repair_at = 0
			local vehicle = player:get_vehicle()
			if vehicle ~= nil then vehicle:InstantRepair() end
		end
	end
end

function process_frame(t)
	local event = gr.get_event()
	local moved = false
	while event do
		if event.type == gr.events.checkpoint then
			passed(event.player, event.index, t)
			moved = true
		elseif event.type == gr.events.player_wasted then
			wrecked(event.player, t)
		elseif event.type == gr.events.count_down_finished then
			count_down_finished(t)
		end
		event = gr.get_event()
	end
	if moved then gr.sort_players() end
	repair_wrecks(t)
	local limit = time_limit_ms()
	if racing_since and not ended and limit > 0 and t - racing_since >= limit then out_of_time() end
end

-- Finished cars first, in their order; the others by how far they have come.
function get_sort_score(player)
	if player == nil then return 0 end
	if player.race_completed then return 1000000 - player.finish_order end
	return player.laps * math.max(gr.get_checkpoint_count(), 1) + player.next_checkpoint - 1
end
