-- The game's call-backs into its scripts.
module("call_backs", package.seeall)

-- The upgrade slots the career has unlocked, from the current career level (nil without a profile). The
-- slots are published in the UI properties "unlocked_armour_slot", "unlocked_power_slot" and
-- "unlocked_offensive_slot"; while they hold 0 every category offers one slot, which is the sample's rule.
function calculate_unlocked_triad_slots(current_level)
end

-- The race's calls. The sample's HUD ("hud.main") is made whole when the race requires it, so the six
-- preload steps ahead of the run and the unload after it have nothing to do; the HUD's clean-up leaves the
-- menus as they are, and the emergency exit has no dialog to reset. A paused race shows the pause screen,
-- whose buttons resume it or leave it: without one the race would wait for good.
function preload_hud1() end
function preload_hud2() end
function preload_hud3() end
function preload_hud4() end
function preload_hud5() end
function preload_hud6() end
function unload_hud() end
function pause()
    require("in_game.pause")
    local menu = ui:get_menu("in_game.pause")
    if menu then ui:push(menu) end
end
function clean_up_hud_menu() end
function reset_emergency_exit() end
