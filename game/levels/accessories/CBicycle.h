// CBicycle ("Bicycle"): a standard accessory without the standard per-body bookkeeping. It keeps the
// standard set-up and collision handling, but binds no instance, so its bodies never get the standard
// body hand-over when they come to life nor its clean-up when they go back to their pool.
#pragma once

#include "game/levels/accessories/CStandardAccessory.h"

class CBicycle : public CStandardAccessory {
public:
    static constexpr const char* kClassName = "Bicycle";

    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override {
        (void)instance, (void)type, (void)data;
    }
    void AttachBody(QV::Lump* lump, QV::Lump* touching) override { (void)lump, (void)touching; }
    void DetachBody(QV::Lump* lump) override { (void)lump; }
};
