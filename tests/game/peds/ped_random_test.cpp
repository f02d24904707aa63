// The ped manager's generator (seed history, record flags, its place in the recorded-object list, the
// reseed) and the random choices drawn from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dynamics/netstate/qv_RecordedObjects.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/peds/ped/PM_Random.h"
#include "game/peds/ped/PedRandom.h"

namespace ped_random_test {

// Counts the steps and answers the values the test queues (then 0).
class ScriptedRandom : public IPedRandom {
public:
    explicit ScriptedRandom(std::vector<std::uint32_t> values = {}) : m_values(std::move(values)) {}
    // A step past the queued values still counts, so steps() gives the number of draws a picker
    // made even when the script was too short.
    std::uint32_t Step() override {
        const std::uint32_t value = m_steps < m_values.size() ? m_values[m_steps] : 0;
        ++m_steps;
        return value;
    }
    std::size_t steps() const { return m_steps; }

private:
    std::vector<std::uint32_t> m_values;
    std::size_t m_steps = 0;
};

// The mechanics clock is global, so the fixture saves its step and time before changing them and
// puts both back, whatever a test set in between.
class PMRandom : public testing::Test {
protected:
    PMRandom() : m_step(qv_Time_GetMechanicsStep()), m_now(qv_Time_GetMechanicsMs()) { qv_Time_SetMechanicsStep(0.016f); }
    ~PMRandom() override {
        qv_Time_SetMechanicsStep(m_step);
        qv_Time_SetMechanicsMs(m_now);
    }

private:
    float m_step;
    std::int32_t m_now;
};

// The window is 120 steps of 16 ms, or 1920 ms. With 5000 as the newest time the oldest one kept
// is 5000 - 1920 = 3080, so 3079 falls out and 3080 stays.
TEST_F(PMRandom, TheSeedHistoryKeeps120StepsBeforeTheNewestTime) {
    ASSERT_EQ(qv_Time_GetMechanicsStepMs(), 16);
    PM_Random random;
    for (std::int32_t time : {3000, 3079, 3080, 3500, 4999}) random.StoreSeed(time, time + 1);
    random.StoreSeed(5000, 77);
    std::vector<std::int32_t> times;
    for (const auto& [time, seed] : random.GetHistory()) times.push_back(time);
    EXPECT_EQ(times, (std::vector<std::int32_t>{3080, 3500, 4999, 5000}));
    EXPECT_EQ(random.GetSeedAt(3080), 3081);
    EXPECT_EQ(random.GetSeedAt(3079), 0);

    // Here the newest time is smaller than the window: 1000 - 1920 is negative, so no entry is old
    // enough to be dropped.
    PM_Random early;
    for (std::int32_t time : {0, 500, 999}) early.StoreSeed(time, 1);
    early.StoreSeed(1000, 5);
    EXPECT_EQ(early.GetHistory().size(), 4u);
    // A second seed for a time already held replaces the first, so the size stays at 4.
    early.StoreSeed(1000, 6);
    EXPECT_EQ(early.GetSeedAt(1000), 6);
    EXPECT_EQ(early.GetHistory().size(), 4u);
}

TEST_F(PMRandom, RecordFlagsAndTheRecordedObjectList) {
    const std::uint32_t mask = qv_RecordedObjects_GetRecordMask();
    const std::size_t before = qv_RecordedObjects_List().size();
    {
        PM_Random random;
        EXPECT_EQ(random.GetRecordId(), 32);
        ASSERT_EQ(qv_RecordedObjects_List().size(), before + 1);
        EXPECT_EQ(qv_RecordedObjects_List().back(), &random);
        // Bit 1 is cleared first so that the check below proves flag 33 set it: flags count modulo
        // 32, and 33 lands on bit 1, mask 0x2.
        random.ClearRecordFlag(1);
        random.SetRecordFlag(33);
        EXPECT_EQ(qv_RecordedObjects_GetRecordMask() & 0x2u, 0x2u);
        random.ClearRecordFlag(1);
        EXPECT_EQ(qv_RecordedObjects_GetRecordMask() & 0x2u, 0u);

        // One taken out early leaves the list alone when it goes.
        auto* loose = new PM_Random;
        qv_RecordedObjects_Unregister(loose);
        // A copy, taken after the unregister and while random is still listed: the delete must
        // neither remove another entry nor change the order.
        const std::vector<QV::IRecordedObject*> list = qv_RecordedObjects_List();
        delete loose;
        EXPECT_EQ(qv_RecordedObjects_List(), list);
    }
    EXPECT_EQ(qv_RecordedObjects_List().size(), before);
    for (int bit = 0; bit < 32; ++bit) {
        if (mask & (1u << bit)) qv_RecordedObjects_SetRecordFlag(bit);
    }
}

// FNV-1a from 0x050C5D1F over the eight bytes, written out independently.
std::uint32_t ReferenceSeed(std::uint32_t start, std::int32_t time) {
    // The start goes in first, then the time, each low byte first by shifts, so the host's byte
    // order plays no part. For 0xCAFE and 123456 (0x1E240) the bytes are FE CA 00 00 40 E2 01 00.
    const unsigned char bytes[8] = {
        static_cast<unsigned char>(start), static_cast<unsigned char>(start >> 8),
        static_cast<unsigned char>(start >> 16), static_cast<unsigned char>(start >> 24),
        static_cast<unsigned char>(time), static_cast<unsigned char>(time >> 8),
        static_cast<unsigned char>(time >> 16), static_cast<unsigned char>(static_cast<std::uint32_t>(time) >> 24)};
    std::uint32_t hash = 0x050C5D1Fu;
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 16777619u;
    return hash;
}

// A reseed depends on the base, its argument and the mechanics time, not on the numbers drawn so
// far, so the clock has to be set before the reseeds.
TEST_F(PMRandom, TwoGeneratorsWithOneBaseReseedAlikeAtOneTime) {
    PM_Random a, b;
    a.SetSeed(0xCAFE);
    b.SetSeed(0xCAFE);
    EXPECT_EQ(a.GetBase(), 0xCAFEu);
    a.Step();  // drawn before the reseed: it makes no difference after it
    qv_Time_SetMechanicsMs(123456);
    a.Reseed(0);
    b.Reseed(0);
    EXPECT_EQ(a.GetSeed(), ReferenceSeed(0xCAFE, 123456));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Step(), b.Step()) << i;
    a.Reseed(7);
    EXPECT_EQ(a.GetSeed(), ReferenceSeed(0xCAFE + 7, 123456));
    // The sum wraps: 0xFFFFFFFF + 1 is 0. A negative time is hashed by its two's complement bytes,
    // F0 FF FF FF for -16.
    EXPECT_EQ(PM_Random::SeedFor(0xFFFFFFFFu, 1, -16), ReferenceSeed(0, -16));
}

