-- The auto-save notice, shown while the profile is written.
module("frontend.auto_save", package.seeall)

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

ui:create_menu("frontend.auto_save", {name = "frontend.auto_save", is_visible_in_stack = true, is_stack_transparent = true})
