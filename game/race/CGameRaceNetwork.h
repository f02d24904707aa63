// CGameRaceNetwork: the race's side of a network session (INetworkRace): attaching to the network game,
// the inputs of every fixed step, the timed game events and damage fixes, the vehicle states and the
// desynchronisation recovery.
#pragma once

#include "game/race/CGameRaceRequests.h"

class CGameRaceNetwork : public CGameRaceRequests {
public:
    // ---- Network game ----
    // On entering the once set-up: in a network session the race becomes the installed network game's race
    // listener and makes its data check (seeded from "random_seed", with the level and the set-up's
    // scripts); outside one it keeps no network game.
    void AttachNetworkSession();
    // The network game forgets the race (the race's destruction).
    void DetachNetworkSession();
    // The network game the race is attached to while it is still installed (null: none, or gone).
    INetworkGameLink* GetNetworkGame() const;
    // Each fixed step of an attached race: every human input stream advanced to the step, its events played.
    void AdvanceNetworkInputs();
    // The frame's poll of a running recovery; when it is done the recovery goes, "Done Resync" is logged and
    // the checksums are recorded at once.
    void PollDesyncRecovery();
    CNetworkDesyncRecovery* GetDesyncRecovery() const { return m_recovery.get(); }
    bool IsResyncDone() const { return m_resyncDone; }
    // The network notice the HUD shows while it is set; cleared at every set-up. Nothing in the race sets
    // it: the HUD only reads it.
    std::uint8_t GetNetworkNotice() const { return m_networkNotice; }
    CNetPowerupChecksum* GetPowerupChecksum() const { return m_powerupChecksum.get(); }
    CNetAccessoryChecksum* GetAccessoryChecksum() const { return m_accessoryChecksum.get(); }
    // The networked set-up's data check (null outside a session).
    CNetworkDataCheck* GetDataCheck() const { return m_dataCheck.get(); }
    // A vehicle's state (its body's record of now) written into at most room bytes: the bytes written, 0
    // when it has none or it does not fit.
    static int WriteVehicleState(CVehicle* vehicle, std::uint8_t* out, int room);
    // Reads a state of at most 1100 bytes into the vehicle and applies it now; false (nothing applied) for
    // no vehicle, a longer state, one of another size than the vehicle's own or bytes that do not read as a
    // record.
    bool ReadVehicleState(CVehicle* vehicle, const std::uint8_t* data, std::uint32_t size);
    // The host's rules record a recovery received: kept until the recovered world restarts, then merged
    // (at once when no recovery runs).
    void KeepRecoveredRules(std::vector<std::uint8_t> record);
    void MergeRecoveredRules();
    // The vehicle's network id: its lump's network slot (0: none).
    static std::int32_t NetworkIdOf(const CVehicle& vehicle);
    // A vehicle whose state the host sends in a recovery: its systems damage below 1, or its live bit.
    static bool IsLiveForRecovery(const CVehicle& vehicle);
    static constexpr std::uint16_t kQvVehicleStatusLive = 0x4;

    // ---- Network game (INetworkRace) ----
    void GamePeriodStarted(std::int32_t startMs) override;
    void GamePeriodFinished(const void* data, std::uint32_t size) override;
    void ReportNetworkError() override;
    void ScheduleDroppedPlayerEvents() override;
    int GetPlayerCountForLog() const override;
    bool SetPeerFlag() override;
    bool TriggerDesyncRecovery() override;
    void MarkRulesForResend() override;
    void DetachNetworkPlayer(const void* networkPlayer) override;
    void ApplyVehicleState(std::int32_t networkId, const void* data, std::uint32_t size) override;
    // Type 5 (a player left): the player whose number is the event's one byte gets "_left" = 1; an event
    // without its byte is refused. Every other type goes to PlayTimedGameEvent.
    void PlayGameEvent(std::uint8_t type, const void* data, std::uint32_t size) override;
    // A received timed message (qv_RaceMessage_Apply is this for the current race). Nothing is applied
    // while the engine's timers lag more than 40 ms behind the mechanics time: the lag is returned. Else
    // the pending times older than the allowance are dropped, and
    //   type 11, a damage fix (network id, 32-bit time stamp, the packed damage state of at most 1100
    //   bytes): the largest stamp is kept and the state unpacked into the race's vehicle of that id; one
    //   shorter than 5 bytes or with a longer state is refused and logged; 0;
    //   type 12, a data-distribution message (bit stream: 8-bit type of which the low 7 bits count, a
    //   32-bit value, the type's payload): one that overflows the stream is refused; 0;
    //   other types: type - 12.
    int PlayTimedGameEvent(std::uint8_t type, const void* data, std::uint32_t size);
    static constexpr std::int32_t kTimedMessageLagMs = 40;
    // A vehicle's damage fix to the other machines (qv_DamageFix_Send is this for the current race): 0 for
    // a lump no vehicle owns; the time still to wait while the vehicle's last fix is not in the past;
    // otherwise "FixDamage <n>" (n the vehicle's network id) goes to the session log and, when its damage
    // state packs into 1000 bytes, the state goes through the network game with that id and now, and now
    // becomes the vehicle's last-fix time and, when later, the latest fix time. 0 then.
    int SendDamageFix(QV::Lump* lump, std::int32_t now);
    std::int32_t GetLatestDamageFixTime() const { return m_latestDamageFixMs; }
    static constexpr std::uint32_t kDamageFixLimit = 1000;
    // The largest type-11 stamp seen.
    std::uint32_t GetLargestStateCounter() const { return m_largestStateCounter; }
    static constexpr std::uint8_t kGameEventPlayerLeft = 5;
    // How far ahead the host files the player-left events of a migration.
    static constexpr std::int32_t kPlayerGoneLeadMs = 400;
    static constexpr std::uint8_t kGameEventVehicleState = 11;
    static constexpr std::uint8_t kGameEventConfiguration = 12;
    static constexpr std::uint32_t kVehicleStateLimit = 1100;
    void AbortRace(std::int32_t reason) override;
    CVehicle* FindVehicleByNetworkId(std::int32_t id) const override;

protected:
    // The checksum records record the step (when they exist).
    void RecordChecksums();
    // The data check of the networked set-up (once).
    void MakeDataCheck();
    // The checksum records of a network session (once), reporting mismatches to the network game.
    void MakeChecksumRecords();
    // The vehicles as objects of the session's fix registry (RaceVehicleFixObject), and the rules as the
    // session's global object (RaceRulesGlobalObject), while a session is attached.
    void RegisterFixObjects();
    void UnregisterFixObjects();
    // The doctored step of a test (Race_SetPartingStep), from the race's pre-step.
    void PartThisCopyForTest();

protected:
    using CGameRaceRequests::CGameRaceRequests;
};
