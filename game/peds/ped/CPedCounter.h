// IPedCounter and CPedCounter: how many pedestrians exist, how many of them do not count (dormant ones)
// and how many were killed, against the population limit. The peds report their own life to it, the
// manager asks it before every spawn, the race rules read what remains and the race HUD shows the
// counted and the killed.
//
// Threads: the race-update thread.
#pragma once

#include <cstdint>

class IPedCounter {
public:
    virtual ~IPedCounter() = default;
    // A ped was made.
    virtual void AddPresent() = 0;
    // A ped went.
    virtual void RemovePresent() = 0;
    // A ped was killed.
    virtual void AddMarked() = 0;
    // A ped became dormant (it no longer counts).
    virtual void AddExcluded() = 0;
    // A kill was undone: one fewer killed, never below 0; returns the new count.
    virtual std::int32_t RemoveMarked() = 0;
    virtual void SetLimit(std::int32_t limit) = 0;
    // Whether no more peds may be made (present >= limit).
    virtual bool IsFull() const = 0;
};

class CPedCounter : public IPedCounter {
public:
    static constexpr std::int32_t kDefaultLimit = 700;

    void AddPresent() override { ++m_present; }
    void RemovePresent() override { --m_present; }
    void AddMarked() override { ++m_marked; }
    void AddExcluded() override { ++m_excluded; }
    std::int32_t RemoveMarked() override {
        if (m_marked != 0) --m_marked;
        return m_marked;
    }
    void SetLimit(std::int32_t limit) override { m_limit = limit; }
    bool IsFull() const override { return m_present >= m_limit; }

    // How many more may be made.
    std::int32_t Capacity() const { return m_limit - m_present; }
    // The peds that count (present and not dormant).
    std::int32_t Counted() const { return m_present - m_excluded; }
    // The counted peds still alive.
    std::int32_t Remaining() const { return m_present - m_excluded - m_marked; }
    std::int32_t Marked() const { return m_marked; }
    std::int32_t Limit() const { return m_limit; }
    // Every count to 0; the limit stays.
    void Reset() { m_present = m_marked = m_excluded = 0; }

private:
    std::int32_t m_present = 0;
    std::int32_t m_marked = 0;
    std::int32_t m_excluded = 0;
    std::int32_t m_limit = kDefaultLimit;
};
