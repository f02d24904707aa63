-- The sample's surfaces, loaded with every level. The level is built of the default substance; its tyres
-- skid with the tarmac loop (the sound of any surface without one of its own, named here all the same).
track:setSubstanceTyreParticles("DEFAULT", "SkidSounds", "skid_tarmac")
