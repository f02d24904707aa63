/*
 * Judges slick stunts by a small state machine over timestamps, run once per vehicle update. The
 * vehicle overload of Evaluate takes a snapshot through Measure, passes it with the current time
 * to the overload that decides, and calls Award when that returns true. The deciding overload
 * reads only its arguments and the stored times, so its result depends on being called update
 * after update with advancing time. An earned stunt resets the times, which starts the Gap wait
 * again.
 */
#include "game/vehicles/vehicle/object/SlickStuntTracker.h"

#include <cmath>

#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CSlickStuntParameters.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"

namespace {

// The fixed reference moments the measure blends with, per body axis.
constexpr float kReferenceMoment[3] = {3100.0f, 3500.0f, 1000.0f};
constexpr float kUprightCosine = 0.8660254f;  // within 30 degrees of upright
constexpr float kMaxMomentumSquared = 900000000.0f;
constexpr float kMaxMomentum = 30000.0f;

}  // namespace

float SlickStuntTracker::Now() {
    if (qv_AR_IsPlayingBack()) return qv_AR_GetReplayTime();
    return static_cast<float>(qv_Time_GetMechanicsMs()) * 0.001f;
}

void SlickStuntTracker::Reset() { Reset(Now()); }

// Assigning a fresh tracker also clears the thrown and last grounded times. The two degenerate
// flags are carried across it, otherwise the log line in Evaluate would repeat after a reset.
void SlickStuntTracker::Reset(float now) {
    const bool logged = m_degenerateLogged;
    const bool reported = m_degenerateReported;
    *this = SlickStuntTracker{};
    m_reset = now;
    m_degenerateLogged = logged;
    m_degenerateReported = reported;
}

void SlickStuntTracker::MarkThrown() { MarkThrown(Now()); }

bool SlickStuntTracker::Measure(CVehicle& vehicle, SlickStuntInput* out) {
    QV_ASSERT_MSG(out, "Measure needs its slick stunt input");
    const qvDynSimpleObject* body = vehicle.GetBody();
    if (!body) return false;
    out->playerKind = vehicle.GetPlayerKind();
    out->wheelsOnGround = vehicle.GetWheelsOnGround();
    out->workingWheels = vehicle.CountWorkingWheels();
    out->upY = body->worldMatrix.m[1][1];
    const float omega[3] = {body->omega.x, body->omega.y, body->omega.z};
    const float inertia[3] = {body->inertia.x, body->inertia.y, body->inertia.z};
    for (int axis = 0; axis < 3; ++axis) out->momentum[axis] = inertia[axis] * omega[axis];
    // Without a shape the half extents keep the caller's values, zero from Evaluate, which makes
    // every measure below zero.
    if (body->shape) {
        const qvBox& box = body->shape->bounds;
        out->halfExtents[0] = std::fabs((box.max.x - box.min.x) * 0.5f);
        out->halfExtents[1] = std::fabs((box.max.y - box.min.y) * 0.5f);
        out->halfExtents[2] = std::fabs((box.max.z - box.min.z) * 0.5f);
    }
    out->mass = body->mass;
    return true;
}

void SlickStuntTracker::Award(CVehicle& vehicle) {
    IVehicleOwner* owner = vehicle.GetOwner();
    // Other owners can still earn a stunt and have their tracker reset, but they get nothing for
    // it.
    if (!owner || owner->GetPlayerKind() != kVehiclePlayer_LocalHuman) return;
    owner->QueueBonus(kSlickStuntBonusText, kSlickStuntBonusKind);
    owner->RecordStat(kSlickStuntStat, 1);
}

void SlickStuntTracker::Evaluate(CVehicle& vehicle) {
    const CSlickStuntParameters* parameters = CSlickStuntParameters::Current();
    SlickStuntInput input;
    if (!parameters || !Measure(vehicle, &input)) return;
    if (Evaluate(input, *parameters, Now())) Award(vehicle);
    if (m_degenerateLogged && !m_degenerateReported) {
        m_degenerateReported = true;
        qv_Log("%s: slick stunts are not judged: the vehicle's mass or the MomentFactor is 0",
               vehicle.GetVehicleName().c_str());
    }
}

