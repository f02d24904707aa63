// The search for the trigger a moving body hits: the first enabled trigger whose sphere and detailed tests
// pass gives its index and flag; the radius is the point's move between the body's placements plus the
// extra radius.
#include <gtest/gtest.h>

#include <vector>

#include "engine/maths/vector/qv_Matrix.h"
#include "game/levels/ITrackTrigger.h"

namespace {

class TableTrigger final : public ITrackTrigger {
public:
    TableTrigger(bool enabled, bool sphere, bool detailed, std::int32_t flag)
        : enabled(enabled), sphere(sphere), detailed(detailed), flag(flag) {}
    bool IsEnabled() const override { return enabled; }
    bool SphereTest(const qvV3& point, float radius) const override {
        lastPoint = point;
        lastRadius = radius;
        return sphere;
    }
    bool DetailedTest(const qvM34&, const qvM34&, void*, std::int32_t* out) const override {
        ++detailedCalls;
        *out = flag;
        return detailed;
    }
    bool enabled, sphere, detailed;
    std::int32_t flag;
    mutable qvV3 lastPoint{};
    mutable float lastRadius = 0.0f;
    mutable int detailedCalls = 0;
};

qvM34 At(float x) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    m.m[3][0] = x;
    return m;
}

TEST(TriggerHits, TheFirstPassingTriggerWinsAndNoneGivesTheLastFlag) {
    TableTrigger disabled(false, true, true, 9);
    TableTrigger farAway(true, false, true, 8);
    TableTrigger missed(true, true, false, 5);
    TableTrigger hit(true, true, true, 7);
    TableTrigger later(true, true, true, 6);
    struct Case {
        std::vector<ITrackTrigger*> triggers;
        int index;
        std::int32_t flag;
    };
    const Case cases[] = {
        {{&disabled, &farAway, &missed, &hit, &later}, 3, 7},
        {{&disabled, &farAway, &missed}, -1, 5},  // the detailed test's last flag stays
        {{}, -1, 42},                             // nothing tried: the flag as it was
    };
    for (const Case& c : cases) {
        std::int32_t flag = 42;
        EXPECT_EQ(CGameTrack_FindTriggerHit(c.triggers, 0.5f, At(3.0f), At(1.0f), {1.0f, 0.0f, 0.0f}, nullptr, &flag),
                  c.index);
        EXPECT_EQ(flag, c.flag);
    }
    EXPECT_EQ(later.detailedCalls, 0) << "the search ends at the first hit";
    // The point in the world (4, 0, 0), moved 2 between the placements, plus 0.5.
    EXPECT_FLOAT_EQ(hit.lastPoint.x, 4.0f);
    EXPECT_FLOAT_EQ(hit.lastRadius, 2.5f);
}

}  // namespace
