// The random-number services: the generator stack, seeding and the typed draws.
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_VirtualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

// The random-number services: the generator stack, seeding, and the typed draws' values and steps.
namespace {

// Runs each test on a private generator seeded with a known state, and puts the default back.
class RandomDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = qv_Random_Select(&generator);
        generator = {1u, 1u, 0u, previous};
    }
    void TearDown() override {
        qv_Random_Current = qv_Random_Default();
        qv_Random_Default()->link = nullptr;
    }
    static std::uint32_t Expected(std::uint32_t state, int steps, std::uint32_t* last) {
        for (int i = 0; i < steps; ++i) *last = qv_Random_Step(&state);
        return state;
    }
    qvRandomState generator{};
    qvRandomState* previous = nullptr;
};

TEST_F(RandomDrawTest, TheRecurrence) {
    std::uint32_t state = 0;
    EXPECT_EQ(qv_Random_Step(&state), 38u);
    EXPECT_EQ(state, 2531011u);
    state = 1;
    EXPECT_EQ(qv_Random_Step(&state), 41u);
}

TEST_F(RandomDrawTest, DrawsTakeTheirStepsAndKeepTheirBounds) {
    struct Case {
        const char* name;
        int steps;
        float (*draw)();
        float lo, hi;
    };
    const Case cases[] = {
        {"unit", 1, [] { return qv_RandomUnit(); }, 0.0f, 1.0f},
        {"int 3..7", 1, [] { return static_cast<float>(qv_RandomInt(7, 3)); }, 3.0f, 7.0f},
        {"int 5..5", 0, [] { return static_cast<float>(qv_RandomInt(5, 5)); }, 5.0f, 5.0f},
        {"float 2..2", 0, [] { return qv_RandomFloat(2.0f, 2.0f); }, 2.0f, 2.0f},
        {"float -1..4", 1, [] { return qv_RandomFloat(4.0f, -1.0f); }, -1.0f, 4.0f},
        {"signed 0", 0, [] { return qv_RandomFloatSigned(0.0f); }, 0.0f, 0.0f},
        {"signed 3", 1, [] { return qv_RandomFloatSigned(-3.0f); }, -3.0f, 3.0f},
        {"int signed 4", 1, [] { return static_cast<float>(qv_RandomIntSigned(4)); }, -4.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t seed : {1u, 99u, 123456u, 0xFFFFFFFFu}) {
            generator.state = seed;
            std::uint32_t last = 0;
            const std::uint32_t after = Expected(seed, c.steps, &last);
            const float v = c.draw();
            EXPECT_GE(v, c.lo);
            EXPECT_LE(v, c.hi);
            EXPECT_EQ(generator.state, after);
        }
    }
    // Bounds in either order give the same value from the same state.
    generator.state = 777;
    const std::int32_t forwards = qv_RandomInt(3, 7);
    generator.state = 777;
    EXPECT_EQ(qv_RandomInt(7, 3), forwards);
    EXPECT_TRUE(std::signbit(qv_RandomFloatSigned(0.0f)));

    // The widest spans: the draw stays inside them (the product is 64-bit) and follows the output.
    for (std::uint32_t seed : {5u, 4242u, 0xABCDEFu}) {
        std::uint32_t last = 0;
        Expected(seed, 1, &last);
        generator.state = seed;
        const std::int32_t wide = qv_RandomInt(INT32_MIN, INT32_MAX);
        EXPECT_EQ(wide, static_cast<std::int32_t>(INT32_MIN + ((std::int64_t{1} << 32) * last) / 32768));
        generator.state = seed;
        const std::int32_t v = qv_RandomInt(0, 1000000);
        EXPECT_EQ(v, static_cast<std::int32_t>((std::int64_t{1000001} * last) / 32768));
    }
}

TEST_F(RandomDrawTest, ChancesAtTheirEdges) {
    // Find a state whose next output is 32767: the only draw at which a 100 percent chance fails.
    std::uint32_t state = 0;
    for (std::uint32_t s = 0;; ++s) {
        std::uint32_t t = s;
        if (qv_Random_Step(&t) == 32767u) {
            state = s;
            break;
        }
    }
    generator.state = state;
    EXPECT_FALSE(qv_RandomChance(100.0f));
    generator.state = state + 1;
    EXPECT_TRUE(qv_RandomChance(100.0f));
    for (std::uint32_t s : {0u, 5u, 70000u}) {
        generator.state = s;
        EXPECT_FALSE(qv_RandomChance(0.0f));
    }
}

