-- The results screen ("in_game.win"): shown over the race when the local player finishes. The race runs
-- on behind it for a while, so the cars still racing may finish too; the table follows them. Its button
-- leaves the race for the menus.
module("in_game.win", package.seeall)
require("frontend.fonts")
require("in_game.results")

function initialise(menu, definition)
    menu:add_items({{script = types.items.caption, x = 0, y = 96, text = "FE_RESULTS_UCASE", text_scale = types.fonts.title_scale},
                    {script = "in_game.results", x = 0, y = 0},
                    {script = types.items.button, x = 496, y = 600, text = "FE_CONTINUE_UCASE", is_selectable = true,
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

-- Its button leaves the race: the menus come back once it is freed.
function on_button(menu, item)
    left = (left or 0) + 1
    Race:End()
end

ui:create_menu("in_game.win", {name = "in_game.win", is_stack_transparent = true})
