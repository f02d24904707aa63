-- The race set-up: the last menu before a race. Its button starts a race on the sample's level, its one
-- layout and its lap rules, with the player's car and the computer's cars (the set-up's opponents: the car
-- lot's cars, as many as the computer drives when its cars are on), the level's pedestrians and its
-- power-up pick-ups (collected pick-ups come back).
module("frontend.race_setup", package.seeall)
require("frontend.fonts")

-- Its title, the race it sets up, and the button that starts it.
function initialise(menu, definition)
    menu:add_items({{script = types.items.caption, x = 0, y = 200, text = "FE_RACE_SETUP_UCASE", text_scale = types.fonts.title_scale},
                    {script = types.items.caption, x = 0, y = 280, text = "FE_RACE_SETUP_SAMPLE"},
                    {script = types.items.button, x = 496, y = 380, text = "FE_START_RACE_UCASE", is_selectable = true,
                     is_default = true}})
end

function on_push(menu)
    shown = true
    -- Its button is selected, so that the select control reaches it.
    menu:check_focus()
end

function on_pop(menu)
    shown = false
end

function on_button(menu, item)
    started = (started or 0) + 1
    -- A race of its own, not the tutorial's.
    properties.menu_return = "career"
    properties.level = "sample"
    properties.race = "race_lap"
    properties.game_type = "death_race"
    properties.peds = true
    properties.powerups = "respawn"
    properties.ai_cars = true
    setup:populate_opponents()
    setup:end_setup()
end

ui:create_menu("frontend.race_setup", {name = "frontend.race_setup"})
