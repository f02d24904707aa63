-- The game balancing: tuning values by tier (how far the player is in the career) and difficulty ("easy",
-- "medium", "hard", "nightmare"). A value missing from the current tier, or from it for the current
-- difficulty, is taken from tier 1; network play reads "medium" whatever the player's own difficulty.
--
-- The table is handed over first and filled afterwards: only assignments made after the call are seen.
local balancing = {_NAME = "game_balancing"}
game_balancing(balancing)

-- One entry whose fields are the same at every difficulty.
local function every(fields)
    return {easy = fields, medium = fields, hard = fields, nightmare = fields}
end

-- One entry whose field takes a value per difficulty.
local function graded(field, easy, medium, hard, nightmare)
    return {easy = {[field] = easy}, medium = {[field] = medium}, hard = {[field] = hard},
            nightmare = {[field] = nightmare}}
end

balancing.tiers = {
    [1] = {
        -- The computer drivers.
        AI_attackers_timer = graded("time", 12, 9, 6, 4),
        AI_attackers_count = graded("count", 1, 2, 3, 4),
        AI_opportunistic_timer = graded("time", 8, 6, 4.5, 3),
        AI_speed_factor = graded("factor", 0.85, 0.95, 1.0, 1.05),
        AI_speed_cap = graded("speed", 60, 70, 80, 90),
        -- The first node of a career is gentler: its own AI values, repair prices and damage factors.
        node1_repair_factor = every({factor = 0.5}),
        node1_recovery_factor = every({factor = 0.5}),
        node1_human_to_AI_damage_factor = every({factor = 1.5}),
        node1_AI_to_human_damage_factor = every({factor = 0.5}),
        node1_AI_attackers_timer = every({time = 15}),
        node1_AI_attackers_count = every({count = 1}),
        node1_AI_opportunistic_timer = every({time = 10}),
        node1_AI_speed_factor = every({factor = 0.8}),
        node1_AI_speed_cap = every({speed = 55}),
        -- Damage.
        damage_master_factor = every({factor = 1.0}),
        damage_human_base_factor = every({factor = 1.0}),
        damage_AI_base_factor = every({factor = 1.0}),
        damage_human_to_world_SP = every({factor = 1.0}),
        damage_human_to_world_MP = every({factor = 0.75}),
        damage_AI_to_world = every({factor = 1.0}),
        damage_human_to_accessory = every({factor = 1.0}),
        damage_AI_to_accessory = every({factor = 1.0}),
        damage_human_to_AI = graded("factor", 1.5, 1.2, 1.0, 0.8),
        damage_AI_to_human = graded("factor", 0.6, 0.8, 1.0, 1.25),
        damage_AI_to_AI = every({factor = 1.0}),
        damage_human_to_human = every({factor = 1.0}),
        -- The TRIAD upgrade levels: the limits of a network race and the computer drivers' levels.
        MP_TRIAD_limits = every({min_armour = 1, max_offensive = 5}),
        AI_TRIAD = {easy = {armour = 1, offensive = 1}, medium = {armour = 2, offensive = 2},
                    hard = {armour = 3, offensive = 3}, nightmare = {armour = 4, offensive = 4}},
        -- Repairs and prices (credits; the split and meld repair is a factor of the car's value).
        crumpling_repair_per_unit = every({credits = 2}),
        reattach_repair = every({credits = 50}),
        split_meld_repair = every({factor = 0.25}),
        missing_wheel_repair = every({credits = 150}),
        bent_axle_wheel_repair = every({credits = 100}),
        missing_tyre_repair = every({credits = 75}),
        derimmed_tyre_repair = every({credits = 50}),
        punctured_tyre_repair = every({credits = 25}),
        car_respawning = every({credits = 500, time = 0}),
        car_unwasting = every({credits = 1000}),
        SP_powerup_respawn_factor = every({factor = 1.0}),
        -- A pedestrian run down: its type's credit value scaled by this tier's credits over the default's
        -- (the same here, so a kill is worth its type's value), and the seconds it adds to a timed race.
        ped_killed = every({credits = 10, time = 2}),
        default_ped_killed = every({credits = 10}),
    },
}
