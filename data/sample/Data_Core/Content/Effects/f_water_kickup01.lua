-- "effects.f_water_kickup01": the water a car throws up as it drives through, played by its water splashes
-- (the game parameter "Splash_Impact" names it).
module(..., vfx_effect)