TEST(PedRandomChoices, NamesAndWeightedNames) {
    struct Named {
        const char* name;
        float weight;
    };
    auto nameOf = [](const Named& n) { return n.name; };
    auto weightOf = [](const Named& n) { return n.weight; };

    // One generator serves both checks, so the count of 0 after them covers the empty list and the
    // single name alike.
    ScriptedRandom none;
    EXPECT_EQ(PedRandom_PickName(none, std::vector<Named>{}, nameOf), nullptr);
    EXPECT_STREQ(PedRandom_PickName(none, std::vector<Named>{{"only", 1}}, nameOf), "only");
    EXPECT_EQ(none.steps(), 0u);
    ScriptedRandom last({32767});
    EXPECT_STREQ(PedRandom_PickName(last, std::vector<Named>{{"a", 1}, {"b", 1}, {"c", 1}}, nameOf), "c");
    EXPECT_EQ(last.steps(), 1u);

    // Weights 1 and 3 give light a quarter of the 32768 possible draws, 0 to 8191, and heavy the
    // rest; the cases sit on both sides of that edge.
    const std::vector<Named> weighted = {{"light", 1.0f}, {"heavy", 3.0f}};
    struct Case {
        std::uint32_t value;
        const char* expected;
    };
    for (const Case& c : {Case{0, "light"}, Case{8191, "light"}, Case{8192, "heavy"}, Case{32767, "heavy"}}) {
        ScriptedRandom random({c.value});
        EXPECT_STREQ(PedRandom_PickWeightedName(random, weighted, nameOf, weightOf), c.expected) << c.value;
        EXPECT_EQ(random.steps(), 1u);
    }
    ScriptedRandom empty;
    EXPECT_EQ(PedRandom_PickWeightedName(empty, std::vector<Named>{}, nameOf, weightOf), nullptr);
    EXPECT_EQ(PedRandom_PickWeightedName(empty, std::vector<Named>{{"zero", 0.0f}}, nameOf, weightOf), nullptr);
}

