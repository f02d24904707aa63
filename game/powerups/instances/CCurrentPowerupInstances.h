// CCurrentPowerupInstances: a holder of powerup instances. Every vehicle owns one for its ordinary
// powerups (made through the powerup services, IPowerupServices), and the race's powerup manager owns one
// without a vehicle for the types whose Scope is global.
//
// A holder adds powerups (a repeated type stacks onto the instance that holds it), updates and removes its
// instances each mechanics step, keeps the driver's selection among the selectable (activatable, not
// DisableManualActivation) instances, and turns activation requests into vehicle input events (type 2,
// the type's 16-bit network id) that come back, on every machine at the same step, as SelectAndActivate.
//
// Removal: a finished instance stays listed, inactive, for 3000 ms (the span of the undo history, so a
// rewind inside it finds it again) and is deleted in the first step more than 3000 ms after its finish.
//
// Selection order: the candidates sorted by the real time they were collected, equal times by the order
// they were added to the holder (a sequence number of its own, never an address).
//
// Ownership: the holder owns its instances; the vehicle is borrowed (the holder goes with it).
//
// Threads: the game-update thread, inside the mechanics step (updates, adds, activations from input
// events) or the frame (the human input's requests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/powerups/IPowerupServices.h"

class CPowerupType;
class CPowerupTypeInstance;
class CVehicle;

// Scripts see a holder as "__LUA_PowerupInstances_interface": "GetCurrentlySelectedPowerup" (the selected
// instance or nil) and "GetPowerupByName" (name: the first active instance of a type of that name, compared
// without regard to case, or nil).
class CCurrentPowerupInstances : public QV::CLuaClass<CCurrentPowerupInstances>, public IPowerupHolder {
public:
    static constexpr const char* kLuaClassName = "__LUA_PowerupInstances_interface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CCurrentPowerupInstances> kLuaMethods[];
    int GetCurrentlySelectedPowerup(IStack& stack);
    int GetPowerupByName(IStack& stack);

    // How long a finished instance stays listed.
    static constexpr std::int32_t kKeepFinishedMs = 3000;

    // An empty holder of the vehicle (null: the manager's global holder).
    explicit CCurrentPowerupInstances(CVehicle* vehicle);
    CCurrentPowerupInstances(const CCurrentPowerupInstances&) = delete;
    CCurrentPowerupInstances& operator=(const CCurrentPowerupInstances&) = delete;
    ~CCurrentPowerupInstances() override;

    // The instance that now holds the type, or null (an instant type, a type restarted afresh).
    CPowerupTypeInstance* AddPowerup(CPowerupType* type, const QV::CDataObject& data);
    // One mechanics step: each instance updated (finished ones noted, removed ones deleted).
    virtual void Update();

    // ---- Selection ----
    // The next candidate (direction < 0) or the previous one, wrapping; the first with none selected.
    void CycleSelection(int direction);
    // Every instance of the type selected (a selectable type only); the others lose the selection and end
    // their firing.
    void SelectType(const CPowerupType* type);
    void SelectAndActivate(std::uint16_t typeId) override;
    CPowerupTypeInstance* GetSelected() const;
    int CountSelectable() const;
    // Nothing while the selection fires; otherwise the player's HUD is told and the selection cycles.
    void SelectNextGuarded(CVehicle* vehicle, int direction);

    // ---- Activation requests ----
    // The vehicle input event for an activated or activated_fused instance of a type the driver may use,
    // while the race allows powerups and the player has not completed the race.
    void RequestActivation(CPowerupTypeInstance* instance);
    // The same for the selected instance of kind momentary or activated_fused.
    void RequestMomentary();
    // Ends the firing of a momentary or activated_fused instance (null: the selected one); an
    // activated_fused one uses an activation.
    void StopMomentary(CPowerupTypeInstance* instance = nullptr);

    // ---- Look-ups ----
    // The first active instance whose type name matches without regard to case.
    CPowerupTypeInstance* FindByName(const char* name) const;
    // The first instance of the type, active or not.
    CPowerupTypeInstance* FindByType(const CPowerupType* type) const;
    void GetInstances(std::vector<CPowerupTypeInstance*>* out) const;
    const std::vector<std::unique_ptr<CPowerupTypeInstance>>& GetList() const { return m_instances; }
    CVehicle* GetVehicle() const { return m_vehicle; }

    // ---- Drops ----
    void DropByClass(bool activatable) override;
    void DropTrailerPowerups() override;

    // ---- Small queries ----
    int CountActiveOfKind(int kind) const override;
    int GetSelectedKind() const override;
    void FireSelected() override;
    CPowerupTypeInstance* GetFirstFiring() const;
    bool IsSelectedActive() const;
    // The selected instance's type is of that kind.
    bool IsSelectedOfKind(int kind) const;
    // Milliseconds (or seconds) since the instance's last activation.
    std::int32_t GetTimeSincePreFireMs(const CPowerupTypeInstance* instance) const;
    float GetTimeSincePreFire(const CPowerupTypeInstance* instance) const;
    // End time minus start time, in milliseconds.
    float GetTotalDuration(const CPowerupTypeInstance* instance) const;
    bool HasActive(const char* name) const override { return FindByName(name) != nullptr; }
    bool UseOnce(const char* name) override;
    bool DropByName(const char* name) override;
    void PushLua(lua_State* L) override { Push(L, this); }

    // Deletes every instance at once (no drop events): the manager's clearing.
    void Clear();
    // Whether the vehicle's player switches to a newly collected powerup by itself.
    static bool IsAutoSwitchOn(const CVehicle* vehicle);

protected:
    // A new instance of the holder's kind (the permanent holder makes permanent ones).
    virtual std::unique_ptr<CPowerupTypeInstance> MakeInstance(CPowerupType* type, const QV::CDataObject& data,
                                                               std::uint64_t sequence) const;
    // Hands every listed instance over to the caller; the list is empty afterwards.
    std::vector<std::unique_ptr<CPowerupTypeInstance>> TakeAll();
    // Lists an instance again at the end.
    void Adopt(std::unique_ptr<CPowerupTypeInstance> instance);

private:
    CPowerupTypeInstance* Append(CPowerupType* type, const QV::CDataObject& data);
    bool IsCandidate(const CPowerupTypeInstance& instance) const;
    // Whether the instance is one of this list's (the asserts' ownership check).
    bool Holds(const CPowerupTypeInstance* instance) const;
    void QueueActivationEvent(const CPowerupType* type);

    std::vector<std::unique_ptr<CPowerupTypeInstance>> m_instances;
    CVehicle* m_vehicle;
    std::uint64_t m_nextSequence = 1;
};
