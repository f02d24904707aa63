-- "effects.explosion_car_large": an effect the vehicles' default configuration names (see Vehicles/default_config.lua).
module(..., vfx_effect)
components = { { name = 'explosion_fireball' }, { name = 'explosion_smoke' } }