bool SlickStuntTracker::Evaluate(const SlickStuntInput& input, const CSlickStuntParameters& p, float now) {
    if (input.playerKind == kVehiclePlayer_Computer || input.playerKind == kVehiclePlayer_Police) return false;
    const bool grounded = input.wheelsOnGround == input.workingWheels && input.upY > kUprightCosine;
    // While thrown, no other time advances. The update that clears the mark also returns false, so
    // judging resumes on the next one.
    if (m_thrown != 0.0f) {
        if (grounded && now - m_thrown > 1.0f) m_thrown = 0.0f;
        return false;
    }
    // The measure divides by the mass and the moment factor: without either there is nothing to judge.
    if (input.mass == 0.0f || p.MomentFactor == 0.0f) {
        m_degenerateLogged = true;
        return false;
    }
    float momentum[3] = {input.momentum[0], input.momentum[1], input.momentum[2]};
    const float lengthSquared = momentum[0] * momentum[0] + momentum[1] * momentum[1] + momentum[2] * momentum[2];
    // Scaling all three axes together keeps the direction: a length of 60000 is halved.
    if (lengthSquared > kMaxMomentumSquared) {
        const float scale = kMaxMomentum / std::sqrt(lengthSquared);
        for (float& value : momentum) value *= scale;
    }
    const float m = input.mass;
    const float factor = p.MomentFactor;
    float s[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Blends momentum per mass with the reference moment, weighted by the factor. At factor 1
        // the reference drops out; at factor 2, momentum per mass of 100 on the first axis gives
        // (100 + 3100) / 2 = 1600 times the half extent.
        s[axis] = input.halfExtents[axis] * (momentum[axis] / m + (factor - 1.0f) * kReferenceMoment[axis]) / factor;
    }

    // A spin held long enough.
    const bool spinning = s[0] > p.Spin_X * kReferenceMoment[0] || s[1] > p.Spin_Y * kReferenceMoment[1] ||
                          s[2] > p.Spin_Z * kReferenceMoment[2];
    // The last grounded time is zero after a reset, so the vehicle must have been grounded once
    // since then before a spin counts.
    if (spinning && now - m_reset > p.Gap && m_lastGrounded != 0.0f) {
        if (m_spinStart == 0.0f) {
            m_spinStart = now;
        } else if (now - m_spinStart >= p.MinStuntDuration) {
            Reset(now);
            return true;
        }
    } else {
        // One update below the thresholds restarts the hold; short spins do not add up.
        m_spinStart = 0.0f;
    }

    const bool wild = s[0] > p.Corkscrew_X * kReferenceMoment[0] || s[2] > p.Corkscrew_Z * kReferenceMoment[2];
    if (grounded) {
        m_lastGrounded = now;
        if (m_groundStart == 0.0f) m_groundStart = now;
        // The wild phase must last long enough and contain the latest upside-down moment. Wild
        // from 10.0, inverted at 10.8 and ground start 11.5 passes with a Corkscrew_WildTime of
        // 1.0. An unset inverted time of 0 fails the order test.
        const bool counts = m_wildStart != 0.0f && now - m_reset > p.Gap &&
                            m_groundStart - m_wildStart >= p.Corkscrew_WildTime && m_wildStart <= m_inverted &&
                            m_inverted <= m_groundStart;
        bool forget = !counts;
        if (counts) {
            // The first qualifying grounded update starts the landing hold; later ones only wait
            // for it to exceed Corkscrew_WheelTime.
            if (m_pauseStart == 0.0f) {
                if (now - m_groundStart < p.Corkscrew_PauseTime) {
                    m_pauseStart = now;
                } else {
                    forget = true;
                }
            } else if (now - m_pauseStart > p.Corkscrew_WheelTime) {
                Reset(now);
                return true;
            }
        }
        if (forget) {
            m_groundStart = 0.0f;
            m_wildStart = 0.0f;
            m_pauseStart = 0.0f;
            m_inverted = 0.0f;
        }
        return false;
    }
    // Leaving the grounded state breaks the landing hold, but the wild and inverted times survive
    // a bounce.
    m_pauseStart = 0.0f;
    if (input.wheelsOnGround > 0 || !wild) {
        // Moves forward on each partly touching or calm update, so it ends up marking the last one
        // before the full landing.
        m_groundStart = now;
        return false;
    }
    m_groundStart = 0.0f;
    // Keeps the first wild moment, while the inverted time below follows the latest one.
    if (m_wildStart == 0.0f) m_wildStart = now;
    if (p.SinUpsideDowniness > input.upY) m_inverted = now;
    return false;
}
