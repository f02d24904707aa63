// The choice of an animation entry: the lock, the weighted draw among passing entries, the weight-0
// fallback, the logged default, and the one generator step it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/peds/animation/PedAnimationChoice.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/IPedRandom.h"
#include "support/system/log_capture.h"

namespace ped_animation_choice_test {

// Scripted generator: Step returns the same value on every call and counts the calls, so a test
// can fix the draw and also check how many steps the choice took.
class FixedRandom : public IPedRandom {
public:
    explicit FixedRandom(std::uint32_t value) : m_value(value) {}
    std::uint32_t Step() override {
        ++steps;
        return m_value;
    }
    int steps = 0;

private:
    std::uint32_t m_value;
};

constexpr std::uint32_t kWalk = 2;

// Entries are named by position, so ListOf({1, 3}) gives "e0" with weight 1 and "e1" with weight
// 3, all under the one mode that Choose asks for.
CLuaPedAnimations ListOf(const std::vector<float>& weights) {
    CLuaPedAnimations animations;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        CLuaPedAnimationEntry entry;
        entry.anim = "e" + std::to_string(i);
        entry.Weight = weights[i];
        animations.Lists[kWalk].Entries.push_back(entry);
    }
    return animations;
}

const auto kAll = [](const CLuaPedAnimationEntry&) { return true; };

// Builds a fresh generator per call, so steps counts this choice alone. A null result becomes
// "none", which cannot clash with the "e" names from ListOf.
std::string Choose(CLuaPedAnimations& animations, std::uint32_t value,
                   const std::function<bool(const CLuaPedAnimationEntry&)>& passes = kAll, int* steps = nullptr) {
    FixedRandom random(value);
    const CLuaPedAnimationEntry* entry = PedAnimation_ChooseEntry(random, animations, kWalk, passes, "OLD_MAN", "walk");
    if (steps) *steps = random.steps;
    return entry ? entry->anim : "none";
}

TEST(PedAnimationChoice, WeightsLockAndFallbacks) {
    CLuaPedAnimations weighted = ListOf({1, 3});
    // Of a total weight of 4, e0 owns the first quarter of the range 0 to 32767. The boundary is
    // therefore near 8192, and the middle two values sit on either side of it.
    const struct {
        std::uint32_t value;
        const char* chosen;
    } draws[] = {{0, "e0"}, {8191, "e0"}, {8193, "e1"}, {32767, "e1"}};
    for (const auto& d : draws) EXPECT_EQ(Choose(weighted, d.value), d.chosen) << d.value;

    weighted.Lists[kWalk].LockIndex = 1;
    // Starts at -1 so that the 0 expected below must have been written by Choose.
    int steps = -1;
    EXPECT_EQ(Choose(weighted, 0, kAll, &steps), "e1");
    EXPECT_EQ(steps, 0) << "a lock draws nothing";

    CLuaPedAnimations zeros = ListOf({0, 2, 0});
    EXPECT_EQ(Choose(zeros, 0), "e1") << "the walk never lands on a weight-0 entry";
    auto notSecond = [](const CLuaPedAnimationEntry& e) { return e.anim != "e1"; };
    EXPECT_EQ(Choose(zeros, 0, notSecond, &steps), "e0") << "all passing weights 0: the first of them";
    EXPECT_EQ(steps, 1);

    qv_test::LogCapture log;
    // The assignment replaces the whole object, so the lock set on entry 1 above is gone. No entry
    // passes, and the first one is returned with a warning framed by two marker lines.
    EXPECT_EQ(Choose(weighted = ListOf({1, 1}), 0, [](const CLuaPedAnimationEntry&) { return false; }), "e0");
    EXPECT_EQ(qv_test::LogCapture::Count("##############"), 2);
    EXPECT_EQ(qv_test::LogCapture::Count(
                  "WARNING ::  Cannot get an animation for ped type 'OLD_MAN' mode 'walk' using first entry as default."),
              1);

    // With no entries there is no first one to default to, so the result is null.
    CLuaPedAnimations empty;
    empty.Lists[kWalk];
    EXPECT_EQ(Choose(empty, 0), "none");
    EXPECT_EQ(Choose(weighted, 0, kAll, nullptr), "e0");
    CLuaPedAnimations stale = ListOf({1});
    stale.Lists[kWalk].LockIndex = 4;
    EXPECT_EQ(Choose(stale, 0), "none") << "a lock past the list reads nothing";
}

}  // namespace ped_animation_choice_test
