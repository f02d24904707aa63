-- The options: the sound volumes and the display. Its button turns the master volume down by a step and
-- takes the resolution before the current one in the display's list, makes the display take it and goes on
-- to the profile (which keeps the settings as it is left: the game takes changed settings in at its next
-- update, after this call).
module("frontend.options", package.seeall)
require("frontend.fonts")
require("frontend.profile")

-- How far one press turns the master volume (the volumes run from 0 to 100).
volume_step = 10

function initialise(menu, definition)
    menu:add_items({{script = types.items.caption, x = 0, y = 200, text = "FE_OPTIONS_UCASE", text_scale = types.fonts.title_scale},
                    {script = types.items.button, x = 496, y = 380, text = "FE_APPLY_UCASE", is_selectable = true,
                     is_default = true}})
end

function on_push(menu)
    shown = true
    menu:check_focus()
end

function on_pop(menu)
    shown = false
end

-- The resolution before the current one ("WIDTH.HEIGHT") in the display's list, round it; nil without one.
function other_resolution(current)
    local modes = options:get_resolutions()
    if #modes == 0 then return nil end
    for index, mode in ipairs(modes) do
        if string.format("%d.%d", mode.width, mode.height) == current then
            local next_mode = modes[(index - 2) % #modes + 1]
            return string.format("%d.%d", next_mode.width, next_mode.height)
        end
    end
    return string.format("%d.%d", modes[1].width, modes[1].height)
end

function on_button(menu, item)
    local volume = properties.master_volume or 0
    properties.master_volume = volume >= volume_step and volume - volume_step or 100
    local resolution = other_resolution(properties.resolution)
    if resolution then properties.resolution = resolution end
    options:apply_changes()
    ui:push(ui:get_menu("frontend.profile"))
end

ui:create_menu("frontend.options", {name = "frontend.options"})
