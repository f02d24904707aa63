-- The start screen: the first menu a player can act on.
module("frontend.start_screen", package.seeall)
require("frontend.race_setup")

function initialise(menu, definition)
    -- Its buttons, once menus take items from scripts.
    if menu.add_items then
        menu:add_items({{script = types.items.button, x = 0, y = 0, is_selectable = true, is_default = true}})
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

-- Its button opens the race set-up.
function on_button(menu, item)
    ui:push(ui:get_menu("frontend.race_setup"))
end

ui:create_menu("frontend.start_screen", {name = "frontend.start_screen", is_auto_reselect = true})
