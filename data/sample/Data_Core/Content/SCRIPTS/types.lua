-- Names the menu modules share: the item modules of the front end, and the item event numbers that
-- menus wait for. Loaded by the boot script, and again before a menu is reloaded.
module("types", package.seeall)

items = {
    button = "frontend.button",
    caption = "frontend.caption",
    pointer = "frontend.pointer",
}

-- The front end's font ("frontend.fonts" adds it), and the scales its texts are drawn at: the sample font's
-- glyphs are 8 x 15 pixels on the 1280 x 720 screen the menus are laid out on.
fonts = {
    frontend = "frontend",
    label_scale = 2,
    title_scale = 3,
}

-- Item events a menu may wait for ("wait_for_item_event").
events = {
    activate = 9,
    select = 5,
}

-- The item modules are loaded before any menu makes items of them.
require(items.button)
require(items.caption)
require(items.pointer)
