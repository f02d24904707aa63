-- The car lot's defaults for every car: how far from and how tilted the front end's camera frames a car,
-- and the levels at which the HUD's damage display changes colour.
module('vehicles.default_vehicle_setup')
camera_distance = 5.5
camera_extra_tilt_angle = 0
hud_damage_levels = {25, 50, 75}
