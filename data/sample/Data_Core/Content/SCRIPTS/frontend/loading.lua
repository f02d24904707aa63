-- The race's loading screen: the race shows it while its set-up runs. The sample's screen has nothing to
-- show or wait for, so it tells the race that the player may go on as soon as it is shown, and again on
-- every update while it stays.
module("frontend.loading", package.seeall)

function on_push(menu)
    properties.loading_screen_ready = true
end

function on_update(menu)
    properties.loading_screen_ready = true
end

ui:create_menu("frontend.loading", {name = "frontend.loading"})
