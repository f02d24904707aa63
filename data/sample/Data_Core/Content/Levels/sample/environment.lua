-- The sample level's environment: the race catalogue lists the level under "sample".
module("levels.sample.environment", environment_config)
name = "Sample"
