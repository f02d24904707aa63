-- The race's loading screen: the race shows it while it loads. The sample's screen has nothing to wait
-- for, so it tells the race to go on as soon as it is shown.
module("frontend.loading", package.seeall)

function on_update(menu)
    properties.loading_screen_ready = true
end

ui:create_menu("frontend.loading", {name = "frontend.loading"})
