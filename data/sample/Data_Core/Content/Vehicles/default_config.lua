-- The game-wide vehicle defaults: the effects of vehicle explosions, of stolen cars' explosions and of
-- collisions that name no effect of their own, the default collision forces, and the vehicle decal's and
-- fire's settings.
simple_config{
    _NAME = "vehicles.default_config",
    explosions = {"explosion_car_large", "explosion_car_small"},
    stolen_explosions = "explosion_car_stolen",
    default_world_collision_effect = {"sparks_world"},
    default_object_collision_effect = "sparks_object",
    world_collision_force = 2.5,
    object_collision_force = 1.5,
    fire_effect = "fire_vehicle",
    fire_smoke = "smoke_vehicle",
    decal_images_diffuse = "vehicle_decals_diffuse",
    decal_images_normal = "vehicle_decals_normal",
    decal_images_tile_x = 4,
    decal_images_tile_y = 4,
    decal_blood_start_tile = 0,
    decal_blood_tile_count = 4,
    decal_dirt_start_tile = 4,
    decal_dirt_tile_count = 4,
    decal_soot_start_tile = 8,
    decal_soot_tile_count = 4,
    decal_soot_colour = {40, 36, 32, 255},
    default_collision_effect = "sparks_world",
}
