// A current race for tests of the libraries that ask the race things: a phase and a network-session flag
// the test sets, and the "nothing there" answers for the rest. It installs itself for its life.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/race/ICurrentRace.h"
#include "game/core/race/RaceBalancingValues.h"

namespace core_test {

class CurrentRaceDouble : public ICurrentRace {
public:
    CurrentRaceDouble(int phase, bool session) : phase(phase), session(session) { ICurrentRace::Set(this); }
    ~CurrentRaceDouble() override {
        if (ICurrentRace::Get() == this) ICurrentRace::Set(nullptr);
    }
    CurrentRaceDouble(const CurrentRaceDouble&) = delete;
    CurrentRaceDouble& operator=(const CurrentRaceDouble&) = delete;

    int GetRaceState() const override { return phase; }
    bool IsPaused() const override { return phase == 6 || phase == 12 || phase == 13; }
    bool IsSettingUp() const override { return phase == 0 || phase == 1; }
    bool IsInPauseMenu() const override { return phase == 12; }
    bool IsRacingStarted() const override { return false; }
    bool IsPeriodFinished() const override { return false; }
    bool IsCareerRace() const override { return false; }
    bool IsMinimal() const override { return false; }
    bool IsInNetworkSession() const override { return session; }
    void PostRaceEvent(std::uint16_t event) override { events.push_back(event); }
    void SetRaceStarted(bool on) override { started = on; }
    void ClearWinWait() override {}
    void RequestQuit() override {}
    void RequestReturnToLobby() override {}
    std::uint16_t RequestRestart() override { return 0xFFFF; }
    void EmergencyExit(std::int32_t, bool, const char16_t*, const char16_t*) override {}
    IParameterChangeRecorder* GetTopParameterChangeRecorder() const override { return nullptr; }
    void PushParameterChangeRecorder(IParameterChangeRecorder*) override {}
    CVehicle* FindVehicleByNetworkId(std::int32_t) const override { return nullptr; }
    CGameCameraGrip* GetCameraGrip(int index) const override { return index == 0 ? grip : nullptr; }
    CVehicle* GetFirstPlayerVehicle() const override { return firstPlayerVehicle; }
    int GetViewCount() const override { return 0; }
    const RaceBalancingValues& GetBalancingValues() const override { return balancing; }
    void DeferSetLumpObject(QV::Lump*) override {}
    void DeferBindSkinnedMesh(QV::SkinnedModel*, QV::Model*) override {}
    void DeferReparent(QV::Lump*, QV::Lump*) override {}
    std::int32_t GetFrameClockFreezeCount() const override { return 0; }
    float GetFrozenFrameTime() const override { return 0.0f; }
    void HoldFrameClockFreeze(float) override {}
    void ReleaseFrameClockFreeze() override {}

    int phase;
    bool session;
    RaceBalancingValues balancing;
    std::vector<std::uint16_t> events;  // posted to the state machine, in order
    bool started = false;
    CGameCameraGrip* grip = nullptr;  // the first view's, when the test gives one
    CVehicle* firstPlayerVehicle = nullptr;  // the first player's car, when the test gives one
};

}  // namespace core_test
