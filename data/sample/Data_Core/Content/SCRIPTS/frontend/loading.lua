-- The loading screen a race shows while its set-up runs. The sample has nothing to show or wait for: it
-- tells the race at once that the player may go on.
module("frontend.loading", package.seeall)

function on_push(menu)
    properties.loading_screen_ready = true
end

ui:create_menu("frontend.loading", {name = "frontend.loading"})
