-- The menus' boot script, run in the menus' Lua state when the menu library starts. It loads the shared
-- types and the boot menu's module, makes the boot menu (the bottom of the front end's stack, seen
-- through by what is pushed on it) and pushes it; the front-end packages the game loads next make their
-- own menus.
require("types")
require("frontend.boot")
local boot = ui:create_menu("frontend.boot", {name = "frontend.boot", is_stack_transparent = true})
ui:push(boot)
