-- The start screen: the first menu a player can act on.
module("frontend.start_screen", package.seeall)
require("frontend.fonts")
require("frontend.race_setup")
require("frontend.network_race")
require("frontend.car_lot")

-- Its buttons by id: a race on this machine, a race with other machines on the network, or the garage (the
-- car lot, the options and the profile, then the race set-up); the game's title above them.
race_button = 1
network_button = 2
garage_button = 3

function initialise(menu, definition)
    -- Its buttons, once menus take items from scripts.
    if menu.add_items then
        menu:add_items({{script = types.items.caption, x = 0, y = 200, text = "APPLICATION_TITLE", text_scale = types.fonts.title_scale},
                        {script = types.items.button, x = 496, y = 320, id = race_button, text = "FE_SINGLE_RACE_UCASE",
                         is_selectable = true, is_default = true},
                        {script = types.items.button, x = 496, y = 384, id = network_button, text = "UI_FE_MULTIPLAYER_UCASE",
                         is_selectable = true},
                        {script = types.items.button, x = 496, y = 448, id = garage_button, text = "FE_GARAGE_UCASE",
                         is_selectable = true}})
    end
end

function on_push(menu)
    shown = true
    -- Its button is selected, so that the select control reaches it.
    menu:check_focus()
end

function on_pop(menu)
    shown = false
end

-- The first button opens the race set-up, the second the network race menu, the third the car lot.
function on_button(menu, item)
    local id = item and item:get_item_id()
    if id == network_button then
        ui:push(ui:get_menu("frontend.network_race"))
    elseif id == garage_button then
        ui:push(ui:get_menu("frontend.car_lot"))
    else
        ui:push(ui:get_menu("frontend.race_setup"))
    end
end

ui:create_menu("frontend.start_screen", {name = "frontend.start_screen", is_auto_reselect = true})
