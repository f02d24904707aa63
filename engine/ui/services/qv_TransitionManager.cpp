/*
 * Moves float fields over time from a list of records, at most one for a field. StartTransition
 * takes the field's present value as its starting point and stores an end or base value, the
 * change and the time left; the TransitionTo family drops the old record first and then works out
 * the change that reaches a target. UpdateAll hands the elapsed milliseconds to Advance, which
 * counts the time down, writes the field from its curve and answers whether the record stays.
 * Records hold bare pointers to the fields, so a field must outlive its record or be cancelled
 * first.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/services/qv_TransitionManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/maths/curves/qv_Bezier.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/ui/services/qv_ZorvAnimationData.h"

namespace {

// cos 100°: the bounce overshoots to 1 / (1 - |cos 100°|) of its change where cos(100° · s) is 0.
constexpr float kQvCos100 = -0.17364818f;
constexpr float kQvBounceDegrees = 100.0f;
// The audio envelope rises over the first fifth and falls over the last 40 %.
constexpr float kQvEnvelopeRise = 0.2f;
constexpr float kQvEnvelopeFallStart = 0.6f;
// Equals 1 - kQvEnvelopeFallStart; the two must change together, or the fall no longer meets the
// base value as the run ends.
constexpr float kQvEnvelopeFall = 0.4f;

std::uint32_t CurveOf(std::uint32_t type) { return type & 0xFFFFu; }

bool IsCustom(std::uint32_t type) { return CurveOf(type) >= CTransitionManager::kFirstCustomCurve; }

// The curve a custom type names; null when its data file or curve is not there.
IZorvTransition* FindCurve(std::uint32_t type) { return qv_ZorvAnimData_FindCurve(type); }

// Rises from 0 at a = 0 to 1 at a = 1, slowly at first: a = 0.5 gives about 0.134. An a above 1
// would yield NaN.
float QuarterCircle(float a) { return 1.0f - std::sqrt(1.0f - a * a); }

// Half the run, in whole ms; the eased halves of a 1 ms run have no length and count as complete.
float HalfFraction(float numerator, std::uint32_t half) {
    if (half == 0) return 1.0f;
    // The cap matters for odd runs: with T = 101 the half is 50 and R - half starts at 51, so 51 /
    // 50 must be cut to 1 before QuarterCircle takes its root.
    return std::min(1.0f, numerator / static_cast<float>(half));
}

}  // namespace

const TransitionNode* CTransitionManager::Find(const float* field) const {
    for (const TransitionNode& record : m_records) {
        if (record.target == field) return &record;
    }
    return nullptr;
}

TransitionNode* CTransitionManager::GetOrCreateNode(float* field) {
    if (const TransitionNode* found = Find(field)) return const_cast<TransitionNode*>(found);
    m_records.emplace_front();
    m_records.front().target = field;
    return &m_records.front();
}

void CTransitionManager::StartTransition(float* field, float delta, std::uint32_t type, std::uint32_t durationMs) {
    if (delta == 0.0f && type != kVelocity) return;
    TransitionNode& record = *GetOrCreateNode(field);
    if (durationMs != 0 || type == kVelocity) {
        MarkActive();
    } else {
        // With a zero duration turned into type 0 here, the divisions by durationMs below and by T
        // in Advance do not meet a zero.
        type = kNone;
    }
    record.type = type;
    const float v = *field;
    const auto duration = static_cast<std::int32_t>(durationMs);
    switch (type) {
        case kNone:
            *field = v + delta;
            // The change is already made, but the record stays listed, so IsAnimating answers true
            // until an UpdateAll drops it.
            record.value = *field;
            break;
        case kLinear:
            record.totalTime = durationMs;
            record.remaining = duration;
            record.value = v + delta;
            // A rate per ms: a change of 100 over 200 ms gives 0.5, so a 16 ms step moves the
            // field by 8.
            record.delta = delta / static_cast<float>(durationMs);
            break;
        case kVelocity:
            record.delta = delta;
            record.value = v;
            break;
        case kAudioEnvelope:
        case kEaseArc:
        case kEaseLob:
        case kSineWave:
        case kSquareWave:
        case kEaseSine:
        case kSine90Wave:
        case kImpact:
            record.totalTime = durationMs;
            record.remaining = duration;
            record.value = v;
            record.delta = delta;
            break;
        case kDelay:
            record.remaining = duration;
            record.value = v + delta;
            break;
        case kContinuous:
            // The duration only sets the rate: 100 over 200 ms is 0.5 per ms, and the field keeps
            // moving after those 200 ms until it is cancelled or restarted.
            record.delta = delta / static_cast<float>(durationMs);
            record.value = v;
            break;
        default:  // eased to an end value, waits and custom curves
            record.totalTime = durationMs;
            record.remaining = duration;
            record.value = v + delta;
            record.delta = delta;
            break;
    }
}

bool CTransitionManager::TransitionTo(float* field, float target, std::uint32_t type, std::uint32_t durationMs) {
    // Must come first: StartTransition returns at once on a change of 0, so an old record would go
    // on moving a field that already stands at the target.
    Cancel(field);
    if (durationMs != 0 && type != kNone && type != kVelocity) {
        StartTransition(field, target - *field, type, durationMs);
        return false;
    }
    *field = target;
    return true;
}

bool CTransitionManager::TransitionTo2(float* field, const float* target, std::uint32_t type,
                                       std::uint32_t durationMs) {
    QV_ASSERT_MSG(target, "TransitionTo2 needs its target");
    bool atOnce = TransitionTo(field, target[0], type, durationMs);
    // The call stands left of && so that this component is started even when the one before
    // answered false; swapped, the short circuit would skip it.
    atOnce = TransitionTo(field + 1, target[1], type, durationMs) && atOnce;
    return atOnce;
}

bool CTransitionManager::TransitionTo3(float* field, const float* target, std::uint32_t type,
                                       std::uint32_t durationMs) {
    QV_ASSERT_MSG(target, "TransitionTo3 needs its target");
    bool atOnce = TransitionTo2(field, target, type, durationMs);
    atOnce = TransitionTo(field + 2, target[2], type, durationMs) && atOnce;
    return atOnce;
}

bool CTransitionManager::TransitionTo4(float* field, const float* target, std::uint32_t type,
                                       std::uint32_t durationMs) {
    QV_ASSERT_MSG(target, "TransitionTo4 needs its target");
    bool atOnce = TransitionTo3(field, target, type, durationMs);
    atOnce = TransitionTo(field + 3, target[3], type, durationMs) && atOnce;
    return atOnce;
}

bool CTransitionManager::Cancel(float* field) {
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        if (it->target == field) {
            m_records.erase(it);
            return true;
        }
    }
    return false;
}

namespace {

bool InRange(const float* field, const float* first, std::uint32_t bytes) {
    const auto address = reinterpret_cast<std::uintptr_t>(field);
    const auto start = reinterpret_cast<std::uintptr_t>(first);
    // Rounds down to whole floats: 10 bytes cover 8, the fields at offsets 0 and 4. Integers are
    // compared because < on pointers into unrelated objects gives no dependable order.
    return address >= start && address < start + (bytes & ~3u);
}

}  // namespace

void CTransitionManager::CancelRange(float* first, std::uint32_t bytes) {
    m_records.remove_if([&](const TransitionNode& record) { return InRange(record.target, first, bytes); });
}

bool CTransitionManager::IsAnimating(const float* field) const { return Find(field) != nullptr; }

bool CTransitionManager::IsAnimatingRange(const float* first, std::uint32_t bytes) const {
    return std::any_of(m_records.begin(), m_records.end(),
                       [&](const TransitionNode& record) { return InRange(record.target, first, bytes); });
}

float CTransitionManager::GetRate(const float* field) const {
    const TransitionNode* record = Find(field);
    return record ? record->delta : 0.0f;
}

void CTransitionManager::MarkActive() {
    m_active = true;
    // Stopping at the first active ancestor is right only while an active manager has active ones
    // all the way above it.
    for (CTransitionManager* up = m_parentManager; up && !up->m_active; up = up->m_parentManager) up->m_active = true;
}

bool CTransitionManager::UpdateAll(std::uint32_t dtMs) {
    if (m_records.empty()) return false;
    for (auto it = m_records.begin(); it != m_records.end();) {
        // Taken before the erase, which invalidates the iterator of the erased record but not its
        // neighbours'.
        const auto next = std::next(it);
        if (!Advance(*it, dtMs)) m_records.erase(it);
        it = next;
    }
    return true;
}

bool CTransitionManager::Advance(TransitionNode& record, std::uint32_t dtMs) {
    float& v = *record.target;
    const std::uint32_t type = record.type;
    // Capped at the time left: with R = 10 and dt = 16 the step is 10, so a linear move cannot run
    // past its end. The 64-bit compare holds both the unsigned dt and the signed remaining time.
    const auto step = static_cast<std::int32_t>(
        std::min<std::int64_t>(dtMs, std::max(record.remaining, 0)));
    record.remaining = std::max(record.remaining - step, 0);
    const std::int32_t R = record.remaining;
    const std::uint32_t T = record.totalTime;
    const float d = record.delta;
    const float V = record.value;  // the end value E or the base value B, by type
    const std::uint32_t h = T / 2;
    // The elapsed and remaining fractions; only the types that run a curve over T read them (T is 0 for
    // the at-once, velocity, delay and continuous types).
    const auto elapsed = [&] { return static_cast<float>(T - static_cast<std::uint32_t>(R)) / static_cast<float>(T); };
    const float Rf = static_cast<float>(R);
    const float hf = static_cast<float>(h);

    switch (type) {
        case kNone:
        case kDelay:
            break;
        case kLinear:
            v = v + d * static_cast<float>(step);
            break;
        case kVelocity:
        case kContinuous:
            // Uses the whole dt: the endless types do not set a remaining time, so step says
            // nothing about them.
            v = v + d * static_cast<float>(dtMs);
            break;
        case kEaseIn: {
            const float r = Rf / static_cast<float>(T);
            // Starts at V - d and slows towards V: at r = 0.5 only 0.134 of d is left, so about 87
            // % of the way is done at half time.
            v = V - d * QuarterCircle(r);
            break;
        }
        case kEaseOut:
            v = (V - d) + d * QuarterCircle(elapsed());
            break;
        case kEaseOutIn:
            if (R > static_cast<std::int32_t>(h)) {
                // Two quarter circles that meet at V - d / 2: slow at both ends, quick about the
                // middle.
                v = (V - d) + (d / 2.0f) * QuarterCircle(HalfFraction(static_cast<float>(T) - Rf, h));
            } else {
                v = V - (d / 2.0f) * QuarterCircle(HalfFraction(Rf, h));
            }
            break;
        case kEaseInOut:
            if (R >= static_cast<std::int32_t>(h)) {
                v = (V - d) + d / 2.0f - (d / 2.0f) * QuarterCircle(HalfFraction(Rf - hf, h));
            } else {
                const float a = HalfFraction(hf - Rf, h);
                v = (V - d) + (d / 2.0f) * (2.0f - std::sqrt(1.0f - a * a));
            }
            break;
        case kBounce: {
            // At 90 % of the run the angle is 90° and c is 0, which puts the field at about 1.21
            // of its change; at the end c is |cos 100°|, the quotient is 1 and the field lands on
            // V.
            const float c = std::fabs(std::cos(kQvBounceDegrees * elapsed() * kQvDegToRad));
            v = (V - d) + d * (1.0f - c) / (1.0f - std::fabs(kQvCos100));
            break;
        }
        case kAudioEnvelope: {
            // With T = 1000 the field climbs to V + d by 200 ms, holds until 600 and falls to V at
            // 1000; at 800 it stands at (400 - 200) / 400, half of d.
            const float t = static_cast<float>(T);
            const float e = static_cast<float>(T - static_cast<std::uint32_t>(R));
            if (e < kQvEnvelopeRise * t) {
                v = V + d * e / (kQvEnvelopeRise * t);
            } else if (e < kQvEnvelopeFallStart * t) {
                v = V + d;
            } else {
                v = V + d * (kQvEnvelopeFall * t - (e - kQvEnvelopeFallStart * t)) / (kQvEnvelopeFall * t);
            }
            break;
        }
        case kEaseArc:
        case kEaseLob: {
            if (R >= static_cast<std::int32_t>(h)) {
                v = V + d - d * QuarterCircle(HalfFraction(Rf - hf, h));
            } else if (type == kEaseArc) {
                v = V + d - d * QuarterCircle(HalfFraction(hf - Rf, h));
            } else {
                // Falls twice as far as the arc, through the base value to V - d.
                v = V + d - 2.0f * d * QuarterCircle(HalfFraction(hf - Rf, h));
            }
            break;
        }
        case kSineWave:
            v = V + (d / 2.0f) * (1.0f - std::cos(360.0f * elapsed() * kQvDegToRad));
            break;
        case kSquareWave:
            v = elapsed() >= 0.5f ? V + d : V;
            break;
        case kEaseSine:
            v = V + (d / 2.0f) * (1.0f - std::cos(180.0f * elapsed() * kQvDegToRad));
            break;
        case kSine90Wave: {
            // A quarter turn ahead of the sine wave: it starts at V + d / 2, peaks at V + d after
            // a quarter of the run and touches V after three quarters.
            float angle = 360.0f * elapsed() + 90.0f;
            if (angle > 360.0f) angle -= 360.0f;
            v = V + (d / 2.0f) * (1.0f - std::cos(angle * kQvDegToRad));
            break;
        }
        case kImpact:
            // A shake about the base that dies away; written about the base so an impacted position
            // stays where it is.
            v = V + qv_RandomFloatSigned(d) * Rf / static_cast<float>(T);
            break;
        default:
            if (IsCustom(type)) {
                // Looked up on each step and not kept, so a file released in mid-run leaves no
                // stale pointer here. When no curve is found the time is cut to 0 and the field
                // goes straight to its end value below.
                if (IZorvTransition* curve = FindCurve(type)) {
                    v = V - d * (1.0f - curve->Evaluate(elapsed()));
                } else {
                    record.remaining = 0;
                }
            }
            break;
    }

    if (record.remaining >= 1) return true;
    switch (type) {
        case kVelocity:
        case kContinuous:
            return true;
        case kSineWave:
        case kSquareWave:
        case kSine90Wave:
            // The time left is 0 here, so this begins a full new run of T; the part of dt beyond
            // the end is not carried over.
            record.remaining += static_cast<std::int32_t>(T);
            return true;
        case kEaseSine:
            v = V + d;
            return false;
        case kEaseLob:
            // Stays where the curve left it; writing V, as the default does, would throw the field
            // back to its base.
            return false;
        default:
            // Lands exactly on the stored value, which removes the rounding that added steps
            // leave. For a delay this is the one write of the whole run.
            v = V;
            return false;
    }
}
