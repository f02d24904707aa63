-- The screen shown while a race is freed and the menus come back. Once the front end runs again (its
-- "setup" object is there) it brings back the start screen.
module("frontend.loading_menus", package.seeall)

function on_push(menu)
    returned = false
end

function on_update(menu)
    if not returned and setup ~= nil then
        returned = true
        ui:push(ui:get_menu("frontend.start_screen"))
    end
end

ui:create_menu("frontend.loading_menus", {name = "frontend.loading_menus"})
