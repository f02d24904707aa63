-- The menus' boot script, run in the menus' Lua state when the menu library starts. It loads the shared
-- types and the boot menu's module, makes the boot menu (the bottom of the front end's stack, seen
-- through by what is pushed on it) and pushes it; the front-end packages the game loads next make their
-- own menus. The game's call-backs into the menu scripts ("call_backs": the race's pause, HUD preloads and
-- clean-up, the front end's upgrade slots) are loaded here, so that they are there when the game calls.
-- The menus are laid out on a 1280 x 720 screen and scaled to the display's, so a smaller or larger
-- window shows the same picture.
ui:set_authored_resolution(1280, 720)
ui:set_autoscale(true)
require("types")
require("call_backs")
require("frontend.boot")
local boot = ui:create_menu("frontend.boot", {name = "frontend.boot", is_stack_transparent = true})
ui:push(boot)
