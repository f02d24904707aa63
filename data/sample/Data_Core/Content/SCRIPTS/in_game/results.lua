-- The results screen's table: one line per car by its place, with its driver's name and its car, as the
-- race's results give them ("Race:CollectResults()"). Read again every half second while it shows, since
-- the cars behind still finish.
module("in_game.results", package.seeall)

local kLines = 8
local kFirstLine = 1
local kLineHeight = 40
local kTop = 200
-- Frames between two reads of the results.
local kRefreshFrames = 12

local function make_text(item, id, y)
    local text = item:create_text()
    text:set_part_id(id)
    text:set_font(types.fonts.frontend)
    text:set_position(320, y)
    text:set_size(320, 16)
    text:set_scale(types.fonts.label_scale, types.fonts.label_scale)
    text:set_text("")
end

function initialise(item, menu, definition)
    item:set_size(1280, 720)
    for i = 0, kLines - 1 do make_text(item, kFirstLine + i, kTop + kLineHeight * i) end
    frames = 0
end

local function read_lines()
    local lines = {}
    if Race == nil then return lines end
    Race:CollectResults()
    local results = race_event_results
    if results == nil or results.players == nil then return lines end
    for _, player in pairs(results.players) do
        local place = player.position or 0
        if place >= 1 then
            table.insert(lines, {place = place,
                                 text = string.format("%d  %s  %s", place, tostring(player.name or ""), tostring(player.vehicle or ""))})
        end
    end
    table.sort(lines, function(a, b) return a.place < b.place end)
    return lines
end

function on_update(item, menu)
    frames = (frames or 0) + 1
    if frames % kRefreshFrames ~= 1 then return end
    local lines = read_lines()
    for i = 0, kLines - 1 do
        local part = item:get_part_by_id(kFirstLine + i)
        if part then part:set_text(lines[i + 1] and lines[i + 1].text or "") end
    end
end
