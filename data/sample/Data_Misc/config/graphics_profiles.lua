-- Complete graphics sections. A new or outdated user configuration takes "balanced"; a user file whose
-- settings_version is below this one loses its graphics settings to it. Skid marks: 3 lays the shown
-- player's own, 4 every car's.
settings_version = 1

profiles = {
  low = {
    car_damage_detail = 2, skid_marks = 0, shadow_quality = 0, ground_cover_quality = 0,
    headlight_shadows = 0, world_detail = 4, world_distance = 2, ped_coarse_cull = 2, car_cull = 2,
    cube_map_quality = 0, bloom = false, depth_of_field = false, motion_blur = false,
    anti_aliasing = false, translucent_shadows = false, ambient_occlusion = false,
  },
  balanced = {
    car_damage_detail = 3, skid_marks = 3, shadow_quality = 2, ground_cover_quality = 1,
    headlight_shadows = 0, world_detail = 3, world_distance = 3, ped_coarse_cull = 3, car_cull = 3,
    cube_map_quality = 1, bloom = true, depth_of_field = false, motion_blur = false,
    anti_aliasing = true, translucent_shadows = false, ambient_occlusion = false,
  },
  high = {
    car_damage_detail = 4, skid_marks = 4, shadow_quality = 3, ground_cover_quality = 2,
    headlight_shadows = 1, world_detail = 2, world_distance = 4, ped_coarse_cull = 4, car_cull = 4,
    cube_map_quality = 2, bloom = true, depth_of_field = true, motion_blur = true,
    anti_aliasing = true, translucent_shadows = true, ambient_occlusion = true,
  },
}
