-- "effects.f_water_kickup01": the splash where a car lands in water, which its water splashes play once at
-- the impact (the game parameter "Splash_Impact" names it).
module(..., vfx_effect)
components = { { name = 'water_splash' } }
