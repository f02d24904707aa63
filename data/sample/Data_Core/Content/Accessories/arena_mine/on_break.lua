-- The mine's blast when it goes off ("accessories.arena_mine.on_break", run in the race's custom-behaviour
-- host): one action over a sphere 9 round it, the cars in it taking the weapon "mine_blast", the
-- pedestrians "mine_blast_ped", at full effect within 2 and a third of it at the edge.
module(..., explosion_data_definition)

explosion = {
	{
		{
			subspace = { type = "SPHERE", NearRadius = 2, FarRadius = 9, NearEffect = 1, FarEffect = 0.3 },
			effect_vehicle = "mine_blast",
			effect_ped = "mine_blast_ped",
		},
	},
}
