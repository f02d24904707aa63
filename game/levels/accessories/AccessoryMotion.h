// AccessoryMotion: the motion part of an accessory type that poses its instances itself (the rotating and
// the bobbing test type). The type is made by the class factory as a custom accessory type, so the motion
// the engine's animated accessory instance asks for is a member that forwards to its type, not a second
// factory base of the type.
#pragma once

#include <cstdint>

#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"

template <class Owner>
class AccessoryMotion final : public qvIDynAnimatedAccessoryDelegate {
public:
    explicit AccessoryMotion(Owner& owner) : m_owner(owner) {}
    int Initialise(void* argument) override { (void)argument; return 0; }
    void Initialise(qvDynAnimatedAccessoryInstance* instance) override { (void)instance; }
    bool Animate(qvDynAnimatedAccessoryInstance* instance, qvM34* out, std::int32_t timeMs) override {
        return m_owner.Animate(instance, out, timeMs);
    }
    void GetBoundsAndMatrix(qvDynAnimatedAccessoryInstance* instance, qvBox* bounds, qvM34* placement) override {
        m_owner.GetBoundsAndMatrix(instance, bounds, placement);
    }

private:
    Owner& m_owner;
};
