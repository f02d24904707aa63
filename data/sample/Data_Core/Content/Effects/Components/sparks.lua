-- "effects.components.sparks": the sparks of a hit. One short burst of bright orange streaks thrown out
-- fast, pulled down and gone within a fraction of a second; added to what is behind them, so they glow.
module(..., vfx_component)
blend_mode = 'additive'
image = 'TEXTURES\\sample_smoke'
max_particles = 48
loop_count = 1
loop_duration = 0.1
emit_rate = {{0, 400, 50}}
emit_speed = {{0, 8, 3}}
particle_life = 0.3
particle_life_variation = 0.1
particle_size = {{0, 0.06, 0.02}, {1, 0.02, 0}}
particle_rgb = {{0, {255, 220, 120}, {0, 20, 20}}, {1, {255, 110, 20}, {0, 20, 10}}}
particle_alpha = {{0, 255, 0}, {1, 0, 0}}
sparkify = true
spark_stretchiness = 0.04
spark_thinness = 0.5
emitter_shape = 'sphere'
emitter_dimensions = {0, 0.1}
explode = true
apply_gravity = true
