-- "effects.components.stun_stars": the daze of a stunned car. A steady trickle of small bright yellow
-- sparkles from a ring over the roof, drifting up and out and gone within a second; added to what is
-- behind them, so they twinkle. It loops for as long as the stun's effect plays.
module(..., vfx_component)
blend_mode = 'additive'
image = 'TEXTURES\\sample_smoke'
max_particles = 40
emit_rate = {{0, 30, 6}}
emit_speed = {{0, 0.5, 0.2}}
particle_life = 0.9
particle_life_variation = 0.2
particle_size = {{0, 0.08, 0.02}, {1, 0.03, 0.01}}
particle_rgb = {{0, {255, 240, 120}, {0, 10, 30}}, {1, {255, 200, 60}, {0, 20, 20}}}
particle_alpha = {{0, 255, 0}, {1, 0, 0}}
particle_acceleration = {{{0, 0, 0}}, {{0, 0.8, 0.2}}, {{0, 0, 0}}}
emitter_shape = 'cuboid'
emitter_dimensions = {1.2, 0.1, 1.2}
