-- The pause screen ("in_game.pause"): shown over the race when the player pauses it (the pause control,
-- or the window losing the focus), through the race's call-back "pause". The race stands still behind it
-- until one of its buttons takes it on: the first resumes the race where it stopped, the second leaves the
-- race for the menus.
module("in_game.pause", package.seeall)
require("frontend.fonts")

-- Its buttons by id.
resume_button = 1
quit_button = 2

function initialise(menu, definition)
    menu:add_items({{script = types.items.caption, x = 0, y = 200, text = "FE_PAUSED_UCASE", text_scale = types.fonts.title_scale},
                    {script = types.items.button, x = 496, y = 380, id = resume_button, text = "FE_RESUME_UCASE",
                     is_selectable = true, is_default = true},
                    {script = types.items.button, x = 496, y = 444, id = quit_button, text = "FE_QUIT_RACE_UCASE",
                     is_selectable = true}})
end

function on_push(menu)
    shown = true
    pushed = (pushed or 0) + 1
    -- The resume button is selected, so that the select control reaches it.
    menu:check_focus()
end

function on_pop(menu)
    shown = false
end

function on_button(menu, item)
    if item and item:get_item_id() == quit_button then
        quits = (quits or 0) + 1
        Race:End()
    else
        resumes = (resumes or 0) + 1
        ui:pop()
        Race:Resume()
    end
end

ui:create_menu("in_game.pause", {name = "in_game.pause", is_stack_transparent = true})
