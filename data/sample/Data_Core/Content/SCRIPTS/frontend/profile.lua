-- The profile: what the player's save slot holds (the cars they have of the lot's). Its button keeps the
-- profile and the configuration as they are now (the car and the options chosen before it) and goes on to
-- the race set-up.
module("frontend.profile", package.seeall)
require("frontend.fonts")
require("frontend.race_setup")

function initialise(menu, definition)
    menu:add_items({{script = types.items.caption, x = 0, y = 200, text = "FE_PROFILE_UCASE", text_scale = types.fonts.title_scale},
                    {script = types.items.button, x = 496, y = 380, text = "FE_CONTINUE_UCASE", is_selectable = true,
                     is_default = true}})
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

function on_button(menu, item)
    save_manager:save(false)
    ui:push(ui:get_menu("frontend.race_setup"))
end

ui:create_menu("frontend.profile", {name = "frontend.profile"})
