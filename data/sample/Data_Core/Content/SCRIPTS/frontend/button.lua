-- A front-end button: it lights up while selected and tells its menu when it is activated.
module("frontend.button", package.seeall)

function on_select(item, menu)
    selected = item
end

function on_deselect(item, menu)
    if selected == item then selected = nil end
end

function on_activate(item, menu)
    activated = (activated or 0) + 1
end
