-- The countdown shown while a timed choice runs.
module("frontend.timer", package.seeall)

function initialise(menu, definition)
    -- Its buttons, once menus take items from scripts.
    if menu.add_items then
        menu:add_items({{script = types.items.button, x = 0, y = 0, is_selectable = true, is_default = true}})
    end
end

function on_push(menu)
    shown = true
end

function on_pop(menu)
    shown = false
end

ui:create_menu("frontend.timer", {name = "frontend.timer", is_stack_transparent = true})
