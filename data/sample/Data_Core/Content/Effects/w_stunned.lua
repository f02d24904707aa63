-- "effects.w_stunned": the daze over a stunned car, which its computer driver plays on the car while the
-- concussion lasts and stops when it wears off (the last particles then die out where they are).
module(..., vfx_effect)
components = { { name = 'stun_stars' } }
