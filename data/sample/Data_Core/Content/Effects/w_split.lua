-- "effects.w_split": the sparks at the cut of a car that splits in two, played on the car's body at the cut
-- (the effect's Z axis the cut's normal; it ends with its particles).
module(..., vfx_effect)
components = { { name = 'split_sparks' } }
