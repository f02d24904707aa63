-- "effects.components.explosion_smoke": the dark cloud an explosion leaves: one burst that rises and
-- spreads for a couple of seconds.
module(..., vfx_component)
blend_mode = 'normal'
image = 'TEXTURES\\sample_smoke'
max_particles = 48
loop_count = 1
loop_duration = 0.2
emit_rate = {{0, 200, 20}}
emit_speed = {{0, 2, 1}}
particle_life = 2.0
particle_life_variation = 0.5
particle_size = {{0, 1.0, 0.2}, {1, 4.0, 0.8}}
particle_rgb = {{0, {50, 48, 46}, {8, 8, 8}}, {1, {90, 88, 86}, {8, 8, 8}}}
particle_alpha = {{0, 160, 20}, {1, 0, 0}}
particle_acceleration = {{{0, 0, 0}}, {{0, 1.0, 0.3}}, {{0, 0, 0}}}
drag_factor = {{0, 2, 0}}
emitter_shape = 'sphere'
emitter_dimensions = {0, 1.0}
explode = true
