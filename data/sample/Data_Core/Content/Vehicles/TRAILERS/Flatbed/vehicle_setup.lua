-- The sample trailer's camera settings for the car that tows it: the chase camera 2.5 further back and
-- tilted 5 degrees further down.
module('vehicles.trailers.flatbed.vehicle_setup')
camera_distance = 250
camera_extra_tilt_angle = 5
