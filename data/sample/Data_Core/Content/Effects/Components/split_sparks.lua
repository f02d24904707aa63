-- "effects.components.split_sparks": the sparks of a car cut in two. One burst of bright streaks over the
-- whole cut (the effect's X and Y lie in the cut, about a car's width and height), thrown out both ways,
-- pulled down and gone within half a second; added to what is behind them, so they glow.
module(..., vfx_component)
blend_mode = 'additive'
image = 'TEXTURES\\sample_smoke'
max_particles = 96
loop_count = 1
loop_duration = 0.2
emit_rate = {{0, 480, 40}}
emit_speed = {{0, 6, 3}}
particle_life = 0.45
particle_life_variation = 0.15
particle_size = {{0, 0.05, 0.02}, {1, 0.02, 0}}
particle_rgb = {{0, {255, 230, 150}, {0, 20, 20}}, {1, {255, 120, 30}, {0, 20, 10}}}
particle_alpha = {{0, 255, 0}, {1, 0, 0}}
sparkify = true
spark_stretchiness = 0.04
spark_thinness = 0.5
emitter_shape = 'cuboid'
emitter_dimensions = {1.8, 1.2, 0.1}
explode = true
use_world_space = true
apply_gravity = true
