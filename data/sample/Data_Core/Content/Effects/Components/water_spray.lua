-- "effects.components.water_spray": the white-blue spray a car throws up as it drives through water. Drops
-- thrown out all round, falling back under gravity within a second; the water effect's modifier scales the
-- rate by how fast the car ploughs, so it stops when the car does.
module(..., vfx_component)
blend_mode = 'normal'
image = 'TEXTURES\\sample_smoke'
max_particles = 96
emit_rate = {{0, 80, 10}}
emit_speed = {{0, 3, 1}}
particle_life = 0.8
particle_life_variation = 0.2
particle_size = {{0, 0.08, 0.02}, {1, 0.3, 0.05}}
particle_rgb = {{0, {225, 240, 255}, {10, 8, 0}}, {1, {200, 225, 250}, {10, 8, 0}}}
particle_alpha = {{0, 170, 20}, {1, 0, 0}}
emitter_shape = 'sphere'
emitter_dimensions = {0, 0.4}
explode = true
use_world_space = true
apply_gravity = true
