// CGameRaceRequests: the race as the current race (ICurrentRace): the queries of its phase, the requests
// to quit, restart or leave, the frame-clock freeze, the parameter-change recorders, the deferred scene
// edits and the parts of the race that the lower game libraries reach through it.
#pragma once

#include "game/race/CGameRaceState.h"

class CGameRaceRequests : public CGameRaceState {
public:
    // ---- Requests and queries (ICurrentRace) ----
    int GetRaceState() const override { return m_fsm.GetState(); }
    bool IsPaused() const override;
    bool IsSettingUp() const override;
    bool IsInPauseMenu() const override { return m_fsm.GetState() == RaceState_Paused; }
    bool IsRacingStarted() const override;
    bool IsPeriodFinished() const override { return m_periodFinished.load(std::memory_order_relaxed); }
    bool IsCareerRace() const override;
    // The game set-up's "in_network_session" when the race was made.
    bool IsInNetworkSession() const override { return m_networkSession; }
    CLoadTimingTable* GetLoadTimingTable() const override { return m_loadTiming.get(); }
    void PostRaceEvent(std::uint16_t event) override { FeedEvent(event); }
    void ClearWinWait() override { m_winWait.store(0, std::memory_order_relaxed); }
    void RequestQuit() override;
    void RequestReturnToLobby() override;
    std::uint16_t RequestRestart() override;
    // Release one frame-clock freeze, then feed quit (7) or restart (8) at once.
    void QuitRace();
    void RestartRace();
    // Every player's paint job re-applied, the race sounds paused outside a network session, event 19.
    void EnterPostRace();
    void EmergencyExit(std::int32_t code, bool flag, const char16_t* title, const char16_t* body) override;
    // The top of the recorder stack, null when it is empty.
    IParameterChangeRecorder* GetTopParameterChangeRecorder() const override;
    // Non-null: pushed; null: the stack is emptied.
    void PushParameterChangeRecorder(IParameterChangeRecorder* recorder) override;
    CGameCameraGrip* GetCameraGrip(int index) const override;
    int GetViewCount() const override { return static_cast<int>(m_grips.size()); }
    void DeferSetLumpObject(QV::Lump* lump) override { m_deferredEdits.AddObjectAttachment(lump, nullptr); }
    void DeferBindSkinnedMesh(QV::SkinnedModel* model, QV::Model* source) override {
        m_deferredEdits.AddSkinnedBinding(model, source);
    }
    void DeferReparent(QV::Lump* parent, QV::Lump* lump) override { m_deferredEdits.AddReparent(parent, lump); }
    std::int32_t GetFrameClockFreezeCount() const override { return m_freezeCount.load(std::memory_order_relaxed); }
    float GetFrozenFrameTime() const override { return m_frozenTime.load(std::memory_order_relaxed); }
    void HoldFrameClockFreeze(float frozenTime) override;
    void ReleaseFrameClockFreeze() override;
    // A name's key: the CRC-32 of its bytes, 0 for the empty name. A script argument (0-based) that is a
    // number is the key itself, saturated into 32 bits; a text is a name.
    static std::uint32_t KeyFromName(const char* name);
    static std::uint32_t KeyFromLuaValue(IStack& stack, int argument);
    // The object picker shown in the scene or taken out of it.
    void SetPickerVisible(bool visible);
    // The HUD's capture of the input.
    void SetHudCapture(bool on);
    // The game clock at `timeMs` rounded up to a whole mechanics step.
    static void SetGameClock(std::int32_t timeMs);
    bool IsMinimal() const override { return m_runner.IsMinimal(); }
    // The balancing values of this run (0 before the first every-time set-up).
    const RaceBalancingValues& GetBalancingValues() const override { return m_balancing; }
    RacePedCullValues* GetPedCullCache() override { return &m_pedCull; }
    bool ShouldSuppressPickup(std::unique_ptr<PickupCreationRecord>& record) override;
    void OnCollectiblePicked(const std::string& name, CGamePlayer& player) override;
    // The run's debris manager (made by SetupETDebrisManager, deleted by CleanupEverytime), or null.
    CDebrisManager* GetDebrisManager() const override { return m_debrisManager.get(); }
    IInteractiveTutorial* GetInteractiveTutorial() const override { return m_tutorial.get(); }
    // The HUD controller, or null (no local player car, or no HUD installed).
    IInGameHud* GetHud() const override { return m_hud.get(); }
    // The first player of the manager's list, or null.
    CGamePlayer* GetFirstPlayer() const override;
    CVehicle* GetFirstPlayerVehicle() const override;
    // The first local human of the player list, else the first player (null without players).
    CGamePlayer* GetFirstLocalHumanOrFirstPlayer() const;
    // The race's ped manager (made while the level loads, deleted by CleanupOnce before the level goes),
    // or null.
    CPedManager* GetPedManager() const override { return m_pedManager.get(); }
    // Set by the rules when they start the race; the every-time set-up clears it.
    // The race has started (the rules' start signal) or is being set up again. From its start the race's
    // frames draw nothing a later one needs (its one-off pictures are taken while it sets up), so a
    // headless run that keeps one frame may leave the others undrawn.
    void SetRaceStarted(bool on) override;

protected:
    using CGameRaceState::CGameRaceState;
};
