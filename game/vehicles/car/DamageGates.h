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
// Live play or a re-run of rewound ticks, but neither a replay playing back nor the rewind pass: a step of
// the car's own bookkeeping runs (its collision shape follows its parts, its damage log moves on a step,
// its crumple budget is renewed). A re-run step must leave the car as the first run of that step left it,
// or the machine that rewound drives on with another shape than the others; and what the re-run changes
// must enter the log, or a later rewind over it cannot take it back.
bool Damage_RunsStep();
// The current race is a networked one.
bool Damage_IsNetworkRace();
