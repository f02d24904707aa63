-- What each quality level means in numbers. Read once at start-up into the configuration store.

-- Texture reduction per dedicated video memory tier (0 to 3 or more gigabytes): mip levels dropped.
texture_map = {
  _0GB = { cars = 2, peds = 2, level = 2 },
  _1GB = { cars = 1, peds = 1, level = 1 },
  _2GB = { cars = 1, peds = 0, level = 0 },
  _3GB = { cars = 0, peds = 0, level = 0 },
}

-- Level-of-detail bias per object kind at each world detail setting.
detail_culling_map = {
  high   = { default = 0, accessory = 0, ped = 0, vehicle = 0, powerup = 0, hair = 0 },
  medium = { default = 1, accessory = 1, ped = 1, vehicle = 0, powerup = 0, hair = 1 },
  low    = { default = 2, accessory = 2, ped = 2, vehicle = 1, powerup = 1, hair = 2 },
}

-- Accessory culling at each world distance setting.
distance_culling_map = {
  near = { static = true,  accessory = 60 },
  mid  = { static = false, accessory = 120 },
  far  = { static = false, accessory = 250 },
}

-- Opponent car culling: the far distance in metres and the share of it drawn at full detail.
car_culling_map = {
  near = { far_distance = 150.0, mid_proportion = 0.4 },
  mid  = { far_distance = 300.0, mid_proportion = 0.5 },
  far  = { far_distance = 600.0, mid_proportion = 0.6 },
}

-- Pedestrians simulated at each pedestrian setting.
ped_culling_map = {
  near = { distance = 40.0, count = 20 },
  mid  = { distance = 70.0, count = 40 },
  far  = { distance = 110.0, count = 80 },
}

-- What the car damage model may afford at each car damage detail setting.
car_damage_detail_map = {
  low    = { high_resolution_damage = false, max_detaching_parts = 8,  max_detaching_parts_pinball = 4,
             mesh_rationalisation_count = 4, smooth_repairing = false },
  medium = { high_resolution_damage = false, max_detaching_parts = 16, max_detaching_parts_pinball = 8,
             mesh_rationalisation_count = 2, smooth_repairing = true },
  high   = { high_resolution_damage = true,  max_detaching_parts = 32, max_detaching_parts_pinball = 16,
             mesh_rationalisation_count = 1, smooth_repairing = true },
}
