// qv_LocalTransportSlots: what the host migration and the session protocol ask of the local-network
// transport (udp/qv_LocalNetProvider), which sits above them: a migration that makes this machine the host
// tells the transport, and the session facts a host answers with carry the transport's joinable option.
// The transport fills the slots when it is installed and leaves them filled, so they answer for it
// between sessions as its own flags do.
//
// Threads: filled and called on the main thread.
#pragma once

struct qvLocalTransportSlots {
    void (*setHost)(bool host) = nullptr;  // empty: nothing to tell
    bool (*isJoinable)() = nullptr;        // empty: joinable (the transport's own default)
};

// The one set of slots of the process.
qvLocalTransportSlots& qv_LocalTransport_Slots();

// Tells the transport this machine is (or no longer is) the host.
void qv_LocalTransport_SetHost(bool host);
// Whether the transport takes joiners (option 21); true while no transport has filled the slots.
bool qv_LocalTransport_IsJoinable();
