-- The legal notice shown before the start screen; it sits on the boot menu.
module("frontend.legal", package.seeall)
require("frontend.fonts")

-- The game's title over the notice's two lines, and the button that goes on, in the middle of the screen.
function initialise(menu, definition)
    -- Its buttons, once menus take items from scripts.
    if menu.add_items then
        menu:add_items({{script = types.items.caption, x = 0, y = 200, text = "APPLICATION_TITLE", text_scale = types.fonts.title_scale},
                        {script = types.items.caption, x = 0, y = 280, text = "FE_LEGAL_NOTICE_1"},
                        {script = types.items.caption, x = 0, y = 316, text = "FE_LEGAL_NOTICE_2"},
                        {script = types.items.button, x = 496, y = 420, text = "FE_CONTINUE_UCASE", is_selectable = true,
                         is_default = true}})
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

-- Its button goes on to the start screen.
function on_button(menu, item)
    ui:push(ui:get_menu("frontend.start_screen"))
end

ui:create_menu("frontend.legal", {name = "frontend.legal"})
