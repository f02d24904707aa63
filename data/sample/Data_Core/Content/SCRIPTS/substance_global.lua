-- The sample's surfaces, loaded with every level. The level is built of the default substance; its tyres
-- skid with the tarmac loop (the sound of any surface without one of its own, named here all the same),
-- and a body dragged along it grinds with the metal scrape loop, light cars and heavy ones alike.
track:setSubstanceTyreParticles("DEFAULT", "SkidSounds", "skid_tarmac")
track:setSubstanceTyreParticles("DEFAULT", "ScrapeSound", "scrape_metal")
track:setSubstanceTyreParticles("DEFAULT", "ScrapeSoundLarge", "scrape_metal")
-- A hard hit of a car on the ground leaves a mark of 1.5 units there. The material is looked up when it is
-- named, before the level's own models load: the engine's default material is the one there is by then.
track:setSubstanceCollision("DEFAULT", "DecalMaterial", "Default")
track:setSubstanceCollision("DEFAULT", "DecalSize", 1.5)
track:setSubstanceCollision("DEFAULT", "DecalForce", 2000)
