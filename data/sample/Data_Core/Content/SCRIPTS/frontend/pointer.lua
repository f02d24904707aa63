-- The front end's pointer: an item without a menu that follows the mouse.
module("frontend.pointer", package.seeall)

function on_update(item)
end
