-- Settings per camera type: the speed field of view, shake, desaturation after a strong shake, the screen
-- blood splats, and the post-process values of the view above water ("yebis") and below it
-- ("yebis_underwater"). Numbers other than "enable" are read as whole numbers (fov ones as floats).
--
-- The table is handed over first and filled afterwards: only assignments made after the call are seen.
local settings = {_NAME = "camera_settings"}
camera_settings(settings)

settings.per_camera_type_settings = {
    main_chase = {
        fov = {enable = true, modifier = 4, speed_start = 20, speed_cap = 70},
        shake = {enable = true, amplitude = 100, frequency = 4},
        desaturation = {enable = true, time_delay = 10, time_dilatation = 2, starting_threshold = 20,
                        maximum_desaturation = 60},
        blood_splats = {enable = true},
        yebis = {motionblur_enabled = true},
        yebis_underwater = {motionblur_enabled = false, colour_hsb = {0, 0.55, 0.6, 0.7}},
    },
    bumper = {
        fov = {enable = true, modifier = 3, speed_start = 30, speed_cap = 90},
        shake = {enable = true, amplitude = 60, frequency = 3},
        blood_splats = {enable = true},
    },
    in_car = {
        shake = {enable = true, amplitude = 40, frequency = 3},
        blood_splats = {enable = true},
    },
}
