-- The default TRIAD levels: what every vehicle without its own levels upgrades by. Three levels of armour,
-- power and offensive; each level's named values are scaled into tuning parameters by the item definition
-- ("vehicles.default_triad_item_definition").
--
-- The table is handed over first and filled afterwards: only assignments made after the call are seen.
local triad = {_NAME = "vehicles.default_triad_vehicle"}
triad_car_definition(triad)

triad.car_id = "default_triad_vehicle"
triad.max_number_of_levels = 3
triad.number_of_levels = 3

triad.armor = {
    {index = 1, armour = 1.0},
    {index = 2, armour = 1.25},
    {index = 3, armour = 1.5},
}
triad.power = {
    {index = 1, engine = 1.0, grip = 1.0},
    {index = 2, engine = 1.1, grip = 1.05},
    {index = 3, engine = 1.2, grip = 1.1},
}
triad.offensive = {
    {index = 1, ram = 1.0},
    {index = 2, ram = 1.25},
    {index = 3, ram = 1.5},
}
