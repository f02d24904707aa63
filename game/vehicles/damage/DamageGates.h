// The gates the damage code checks before it changes anything that a replay or a re-run of the mechanics
// would change again: an action replay playing back, the damage rewind pass, a re-simulation of the world.
#pragma once

// The damage rewind pass runs (set by the pass, read by every damage gate).
void Damage_SetRewindRunning(bool running);
bool Damage_IsRewindRunning();
// The world re-runs rewound ticks.
bool Damage_IsResimulating();
// None of the three: live play, where damage may be recorded.
bool Damage_IsReplaySafe();
// The current race is a networked one.
bool Damage_IsNetworkRace();
