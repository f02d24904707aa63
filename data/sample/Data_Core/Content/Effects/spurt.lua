-- "effects.spurt": the blood spurt of a torn wound, which every ped type names for each of its limbs unless it
-- names its own ("[#PEDS]\gibs\spurt").
module(..., vfx_effect)
components = { { name = 'blood_spurt' } }
