-- The boot menu's events: it is the first menu on the front end's stack and stays at its bottom.
module("frontend.boot", package.seeall)

function on_push(menu)
    booted = true
end
