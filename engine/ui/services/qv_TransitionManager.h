// CTransitionManager: the running transitions of one object's float fields. Each record moves one field
// along a curve over a number of milliseconds (or at a constant rate without end) and is advanced by
// UpdateAll once a frame. Every menu part is a manager (its base), so positions, sizes, scales, colours
// and the fields part kinds add are all animated here.
//
// Types (the script vocabulary "transition" names 0, 1 and 3..17):
//   0 none (at once)          1 linear                 2 velocity (a rate, endless; no script name)
//   3 ease_in  4 ease_out  5 ease_out_in  6 ease_in_out  7 bounce               (to an end value)
//   8 audio_envelope  9 ease_arc  10 ease_lob  17 impact                        (around a base value)
//   11 sine_wave  12 square_wave  15 sine90_wave                                (around a base, repeating)
//   13 ease_sine (from a base)   14 delay (the end value after a wait)   16 continuous (a rate, endless)
//   18 and above with a low half below 64: the end value after a wait
//   a low half of 64 or more: custom, (animation data id << 16) | curve id, a Bezier curve of that file
//
// The parent link ties a part's manager to its parent's, so that a manager with work marks the path to
// the root (MarkActive) and the per-frame walk visits only marked subtrees.
//
// Records are found by the field's address with a linear search (objects run a handful at a time); at
// most one record per field. Times are whole milliseconds.
//
// Threads: the thread that runs the menu passes only; nothing is locked.
#pragma once

#include <cstdint>
#include <list>

// One running transition of one field.
struct TransitionNode {
    float* target = nullptr;      // the field
    std::uint32_t totalTime = 0;  // T, one run of the curve in ms
    std::int32_t remaining = 0;   // R, counts down from T
    std::uint32_t type = 0;
    float delta = 0.0f;           // d, or a rate per ms for linear, velocity and continuous
    float value = 0.0f;           // V: the end value or the base value, by type
};

class CTransitionManager {
public:
    enum Type : std::uint32_t {
        kNone = 0,
        kLinear = 1,
        kVelocity = 2,
        kEaseIn = 3,
        kEaseOut = 4,
        kEaseOutIn = 5,
        kEaseInOut = 6,
        kBounce = 7,
        kAudioEnvelope = 8,
        kEaseArc = 9,
        kEaseLob = 10,
        kSineWave = 11,
        kSquareWave = 12,
        kEaseSine = 13,
        kDelay = 14,
        kSine90Wave = 15,
        kContinuous = 16,
        kImpact = 17,
        kFirstOtherType = 18,
    };
    // The low half of a type at or above which the type names a curve of animation data.
    static constexpr std::uint32_t kFirstCustomCurve = 64;

    CTransitionManager() = default;
    CTransitionManager(const CTransitionManager&) = delete;
    CTransitionManager& operator=(const CTransitionManager&) = delete;
    // Frees every record; the fields keep their values.
    ~CTransitionManager() = default;

    // Starts, restarts or applies a change d of the field. Nothing when d is 0 (unless the type is the
    // velocity): a running record then keeps running. Without a duration every type but the velocity is
    // applied at once.
    void StartTransition(float* field, float delta, std::uint32_t type, std::uint32_t durationMs);
    // With a duration and a type other than 0 and 2: cancels the field's record and starts a transition to
    // target (none when the field is there already), false. Otherwise cancels, writes target, true.
    bool TransitionTo(float* field, float target, std::uint32_t type, std::uint32_t durationMs);
    // The same for 2, 3 or 4 consecutive floats, each component on its own; true when all were written
    // at once.
    bool TransitionTo2(float* field, const float* target, std::uint32_t type, std::uint32_t durationMs);
    bool TransitionTo3(float* field, const float* target, std::uint32_t type, std::uint32_t durationMs);
    bool TransitionTo4(float* field, const float* target, std::uint32_t type, std::uint32_t durationMs);
    // Drops the field's record (the field keeps its value); false when there was none.
    bool Cancel(float* field);
    // Drops every record of a field in [first, first + bytes rounded down to whole floats).
    void CancelRange(float* first, std::uint32_t bytes);
    bool IsAnimating(const float* field) const;
    bool IsAnimatingRange(const float* first, std::uint32_t bytes) const;
    // The record's delta (a rate per ms for linear, velocity and continuous), 0 without one.
    float GetRate(const float* field) const;
    // The field's record, or a new one put first.
    TransitionNode* GetOrCreateNode(float* field);
    // Sets this manager's active flag and its ancestors', up to the first one already set.
    void MarkActive();
    // Advances every record by dt ms, dropping those that ended; false when there were none.
    bool UpdateAll(std::uint32_t dtMs);

    bool IsActive() const { return m_active; }
    // The update walk clears the flag when it visits the object and sets it again after advancing.
    void SetActive(bool active) { m_active = active; }
    CTransitionManager* GetParentManager() const { return m_parentManager; }
    void SetParentManager(CTransitionManager* parent) { m_parentManager = parent; }
    std::size_t GetRecordCount() const { return m_records.size(); }

private:
    const TransitionNode* Find(const float* field) const;
    // Advances one record; false when it ended.
    static bool Advance(TransitionNode& record, std::uint32_t dtMs);

    std::list<TransitionNode> m_records;  // newest first
    bool m_active = true;
    CTransitionManager* m_parentManager = nullptr;  // not owned
};
