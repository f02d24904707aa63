-- Written by tools/datagen: the handling of a car of the "medium" design, set again at the start of
-- every race ("car" is the car being set up). The steering has no defaults of its own: without these
-- the keys would turn no wheel. How fast the front wheels turn towards full lock at a standstill and at
-- speed, the speed (mph) between the two, and how much faster they come back towards the centre; and
-- the car's mass (kg) and its engine's power.
car:SetSteerSpeed1(2.500)
car:SetSteerSpeed2(1.2)
car:SetSteerSpeedVel(60)
car:SetSteerCentreMultiplier(1.5)
car:SetMass(1000.000)
car:SetPowerMultiplier(1.000)
-- The sparks a hard hit scrapes off the car: the effect, and the hit's impulse (as a multiple of the
-- car's mass, a change of speed in m/s) above which it shows them.
car:SetCollisionEffect("sparks_world", 1.000)
