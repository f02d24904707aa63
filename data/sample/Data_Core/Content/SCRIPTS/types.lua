-- Names the menu modules share: the item modules of the front end, and the item event numbers that
-- menus wait for. Loaded by the boot script, and again before a menu is reloaded.
module("types", package.seeall)

items = {
    button = "frontend.button",
    pointer = "frontend.pointer",
}

-- Item events a menu may wait for ("wait_for_item_event").
events = {
    activate = 9,
    select = 5,
}

-- The item modules are loaded before any menu makes items of them.
require(items.button)
require(items.pointer)
