-- "effects.w_split": the sparks and shards at the cut of a car that splits in two, played on the car's body
-- at the cut.
module(..., vfx_effect)
