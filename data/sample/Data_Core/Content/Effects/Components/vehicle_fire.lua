-- "effects.components.vehicle_fire": the flames of a burning car: quick orange-yellow tongues that rise,
-- shrink and redden as they go; added to what is behind them, so they glow.
module(..., vfx_component)
blend_mode = 'additive'
image = 'TEXTURES\\sample_smoke'
max_particles = 96
emit_rate = {{0, 60, 10}}
emit_speed = {{0, 0.6, 0.3}}
particle_life = 0.6
particle_life_variation = 0.2
particle_size = {{0, 0.6, 0.15}, {1, 0.2, 0.05}}
particle_rgb = {{0, {255, 210, 90}, {0, 20, 20}}, {1, {230, 80, 10}, {20, 20, 10}}}
particle_alpha = {{0, 200, 30}, {1, 0, 0}}
particle_acceleration = {{{0, 0, 0}}, {{0, 2.5, 0.5}}, {{0, 0, 0}}}
emitter_shape = 'sphere'
emitter_dimensions = {0, 0.4}
