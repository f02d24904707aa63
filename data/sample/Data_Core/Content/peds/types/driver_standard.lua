-- The figure seated in every sample car ("peds.types.driver_standard", the driver type the cars' set-ups
-- name): the body form "sample" that tools/datagen writes, in its one stance. Like every type it loads only
-- when the race has pedestrians on. Its "Driver" list names the seated animation and the ejection's; the
-- stance serves as both.
local define = pedestrian_definition
module(...)
define(_M)

Parameters = { BodyformName = 'sample', Radius = 0.3, PedMass = 70 }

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

Driver = { 'ped_stand', 'ped_stand' }

-- Thrown out of the car, the figure takes the states a type must be able to take, all in the stance.
Animations = {
    get_up = { { anim = 'ped_stand' } },
    walk = { { anim = 'ped_stand' } },
    run = { { anim = 'ped_stand' } },
    panic = { { anim = 'ped_stand' } },
    idle = { { anim = 'ped_stand' } },
    turn_left = { { anim = 'ped_stand' } },
    turn_right = { { anim = 'ped_stand' } },
}

Modes = {
    spawn = { { Mode = 'idle' } },
    calmDown = { { Mode = 'idle' } },
    get_up = { Next_mode = { { Mode = 'idle' } } },
    idle = {},
    walk = {},
    run = { Scared = true },
    panic = {},
    turn_left = {},
    turn_right = {},
}
