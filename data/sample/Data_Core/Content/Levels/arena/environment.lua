-- The arena's environment: the race catalogue lists the level under "arena".
module("levels.arena.environment", environment_config)
name = "Arena"
