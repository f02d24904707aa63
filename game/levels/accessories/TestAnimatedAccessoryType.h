// TestAnimatedAccessoryType ("TestAnimatedAccessoryType"): a test accessory that bobs its object up and
// down. Over each 12-second cycle the placed object rises and falls by "height" (sin of the cycle's angle,
// half a turn over the first 9 seconds) and rests for the last 3.
//
// Threads: the game-update thread (binding) and the animated accessories' bucket jobs (Animate, which only
// reads the type).
#pragma once

#include <cstdint>

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "game/levels/accessories/AccessoryMotion.h"

inline constexpr std::int32_t kQvTestAnimationCycleMs = 12000;

class TestAnimatedAccessoryType : public qvDynCustomAccessoryType {
public:
    static constexpr const char* kClassName = "TestAnimatedAccessoryType";

    using qvDynCustomAccessoryType::Initialise;
    // No collision audio of its own: 0.
    int Initialise(void* argument) override { (void)argument; return 0; }
    // Reads "height" (0 when absent).
    int Initialise(qvDynAccessoryType* type, const char* parameters) override;
    // An animated accessory instance for the lump, kept by the lump.
    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override;
    void OnInstanceReleased(QV::Lump* instance) override { (void)instance; }
    void OnNoFreeBody(QV::Lump* lump) override { (void)lump; }
    bool AllowsJointing(QV::Lump* lump) override { (void)lump; return false; }
    void Update(void* argument) override { (void)argument; }
    void Reset() override {}

    // The placement raised by max(sin(a) x height, 0), a = (t mod 12000) x 180 / 9000 degrees; true.
    bool Animate(qvDynAnimatedAccessoryInstance* instance, qvM34* out, std::int32_t timeMs);
    // The body's box with its top raised by the height (all 0 without a body), and the lump's matrix.
    void GetBoundsAndMatrix(qvDynAnimatedAccessoryInstance* instance, qvBox* bounds, qvM34* placement);
    // How far the object is raised at a time.
    float RaiseAt(std::int32_t timeMs) const;

    float GetHeight() const { return m_height; }
    qvIDynAnimatedAccessoryDelegate* GetMotion() { return &m_motion; }

private:
    AccessoryMotion<TestAnimatedAccessoryType> m_motion{*this};
    qvDynAccessoryType* m_owner = nullptr;
    float m_height = 0.0f;
};
