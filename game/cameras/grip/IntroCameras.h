// The race intro's camera moves: CIntroCamSimple moves in a straight line between two positions while
// its look-at point moves between two others; CIntroCamRotate swings the camera about a pivot, round an
// axis, optionally eased by a curve, looking at the pivot. Both run on the frame clock (which follows
// the replay clock in replay) for a whole number of seconds, start at their first Update (or the first
// after Restart) and report finished once the move is complete.
//
// Each move keeps its own matrix, starting as the identity, so a look-at point too close to the camera
// to turn towards keeps the move's last rotation.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/cameras/grip/IIntroCam.h"

class Bezier;

inline constexpr int kIntroCamKindSimple = 0;

// The move's progress: elapsed / duration within 0..1, a move of no whole second finishing on its
// first frame with time elapsed.
float qv_IntroCam_Progress(std::int32_t elapsedMs, std::int32_t durationSeconds);

// The shared clock of a move.
class CIntroCamClock {
public:
    explicit CIntroCamClock(float seconds);
    // The progress at the current frame time, starting the move when it has not started.
    float Step();
    void Restart() { m_started = false; }
    std::int32_t GetDuration() const { return m_duration; }

private:
    std::int32_t m_duration;  // whole seconds
    std::int32_t m_start = 0;  // frame time (ms)
    bool m_started = false;
};

class CIntroCamSimple : public IIntroCam {
public:
    CIntroCamSimple(const qvV3& startPosition, const qvV3& endPosition, const qvV3& startLookAt,
                    const qvV3& endLookAt, float seconds, std::function<void()> callback);

    bool Update(QV::Lump* cameraLump, ICameraTarget* target) override;
    bool IsSkippable() override { return true; }
    void RunCallback() override;
    int GetKind() override { return kIntroCamKindSimple; }
    void Restart() override { m_clock.Restart(); }
    std::int32_t GetDuration() const { return m_clock.GetDuration(); }

private:
    qvV3 m_startPosition, m_endPosition, m_startLookAt, m_endLookAt;
    CIntroCamClock m_clock;
    std::function<void()> m_callback;
    qvM34 m_matrix;
};

class CIntroCamRotate : public IIntroCam {
public:
    // easing: count (x, y) points of the curve (none: linear in time); turns of 360 degrees.
    CIntroCamRotate(const qvV3& startOffset, const qvV3& pivot, float seconds, const qvV3& axis, float turns,
                    bool reverse, int easingCount, const qvV2* easing, float tilt, std::function<void()> callback);
    ~CIntroCamRotate() override;

    bool Update(QV::Lump* cameraLump, ICameraTarget* target) override;
    bool IsSkippable() override { return true; }
    void RunCallback() override;
    int GetKind() override { return kIntroCamKindRotation; }
    void Restart() override { m_clock.Restart(); }
    const qvV3& GetAxis() const { return m_axis; }

private:
    float m_sweep;
    qvV3 m_startOffset;
    qvV3 m_axis;
    qvV3 m_pivot;
    CIntroCamClock m_clock;
    bool m_reverse;
    std::unique_ptr<Bezier> m_easing;
    float m_tilt;
    std::function<void()> m_callback;
    qvM34 m_matrix;
};
