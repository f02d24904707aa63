-- What the player can collect in the sample: two hidden totems. No skin or rim is a reward yet, so every
-- paint job and wheel set of the sample cars stays open.
collectibles = {
	hidden_totems = {
		{ colour = { 1.0, 0.8, 0.1 } },
		{ colour = { 0.2, 0.6, 1.0 } },
	},
	skins = {},
	rims = {},
}
