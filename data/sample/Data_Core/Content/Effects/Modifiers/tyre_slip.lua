-- "effects.modifiers.tyre_slip": how hard a tyre slides drives its smoke. The tyre particles publish
-- "skid_factor" (0 to 1, 0 while the tyre grips); "rate" scales the component's emission rate by it, so
-- a car rolling or standing on the grid leaves no smoke and only a spinning or sliding wheel does.
module(..., vfx_modifiers)
channels = {
  rate = { data_channel = 'skid_factor', modifier_type = 'bias' },
}