TEST(PedRandomChoices, WithChanceTriesOneEntry) {
    struct Entry {
        const char* name;
        float weight;
        float chance;
    };
    auto nameOf = [](const Entry& e) { return e.name; };
    auto weightOf = [](const Entry& e) { return e.weight; };
    auto chanceOf = [](const Entry& e) { return e.chance; };
    std::string used;
    auto use = [&used](const char* name) { used = name; };

    ScriptedRandom empty;
    EXPECT_FALSE(PedRandom_PickWithChance(empty, std::vector<Entry>{}, 4.0f, nameOf, weightOf, chanceOf, use));
    // Unlike PedRandom_PickName, this picker spends a step even when the list turns out to be
    // empty.
    EXPECT_EQ(empty.steps(), 1u);

    // The weights lay the entries end to end: a up to 1, b up to 4, the nameless one up to 5. The
    // caller passes that total itself.
    const std::vector<Entry> list = {{"a", 1.0f, 1.0f}, {"b", 3.0f, 0.5f}, {"", 1.0f, 1.0f}};
    struct Case {
        std::uint32_t first, second;
        bool used;
        const char* name;
        std::size_t steps;
    };
    const Case cases[] = {
        {0, 32767, true, "a", 2},       // u = 0: the first entry, chance 1
        {16383, 16383, true, "b", 2},   // u = 2.5 reaches b; a fraction of 0.5 is at or below its chance
        {16383, 16500, false, "", 2},   // the chance draw misses: no second entry is tried
        {32767, 0, false, "", 2},       // u = 5 ends on the nameless entry
    };
    for (const Case& c : cases) {
        // A miss does not call use, so a name left from the case before would be taken for this
        // one's.
        used.clear();
        ScriptedRandom random({c.first, c.second});
        EXPECT_EQ(PedRandom_PickWithChance(random, list, 5.0f, nameOf, weightOf, chanceOf, use), c.used) << c.first;
        EXPECT_EQ(used, c.name) << c.first;
        EXPECT_EQ(random.steps(), c.steps) << c.first;
    }
}

TEST(PedRandomChoices, ModeFallsBackToTheFirstPassingItemOfWeightZero) {
    struct Item {
        int mode;
        float weight;
        bool passes;
    };
    auto weightOf = [](const Item& i) { return i.weight; };
    auto passes = [](const Item& i) { return i.passes; };
    // Item 2 has the largest weight but does not pass, so it takes no share. Item 3 passes with
    // weight 0 and would be chosen only if no passing item had weight. That leaves item 4 for both
    // the lowest and the highest draw.
    const std::vector<Item> items = {{1, 0.0f, false}, {2, 2.0f, false}, {3, 0.0f, true}, {4, 1.0f, true}};
    ScriptedRandom low({0});
    EXPECT_EQ(PedRandom_PickMode(low, items, weightOf, passes)->mode, 4);
    ScriptedRandom top({32767});
    EXPECT_EQ(PedRandom_PickMode(top, items, weightOf, passes)->mode, 4) << "the top draw still takes a weighted item";
    const std::vector<Item> zeros = {{5, 0.0f, true}, {6, 0.0f, true}};
    ScriptedRandom any({100});
    EXPECT_EQ(PedRandom_PickMode(any, zeros, weightOf, passes)->mode, 5);
    ScriptedRandom nothing;
    EXPECT_EQ(PedRandom_PickMode(nothing, std::vector<Item>{{7, 1.0f, false}}, weightOf, passes), nullptr);
    EXPECT_EQ(nothing.steps(), 0u);
}

