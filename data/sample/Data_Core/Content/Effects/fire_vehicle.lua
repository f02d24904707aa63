-- "effects.fire_vehicle": the flames of a burning car, which its fire effects play at the burning part (the
-- "fire_effect" of Vehicles/default_config.lua).
module(..., vfx_effect)
components = { { name = 'vehicle_fire' } }
