-- The values every pedestrian type starts from ("peds.defaults"): the sample's types change only what
-- they must.
local give = pedestrian_parameters
module(...)
give(_M)

-- The ground is looked for this far above and below a spawn point.
SpawnYRange = 2.0
