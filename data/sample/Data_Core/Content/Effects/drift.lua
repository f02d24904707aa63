-- "effects.drift": the tyres' default effect, which every surface without a tyre effect of its own plays (the
-- vehicles' "TyreParticles" wheel module).
module(..., vfx_effect)
components = { { name = 'tyre_smoke' } }
