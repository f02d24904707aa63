-- The sample level's walking pedestrian ("peds.types.sample_walker"): the body form "sample" that
-- tools/datagen writes (a figure of sixteen boxes) strolls about the navigation map, stopping now and then,
-- and runs off across a car's way when a moving car comes near, until the fright is over.
local define = pedestrian_definition
local V2 = qvV2
module(...)
define(_M)

Parameters = {
    BodyformName = 'sample', Radius = 0.3, PedMass = 70,
    -- A car is seen within 12 m once it moves faster than 5 mph (a car waiting on the grid frightens nobody);
    -- the fright lasts 6 s.
    Scared_CarSeenRange = 12, Scared_IdleSpeed = 5, Scared_Duration = 6,
    TurnRange = 30,
}

Bones = {
    Head = { 'Head' },
    Torso = { 'Spine1', 'Spine2' },
    Left_Arm = { 'L_Arm', 'L_Fore' },
    Right_Arm = { 'R_Arm', 'R_Fore' },
    Left_Leg = { 'L_Leg', 'L_Shin' },
    Right_Leg = { 'R_Leg', 'R_Shin' },
    Pelvis = { 'Pelvis' },
    Left_Hand = { 'L_Hand' },
    Right_Hand = { 'R_Hand' },
}

-- The gaits step in place: the ped advances by its entry's speed over each cycle of the clip (metres;
-- about 1.5 m/s walking and 6 m/s running on the level).
Animations = {
    get_up = { { anim = 'ped_stand' } },
    walk = { { anim = 'ped_walk', Velocity = 0.3 } },
    run = { { anim = 'ped_run', Velocity = 1.0 } },
    panic = { { anim = 'ped_run', Velocity = 1.0 } },
    idle = { { anim = 'ped_stand' } },
    turn_left = { { anim = 'ped_stand' } },
    turn_right = { { anim = 'ped_stand' } },
}

-- A moving car in sight sends a walking or standing ped running.
local fleeing = { car_seen = { { Mode = 'run' } } }

Modes = {
    spawn = { { Mode = 'walk' } },
    calmDown = { { Mode = 'walk' } },
    get_up = { Next_mode = { { Mode = 'walk' } } },
    walk = {
        Range = V2(0.3, 0.5), Next_mode = { { Mode = 'walk' } },
        Periodic = { Between = V2(2, 4), Next_Mode = { { Mode = 'idle' } } },
        Triggers = fleeing,
    },
    idle = {
        Periodic = { Between = V2(2, 5), Next_Mode = { { Mode = 'walk' } } },
        Triggers = fleeing,
    },
    run = { Scared = true, Range = V2(0.4, 0.5), Next_mode = { { Mode = 'run' } } },
    panic = { Scared = true, Range = V2(0.4, 0.5), Next_mode = { { Mode = 'run' } } },
    turn_left = {},
    turn_right = {},
}
