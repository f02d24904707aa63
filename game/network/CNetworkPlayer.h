// The game's own session and player classes, made by the engine's class factory in place of its plain
// ones: CNetworkSession adds nothing but its type; CNetworkPlayer ties a player's life to the game's
// player list, the session log and the race (its leave and drop are announced once).
//
// Threads: main thread only, as the network layer.
#pragma once

#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"

#include <cstdint>
#include <string>

class CNetworkGame;
class CNetworkPlayer;

// The list of the session's players kept by the game network manager.
class INetworkPlayerManager {
public:
    virtual ~INetworkPlayerManager() = default;
    virtual void AddPlayer(CNetworkPlayer* player) = 0;
    // True when the voice chat forgot the player (false without voice chat).
    virtual bool RemovePlayer(CNetworkPlayer* player) = 0;
    virtual int GetPlayerCount() const = 0;
};

class CNetworkSession : public QV::NetworkSession {
public:
    CNetworkSession() = default;
    explicit CNetworkSession(unsigned int /*unused creation value*/) {}
};

class CNetworkPlayer : public QV::NetworkPlayer {
public:
    CNetworkPlayer() = default;
    // The factory bound to the game network manager hands it over; null: no manager.
    explicit CNetworkPlayer(CNetworkGame* game);
    ~CNetworkPlayer() override;

    void OnCreated() override;
    void OnDestroying() override;
    void OnLeaving(std::uint32_t reason) override;
    void OnDropped(std::uint32_t reason) override;
    void OnMuteChanged() override;

    bool IsAnnounced() const { return m_announced; }
    INetworkPlayerManager* GetManager() const { return m_manager; }
    // The manager goes before the player (the layer keeps players until it stops).
    void ForgetManager() { m_manager = nullptr; }

private:
    // Whether the leave or drop is announced here at all (not for a local player, outside a race, or
    // twice).
    bool ShouldAnnounce() const;

    INetworkPlayerManager* m_manager = nullptr;
    bool m_announced = false;
};

// The localised announcement text with the player's name put in for its first "%0", or in front of the
// text when it has none.
std::u16string NetworkPlayer_AnnouncementText(const std::u16string& text, const std::u16string& name);
