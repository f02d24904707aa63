// The random-number services: generators, seeding and the typed draws.
#include "engine/maths/random/qv_RandomDraw.h"

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_VirtualClock.h"

#include <cmath>
#include <ctime>
#include <utility>
#include "engine/maths/qv_MathsState.h"

namespace {

// Turns 15-bit generator outputs into typed random values: numbers, chances, points, directions
// and rotations. Draws either step the generator that qv_Random_Current points at or one the
// caller passes in, and both kinds share the geometric helpers below. Seeds come from
// qv_Random_ClockSeed or from the caller, and a record keeps its seed and its earlier state so
// that a sequence can be replayed or resumed. Selecting a generator links it to the one it
// replaces, which is how the previous one is found again. The order and number of draws are part
// of each result, so changing either alters what a given seed produces.
constexpr float kUnit = 3.0518509e-05f;       // 1 / 32767
// With this scale the top output, 32767, gives about 0.99997 and never 1; with kUnit it gives 1.
constexpr float kFraction = 3.0517578e-05f;   // 2^-15
constexpr float kDegrees = 0.017453292f;

std::uint32_t Raw() { return qv_RandomRaw(); }
float Unit(std::uint32_t r) { return static_cast<float>(r) * kUnit; }
float Fraction(std::uint32_t r) { return static_cast<float>(r) * kFraction; }

qvV3 Scaled(const qvV3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float Length(const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
qvV3 Cross(const qvV3& v, const qvV3& w) {
    return {v.y * w.z - v.z * w.y, v.z * w.x - v.x * w.z, v.x * w.y - v.y * w.x};
}

// The cone rule shared by the current-generator and given-generator forms.
void ConeFrom(qvV3* out, const qvV3& v, float theta_degrees, const qvV3& w_unit) {
    const qvV3 w{2.0f * w_unit.x - 1.0f, 2.0f * w_unit.y - 1.0f, 2.0f * w_unit.z - 1.0f};
    const qvV3 p = Cross(v, w);
    const float k = Length(p) / Length(v);
    // A w nearly parallel to v gives no usable perpendicular, so out keeps what it held before the
    // call.
    if (k < kQvEpsilon) return;
    const float theta = theta_degrees * kDegrees;
    *out = Add(Scaled(p, std::sin(theta) / k), Scaled(v, std::cos(theta)));
}

// A height z spread evenly over -1 to 1, with an even longitude, covers the sphere evenly. Drawing
// two angles instead would crowd points at the poles.
void UnitVectorFrom(float u1, float u2, qvV3* out) {
    const float a = u1 * 360.0f * kDegrees;
    const float z = 1.0f - 2.0f * u2;
    const float s = std::sqrt(1.0f - z * z);
    *out = {std::cos(a) * s, std::sin(a) * s, z};
}

// Moves each corner towards the centroid by the given share: 0 leaves the triangle as it is, 1
// collapses it to a point.
void ShrinkCorners(const qvV3 corners[3], float shrink, qvV3 out[3]) {
    const qvV3 centroid = Scaled(Add(Add(corners[0], corners[1]), corners[2]), 0.33333334f);
    for (int i = 0; i < 3; ++i) out[i] = Add(Scaled(centroid, shrink), Scaled(corners[i], 1.0f - shrink));
}

void TrianglePoint(const qvV3 c[3], float s, float t, qvV3* out) {
    // Pairs beyond the diagonal are folded back, so the three weights stay non-negative and sum to
    // 1. For example s = 0.8, t = 0.6 becomes 0.2 and 0.4, leaving 0.4 for the third corner.
    if (s + t > 1.0f) {
        s = 1.0f - s;
        t = 1.0f - t;
    }
    *out = Add(Add(Scaled(c[0], s), Scaled(c[1], t)), Scaled(c[2], 1.0f - s - t));
}

// Angles run from +y towards +x: 0 degrees lies at centre.y + radius, 90 degrees at centre.x +
// radius.
qvV2 Polar(const qvV2& centre, float degrees, float radius) {
    const float a = degrees * kDegrees;
    return {centre.x + std::sin(a) * radius, centre.y + std::cos(a) * radius};
}

float UnitFrom(std::uint32_t* state) { return Unit(qv_Random_Step(state)); }

}  // namespace

// ---- Generators ---------------------------------------------------------------------------------------

std::uint32_t qv_Random_ClockSeed() {
    // On the virtual clock nothing but the clock's own steps may tell two runs apart (a benchmark repeats
    // itself exactly): the calendar, which differs from run to run, is left out, and the timer reads
    // virtual time. Otherwise the effects' draws (the dirt and soot on the cars) differ from run to run.
    const std::int64_t seconds = qv_VirtualClock_IsInstalled() ? 0 : static_cast<std::int64_t>(std::time(nullptr));
    // A negative time, such as the -1 that std::time returns on failure, counts as 0, which leaves
    // the timer alone to supply the seed.
    const std::uint32_t calendar = seconds < 0 ? 0u : static_cast<std::uint32_t>(seconds);
    const std::uint32_t seed = calendar ^ static_cast<std::uint32_t>(qv_Timer_GetMicroseconds());
    // Zero is replaced by 1, as in qv_Random_SetSeed, so a seed of 0 is never handed out.
    return seed ? seed : 1u;
}

void qv_RandomState_Reseed(qvRandomState* g) {
    QV_ASSERT_MSG(g, "qv_RandomState_Reseed needs its random state");
    g->base_seed = qv_Random_ClockSeed();
    // Must come before the state is overwritten: qv_Random_RestoreState goes back to this value.
    g->saved_state = g->state;
    g->state = g->base_seed;
}

// Clears the record before seeding, because the reseed reads the old state and fresh memory holds
// none. Afterwards saved_state is 0 and link is null.
void qv_RandomState_Init(qvRandomState* g) {
    QV_ASSERT_MSG(g, "qv_RandomState_Init needs its random state");
    *g = {0u, 0u, 0u, nullptr};
    qv_RandomState_Reseed(g);
}

// Replays the sequence from the last seed without reading the clocks; the position left behind
// goes to saved_state.
void qv_RandomState_Restart(qvRandomState* g) {
    QV_ASSERT_MSG(g, "qv_RandomState_Restart needs its random state");
    g->saved_state = g->state;
    g->state = g->base_seed;
}

void qv_Random_InitDefault() {
    qv_RandomState_Init(qv_Random_Default());
    qv_Random_Current = qv_Random_Default();
    qv_ScriptRandom_Init();
}

// Returns null when the allocation fails. The new generator is seeded but not made current, and
// the caller releases it with qv_Random_Destroy.
qvRandomState* qv_Random_Create() {
    auto* g = static_cast<qvRandomState*>(qv_Mem_Alloc(sizeof(qvRandomState), 0));
    if (g) qv_RandomState_Init(g);
    return g;
}

void qv_Random_Destroy(qvRandomState* g) {
    // The default generator is part of the maths state, not a heap block: it is never destroyed.
    QV_ASSERT_MSG(g != qv_Random_Default(), "only a created generator is destroyed");
    // Moves the current pointer off g before the memory goes, since draws dereference it without a
    // check. A null g cannot match here and leaves at the next line.
    if (qv_Random_Current == g) qv_Random_Current = qv_Random_Default();
    if (!g) return;
    // No generator's link may lead back to the freed one.
    if (qv_Random_Default()->link == g) qv_Random_Default()->link = nullptr;
    if (qv_Random_Current->link == g) qv_Random_Current->link = nullptr;
    if (qv_Mem_GetState() != QV_MEM_STATE_SHUT_DOWN) qv_Mem_Free(g);
}

// Null selects the default generator. The return value is the generator that was current, which
// the new one also remembers in its link.
qvRandomState* qv_Random_Select(qvRandomState* g) {
    qvRandomState* previous = qv_Random_Current;
    qvRandomState* next = g ? g : qv_Random_Default();
    next->link = previous;
    qv_Random_Current = next;
    return previous;
}

qvRandomState* qv_Random_Restore() {
    qvRandomState* leaving = qv_Random_Current;
    qvRandomState* link = leaving->link;
    qvRandomState* next = link ? link : qv_Random_Default();
    // The link now points at the generator being left, so a second call swaps back to it. After
    // selecting g over the default, one call makes the default current and the next makes g
    // current again.
    next->link = leaving;
    qv_Random_Current = next;
    // This is the stored link, so it can be null even though the default generator has become
    // current.
    return link;
}

qvRandomState* qv_Random_GetCurrent() { return qv_Random_Current; }
std::uint32_t qv_Random_GetBaseSeed() { return qv_Random_Current->base_seed; }
std::uint32_t qv_Random_GetState() { return qv_Random_Current->state; }

void qv_Random_SetSeed(std::uint32_t seed) {
    qvRandomState* g = qv_Random_Current;
    g->base_seed = seed ? seed : 1u;
    g->saved_state = g->state;
    g->state = g->base_seed;
}

// Swaps in the state from before the last seeding and returns the one it replaces. saved_state and
// base_seed stay as they are, so a repeated call goes back to the same point.
std::uint32_t qv_Random_RestoreState() {
    qvRandomState* g = qv_Random_Current;
    const std::uint32_t state = g->state;
    g->state = g->saved_state;
    return state;
}

void qv_Random_Reseed() { qv_RandomState_Reseed(qv_Random_Current); }

void qv_ScriptRandom_Init() {
    qvRandomDrawState& draw = qv_Maths_State().randomDraw;
    // An existing script generator keeps its place in its sequence; only qv_ScriptRandom_Reseed
    // gives it a new seed.
    if (draw.script) return;
    // The explicit seed avoids the default constructor, which would mix in the object's address.
    // The clock seed replaces the 0 below.
    static QV::Random script(0u);
    draw.script = &script;
    draw.script->SetSeed(qv_Random_ClockSeed());
}

// Returns the seed used, so a caller can repeat the sequence by passing it to SetSeed.
std::uint32_t qv_ScriptRandom_Reseed() {
    qvRandomDrawState& draw = qv_Maths_State().randomDraw;
    if (!draw.script) qv_ScriptRandom_Init();
    const std::uint32_t seed = qv_Random_ClockSeed();
    draw.script->SetSeed(seed);
    return seed;
}

QV::Random* qv_ScriptRandom_Get() {
    qvRandomDrawState& draw = qv_Maths_State().randomDraw;
    if (!draw.script) qv_ScriptRandom_Init();
    return draw.script;
}

// ---- Draws from the current generator ----------------------------------------------------------------------

std::uint32_t qv_RandomRawNonZero() {
    std::uint32_t r;
    do {
        r = Raw();
    } while (r == 0);
    return r;
}

float qv_RandomUnit() { return Unit(Raw()); }

float qv_Random_Unit(std::uint32_t* state) { return UnitFrom(state); }

float qv_Random_NonZeroUnit(std::uint32_t* state) {
    std::uint32_t r;
    do {
        r = qv_Random_Step(state);
    } while (r == 0);
    return Unit(r);
}

float qv_RandomUnitNonZero() {
    float u;
    do {
        u = Unit(Raw());
    } while (u == 0.0f);
    return u;
}

std::int32_t qv_RandomIntNonZero(std::int32_t a, std::int32_t b) {
    // With both bounds 0 there is no non-zero value to find and the loop is not entered. Other
    // equal bounds leave it after one pass.
    if (a == 0 && b == 0) return 0;
    std::int32_t v;
    do {
        v = qv_RandomInt(a, b);
    } while (v == 0 && a != b);
    return v;
}

std::int32_t qv_RandomIntSigned(std::int32_t n) {
    // Zero is answered without stepping the generator; -5 and 5 both draw from -5 to 5.
    if (n == -n) return -n;
    const std::int32_t m = n < 0 ? -n : n;
    return qv_RandomInt(-m, m);
}

float qv_RandomFloatNonZero(float a, float b) {
    if (a == 0.0f && b == 0.0f) return 0.0f;
    if (a == b) return a;
    float v;
    do {
        v = qv_RandomFloat(a, b);
    } while (v == 0.0f);
    return v;
}

float qv_RandomLerp(float a, float b) { return static_cast<float>(Raw()) * (b - a) * kFraction + a; }

float qv_RandomFloatSigned(float x) {
    if (x == -x) return -x;
    const float m = std::fabs(x);
    // Output 0 gives -m and 16384 gives 0; the top output falls just short of m.
    return static_cast<float>(Raw()) * 2.0f * m * kFraction - m;
}

bool qv_RandomChance(float percent) { return percent * 32767.0f > static_cast<float>(Raw()) * 100.0f; }
bool qv_RandomChanceInt(std::int32_t percent) { return static_cast<std::int32_t>(Raw()) * 100 < percent * 32767; }
// Outputs 0 to 16383 pass, exactly half of the 32768 possible ones.
bool qv_RandomCoinFlip() { return static_cast<std::int32_t>(Raw()) * 100 < 50 * 32767; }
bool qv_RandomChanceUnit(float p) { return p > qv_RandomUnit(); }
// Inverts the exponential distribution. Zero is excluded because its logarithm is infinite; the
// smallest unit, 1/32767, limits the result to about 10.4 times the mean.
float qv_RandomExponential(float mean) { return -std::log(qv_RandomUnitNonZero()) * mean; }

void qv_RandomPointOnSegment(const qvV3& a, const qvV3& b, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_RandomPointOnSegment needs its vector");
    const float f = Fraction(Raw());
    *out = {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

void qv_RandomPointInTriangle(const qvV3 corners[3], float shrink, qvV3* out) {
    qvV3 c[3] = {corners[0], corners[1], corners[2]};
    if (shrink != 0.0f) ShrinkCorners(corners, shrink, c);
    const float s = Fraction(Raw());
    const float t = Fraction(Raw());
    TrianglePoint(c, s, t, out);
}

void qv_RandomVectorBetween(const qvV3& lo, const qvV3& hi, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_RandomVectorBetween needs its vector");
    const float x = qv_RandomFloat(lo.x, hi.x);
    const float y = qv_RandomFloat(lo.y, hi.y);
    const float z = qv_RandomFloat(lo.z, hi.z);
    *out = {x, y, z};
}

void qv_RandomUnitVector(qvV3* out) {
    // Drawn in separate statements because C++ leaves the evaluation order of call arguments open,
    // and swapped draws would give another vector for the same state.
    const float u1 = qv_RandomUnit();
    const float u2 = qv_RandomUnit();
    UnitVectorFrom(u1, u2, out);
}

void qv_RandomDirectionInCone(qvV3* out, const qvV3& v) {
    // A vector too short to have a direction leaves out untouched and uses no draws.
    if (Length(v) < kQvEpsilon) return;
    const float theta = Fraction(Raw()) * 45.0f;
    const float w1 = qv_RandomUnitNonZero();
    const float w2 = qv_RandomUnitNonZero();
    const float w3 = qv_RandomUnitNonZero();
    ConeFrom(out, v, theta, {w1, w2, w3});
}

void qv_RandomPointInRing(bool rejection, const qvV2& centre, float inner, float outer, qvV2* out) {
    QV_ASSERT_MSG(out, "qv_RandomPointInRing needs its vector");
    // Rejection needs a ring with area: the bounds are ordered (an inner bound above the outer would
    // reject every point), and a circle (equal bounds) takes the angle form below.
    float near = std::fabs(inner), far = std::fabs(outer);
    if (near > far) std::swap(near, far);
    if (rejection && near < far) {
        float x, y, d2;
        // Accepted points are even over the ring's area, but the number of draws varies. A thin
        // ring rejects more: bounds 0.9 and 1 accept only about 15 percent of the tries.
        do {
            x = qv_RandomFloatSigned(far);
            y = qv_RandomFloatSigned(far);
            d2 = x * x + y * y;
        } while (d2 < near * near || d2 > far * far);
        *out = {centre.x + x, centre.y + y};
        return;
    }
    const float angle = Fraction(Raw()) * 360.0f;
    // The radius is even along its length, not over the area, so points lie denser towards the
    // centre. Equal bounds skip the second draw.
    float radius = inner;
    if (inner != outer) {
        const float lo = std::fmin(inner, outer), hi = std::fmax(inner, outer);
        radius = Fraction(Raw()) * (hi - lo) + lo;
    }
    *out = Polar(centre, angle, radius);
}

void qv_RandomPointInDisc(bool rejection, const qvV2& centre, float radius, qvV2* out) {
    QV_ASSERT_MSG(out, "qv_RandomPointInDisc needs its vector");
    if (rejection) {
        float x, y;
        do {
            x = qv_RandomFloatSigned(radius);
            y = qv_RandomFloatSigned(radius);
        } while (x * x + y * y > radius * radius);
        *out = {centre.x + x, centre.y + y};
        return;
    }
    const float angle = Fraction(Raw()) * 360.0f;
    float rho = 0.0f;
    // A zero radius has already used one draw for the angle and makes no second.
    if (radius != 0.0f) {
        const float lo = std::fmin(0.0f, radius), hi = std::fmax(0.0f, radius);
        rho = Fraction(Raw()) * (hi - lo) + lo;
    }
    *out = Polar(centre, angle, rho);
}

// ---- Draws from a given generator ----------------------------------------------------------------------------

void qv_Random_GetUnitVector(QV::Random* generator, qvV3* out) {
    QV_ASSERT_MSG(generator, "qv_Random_GetUnitVector needs its generator");
    const float u1 = Unit(generator->Next());
    const float u2 = Unit(generator->Next());
    UnitVectorFrom(u1, u2, out);
}

void qv_Random_GetPointInTriangle(QV::Random* generator, const qvV3 corners[3], qvV3* out) {
    QV_ASSERT_MSG(generator, "qv_Random_GetPointInTriangle needs its generator");
    qvV3 c[3];
    const qvV3 sum = Add(Add(corners[0], corners[1]), corners[2]);
    // The same shrinking as ShrinkCorners with a share of 0.1, written out on the sum: corners at
    // x = 0, 3 and 6 move to 0.3, 3 and 5.7.
    for (int i = 0; i < 3; ++i) c[i] = Add(Scaled(sum, 0.33333334f * 0.1f), Scaled(corners[i], 0.9f));
    const float s = Unit(generator->Next());
    const float t = Unit(generator->Next());
    TrianglePoint(c, s, t, out);
}

qvV2 qv_Random_PointInSquare(QV::Random* generator, float x0, float z0, float size) {
    QV_ASSERT_MSG(generator, "qv_Random_PointInSquare needs its generator");
    const float u1 = Unit(generator->Next());
    const float u2 = Unit(generator->Next());
    return qvV2{x0 + size * u1, z0 + size * u2};
}

void qv_Random_GetConeDirection(QV::Random* generator, qvV3* out, const qvV3& v, float min_aperture,
                                float max_aperture) {
    QV_ASSERT_MSG(generator, "qv_Random_GetConeDirection needs its generator");
    if (Length(v) < kQvEpsilon) return;
    // Apertures are full opening angles, so they are halved to get the tilt from the axis: 20 and
    // 60 give 10 to 30 degrees.
    const float theta = (max_aperture * 0.5f - min_aperture * 0.5f) * Unit(generator->Next()) + min_aperture * 0.5f;
    float w[3];
    for (float& wi : w) {
        do {
            wi = Unit(generator->Next());
        } while (wi == 0.0f);
    }
    ConeFrom(out, v, theta, {w[0], w[1], w[2]});
}

void qv_RandomPointInDiscFrom(std::uint32_t* state, float radius, const qvV2& centre, bool rejection, qvV2* out) {
    // A disc is a ring with inner bound 0; note that the ring form takes the outer bound first.
    qv_RandomPointInRingFrom(state, radius, 0.0f, centre, rejection, out);
}

void qv_RandomPointInRingFrom(std::uint32_t* state, float outer, float inner, const qvV2& centre, bool rejection,
                              qvV2* out) {
    QV_ASSERT_MSG(out, "qv_RandomPointInRingFrom needs its vector");
    float lo = std::fabs(inner), hi = std::fabs(outer);
    if (lo > hi) std::swap(lo, hi);
    if (rejection && lo < hi) {  // ordered, and a circle takes the angle form (as above)
        float x, y, d2;
        do {
            x = UnitFrom(state) * 2.0f * hi - hi;
            y = UnitFrom(state) * 2.0f * hi - hi;
            d2 = x * x + y * y;
        } while (d2 > hi * hi || d2 < lo * lo);
        *out = {centre.x + x, centre.y + y};
        return;
    }
    const float angle = UnitFrom(state) * 360.0f;
    // Drawn even when the bounds are equal, so this branch steps the state twice, where
    // qv_RandomPointInRing steps once for a circle.
    const float rho = inner + UnitFrom(state) * (outer - inner);
    *out = Polar(centre, angle, rho);
}

// The three draws of a random rotation: an axis uniform over the sphere and an angle in [0, 360).
namespace {
void qv_Rotation_RandomDraws(qvV3* axis, float* degrees) {
    constexpr float kUnit = 3.0518509e-5f;      // 1/32767: both ends reachable
    constexpr float kFraction = 3.0517578e-5f;  // 1/32768: a whole turn never reached
    // The draws go longitude, height, angle; another order would turn the same state into a
    // different rotation.
    const float longitude = static_cast<float>(qv_RandomRaw()) * kUnit * 360.0f;
    const float z = 1.0f - 2.0f * static_cast<float>(qv_RandomRaw()) * kUnit;
    *degrees = static_cast<float>(qv_RandomRaw()) * 360.0f * kFraction;
    const float ring = std::sqrt(1.0f - z * z);
    const float radians = longitude * kQvDegToRad;
    *axis = {std::cos(radians) * ring, std::sin(radians) * ring, z};
}
}  // namespace

void qv_M34_SetRandomRotation(qvM34* m) {
    qvV3 axis;
    float degrees;
    qv_Rotation_RandomDraws(&axis, &degrees);
    qv_M34_SetRotateAxis(m, axis, degrees);
}
// Uses the same three draws as qv_M34_SetRandomRotation, so from the same state both get the same
// axis and angle; only the function building the matrix differs.
void qv_M34_SetRandomRotationExact(qvM34* m) {
    qvV3 axis;
    float degrees;
    qv_Rotation_RandomDraws(&axis, &degrees);
    qv_M34_SetRotateAxisExact(m, axis, degrees);
}
