-- "effects.components.explosion_fireball": the flash of an exploding car: one burst of large glowing
-- orange balls thrown out from the body, swelling and gone within a second.
module(..., vfx_component)
blend_mode = 'additive'
image = 'TEXTURES\\sample_smoke'
max_particles = 64
loop_count = 1
loop_duration = 0.15
emit_rate = {{0, 300, 40}}
emit_speed = {{0, 5, 2}}
particle_life = 0.7
particle_life_variation = 0.2
particle_size = {{0, 1.0, 0.3}, {1, 3.0, 0.5}}
particle_rgb = {{0, {255, 230, 150}, {0, 20, 20}}, {1, {220, 70, 10}, {20, 20, 10}}}
particle_alpha = {{0, 255, 0}, {1, 0, 0}}
drag_factor = {{0, 3, 0}}
emitter_shape = 'sphere'
emitter_dimensions = {0, 1.0}
explode = true
