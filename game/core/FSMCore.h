// FSMCore: a small table-driven state machine over 16-bit states and events.
//
// The race's phases and the camera grip's camera types run on it: each user fills its own table of
// (state, event) -> next state rows and hears of every change of state through a listener. A row for
// the any-state kQvFSMAnyState applies in every state that has no usable row of its own for the event;
// a next state of kQvFSMNoState means "no transition".
//
// Key layout: state in the upper 16 bits, event in the lower 16, ordered as unsigned 32-bit numbers.
//
// Threads: the table and the events belong to the thread of its user (the game-update thread); the
// current state is an atomic (relaxed), so that another thread may read it while the user's thread moves
// the machine (the race's main thread asks whether it is paused while the game-update job runs).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

// No state (the machine's state until one is set) and, as a next state, no transition.
inline constexpr std::uint16_t kQvFSMNoState = 0xFFFF;
// The row of this state applies in every state without a row of its own for the event.
inline constexpr std::uint16_t kQvFSMAnyState = 0xFFFE;

// Told of every change of state of the machine it listens to.
class IEnumeratedStateListener {
public:
    virtual void OnStateChanged(int newState) = 0;
    virtual ~IEnumeratedStateListener() = default;
};

// The map key of a (state, event) row.
constexpr std::uint32_t FSMKey(std::uint16_t state, std::uint16_t event) {
    return (static_cast<std::uint32_t>(state) << 16) | event;
}

class FSMCore {
public:
    // An empty table, no state, no listener (writes the debug line "FSM CORE CTOR").
    FSMCore();

    // Adds the row, or replaces the next state of the existing one.
    void AddTransition(std::uint16_t state, std::uint16_t event, std::uint16_t next);
    // The next state of exactly that row (no any-state fallback); kQvFSMNoState when there is none.
    std::uint16_t GetTransition(std::uint16_t state, std::uint16_t event) const;
    // Follows the event from the current state; true when the state changed (and the listener was told).
    bool HandleEvent(std::uint16_t event);
    void SetListener(IEnumeratedStateListener* listener) { m_listener = listener; }
    // Sets the state without telling the listener.
    void SetState(std::uint16_t state) { m_state.store(state, std::memory_order_relaxed); }
    std::uint16_t GetState() const { return m_state.load(std::memory_order_relaxed); }
    // Removes every row.
    void ClearTransitions() { m_transitions.clear(); }

private:
    std::map<std::uint32_t, std::uint16_t> m_transitions;
    std::atomic<std::uint16_t> m_state{kQvFSMNoState};
    IEnumeratedStateListener* m_listener = nullptr;
};
