-- The network race menu: one machine hosts a session on the network, the others find it and join, and
-- when the host starts the race every machine in the session advances to it. Its two buttons call
-- "host" and "join" (the start screen's second button opens it); each frame the menu moves its flow on
-- by one step, also while other menus cover it.
module("frontend.network_race", package.seeall)

-- How many machines the host waits for before it starts.
players_wanted = 2
-- The level and the race the session races, and the car this machine brings.
level = "sample"
race = "race_lap"
-- The rules the session races by (the sample's lap race) and their laps.
game_type = "death_race"
laps = 1
car = "Vanguard_R"
paint_job = "default"

-- How many updates a search that found nothing waits before it searches again.
relist_frames = 120

-- The flow: idle, connecting, hosting, waiting (host), finding, listing, joining, joined (clients), started.
flow = "idle"
role = nil
started_frames = 0

-- Its buttons by id.
host_button = 1
join_button = 2

function initialise(menu, definition)
    if menu.add_items then
        menu:add_items({{script = types.items.button, x = 0, y = 0, id = host_button, is_selectable = true, is_default = true},
                        {script = types.items.button, x = 0, y = 64, id = join_button, is_selectable = true}})
    end
end

function on_push(menu)
    -- Its first button is selected, so that the select control reaches it.
    menu:check_focus()
end

-- A button pressed: the first hosts, the second joins (once: a machine on its way stays on it).
function on_button(menu, item)
    if flow ~= "idle" then return end
    if item and item:get_item_id() == join_button then join() else host() end
end

function host()
    role = "host"
    flow = "connecting"
end

function join()
    role = "join"
    flow = "connecting"
end

-- The session's shared value that tells every machine the host has started.
local function race_started()
    return NetworkGame.network_race_start == 1
end

-- This machine's player in the session tells the others which car it races, once it exists.
local published = false
local function publish_car()
    if published then return end
    local me = NetworkGame:GetPlayerMe()
    if me then
        me.vehicle = car
        me.paint_job = paint_job
        published = true
    end
end

local function advance()
    properties.level = level
    properties.race = race
    properties.game_type = game_type
    -- The rules' parameters are published by the game set-up (absent where the menus run without one).
    if game_rules_parameters then game_rules_parameters.laps = laps end
    -- The session's game is on: from now on a race left with too few machines ends.
    properties.in_network_game = true
    flow = "started"
    setup:end_setup(true)
end

function on_update(menu)
    if flow == "connecting" then
        if NetworkGame:StartNetworkConnection() then
            flow = role == "host" and "hosting" or "finding"
        end
    elseif flow == "hosting" then
        NetworkGame:StartNetworkGame()
        -- The lobby is made: the session keeps its matchmaking state from now on, and its state lets
        -- the race start once everyone is ready.
        NetworkGame:StartSecondPhaseOfLobbyCreation()
        properties.matchmaking_state = matchmaking_state.request_sent
        flow = "waiting"
    elseif flow == "waiting" then
        publish_car()
        if published and NetworkGame:GetNumNetworkPlayers() >= players_wanted then
            NetworkGame.network_race_start = 1
            advance()
        end
    elseif flow == "finding" then
        NetworkGame:EnumNetworkGames()
        listing_frames = 0
        flow = "listing"
    elseif flow == "listing" then
        local first = NetworkGame:GetNetworkGames()
        if first then
            NetworkGame:JoinNetworkGame(first)
            flow = "joining"
        else
            -- Nobody hosts yet: the search is made again a while later.
            listing_frames = listing_frames + 1
            if listing_frames >= relist_frames then flow = "finding" end
        end
    elseif flow == "joining" then
        publish_car()
        if published and race_started() then advance() end
    end
end

ui:create_menu("frontend.network_race", {name = "frontend.network_race", is_stack_transparent = true, is_active_in_stack = true})
