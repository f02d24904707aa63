// The leave sequence of a session, shared by the transports: called once per frame until it answers
// something other than 135.
//
// A member waits (at most 1000 ms) for its guaranteed messages to be acknowledged, tells the host it
// leaves and is done in the same call. A host first waits the same way; then, when the others can
// carry on without it, it starts a host migration among them and waits for its messages; otherwise its
// heartbeat answers say it leaves, a running game period is ended (for at most 2 s), a migration under
// way settles (for at most 2 s), every other member hears that the session is lost, and it waits for the
// last acknowledgements. Either way the host's leave ends only once the member list is empty (waiting at
// most 2 s more). 194 outside a session.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

struct qvNetLeaveState {
    int step = 0;              // 0 idle, 1 draining, 5 handed over or closed: the last wait
    bool waiting = false;      // a drain is under way, since waitStartMs (the real-time clock)
    std::int32_t waitStartMs = 0;
    bool departing = false;    // the last step waits for the members to depart, since departStartMs
    std::int32_t departStartMs = 0;
};

inline constexpr std::int32_t kQvNetLeaveDrainMs = 1000;
inline constexpr std::int32_t kQvNetLeaveEndPeriodMs = 2000;
inline constexpr std::int32_t kQvNetLeaveMigrationWaitMs = 2000;
inline constexpr std::int32_t kQvNetLeaveDepartWaitMs = 2000;

// One step of the sequence; host (when given) is cleared when the host closes the session. A message the
// host cannot reserve for the others ends the sequence with the reservation's error (step 0 again).
int qv_NetNal_Leave(qvNetLeaveState& state, bool* host);
// A member's goodbye: unless the session is already lost or migrating, "qvNmNalLeave" to the host, the
// session closed here, and two rounds of flushing and taking in the queues. 0.
int qv_NetNal_SendLeaveNotice();
// The host's word to every other member: "InitiateHostArbitration" (arbitration), else
// "qvNmNalSessionlost" with the value (1: a migration follows). The first reservation error, or 0.
int qv_NetNal_SendToMembers(bool arbitration, int value);
// A host that closes its session first lets a migration under way settle: while the migration state is
// not none, for at most 2 s of the real-time clock, a migrating layer hears the host-accept hook (as its
// own host, no body), and the layer flushes and takes in its queues. It blocks the caller; a clock that
// stands still cannot hold it beyond a bounded number of passes.
void qv_NetNal_WaitMigrationIdle();