struct FakePed {
    bool alive = true;
    bool dormant = false;
    float distance = 100.0f;
};

TEST(PedRandomCrowd, PickRounds) {
    auto counts = [](const FakePed* p) { return p->alive && !p->dormant; };
    auto distance = [](const FakePed* p) { return p->distance; };
    using Distance = decltype(distance);

    ScriptedRandom none;
    EXPECT_EQ(PedRandom_PickFromCrowd(none, std::vector<const FakePed*>{}, 0, counts, &distance), nullptr);
    EXPECT_EQ(none.steps(), 0u);

    // Ten peds, none within 10 of the route: every round ends at the list's end (11 measured would be
    // needed), and after 20 rounds the nearest seen is the answer.
    std::vector<FakePed> crowd(10);
    for (int i = 0; i < 10; ++i) crowd[i].distance = 50.0f + static_cast<float>(i == 6 ? -20 : i);
    std::vector<const FakePed*> peds;
    for (const FakePed& p : crowd) peds.push_back(&p);
    // The script is empty, so each of the 20 rounds draws 0 and starts from the first ped.
    ScriptedRandom far;
    EXPECT_EQ(PedRandom_PickFromCrowd(far, peds, 10, counts, &distance), &crowd[6]);
    EXPECT_EQ(far.steps(), 20u);

    // A ped within 10 is the answer at once.
    crowd[8].distance = 9.5f;
    // (7 << 15) / 10 + 1 is 22938, and 22938 * 10 / 32768 is just over 7; without the + 1 it would
    // be 6.9998 and cut to 6.
    ScriptedRandom near({(7u << 15) / 10 + 1});  // skip 7 counted peds: measuring starts at the eighth
    EXPECT_EQ(PedRandom_PickFromCrowd(near, peds, 10, counts, &distance), &crowd[8]);
    EXPECT_EQ(near.steps(), 1u);

    // Without a route the first counted ped after the skip; the dead and the dormant are not counted.
    crowd[0].alive = false;
    // With these two out, eight peds count, which is the live number passed below. The draw of 0
    // skips none, so ped 2 comes first.
    crowd[1].dormant = true;
    ScriptedRandom plain({0});
    EXPECT_EQ(PedRandom_PickFromCrowd(plain, peds, 8, counts, static_cast<const Distance*>(nullptr)), &crowd[2]);
    // One live ped: no draw.
    ScriptedRandom one;
    EXPECT_EQ(PedRandom_PickFromCrowd(one, peds, 1, counts, static_cast<const Distance*>(nullptr)), &crowd[2]);
    EXPECT_EQ(one.steps(), 0u);
}

TEST(PedRandomCrowd, ARoundReturnsTheNearestAfterMPlusOneMeasured) {
    auto counts = [](const FakePed*) { return true; };
    auto distance = [](const FakePed* p) { return p->distance; };
    // live says 3 but the list holds 6: the fourth measured ends the round with the nearest of the four.
    std::vector<FakePed> crowd(6);
    // 20 and 25 stand after the fourth ped, so a round that ran on to the list's end would return
    // ped 4 instead of ped 1. No distance is within 10, which would end the round early.
    const float d[6] = {40, 30, 35, 45, 20, 25};
    for (int i = 0; i < 6; ++i) crowd[i].distance = d[i];
    std::vector<const FakePed*> peds;
    for (const FakePed& p : crowd) peds.push_back(&p);
    ScriptedRandom random({0});
    EXPECT_EQ(PedRandom_PickFromCrowd(random, peds, 3, counts, &distance), &crowd[1]);
    EXPECT_EQ(random.steps(), 1u);
}

}  // namespace ped_random_test
