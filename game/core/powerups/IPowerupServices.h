// IPowerupServices and IPowerupHolder: the powerups as the libraries below them reach them (the vehicles
// and the players), through one process-wide pointer.
//
// The powerups sit above the vehicles, yet every vehicle owns the holder of its powerups and looks up its
// "DetachTrailer" definition when it is made. The race's powerup manager (game/powerups) installs itself
// here when it is made and clears the pointer when it goes; outside a race, and in a race without
// powerups (a minimal one), the pointer is null and a vehicle simply holds no powerups.
//
// A holder made here belongs to the vehicle that asked for it and is deleted with it; the holder keeps no
// reference to the services. A definition stays valid while the manager that answered lives (the race).
//
// Threads: the pointer is an atomic; every operation runs on the game-update thread.
#pragma once

#include <cstdint>
#include <memory>

class CPowerupType;
class CVehicle;
struct lua_State;
namespace QV {
class CDataObject;
}

// A vehicle's holder of its current powerups, as the vehicle and its player use it.
class IPowerupHolder {
public:
    virtual ~IPowerupHolder() = default;
    // The vehicle's powerup input event (type 2): every instance of the type with that network id is
    // selected and activated, the others end their firing and lose the selection.
    virtual void SelectAndActivate(std::uint16_t typeId) = 0;
    // Expires every instance whose type is of an activatable kind (true) or of another kind (false),
    // except the vehicle's own "DetachTrailer" type.
    virtual void DropByClass(bool activatable) = 0;
    // Expires every instance whose type is dropped when a trailer comes off.
    virtual void DropTrailerPowerups() = 0;
    // Whether an active instance's type has the name (compared without regard to case).
    virtual bool HasActive(const char* name) const = 0;
    // Fires the first active instance of the name once, as one activation uses it (a voucher); false when
    // there is none.
    virtual bool UseOnce(const char* name) = 0;
    // The number of active instances of the kind (1 instant to 5 activated and fused).
    virtual int CountActiveOfKind(int kind) const = 0;
    // A holder of permanent powerups: every instance expired (one drop event each, so a rewind across the
    // removal restores them), marked removed and, with the flag, deleted; the list is emptied. An ordinary
    // holder does nothing.
    virtual void RemoveAll(bool deleteInstances) { (void)deleteInstances; }
    // Expires the first active instance of a type of the name (compared without regard to case); false
    // when there is none.
    virtual bool DropByName(const char* name) = 0;
    // The kind of the selected instance (1 instant to 5 activated and fused), 0 when none is selected.
    virtual int GetSelectedKind() const = 0;
    // Fires the selected instance as a computer driver does: an activated one (kind 3) once, as the race's
    // current parameter-change recorder while it fires; a momentary or fused one (4, 5) starts firing
    // (nothing while it fires already); nothing for other kinds or without a selection.
    virtual void FireSelected() = 0;
    // Pushes the holder's script object (the same one every time while it lives).
    virtual void PushLua(lua_State* L) = 0;
};

class IPowerupServices {
public:
    virtual ~IPowerupServices() = default;

    // The installed services, or null.
    static IPowerupServices* Get();
    // Installs the services (null removes them).
    static void Set(IPowerupServices* services);

    // A new empty holder of the vehicle's current powerups.
    virtual std::unique_ptr<IPowerupHolder> CreateHolder(CVehicle* vehicle) = 0;
    // The definition of the name (upper-cased for the look-up), or null.
    virtual const CPowerupType* FindDefinition(const char* name) const = 0;
    // A new empty holder of the vehicle's permanent powerups (instances that never run out).
    virtual std::unique_ptr<IPowerupHolder> CreatePermanentHolder(CVehicle* vehicle) = 0;
    // The type of the name given to the vehicle's permanent holder; false when the name is unknown.
    virtual bool AwardPermanent(CVehicle* vehicle, const char* name) = 0;
    // A group (first) or type of the name offered to the vehicle; false when the name is neither.
    virtual bool GiveByName(const char* name, CVehicle* vehicle, const QV::CDataObject& data) = 0;
    // The type of the name given to the vehicle at once (CPowerupType::Award); false when it is unknown.
    virtual bool AwardByName(CVehicle* vehicle, const char* name) = 0;
    // A type drawn from the gifting tier given to the vehicle at once; false when the tier gives none.
    virtual bool AwardGift(CVehicle* vehicle, int tier) = 0;
    // The vehicle goes: nothing queued for it is given any more.
    virtual void ForgetVehicle(const CVehicle* vehicle) = 0;
};
