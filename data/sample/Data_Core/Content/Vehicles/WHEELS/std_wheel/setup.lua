-- The standard wheels' set-up: the table the car lot keeps with every wheel set that uses this folder.
local setup = {_NAME = "vehicles.wheels.std_wheel.setup"}
wheel_setup(setup)
setup.product_id = 0
