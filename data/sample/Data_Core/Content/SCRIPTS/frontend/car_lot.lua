-- The car lot: the cars a player may race. Its button takes the next car the player owns after the one
-- chosen now (round the lot), keeps it as the player's car, and goes on to the options.
module("frontend.car_lot", package.seeall)
require("frontend.fonts")
require("frontend.options")

function initialise(menu, definition)
    menu:add_items({{script = types.items.caption, x = 0, y = 200, text = "FE_CAR_LOT_UCASE", text_scale = types.fonts.title_scale},
                    {script = types.items.button, x = 496, y = 380, text = "FE_NEXT_CAR_UCASE", is_selectable = true,
                     is_default = true}})
end

function on_push(menu)
    shown = true
    menu:check_focus()
end

function on_pop(menu)
    shown = false
end

-- The owned car after the current one in the lot's order; the current one when it is the only one.
function next_car(current)
    local owned = {}
    for _, car in ipairs(car_lot:get_all_cars()) do
        if car:is_owned() then owned[#owned + 1] = car:get_dev_name() end
    end
    for index, name in ipairs(owned) do
        if string.lower(name) == string.lower(current) then return owned[index % #owned + 1] end
    end
    return owned[1] or current
end

function on_button(menu, item)
    local current = car_lot:get_player_car(1, 0)
    chosen = next_car(current)
    car_lot:set_player_car(1, 0, chosen, "", "", true)
    ui:push(ui:get_menu("frontend.options"))
end

ui:create_menu("frontend.car_lot", {name = "frontend.car_lot"})
