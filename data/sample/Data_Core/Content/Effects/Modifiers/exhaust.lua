-- "effects.modifiers.exhaust": how hard a car works its engine drives its exhaust. The exhaust attachment
-- publishes "amount" (throttle times revs, 0 to 1); "rate" scales the component's emission rate by it and
-- adds a quarter of the rate, so an idling engine still puffs a little and full throttle gives five times
-- as much.
module(..., vfx_modifiers)
channels = {
  rate = { data_channel = 'amount', modifier_type = 'bias', convert_op = { op = 'add', amount = 4 } },
}
