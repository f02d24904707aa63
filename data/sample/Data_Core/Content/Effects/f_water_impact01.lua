-- "effects.f_water_impact01": the spray where a car meets water, which its water splashes play (the game
-- parameter "Splash_Kickup" names it).
module(..., vfx_effect)
