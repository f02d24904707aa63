-- "effects.f_water_impact01": the spray a car throws up as it drives through water, which its water
-- splashes play while it is in the water (the game parameter "Splash_Kickup" names it); their "amount"
-- drives the spray's rate.
module(..., vfx_effect)
components = { { name = 'water_spray', modifier = 'water', modifier_bindings = { emit_rate = 'rate' } } }
