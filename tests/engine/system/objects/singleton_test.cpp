// QV::Singleton: the instance is published from the start of construction to the end of destruction.
#include <gtest/gtest.h>

#include "engine/system/objects/qv_Singleton.h"

namespace {

class Probe;
Probe* g_seen_in_destructor = nullptr;

class Probe : public QV::Singleton<Probe> {
public:
    Probe() : seenInConstructor(GetInstance()) {}
    ~Probe() { g_seen_in_destructor = GetInstance(); }
    Probe* seenInConstructor;
};

TEST(Singleton, TheInstanceLivesFromConstructionToDestruction) {
    EXPECT_EQ(Probe::GetInstance(), nullptr);
    {
        Probe probe;
        EXPECT_EQ(probe.seenInConstructor, &probe);
        EXPECT_EQ(Probe::GetInstance(), &probe);
    }
    EXPECT_NE(g_seen_in_destructor, nullptr);
    EXPECT_EQ(Probe::GetInstance(), nullptr);
}

}  // namespace
