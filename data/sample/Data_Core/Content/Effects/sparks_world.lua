-- "effects.sparks_world": an effect the vehicles' default configuration names (see Vehicles/default_config.lua).
module(..., vfx_effect)
components = { { name = 'sparks' } }
