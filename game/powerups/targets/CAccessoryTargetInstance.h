// CAccessoryTargetInstance: an accessory's lump as a powerup target. Accessories are no game objects of
// their own, so the effect targets and the weapons wrap a candidate lump in one of these (built on the
// stack, copied only into a kept record); it is also the Lua object through which action scripts handle
// the accessory ("__LUA_AccessoryTargetInstance_interface").
//
// The lump is not owned. The 40-byte block is the target's own scratch, zeroed when made and copied byte
// for byte.
//
// Threads: the game update; Lua calls under the race script context's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/core/targets/CPowerupVfxTarget.h"

class IStack;
namespace QV {
class Lump;
}

class CAccessoryTargetInstance : public QV::CLuaClass<CAccessoryTargetInstance>, public CPowerupVfxTarget {
public:
    static constexpr const char* kLuaClassName = "__LUA_AccessoryTargetInstance_interface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CAccessoryTargetInstance> kLuaMethods[];
    static constexpr std::size_t kBlockBytes = 40;

    explicit CAccessoryTargetInstance(QV::Lump* lump);
    CAccessoryTargetInstance(const CAccessoryTargetInstance& other);
    CAccessoryTargetInstance& operator=(const CAccessoryTargetInstance& other);
    ~CAccessoryTargetInstance() override;

    // ---- CPowerupVfxTarget ----
    QV::Lump* GetLump() override { return m_lump; }
    // From the lump's body, in world axes.
    void GetAngularVelocity(qvV3* out) override;
    float GetRevs() override { return 0.0f; }
    void GetLocalVelocity(qvV3* out) override;
    float GetWheelRatio() override { return 0.0f; }

    const std::uint8_t* GetBlock() const { return m_block->data(); }
    std::uint8_t* GetBlock() { return m_block->data(); }

    // ---- Script methods ----
    int PhysicNow(IStack& stack);
    int DoBreak(IStack& stack);
    int SnapOff(IStack& stack);
    int GetLumpLua(IStack& stack);
    int GetDynamics(IStack& stack);
    int SetLastHitBy(IStack& stack);
    int DeterministicRandom(IStack& stack);
    int IsFreeToMove(IStack& stack);

    // The draw DeterministicRandom makes for n from the lump id s.
    static std::int32_t DeterministicDraw(std::uint32_t s, std::int64_t n);
    // The lump was sent out of the world (pool flag 0x200).
    static bool IsOutOfWorld(const QV::Lump* lump);

private:
    void BringToLife();
    void Break();

    QV::Lump* m_lump;
    std::unique_ptr<std::array<std::uint8_t, kBlockBytes>> m_block;
};
