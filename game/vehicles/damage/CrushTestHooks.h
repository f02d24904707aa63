// The crush test's answers that the damage of a collision depends on: whether the test mode is on, whether a
// lump is one of its wrecking balls, and the switching off of an auto-delete ball by its hit.
//
// The crush test tunes the damage model from above it, so the damage code asks through this table, which the
// crush test fills as a controller is made (a table of its own functions, never emptied: they answer for no
// controller too). While it is empty no controller was ever made, and every answer is that of a race without a
// crush test: false.
//
// Threads: filled on the game-update thread; read there and by the damage job.
#pragma once

class CrushTestController;
namespace QV {
class Lump;
}

struct CrushTestDamageHooks {
    bool (*isOn)(const CrushTestController* controller);
    bool (*isBall)(const CrushTestController* controller, const QV::Lump* lump);
    bool (*onBallHit)(CrushTestController* controller, QV::Lump* lump);
};

// The table stays the caller's and must outlive every collision (a table of constants).
void Damage_SetCrushTestHooks(const CrushTestDamageHooks* hooks);
bool Damage_CrushTestIsOn(const CrushTestController* controller);
bool Damage_CrushTestIsBall(const CrushTestController* controller, const QV::Lump* lump);
bool Damage_CrushTestOnBallHit(CrushTestController* controller, QV::Lump* lump);
