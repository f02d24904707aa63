-- "effects.exhaust": the cars' exhaust, which their "ExhaustParticles" attachment plays at each pipe.
module(..., vfx_effect)
components = { { name = 'exhaust_smoke' } }
