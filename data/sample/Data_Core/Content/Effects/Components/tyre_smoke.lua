-- "effects.components.tyre_smoke": the pale smoke a sliding tyre leaves: low, broad and slow to fade.
module(..., vfx_component)
blend_mode = 'normal'
image = 'TEXTURES\\sample_smoke'
max_particles = 64
emit_rate = {{0, 25, 5}}
emit_speed = {{0, 0.5, 0.2}}
particle_life = 1.5
particle_life_variation = 0.4
particle_size = {{0, 0.3, 0.05}, {1, 1.5, 0.3}}
particle_rgb = {{0, {215, 215, 210}, {10, 10, 10}}, {1, {230, 230, 225}, {10, 10, 10}}}
particle_alpha = {{0, 90, 15}, {1, 0, 0}}
particle_acceleration = {{{0, 0, 0}}, {{0, 0.3, 0.1}}, {{0, 0, 0}}}
drag_factor = {{0, 1, 0}}
