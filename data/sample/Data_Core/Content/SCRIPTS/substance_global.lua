-- The sample's surfaces, loaded with every level. The sample level's road is race tarmac, its verges and
-- the ground beyond short grass, its walkway smooth and its barriers rough concrete; the arena's floor is a
-- dirt track, its banks rough and its rim smooth concrete, its ramps steel and its pool's basin stone;
-- anything else is the default substance. Their tyres skid with the tarmac loop (the sample's one skid sound, named for each
-- all the same), and a body dragged along any of them grinds with the metal scrape loop, light cars and
-- heavy ones alike. A hard hit of a car on any of them leaves a mark of 1.5 units there. The material is
-- looked up when it is named, before the level's own models load: the engine's default material is the
-- one there is by then.
for _, substance in ipairs({ "DEFAULT", "RACE_TARMAC", "SHORT_GRASS", "SMOOTH_CONCRETE", "ROUGH_CONCRETE", "DIRT_TRACK", "STEEL", "STONE" }) do
	track:setSubstanceTyreParticles(substance, "SkidSounds", "skid_tarmac")
	track:setSubstanceTyreParticles(substance, "ScrapeSound", "scrape_metal")
	track:setSubstanceTyreParticles(substance, "ScrapeSoundLarge", "scrape_metal")
	track:setSubstanceCollision(substance, "DecalMaterial", "Default")
	track:setSubstanceCollision(substance, "DecalSize", 1.5)
	track:setSubstanceCollision(substance, "DecalForce", 2000)
end

-- The arena's dirt floor throws brown dirt onto a car whose tyres slide on it (the vehicle decals' dirt
-- tiles, in the dirt's colour: red, green, blue and alpha on the 0-255 scale).
track:setSubstanceDirt("DIRT_TRACK", "Colour", 112, 84, 52, 255)
track:setSubstanceDirt("DIRT_TRACK", "Amount", 1.0)
