-- The sample's surfaces, loaded with every level. The level is built of the default substance; its tyres
-- skid with the tarmac loop (the sound of any surface without one of its own, named here all the same),
-- and a body dragged along it grinds with the metal scrape loop, light cars and heavy ones alike.
track:setSubstanceTyreParticles("DEFAULT", "SkidSounds", "skid_tarmac")
track:setSubstanceTyreParticles("DEFAULT", "ScrapeSound", "scrape_metal")
track:setSubstanceTyreParticles("DEFAULT", "ScrapeSoundLarge", "scrape_metal")
