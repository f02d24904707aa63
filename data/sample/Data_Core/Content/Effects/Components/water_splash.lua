-- "effects.components.water_splash": the white-blue burst where something lands in water. One burst of
-- drops thrown out all round, falling back under gravity within a second.
module(..., vfx_component)
blend_mode = 'normal'
image = 'TEXTURES\\sample_smoke'
max_particles = 64
loop_count = 1
loop_duration = 0.15
emit_rate = {{0, 400, 40}}
emit_speed = {{0, 4, 1.5}}
particle_life = 0.9
particle_life_variation = 0.2
particle_size = {{0, 0.12, 0.03}, {1, 0.45, 0.1}}
particle_rgb = {{0, {230, 242, 255}, {10, 8, 0}}, {1, {205, 228, 250}, {10, 8, 0}}}
particle_alpha = {{0, 190, 20}, {1, 0, 0}}
emitter_shape = 'sphere'
emitter_dimensions = {0, 0.5}
explode = true
use_world_space = true
apply_gravity = true
