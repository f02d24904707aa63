-- "effects.smoke_vehicle": the smoke over a burning car, played with its flames (the "fire_smoke" of
-- Vehicles/default_config.lua).
module(..., vfx_effect)
components = { { name = 'vehicle_smoke' } }
