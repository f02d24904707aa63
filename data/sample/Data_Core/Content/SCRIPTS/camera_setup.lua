-- Camera presets by screen aspect ratio (width over height). The chase camera frames its target between
-- the near and far plane definitions ({pitch in degrees, distance, tilt in degrees}); the front pair
-- while driving forward, the reverse pair while looking back.
--
-- Presets are read in order: a preset that gives no plane definition of a kind takes the one of the
-- nearest earlier preset that had it, so only the first one lists all four.
local setup = {_NAME = "scripts.camera_setup"}
camera_setup(setup)

setup.presets = {
    -- 4:3 and 5:4 screens
    {
        min_aspect_ratio = 1.2, max_aspect_ratio = 1.4,
        fov = 60, height_half_life = 0.25, interpolation = 0.5,
        near_front_plane_definition = {12, 5.5, 8},
        far_front_plane_definition = {16, 9.0, 10},
        near_reverse_plane_definition = {10, 5.0, 6},
        far_reverse_plane_definition = {14, 8.0, 8},
    },
    -- 16:10 and 16:9 screens
    {min_aspect_ratio = 1.5, max_aspect_ratio = 1.8, fov = 65, height_half_life = 0.25, interpolation = 0.5},
    -- 21:9 screens
    {min_aspect_ratio = 2.2, max_aspect_ratio = 2.5, fov = 75, height_half_life = 0.3, interpolation = 0.45},
}

-- Any other screen.
setup.default_preset = {
    min_aspect_ratio = 0, max_aspect_ratio = 100,
    fov = 60, height_half_life = 0.25, interpolation = 0.5,
    near_front_plane_definition = {12, 5.5, 8},
    far_front_plane_definition = {16, 9.0, 10},
    near_reverse_plane_definition = {10, 5.0, 6},
    far_reverse_plane_definition = {14, 8.0, 8},
}
