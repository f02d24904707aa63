-- "effects.sparks_object": an effect the vehicles' default configuration names (see Vehicles/default_config.lua).
module(..., vfx_effect)
components = { { name = 'sparks' } }
