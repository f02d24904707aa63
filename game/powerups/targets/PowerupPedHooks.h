// How the powerups, which sit below the peds, reach the current race's pedestrians: the peds' library fills
// this table when the race's ped manager is made and empties it when the manager goes. A ped is handed
// around as its powerup target (the CPowerupVfxTarget it is); the powerup code never touches it otherwise.
// While the table is empty there are no pedestrians: nothing is gathered, hit or pushed.
//
// A target record can outlive its ped (the effect instances keep records across steps): every use of a
// record's ped asks isLive first.
//
// Threads: the game-update thread (the race's step, the powerups' fire and update, their scripts).
#pragma once

#include <vector>

struct lua_State;
class CPowerupVfxTarget;
class CVehicle;
namespace QV {
class Lump;
}

struct PowerupPedHooks {
    // The race's peds, in the ped manager's order.
    void (*collect)(std::vector<CPowerupVfxTarget*>* out) = nullptr;
    // Still one of the race's peds.
    bool (*isLive)(const CPowerupVfxTarget* ped) = nullptr;
    // Alive (its life state below dead) with no scripted death pending.
    bool (*isAliveAndFree)(CPowerupVfxTarget* ped) = nullptr;
    // Its life state reports it dead (killed or blown apart).
    bool (*isDead)(CPowerupVfxTarget* ped) = nullptr;
    // The ped's script object ("__LUA_Ped_interface"); nil for a ped that is gone.
    void (*push)(lua_State* L, CPowerupVfxTarget* ped) = nullptr;
    // Registers "__LUA_Ped_interface" in the state.
    void (*registerClass)(lua_State* L) = nullptr;
    // The live ped a lump belongs to (its body, a limb or a prop), null for any other lump.
    CPowerupVfxTarget* (*fromLump)(QV::Lump* lump) = nullptr;
    // A weapon's hit: the ped's impact details name the attacking vehicle for the game's hit window.
    void (*registerHit)(CPowerupVfxTarget* ped, CVehicle* attacker) = nullptr;
};

// Installs the table (null empties it). With a powerup manager already made, the ped class is registered
// in its script state at once (through the install listener); a manager made later registers it itself.
void PowerupPeds_SetHooks(const PowerupPedHooks* hooks);
// Called after every install: the powerup manager, which stands above this table, sets it when it is made
// and registers the ped class in the current manager's script state from it.
void PowerupPeds_SetInstallListener(void (*listener)());
const PowerupPedHooks& PowerupPeds_Hooks();

// The table's answers, each false/null/nil while it is empty.
bool PowerupPeds_IsLive(const CPowerupVfxTarget* ped);
bool PowerupPeds_IsAliveAndFree(CPowerupVfxTarget* ped);
// A ped that is gone counts as dead.
bool PowerupPeds_IsDead(CPowerupVfxTarget* ped);
// A live ped's body lump (null for a ped that is gone).
QV::Lump* PowerupPeds_Lump(CPowerupVfxTarget* ped);
CPowerupVfxTarget* PowerupPeds_FromLump(QV::Lump* lump);
void PowerupPeds_Push(lua_State* L, CPowerupVfxTarget* ped);
void PowerupPeds_RegisterHit(CPowerupVfxTarget* ped, CVehicle* attacker);
