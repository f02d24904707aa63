-- The arena's trigger volumes: a car entering the zone round the lift sends the message "ARENA_LIFT", which
-- starts the lift's rise (its rigid-body animation is message-triggered).
module("levels.arena.zones.arena_triggers", static_volumes)

TRIGGERS = {
	lift = { type = "sphere", position = { -17, 0.5, 19 }, radius = 4, userdata = "MESSAGE CAR ONENTRY ARENA_LIFT" },
}
