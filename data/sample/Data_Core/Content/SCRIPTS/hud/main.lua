-- The race's HUD menu for one local player car ("hud.main"): the race requires it at set-up and the HUD
-- controller pushes it. Its one item ("hud.panel") draws what the HUD publishes for the first player,
-- "[1]": the laps line, race position and order, count-down, speedometer and minimap. The menu also keeps
-- the last texts of the announcements it follows, and where the first player's minimap stands with the
-- items it shows ("mini_map_lua_hud"). While the interactive tutorial runs it teaches its lessons from here
-- ("interactive_tutorial"), once a frame.
module("hud.main", package.seeall)
require("hud.panel")
require("interactive_tutorial")

-- The HUD's texts are drawn in the sample font.
ui:add_font("hud", "sample_font", 16, 16)

-- The announcement names the menu follows.
local kFollowed = {"major_announcement[1]", "count_down_announcement[1]", "credits_announcement[1]"}

function initialise(menu, definition)
    menu:add_items({{script = "hud.panel", x = 0, y = 0, id = 1}})
end

function on_push(menu)
    shown = true
    texts = {}
    interactive_tutorial.begin()
end

function on_pop(menu)
    shown = false
end

function on_update(menu)
    for _, name in ipairs(kFollowed) do
        local text = properties["change_text_" .. name]
        if text ~= nil then texts[name] = text end
    end
    minimap_centre = {properties["mini_map_owner_position_x[1]"], properties["mini_map_owner_position_y[1]"]}
    if mini_map_lua_hud ~= nil then minimap_items = mini_map_lua_hud:get_map_tokens() end
    if properties.interactive_tutorial_active and interactive_tutorial_manager ~= nil then
        interactive_tutorial.update(interactive_tutorial_manager)
    end
end

ui:create_menu("hud.main", {name = "hud.main", is_stack_transparent = true})
