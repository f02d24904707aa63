-- "effects.components.blood_spurt": a wound's short jet of drops in the peds' blood colour ("blood_red" of
-- "effects.globals.colour", which each level's load sets to the colour of its blood decals). One burst
-- thrown out along the spurt's Z axis in a narrow cone, falling under gravity and gone within half a
-- second; the drops stay in the world as the body flies on.
module(..., vfx_component)
blend_mode = 'normal'
image = 'TEXTURES\\sample_smoke'
max_particles = 40
loop_count = 1
loop_duration = 0.25
emit_rate = {{0, 120, 20}}
emit_speed = {{0, 3, 1}}
emission_azimuth_and_offsets = {0, -15, 15}
emission_altitude_and_offsets = {0, -15, 15}
particle_life = 0.45
particle_life_variation = 0.1
particle_size = {{0, 0.04, 0.01}, {1, 0.08, 0.02}}
particle_rgb = {{0, 'colour.blood_red', {10, 2, 2}}, {1, 'colour.blood_red', {8, 2, 2}}}
particle_alpha = {{0, 230, 20}, {1, 0, 0}}
use_world_space = true
apply_gravity = true
