// qv_RandomDraw: the engine's random-number services over qv_Random's recurrence: managing the
// current generator (seeding from the clocks, selecting and restoring generators), typed draws from
// the current generator (integers and floats between bounds, chances, points on segments, in triangles,
// discs and rings, unit vectors, directions in a cone, exponential variates) and the script generator.
//
// Every draw takes exactly the steps it states (none when it returns early), so two runs that seed alike
// and draw in the same order agree. Two scalings of an output r: u = r / 32767 in [0, 1] and
// f = r / 32768 in [0, 32767/32768]. Bounds are ordered first (the smaller is lo).
//
// Nothing locks: the current generator and every state are plain memory of the game's main line.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/random/qv_Random.h"

#include <cstdint>
#include <utility>

// ---- Generators ------------------------------------------------------------------------------------

// The clocks' seed: calendar seconds (0 when negative, and on the virtual clock, where a run must repeat
// itself) XOR the microsecond timer; never 0.
std::uint32_t qv_Random_ClockSeed();
// Initialises the default generator from the clocks, makes it current, creates the script generator.
void qv_Random_InitDefault();
void qv_RandomState_Init(qvRandomState* generator);
void qv_RandomState_Reseed(qvRandomState* generator);
void qv_RandomState_Restart(qvRandomState* generator);
// A new generator seeded from the clocks (not made current); null without memory.
qvRandomState* qv_Random_Create();
// The default generator becomes current when the generator is; then it is freed.
void qv_Random_Destroy(qvRandomState* generator);
// Makes the generator (the default for null) current, remembering the previous one in its link.
qvRandomState* qv_Random_Select(qvRandomState* generator);
// Makes the current generator's link current (the default for null); returns the link it read.
qvRandomState* qv_Random_Restore();
qvRandomState* qv_Random_GetCurrent();
std::uint32_t qv_Random_GetBaseSeed();
std::uint32_t qv_Random_GetState();
void qv_Random_SetSeed(std::uint32_t seed);
std::uint32_t qv_Random_RestoreState();
void qv_Random_Reseed();
void qv_ScriptRandom_Init();
std::uint32_t qv_ScriptRandom_Reseed();
// The script generator, made (clock-seeded) on first use.
QV::Random* qv_ScriptRandom_Get();

// ---- Draws from the current generator ------------------------------------------------------------------

// From min(a, b) to max(a, b) inclusive; a without a step when a = b. Otherwise one step r and
// lo + (span · r) / 32768, the product in 64 bits: the same values a 32-bit product gives for spans up
// to 65,538, and no overflow for wider ones.
inline std::int32_t qv_RandomInt(std::int32_t a, std::int32_t b) {
    if (a == b) return a;
    if (a > b) std::swap(a, b);
    const std::int64_t r = static_cast<std::int64_t>(qv_RandomRaw());
    const std::int64_t span = static_cast<std::int64_t>(b) - a + 1;
    return static_cast<std::int32_t>(a + (span * r) / 32768);
}

// From min(a, b) to max(a, b): lo + r · (hi − lo) · 2^-15 from one step; a without a step when a = b.
inline float qv_RandomFloat(float a, float b) {
    if (a == b) return a;
    if (a > b) std::swap(a, b);
    return static_cast<float>(qv_RandomRaw()) * (b - a) * 3.0517578e-05f + a;
}


std::uint32_t qv_RandomRawNonZero();
// From a generator of the caller's: steps until the 15-bit output is not 0 and returns it over 32767, so
// the result is in (0, 1] and may safely divide or be taken the logarithm of.
float qv_Random_NonZeroUnit(std::uint32_t* state);
// From a generator of the caller's: one step's 15-bit output over 32767, in [0, 1].
float qv_Random_Unit(std::uint32_t* state);
float qv_RandomUnit();
float qv_RandomUnitNonZero();
std::int32_t qv_RandomIntNonZero(std::int32_t a, std::int32_t b);
std::int32_t qv_RandomIntSigned(std::int32_t n);
float qv_RandomFloatNonZero(float a, float b);
float qv_RandomLerp(float a, float b);
float qv_RandomFloatSigned(float x);
bool qv_RandomChance(float percent);
bool qv_RandomChanceInt(std::int32_t percent);
bool qv_RandomCoinFlip();
bool qv_RandomChanceUnit(float p);
float qv_RandomExponential(float mean);
void qv_RandomPointOnSegment(const qvV3& a, const qvV3& b, qvV3* out);
void qv_RandomPointInTriangle(const qvV3 corners[3], float shrink, qvV3* out);
void qv_RandomVectorBetween(const qvV3& lo, const qvV3& hi, qvV3* out);
void qv_RandomUnitVector(qvV3* out);
void qv_RandomDirectionInCone(qvV3* out, const qvV3& v);
void qv_RandomPointInRing(bool rejection, const qvV2& centre, float inner, float outer, qvV2* out);
void qv_RandomPointInDisc(bool rejection, const qvV2& centre, float radius, qvV2* out);

// A rotation about an axis uniform over the sphere by an angle in [0, 360), zero translation. Draws
// three times from the current generator (longitude, height, angle), so it belongs on the thread that
// owns that generator.
void qv_M34_SetRandomRotation(qvM34* m);
// The same draws, built with the exact axis rotation.
void qv_M34_SetRandomRotationExact(qvM34* m);

// ---- Draws from a given generator ------------------------------------------------------------------------
// The generator's GetUnitVector, GetPointInTriangle and GetConeDirection (QV::Random::GetUnitVector, ...) are
// these free functions on the generator: the class stays the bare seed, as the maths library keeps it.

void qv_Random_GetUnitVector(QV::Random* generator, qvV3* out);
void qv_Random_GetPointInTriangle(QV::Random* generator, const qvV3 corners[3], qvV3* out);
// A point of the square of side size at (x0, z0): x0 + size u1, z0 + size u2, two steps (u = r / 32767).
qvV2 qv_Random_PointInSquare(QV::Random* generator, float x0, float z0, float size);
void qv_Random_GetConeDirection(QV::Random* generator, qvV3* out, const qvV3& v, float min_aperture,
                                float max_aperture);
void qv_RandomPointInDiscFrom(std::uint32_t* state, float radius, const qvV2& centre, bool rejection, qvV2* out);
void qv_RandomPointInRingFrom(std::uint32_t* state, float outer, float inner, const qvV2& centre, bool rejection,
                              qvV2* out);
