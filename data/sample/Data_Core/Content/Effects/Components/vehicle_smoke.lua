-- "effects.components.vehicle_smoke": the thick dark smoke over a burning car, rising and spreading for
-- a few seconds.
module(..., vfx_component)
blend_mode = 'normal'
image = 'TEXTURES\\sample_smoke'
max_particles = 96
emit_rate = {{0, 20, 4}}
emit_speed = {{0, 0.8, 0.3}}
particle_life = 3.0
particle_life_variation = 0.8
particle_size = {{0, 0.5, 0.1}, {1, 2.5, 0.5}}
particle_rgb = {{0, {40, 38, 36}, {6, 6, 6}}, {1, {70, 68, 66}, {6, 6, 6}}}
particle_alpha = {{0, 140, 20}, {1, 0, 0}}
particle_acceleration = {{{0, 0, 0}}, {{0, 1.5, 0.3}}, {{0, 0, 0}}}
drag_factor = {{0, 0.5, 0}}
emitter_shape = 'sphere'
emitter_dimensions = {0, 0.5}
