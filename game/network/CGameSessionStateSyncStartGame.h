// CGameSessionStateSyncStartGame: the race's synchronisation step on the network side. Every machine
// publishes its data-check value ("data_check" on each of its players; the host also "host_data_check" in
// the network game's own set), settles for 15 frames, announces "sync_ready" on its players, and compares:
// a client whose value differs from the host's leaves the session, the host removes every member whose
// players report another value. The host starts the game period once every in-game player is ready and at
// least two players that are not orphans remain; a host left alone aborts the race (reason 1) and keeps
// checking.
//
// A remote player that has not published its "data_check" yet is waited for: every machine publishes at
// the start of its step, so the value is only late, never missing.
//
// Threads: the game-update thread (the race frame).
#pragma once

#include "game/core/network/IStartGameSync.h"

#include <cstdint>

class CNetworkGame;
struct qvNetMember;

class CGameSessionStateSyncStartGame : public IStartGameSync {
public:
    static constexpr std::int32_t kSettlingFrames = 15;

    explicit CGameSessionStateSyncStartGame(std::int32_t localValue);
    ~CGameSessionStateSyncStartGame() override;

    void Update(CNetworkDataCheck& check) override;
    void Restart() override;
    // The host's comparison of every remote player; false while one has not published its value (nothing
    // is acted on then).
    bool CheckPlayerValues(CNetworkDataCheck& check);

    bool IsDone() const { return m_done; }
    std::int32_t GetFrameCounter() const { return m_frames; }

    // The factory the network manager installs for the race.
    static void InstallHooks();
    static void RemoveHooks();

private:
    void TakeMismatchAction(CNetworkDataCheck& check, qvNetMember* member);
    void SetLocalPlayersReady(bool ready);
    bool AllInGamePlayersReady() const;
    int CountStartingPlayers() const;

    std::int32_t m_frames = 0;
    CNetworkGame* m_game = nullptr;
    bool m_done = false;
    std::int32_t m_localValue = 0;
    bool m_mismatchHandled = false;
};
