-- The race HUD's one item ("hud.main" makes it): what the HUD elements publish for the first local player,
-- "[1]", drawn as texts in the sample font and as markers on a small map. Top left the laps line (the race
-- status pane's first score) and the race position; top right the race order, one line per car; in the
-- middle the count-down's announcement (its last step fading out); top middle, while the interactive tutorial
-- teaches, the lesson's name and the step's instruction; bottom right the speedometer; bottom left the minimap:
-- the level's map image, north up, scrolled so that the player's own marker stays in its middle and zoomed
-- to the minimap's visible width, with one marker per other item it shows, placed by its distance from the
-- player.
module("hud.panel", package.seeall)
require("interactive_tutorial")

-- The parts by id.
ids = {
    laps = 1,
    position = 2,
    count_down = 3,
    speed = 4,
    map = 5,
    map_owner = 6,
    tutorial_lesson = 7,
    tutorial_step = 8,
    order = 10,   -- order lines 10 .. 10 + kOrderLines - 1
    markers = 20, -- item markers 20 .. 20 + kMarkers - 1
}

local kOrderLines = 4
local kMarkers = 8
local kMapX, kMapY, kMapSize = 32, 528, 160
local kMarkerSize = 8
-- The image the minimap publishes for its background (the race keeps it loaded).
local kMapImage = "map_image"
-- The announcement the count-down is shown on.
local kCountDown = "count_down_announcement[1]"

local function make_text(item, id, x, y, width, alignment)
    local text = item:create_text()
    text:set_part_id(id)
    text:set_font("hud")
    text:set_position(x, y)
    text:set_size(width, 24)
    if alignment then text:set_text_alignment(alignment) end
    text:set_text("")
    return text
end

local function make_marker(item, id, size)
    local marker = item:create_graphic()
    marker:set_part_id(id)
    marker:set_image("TEXTURES\\sample_grid")
    marker:set_size(size, size)
    marker:set_position(kMapX + (kMapSize - size) / 2, kMapY + (kMapSize - size) / 2)
    return marker
end

function initialise(item, menu, definition)
    item:set_size(1280, 720)
    make_text(item, ids.laps, 32, 32, 320)
    make_text(item, ids.position, 32, 64, 320)
    make_text(item, ids.count_down, 520, 320, 240, text_alignment.centre)
    make_text(item, ids.speed, 1000, 640, 240, text_alignment.right)
    -- Above the track ahead, clear of the laps and the race order: the instruction reads at a glance.
    make_text(item, ids.tutorial_lesson, 320, 112, 640, text_alignment.centre)
    make_text(item, ids.tutorial_step, 320, 144, 640, text_alignment.centre)
    for i = 0, kOrderLines - 1 do make_text(item, ids.order + i, 960, 32 + 28 * i, 288) end
    local map = item:create_graphic()
    map:set_part_id(ids.map)
    map_image = properties["mini_map_image[1]"] or kMapImage
    map:set_image(map_image)
    map:set_position(kMapX, kMapY)
    map:set_size(kMapSize, kMapSize)
    map:set_alpha(200)
    make_marker(item, ids.map_owner, kMarkerSize * 2)
    for i = 0, kMarkers - 1 do make_marker(item, ids.markers + i, kMarkerSize):set_visible(false) end
end

local function set_text(item, id, text)
    local part = item:get_part_by_id(id)
    if part then part:set_text(text or "") end
end

-- How long the count-down's last step ("GO") takes to fade out, in seconds.
local kFadeOutSeconds = 1

-- The count-down's announcement: shown when the HUD flags it, emptied when the HUD hides it; the flags are
-- handed back. The animation the HUD asks for with its last step fades the text out, and then empties it.
local function update_count_down(item)
    local part = item:get_part_by_id(ids.count_down)
    if fade_until and item:get_timer_seconds() >= fade_until then
        fade_until = nil
        part:set_text("")
        part:set_alpha(255)
    end
    if not properties[kCountDown] then return end
    if properties["hide_" .. kCountDown] then
        part:set_text("")
        properties["hide_" .. kCountDown] = false
    else
        part:set_text(properties["change_text_" .. kCountDown] or "")
        if properties["start_animation_" .. kCountDown] == "default_number_fadeOut" then
            part:set_alpha(0, kFadeOutSeconds)
            fade_until = item:get_timer_seconds() + kFadeOutSeconds
        else
            part:set_alpha(255)
            fade_until = nil
        end
    end
    properties[kCountDown] = false
end

-- The race order: the cars by their places, each with its name and short score.
local function update_order(item)
    local lines = {}
    if race_order_lua_hud ~= nil then
        for id, place in pairs(race_order_lua_hud:get_race_order_tokens()) do
            if place >= 1 then
                local name = properties["race_order_item_name[" .. id .. "]"]
                local score = properties["race_order_item_score[" .. id .. "]"]
                table.insert(lines, {place = place, text = place .. " " .. tostring(name or "") .. " " .. tostring(score or "")})
            end
        end
    end
    table.sort(lines, function(a, b) return a.place < b.place end)
    for i = 0, kOrderLines - 1 do
        set_text(item, ids.order + i, lines[i + 1] and lines[i + 1].text or "")
    end
end

-- The map image under the player's marker: the part of the level area the minimap's visible width covers
-- round the player. The owner position is the level area's centre seen from the player, and the image's
-- first row is the area's north (largest z).
local function update_map_image(item, width)
    local map = item:get_part_by_id(ids.map)
    local name = properties["mini_map_image[1]"]
    if name ~= nil and name ~= map_image then
        map_image = name
        map:set_image(name)
    end
    local area_width = properties["level_area_in_map_image_width"] or 0
    local area_height = properties["level_area_in_map_image_height"] or 0
    if width <= 0 or area_width <= 0 or area_height <= 0 then return end
    local u = 0.5 - (properties["mini_map_owner_position_x[1]"] or 0) / area_width
    local v = 0.5 + (properties["mini_map_owner_position_y[1]"] or 0) / area_height
    local du, dv = width / 2 / area_width, width / 2 / area_height
    map:set_uv(u - du, v - dv, u + du, v + dv)
    map_uv = {u - du, v - dv, u + du, v + dv}
end

-- The minimap's items other than the route, around the player's marker. An item's position is its
-- distance east of the player and south of it.
local function update_map(item)
    local shown = 0
    if mini_map_lua_hud ~= nil then
        local width = properties["mini_map_visible_width[1]"] or 0
        local scale = width > 0 and kMapSize / width or 0
        update_map_image(item, width)
        local route = {}
        for _, token in ipairs(mini_map_lua_hud:get_map_tokens(true)) do route[token] = true end
        for _, token in ipairs(mini_map_lua_hud:get_map_tokens()) do
            local key = "[1][" .. token .. "]"
            local dx = properties["mini_map_item_position_x" .. key]
            local dy = properties["mini_map_item_position_y" .. key]
            if shown < kMarkers and not route[token] and properties["mini_map_item_visible" .. key] ~= false and dx and dy
                and math.abs(dx * scale) < kMapSize / 2 and math.abs(dy * scale) < kMapSize / 2 then
                local marker = item:get_part_by_id(ids.markers + shown)
                marker:set_position(kMapX + kMapSize / 2 + dx * scale - kMarkerSize / 2,
                                    kMapY + kMapSize / 2 + dy * scale - kMarkerSize / 2)
                marker:set_visible(true)
                shown = shown + 1
            end
        end
    end
    for i = shown, kMarkers - 1 do item:get_part_by_id(ids.markers + i):set_visible(false) end
    markers_shown = shown
end

-- The step the tutorial teaches, while it runs ("interactive_tutorial_active"); nothing otherwise.
local function update_tutorial(item)
    local lesson, instruction
    if properties.interactive_tutorial_active then lesson, instruction = interactive_tutorial.shown_text() end
    set_text(item, ids.tutorial_lesson, lesson and ui:get_localised_string(lesson) or "")
    set_text(item, ids.tutorial_step, instruction and ui:get_localised_string(instruction) or "")
end

function on_update(item, menu)
    local laps = properties["player_score1[1]"]
    set_text(item, ids.laps, laps and ("LAP " .. tostring(laps)) or "")
    local place = properties["player_race_position_value[1]"]
    set_text(item, ids.position, (place and place >= 1 and place < 4294967295) and ("POS " .. place) or "")
    set_text(item, ids.speed, tostring(properties["speed_value[1]"] or "0"))
    update_count_down(item)
    update_order(item)
    update_tutorial(item)
    update_map(item)
end
