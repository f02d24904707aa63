// A body's break behaviour for tests: it never asks to break, and it keeps the lumps it was told to break
// in order. It is not counted: the test owns it, and it must outlive every body that names it (a body
// lets go of its breakable when it goes).
#pragma once

#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"

namespace qv_physics_test {

class CountedBreaks : public qvIDynBreakableObject {
public:
    bool ShouldBreak(QV::Lump*, float, void*, int, float*) override { return false; }
    void SetImpulseScale(float) override {}
    void Break(QV::Lump* lump, void*) override { broken.push_back(lump); }
    void Release() override {}
    int Initialise(void*) override { return 0; }
    qvIDynBreakableObject* AddRef() override { return this; }
    void Reset() override {}
    const char* GetDescription() override { return nullptr; }
    int WriteDescription(char*, int) override { return 0; }
    std::vector<QV::Lump*> broken;
};

}  // namespace qv_physics_test
