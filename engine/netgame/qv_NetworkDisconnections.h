// QV::CNetworkDisconnections: decides when a silent member is gone. On the host it drops members that
// have been silent too long (the layer's time-out check); on a client it reports a silent host to the
// network game, which starts a host migration where one is allowed. The silence itself is counted by
// the message layer for every member (milliseconds since its last good bundle).
//
// Threads: main thread only.
#pragma once

#include <cstdint>

namespace QV {

class NetworkGame;

inline constexpr std::int32_t kQvDisconnectTimeoutMs = 15000;
// A host that has said it is going is given up on sooner.
inline constexpr std::int32_t kQvDisconnectGoneHostMs = 5000;

class INetworkDisconnections {
public:
    virtual ~INetworkDisconnections() = default;
    virtual void Update(NetworkGame& game) = 0;
};

class CNetworkDisconnections : public INetworkDisconnections {
public:
    explicit CNetworkDisconnections(std::int32_t timeoutMs = kQvDisconnectTimeoutMs) : m_timeoutMs(timeoutMs) {}
    // Once per frame, in a session.
    void Update(NetworkGame& game) override;

private:
    std::int32_t m_timeoutMs;
};

}  // namespace QV
