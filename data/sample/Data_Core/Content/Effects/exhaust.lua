-- "effects.exhaust": the cars' exhaust, which their "ExhaustParticles" attachment plays at each pipe; the
-- attachment's "amount" drives the smoke's emission rate.
module(..., vfx_effect)
components = { { name = 'exhaust_smoke', modifier = 'exhaust', modifier_bindings = { emit_rate = 'rate' } } }
