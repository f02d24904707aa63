-- The occlusion set-up of the levels: the tome set to load from "[UMBRA_TOME]" and the query's tuning.
-- The capture set-up runs it again each time it makes the occlusion filter.
local config = {}
umbra_setup(config)
config.tome = "sample"
config.shadow_split_culling_method = "mask"
config.camera_translation_uncertainty = 0.5
config.accurate_occlusion_threshold = 200