TEST_F(RandomDrawTest, SeedingSelectingAndRestoring) {
    qv_Random_SetSeed(0);
    EXPECT_EQ(qv_Random_GetBaseSeed(), 1u);
    EXPECT_EQ(qv_Random_GetState(), 1u);
    EXPECT_EQ(qv_Random_RestoreState(), 1u);
    EXPECT_EQ(qv_Random_GetState(), 1u);  // the state before the seeding was 1 too
    qv_RandomInt(0, 100);
    qv_RandomState_Restart(&generator);
    EXPECT_EQ(generator.state, 1u);

    // Selecting null selects the default; restoring goes back and forth.
    EXPECT_EQ(qv_Random_Select(nullptr), &generator);
    EXPECT_EQ(qv_Random_GetCurrent(), qv_Random_Default());
    EXPECT_EQ(qv_Random_Restore(), &generator);
    EXPECT_EQ(qv_Random_GetCurrent(), &generator);
    qv_Random_Restore();
    EXPECT_EQ(qv_Random_GetCurrent(), qv_Random_Default());
    qv_Random_Select(&generator);

    qvRandomState* made = qv_Random_Create();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->state, 0u);
    qv_Random_Select(made);
    qv_Random_Destroy(made);
    EXPECT_EQ(qv_Random_GetCurrent(), qv_Random_Default());
}

TEST_F(RandomDrawTest, GeometricDraws) {
    generator.state = 42;
    qvV3 unit;
    qv_RandomUnitVector(&unit);
    EXPECT_NEAR(std::sqrt(unit.x * unit.x + unit.y * unit.y + unit.z * unit.z), 1.0f, 1e-5f);

    // A cone direction keeps the vector's length and lies at most 45 degrees away; a zero vector
    // writes and draws nothing.
    const qvV3 v{0.0f, 2.0f, 0.0f};
    for (int i = 0; i < 50; ++i) {
        qvV3 d{};
        qv_RandomDirectionInCone(&d, v);
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 2.0f, 1e-4f);
        EXPECT_GE(d.y / 2.0f, std::cos(45.0f * 0.017453292f) - 1e-5f);
    }
    const std::uint32_t before = generator.state;
    qvV3 untouched{9, 9, 9};
    qv_RandomDirectionInCone(&untouched, {0, 0, 0});
    EXPECT_EQ(untouched.x, 9.0f);
    EXPECT_EQ(generator.state, before);

    const qvV3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 50; ++i) {
        qvV3 p;
        qv_RandomPointInTriangle(corners, 0.1f, &p);
        EXPECT_GE(p.x, 0.0f);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(p.x + p.y, 1.0f + 1e-6f);
        // Rings with the bounds in either order, and a circle: every form ends inside its ring.
        struct Ring {
            float inner, outer, lo, hi;
        };
        for (const Ring& k : {Ring{2, 3, 2, 3}, Ring{3, 2, 2, 3}, Ring{2, 2, 2, 2}}) {
            qvV2 ring;
            qv_RandomPointInRing(i % 2 == 0, {1.0f, 1.0f}, k.inner, k.outer, &ring);
            const float r = std::hypot(ring.x - 1.0f, ring.y - 1.0f);
            EXPECT_GE(r, k.lo - 1e-4f);
            EXPECT_LE(r, k.hi + 1e-4f);
            std::uint32_t state = 77u + i;
            qv_RandomPointInRingFrom(&state, k.outer, k.inner, {0.0f, 0.0f}, true, &ring);
            EXPECT_GE(std::hypot(ring.x, ring.y), k.lo - 1e-4f);
            EXPECT_LE(std::hypot(ring.x, ring.y), k.hi + 1e-4f);
        }
    }
}

}  // namespace

