-- The powerup-wide tables: the price tiers that powerup definitions name by number (a price, then the
-- refund), and for each excluded powerup category which powerup stands in for which.
--
-- The table is handed over first and filled afterwards: the assignments go to the game's own record.
local data = {}
powerup_general_data(data)

data.price_tiers = {
    {100, 50},
    {250, 125},
    {500, 250},
}

-- An entry {powerup, substitute, excluding_from.<kind>}; without a kind it applies everywhere.
data.powerup_substitution_list = {
    WEAPONS = {
        {"ROCKETS", "NITRO", excluding_from.both},
    },
}

return data
