-- The default TRIAD items: which tuning parameters each named level value scales, and by how much per
-- unit of the value (the multiplier is coefficient times value).
local items = {_NAME = "vehicles.default_triad_item_definition"}
triad_item_definition(items)

items.armour = {ArmourFactor = 1.0, Mass = 1.0}
items.engine = {PowerMultiplier = 1.0}
items.grip = {FrontGrip = 1.0, RearGrip = 1.0}
items.ram = {OffensiveFactor = 1.0}