namespace {

// A state whose next step gives the output 0: the recurrence run backwards from the state 0.
std::uint32_t StateBeforeZero() {
    std::uint32_t inverse = 214013u;  // Newton's iteration for the inverse of an odd number mod 2^32
    for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
    return (0u - 2531011u) * inverse;
}

TEST(RandomNonZeroUnit, SkipsAZeroDrawAndStaysInTheUnitInterval) {
    std::uint32_t state = StateBeforeZero();
    std::uint32_t check = state;
    ASSERT_EQ(qv_Random_Step(&check), 0u);
    const std::uint32_t second = qv_Random_Step(&check);
    ASSERT_NE(second, 0u);
    const float u = qv_Random_NonZeroUnit(&state);
    EXPECT_EQ(state, check);  // two steps taken
    EXPECT_FLOAT_EQ(u, static_cast<float>(second) / 32767.0f);
    for (std::uint32_t seed = 0; seed < 20000; ++seed) {
        std::uint32_t s = seed * 7919u;
        const float v = qv_Random_NonZeroUnit(&s);
        ASSERT_GT(v, 0.0f) << seed;
        ASSERT_LE(v, 1.0f) << seed;
    }
}

}  // namespace

// The generator's seeding and its integer draws over wide ranges.
TEST(RandomGenerator, SeedMixesAddressAndFrameCount) {
    QV::Random generator;
    std::uint32_t address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&generator));
    if ((address & 0x80000000u) != 0) address += 1;
    EXPECT_EQ(generator.GetSeed(), address ^ qv_System_GetFrameCount());
}

TEST(RandomGenerator, WideRangesUseTheFullProduct) {
    // Ranges past 131072 values would overflow a 32-bit product; the 64-bit product keeps every draw in
    // range and spreads it over the whole span.
    struct Case {
        std::int32_t a, b;
    };
    const Case cases[] = {{0, 1000000}, {-2000000000, 2000000000},
                          {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}};
    for (const Case& c : cases) {
        QV::Random generator(99u);
        std::int64_t lowest = c.b, highest = c.a;
        for (int i = 0; i < 2000; ++i) {
            const std::int32_t v = generator.GetInt(c.a, c.b);
            ASSERT_GE(v, c.a);
            ASSERT_LE(v, c.b);
            lowest = v < lowest ? v : lowest;
            highest = v > highest ? v : highest;
        }
        const double span = static_cast<double>(c.b) - static_cast<double>(c.a);
        EXPECT_LT(static_cast<double>(lowest - c.a), span * 0.01) << c.a;
        EXPECT_GT(static_cast<double>(highest - c.a), span * 0.99) << c.a;
    }
    // Exact value: seed 0 steps to output 38; (1000001·38) >> 15 = 1159.
    QV::Random from_zero(0u);
    EXPECT_EQ(from_zero.GetInt(1000000, 0), 1159);
    // Small ranges are unchanged by the wider product.
    QV::Random wide(12345u), narrow(12345u);
    for (int i = 0; i < 100; ++i) {
        std::uint32_t state = narrow.GetSeed();
        const std::uint32_t out = qv_Random_Step(&state);
        narrow.SetSeed(state);
        EXPECT_EQ(wide.GetInt(-50, 130000), static_cast<std::int32_t>(-50 + ((130051u * out) >> 15)));
    }
}

// On the virtual clock a run must repeat itself: the clocks' seed is the virtual timer's alone, the same in
// every run at the same virtual time (the calendar, which tells runs apart, is left out), and it moves with
// the virtual time. Without the virtual clock the calendar still makes two runs' seeds differ.
TEST(RandomClockSeed, OnTheVirtualClockTheSeedIsTheVirtualTimersAlone) {
    qv_VirtualClock_Install(40);
    qv_Timer_Init();
    qv_Time_SetClocksRunning(true);
    qv_VirtualClock_Advance();
    const std::uint32_t micro = static_cast<std::uint32_t>(qv_Timer_GetMicroseconds());
    ASSERT_NE(micro, 0u);
    EXPECT_EQ(qv_Random_ClockSeed(), micro);
    qv_VirtualClock_Advance();
    EXPECT_EQ(qv_Random_ClockSeed(), micro + 40000u) << "the seed follows the virtual time";
    qvRandomState state{};
    qv_RandomState_Init(&state);
    EXPECT_EQ(state.base_seed, micro + 40000u);
    qv_VirtualClock_Uninstall();
    qv_Time_ResetState();
    qv_Timer_Init();
    EXPECT_NE(qv_Random_ClockSeed() ^ static_cast<std::uint32_t>(qv_Timer_GetMicroseconds()), 0u)
        << "the system clock's seed holds the calendar";
    qv_Time_ResetState();
}
