-- A front-end button: a nine-slice frame with a mark in its corner and a glow played from the menu
-- animation "button_glow"; it lights up and flashes while selected. The select control (or a click)
-- activates it, and an activated button calls its menu module's "on_button" with the menu and itself.
-- Its label is the text of the localisation tag its definition names ("text").
module("frontend.button", package.seeall)

-- The label's part id (the frame is 1, the glow 2).
label_id = 3

-- The clicks a player hears: a tick as the selection moves, a click as a button is pressed. Every
-- button loads them into the interface's group (the menus' sound system shares one load by name).
clicks = {
    { file = "[#AUDIO]\\UI\\menu_move.wav", name = "menu_move" },
    { file = "[#AUDIO]\\UI\\menu_select.wav", name = "menu_select" },
}

local function click(name)
    if sound then sound:play(name) end
end

function initialise(item, menu, definition)
    item:set_size(288, 48)
    local frame = item:create_frame()
    frame:set_part_id(1)
    frame:set_fill("TEXTURES\\sample_checker", 16)
    frame:set_size(288, 48)
    frame:set_alpha(160)
    local mark = item:create_graphic(frame)
    mark:set_image("TEXTURES\\sample_grid")
    mark:set_position(8, 8)
    mark:set_size(32, 32)
    -- The label before the glow: a glow whose animation does not load stops the script there.
    local label = item:create_text()
    label:set_part_id(label_id)
    label:set_font(types.fonts.frontend)
    label:set_position(48, 9)
    label:set_size(116, 16)
    label:set_scale(types.fonts.label_scale, types.fonts.label_scale)
    label:set_text_alignment(text_alignment.top_left)
    label:set_text(definition and definition.text and ui:get_localised_string(definition.text) or "")
    local glow = item:create_zorv_animation_player()
    glow:set_part_id(2)
    glow:load("button_glow")
    glow:play("default")
    if sound then
        for _, c in ipairs(clicks) do sound:load_sound(c.file, c.name, "ui", 0) end
    end
end

function on_select(item, menu)
    selected = item
    local frame = item:get_part_by_id(1)
    if frame then frame:set_alpha(255, 0.2) end
    local glow = item:get_part_by_id(2)
    if glow then glow:play("select") end
end

function on_deselect(item, menu)
    if selected == item then selected = nil end
    local frame = item:get_part_by_id(1)
    if frame then frame:set_alpha(160, 0.2) end
end

-- The selected button takes the select control; up and down move the selection to the button before or
-- after it.
function on_input(item, menu, input)
    if not input then return false end
    if input:control_triggered(CONTROL_FRONTEND_SELECT) then
        click("menu_select")
        menu:activate_item(item)
        return true
    end
    if input:control_triggered(CONTROL_FRONTEND_DOWN) then
        click("menu_move")
        menu:select_next_item()
        return true
    end
    if input:control_triggered(CONTROL_FRONTEND_UP) then
        click("menu_move")
        menu:select_previous_item()
        return true
    end
    return false
end

function on_activate(item, menu)
    activated = (activated or 0) + 1
    local owner = package.loaded[menu:get_name()]
    if type(owner) == "table" and owner.on_button then owner.on_button(menu, item) end
end

function on_event(item, menu, part, name, detail)
    if name == "image_load" then images_loaded = (images_loaded or 0) + 1 end
    if name == "animation_stop" then glows_played = (glows_played or 0) + 1 end
end
