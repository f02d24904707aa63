-- The profile: what the player's save slot holds (the cars they have of the lot's, how far the tutorial
-- has taught them). Both its buttons keep the profile and the configuration as they are now (the car and
-- the options chosen before it): the first goes on to the race set-up, the second starts the interactive
-- tutorial, a race on the sample's level of the player's car alone whose lessons the race's HUD teaches;
-- the menus come back once it has taught them.
module("frontend.profile", package.seeall)
require("frontend.fonts")
require("frontend.race_setup")

-- Its buttons by id.
continue_button = 1
tutorial_button = 2

function initialise(menu, definition)
    menu:add_items({{script = types.items.caption, x = 0, y = 200, text = "FE_PROFILE_UCASE", text_scale = types.fonts.title_scale},
                    {script = types.items.button, x = 496, y = 380, id = continue_button, text = "FE_CONTINUE_UCASE",
                     is_selectable = true, is_default = true},
                    {script = types.items.button, x = 496, y = 444, id = tutorial_button, text = "FE_TUTORIAL_UCASE",
                     is_selectable = true}})
end

function on_push(menu)
    shown = true
    local slot = save_manager:get_current_slot_index()
    details = save_manager:get_slot_details(slot)
    menu:check_focus()
end

function on_pop(menu)
    shown = false
end

-- The tutorial's race: the menus return to the tutorial after it ("menu_return"), which starts it at
-- the race's start whatever the player has learnt.
function start_tutorial()
    tutorials = (tutorials or 0) + 1
    properties.menu_return = "interactive_tutorial"
    properties.level = "sample"
    properties.race = "race_lap"
    properties.game_type = "death_race"
    properties.peds = false
    properties.powerups = "off"
    properties.ai_cars = false
    setup:populate_opponents()
    setup:end_setup()
end

function on_button(menu, item)
    save_manager:save(false)
    if item and item:get_item_id() == tutorial_button then
        start_tutorial()
    else
        ui:push(ui:get_menu("frontend.race_setup"))
    end
end

ui:create_menu("frontend.profile", {name = "frontend.profile"})
