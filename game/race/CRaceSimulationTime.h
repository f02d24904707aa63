// CRaceSimulationTime: the real time a race's simulation work took, summed over its frames: the race
// services' update and the game update (the rules, the AI, the vehicles, the physics steps, the peds and
// the effects), the drawing apart. The frame benchmark reads it to give the simulation's share of a frame.
//
// The steady clock it reads is read by nothing of the simulation itself, so two runs still step the same
// world. Threads: a scope may close on the game-update worker while the main thread reads the total.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class CRaceSimulationTime {
public:
    // Adds the real time from its making to its end.
    class Scope {
    public:
        explicit Scope(CRaceSimulationTime& total) : m_total(total), m_start(std::chrono::steady_clock::now()) {}
        ~Scope() {
            const auto spent = std::chrono::steady_clock::now() - m_start;
            m_total.m_nanoseconds.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count(),
                                            std::memory_order_relaxed);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CRaceSimulationTime& m_total;
        std::chrono::steady_clock::time_point m_start;
    };

    // Nanoseconds of simulation work since the race was made.
    std::int64_t TotalNanoseconds() const { return m_nanoseconds.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> m_nanoseconds{0};
};
