-- The sample's surfaces, loaded with every level. The sample level's road is race tarmac, its verges and
-- the ground beyond short grass, its walkway smooth and its barriers rough concrete; anything else is the
-- default substance. Their tyres skid with the tarmac loop (the sample's one skid sound, named for each
-- all the same), and a body dragged along any of them grinds with the metal scrape loop, light cars and
-- heavy ones alike. A hard hit of a car on any of them leaves a mark of 1.5 units there. The material is
-- looked up when it is named, before the level's own models load: the engine's default material is the
-- one there is by then.
for _, substance in ipairs({ "DEFAULT", "RACE_TARMAC", "SHORT_GRASS", "SMOOTH_CONCRETE", "ROUGH_CONCRETE" }) do
	track:setSubstanceTyreParticles(substance, "SkidSounds", "skid_tarmac")
	track:setSubstanceTyreParticles(substance, "ScrapeSound", "scrape_metal")
	track:setSubstanceTyreParticles(substance, "ScrapeSoundLarge", "scrape_metal")
	track:setSubstanceCollision(substance, "DecalMaterial", "Default")
	track:setSubstanceCollision(substance, "DecalSize", 1.5)
	track:setSubstanceCollision(substance, "DecalForce", 2000)
end
