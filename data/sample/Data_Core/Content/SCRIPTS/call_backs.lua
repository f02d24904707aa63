-- The game's call-backs into its scripts.
module("call_backs", package.seeall)

-- The upgrade slots the career has unlocked, from the current career level (nil without a profile). The
-- slots are published in the UI properties "unlocked_armour_slot", "unlocked_power_slot" and
-- "unlocked_offensive_slot"; while they hold 0 every category offers one slot, which is the sample's rule.
function calculate_unlocked_triad_slots(current_level)
end
