// AIDriverState: the AI driver's blackboard, what the vehicle is doing and what the driver decided in one
// step, recorded whole into the driver's history so that re-simulated steps repeat the decisions; and
// AIContact, one collision with another player.
//
// In memory only (never written out), so it holds its pointers as pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class IAITarget;
class IGameRulesPlayer;

struct AIDriverState {
    std::int32_t time = 0;            // mechanics time (ms) of this state
    std::int32_t reverseChanged = 0;  // when the reversing flag last changed
    std::uint8_t reversing = 0;
    float steer = 0.0f;     // -1 (left) to 1 (right)
    float throttle = 0.0f;  // -1 (full brake) to 1 (full throttle)
    float handbrake = 0.0f;  // 0 or 1
    std::uint8_t recover = 0;             // never set by the AI
    float manualRecovery[3] = {0, 0, 0};  // never set by the AI
    float targetSpeed = 0.0f;             // the forward speed the throttle rule aims at; 10000: unlimited
    qvV3 destination{};                   // PickRandomDestination's
    std::uint8_t destinationValid = 0;
    IAITarget* target = nullptr;
    IGameRulesPlayer* targetPlayer = nullptr;  // the same target when it is a player
    qvV3 targetPoint{};                 // driven to when there is no target
    std::uint8_t powerup = 0;           // fire the selected powerup in this step
    std::uint8_t doubleTap = 0;         // report a double tap of accelerate in this step
    qvM34 pose{};                       // the vehicle's world matrix; its Z axis is forwards
    float maxSteer = 0.0f;              // the dynamics vehicle's steering limit
    qvV3 localVelocity{};               // the world velocity on the pose's axes; z is the forward speed
};

struct AIContact {
    std::int32_t time = 0;
    IGameRulesPlayer* other = nullptr;
    float value = 0.0f;  // the collision's signed impact value; below -0.5 the vehicle was rammed
};

// A hit the damage code asked the driver to remember: when (mechanics ms), its value and its time.
struct AIHitMemory {
    std::int32_t stampMs = 0;
    float value = 0.0f;
    float time = 0.0f;
};

// A ring of the newest N records: pushing onto a full ring overwrites the oldest.
template <class T>
class AIRing {
public:
    explicit AIRing(std::size_t capacity) : m_items(capacity) {}
    void Push(const T& item) {
        m_items[(m_first + m_count) % m_items.size()] = item;
        if (m_count < m_items.size()) {
            ++m_count;
        } else {
            m_first = (m_first + 1) % m_items.size();
        }
    }
    std::size_t Size() const { return m_count; }
    std::size_t Capacity() const { return m_items.size(); }
    bool Empty() const { return m_count == 0; }
    // The n-th newest record (0 the newest).
    const T& Newest(std::size_t n = 0) const { return m_items[(m_first + m_count - 1 - n) % m_items.size()]; }
    void DropNewest() {
        if (m_count) --m_count;
    }
    void Clear() {
        m_first = 0;
        m_count = 0;
        for (T& item : m_items) item = T{};
    }

private:
    std::vector<T> m_items;
    std::size_t m_first = 0;
    std::size_t m_count = 0;
};
