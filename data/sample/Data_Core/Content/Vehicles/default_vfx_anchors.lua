-- The anchors every car's effects attach to unless the car's own "vehicles.<name>.vfx_anchors" names its
-- own: "default" (the middle of the body) and "exhaust" (the two pipes at the back, which the cars'
-- "ExhaustParticles" attachment plays its effect at).
module('Vehicles.default_vfx_anchors', package.seeall)
vfx_anchors_definition(_M)
anchors = {
  { id = 'default', { id = 'centre', lump_name = 'body', offset = {0, 0.6, 0} } },
  { id = 'exhaust',
    { id = 'left', lump_name = 'body', offset = {-0.5, 0.3, -2.0}, angle = {0, 180, 0} },
    { id = 'right', lump_name = 'body', offset = {0.5, 0.3, -2.0}, angle = {0, 180, 0} } },
}
