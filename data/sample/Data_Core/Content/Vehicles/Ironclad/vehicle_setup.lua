-- The sample car as the car lot shows it: the lot's default car, shipped, in the first tier.
module('vehicles.ironclad.vehicle_setup')
default = true
shipped = true
tier = 1
unlock_node = 1
leaderboard_id = 1
class_rounded = true
