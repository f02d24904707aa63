-- "effects.modifiers.water": how fast a car ploughs through water drives its spray. The water splashes
-- publish "amount" (0 to 1, 0 when the car barely moves); "rate" scales the component's emission rate by
-- it, so a car at rest in the water throws up nothing.
module(..., vfx_modifiers)
channels = {
  rate = { data_channel = 'amount', modifier_type = 'bias' },
}
