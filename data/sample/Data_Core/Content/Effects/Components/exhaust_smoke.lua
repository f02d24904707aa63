-- "effects.components.exhaust_smoke": the thin grey smoke at an exhaust pipe. Small puffs that grow, drift
-- up and fade within a second, so a car at rest leaves no cloud behind it; the exhaust effect's modifier
-- scales the rate below from a few a second at idle to about twenty at full throttle.
module(..., vfx_component)
blend_mode = 'normal'
image = 'TEXTURES\\sample_smoke'
max_particles = 32
emit_rate = {{0, 16, 2}}
emit_speed = {{0, 0.4, 0.2}}
particle_life = 0.8
particle_life_variation = 0.2
particle_size = {{0, 0.12, 0.02}, {1, 0.45, 0.05}}
particle_rgb = {{0, {150, 150, 150}, {10, 10, 10}}, {1, {190, 190, 190}, {10, 10, 10}}}
particle_alpha = {{0, 70, 10}, {1, 0, 0}}
particle_acceleration = {{{0, 0, 0}}, {{0, 0.6, 0.2}}, {{0, 0, 0}}}
drag_factor = {{0, 0.8, 0}}
