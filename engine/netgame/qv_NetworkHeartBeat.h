// QV::CNetworkHeartBeat: keeps traffic flowing between the clients of a session, so that every client
// hears from every other often enough to keep its silence counter low, and paces the time
// synchronisation step (every 200 ms). The network game makes one with itself and updates it each frame.
//
// A client sends one bodiless "HeartBeat" per other client per period: with n members the interval is
// period / (n - 2), and the target walks the member list after the last one pinged, passing over this
// machine, the host and members that are leaving. The host sends none (every client hears it anyway).
//
// Threads: main thread only.
#pragma once

#include "engine/network/qv_NetworkMessage.h"

#include <cstdint>

namespace QV {

inline constexpr std::int32_t kQvHeartBeatSyncIntervalMs = 200;
inline constexpr std::int32_t kQvHeartBeatPeriodMs = 10000;
// The first update runs the synchronisation step at once: the last step is dated this far back.
inline constexpr std::int32_t kQvHeartBeatFirstSyncLeadMs = 5000;

class INetworkHeartBeat {
public:
    virtual ~INetworkHeartBeat() = default;
    virtual void Update() = 0;
};

class CNetworkHeartBeat : public INetworkHeartBeat {
public:
    // Registers the "HeartBeat" type (it stays registered; numbers never move).
    CNetworkHeartBeat();
    CNetworkHeartBeat(const CNetworkHeartBeat&) = delete;
    CNetworkHeartBeat& operator=(const CNetworkHeartBeat&) = delete;
    ~CNetworkHeartBeat() override;

    // Once per frame: the synchronisation step when due, then this client's heartbeat when due.
    void Update() override;

    // 0 switches heartbeats off.
    void SetPeriod(std::int32_t ms) { m_periodMs = ms; }
    int TypeNumber() const { return m_type ? m_type->Number() : -1; }
    int LastPinged() const { return m_lastPinged; }

private:
    int Received(const void* body, qvNetMember* from, int size, int value);
    void SendNext(std::int32_t now);

    NetworkMessageType<CNetworkHeartBeat, int>* m_type = nullptr;  // owned
    std::int32_t m_lastSyncMs = 0;
    std::int32_t m_lastBeatMs = 0;
    std::int32_t m_syncIntervalMs = kQvHeartBeatSyncIntervalMs;
    std::int32_t m_periodMs = kQvHeartBeatPeriodMs;
    int m_lastPinged = 0;
};

}  // namespace QV
