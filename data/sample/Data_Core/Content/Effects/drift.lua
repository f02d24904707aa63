-- "effects.drift": the tyres' default effect, which every surface without a tyre effect of its own plays (the
-- vehicles' "TyreParticles" wheel module); the tyre's "skid_factor" drives the smoke's emission rate.
module(..., vfx_effect)
components = { { name = 'tyre_smoke', modifier = 'tyre_slip', modifier_bindings = { emit_rate = 'rate' } } }
