// CGameRaceVehicleServices: the race as its vehicles see it (IVehicleRace): the run's balancing and damage
// values, the level's roots and decals, the game events, the shared random state and clock, and the
// tutorial, statistics, car lot and announcer the vehicles report to.
#pragma once

#include "game/race/CGameRaceNetwork.h"

class CGameRaceVehicleServices : public CGameRaceNetwork {
public:
    // ---- IVehicleRace ----
    // Attached to a network game: changes are shared with the peers.
    bool IsNetworked() const override { return GetNetworkGame() != nullptr; }
    // Queued with the player manager, which makes the trailer when it loads the vehicles (from its trailers
    // folder); nothing once the manager is gone.
    void QueueTrailer(CVehicle* vehicle, const char* name, const char* folder) override;
    // Running unless paused.
    bool IsRaceRunning() const override { return !IsPaused(); }
    // Every car waits on its hand brake from the run's set-up until the rules start the race (their
    // count-down's end). A minimal race has no start to wait for.
    bool HoldsControls() const override { return !IsMinimal() && !m_raceStarted.load(std::memory_order_relaxed); }
    // The default crash sounds definition, loaded at set-up; null without one.
    ICrashSoundsDefinition* GetDefaultCrashSounds() const override { return m_defaultCrashSounds; }
    IParameterChangeRecorder* GetCurrentParameterChangeRecorder() const override {
        return GetTopParameterChangeRecorder();
    }
    // Takes the top entry off again; a pop of an empty stack does nothing.
    void PopParameterChangeRecorder() override;
    // The race's crush test controller, made at construction and kept for the race's life.
    CrushTestController* GetCrushTest() const override { return m_crushTest.get(); }
    // The ranking of the vehicles into detail levels, made with the race's parameters and updated once a
    // frame; the cheats switch its test modes.
    CarCullingManager* GetCarCulling() const { return m_carCulling.get(); }
    // The difficulty: 2 in a network session, else the profile's "difficulty".
    std::int32_t GetDifficulty() const override { return m_difficulty; }
    std::int32_t GetRaceStartMs() const override { return m_syncStartTime; }
    // The game events go to the rules' queue while the race has rules.
    bool HasGameEvents() const override;
    void PushGameEvent(int type, CVehicle* first, CVehicle* second) override;
    // Into the ped manager's events (nothing without one), at the game time, the vehicle as the source.
    void AddPedEvent(int type, const qvV3& position, CVehicle* source, float seconds) override;
    // The anchors manager's answer (none without one).
    bool FindVfxAnchor(const char* vehicle, const char* anchor, std::vector<VehicleVfxAttachPoint>* out) override {
        return m_vfxAnchors && m_vfxAnchors->FindVehicleAnchorPoints(vehicle, anchor, out);
    }
    // The first grip's current mount takes the shake (a mount that never shakes ignores it).
    void ShakeFirstCamera(float strength, const qvV3& direction) override;
    void PushPlayerGameEvent(int type, IVehicleOwner* player) override;
    CImpactEffectRing* GetImpactEffectRing() override { return &m_impactEffectRing; }
    // The vehicles' impact marks go to the race's level decals (none while the race has no effects).
    bool AddLevelDecal(QV::Material* material, const qvV3& position, const qvV3& normal, float size,
                       const qvV2& cell) override {
        return m_effects && m_effects->AddLevelDecal(material, position, normal, size, cell);
    }
    // The vehicles' oil pools go to the race's decals (none while the race has no effects).
    bool AddOilPool(float size, const qvV3& position, QV::Lump* source, bool followsSource) override {
        return m_effects && m_effects->AddOilPool(size, position, source, followsSource);
    }
    // The vehicles ask the race's decals for the pools under them (none while the race has no effects).
    bool FindPool(const qvV3& point, float reach, qvV3* position, float* radius, qvColour* colour) override;
    // The run's cached balancing value of the key ("damage_master_factor", "crumpling_repair_per_unit", ...);
    // a key the race does not cache gives the interface's answer.
    float GetBalancingValue(const char* key) const override;
    // The game balancing's entry of the key, and the number under one field of it (0 when missing).
    bool GetBalancingEntry(const char* key, QV::CDataObject* out) const override;
    float GetBalancingField(const char* table, const char* field) const override;
    // The run's repair prices (balancing values, each times the repair factor): a split car's meld, a tyre
    // punctured (1), derimmed (2) or lost (3), and a fully bent axle.
    float GetRepairPrice() const override { return m_balancing.splitMeldRepair; }
    float GetTyreRepairPrice(int tyre_state) const override;
    float GetAxleRepairPrice() const override { return m_balancing.bentAxleWheelRepair; }
    // The vehicles of the player manager's players, in its all-players order (none without a manager).
    int GetVehicleCount() const override;
    CVehicle* GetVehicle(int index) const override;
    // The graphics' scene root, which the race's track joins and the vehicles' shadows hang under (null
    // without the game's graphics).
    QV::Lump* GetSceneRoot() const override;
    // The track's root: the level, its accessories and the placed vehicles hang under it, and the
    // vehicles' world rays are cast against it (null without a track).
    QV::Lump* GetWorldRoot() const override;
    // The track's respawn region: a point without its upward face above lies out of bounds (null: the
    // level has none, and nothing is out of bounds).
    QV::Lump* GetPlayAreaLump() const override;
    // The track's recovery exclusions, where their accessories stand now (null without a track). The list
    // stays valid until the next call.
    const std::vector<VehicleRecoveryExclusion>* GetRecoveryExclusions() const override;
    // The run's cached damage factor of the key ("damage_human_to_world_SP" ... "damage_human_to_human");
    // a key the race does not cache gives the interface's answer.
    float GetDamageFactor(const char* key) const override;
    // The falling tables are kept per difficulty: their key is the race's difficulty.
    int GetFallingTableKey() const override { return m_difficulty; }
    // The automated run asked for cars that take no damage ("damage_enabled" false).
    bool IsDamageOff() const override;
    // The run's network TRIAD limits ("MP_TRIAD_limits"), which the vehicles apply in a network session.
    float GetNetworkMinimumArmour() const override { return m_balancing.mpMinArmour; }
    float GetNetworkMaximumOffence() const override { return m_balancing.mpMaxOffensive; }
    // The run's scales of the computer players' armour and offence ("AI_TRIAD").
    float GetComputerArmourScale() const override { return m_balancing.aiArmour; }
    float GetComputerOffenceScale() const override { return m_balancing.aiOffensive; }
    // A part put back is priced from the run's re-attach repair, a wheel from its missing-wheel repair.
    float GetRepairFactor(bool wheel_part) const override {
        return wheel_part ? m_balancing.missingWheelRepair : m_balancing.reattachRepair;
    }
    // A wrecked car is repaired for the run's unwasting price, in whole credits.
    int GetWreckRepairCost() const override;
    // Paid recoveries cost the balancing's price times the run's recovery factor.
    float GetCreditScale() const override { return m_balancing.recoveryFactor; }
    // The most settle passes of a crush: the detail record's (none in a network session).
    std::int32_t GetMaxCrushIterations() const override { return m_detailRecord.crushIterations; }
    // The rules' base seed, shared by every machine of a networked race (0 without rules).
    std::uint32_t GetSharedSeed() const override;
    // The next draw of the rules' random state (0 without rules).
    int DrawDeterministicRandom() override;
    // The network game's clock while it counts two players or more.
    bool GetSharedClockMs(std::int32_t* out) const override;
    bool IsRecoveringDesync() const override { return IsDesyncRecoveryInProgress(); }
    // Attached to a network game that this machine does not host.
    bool IsNetworkClient() const override;
    // The interactive tutorial's main vehicle and its queues (nothing without a tutorial).
    CVehicle* GetTutorialVehicle() const override;
    void QueueTutorialEvent(int type, CVehicle* vehicle) override;
    void AddTutorialGameplayEvent(const QV::CDataObject& event) override;
    using IVehicleRace::AddTutorialGameplayEvent;
    // The game set-up's wreck timeline takes the value at the game time.
    void NoteWreckTimeline(int value) override;
    // In a career the car lot may unlock the wasted car for the player.
    bool StealCar(const char* vehicle_name) override;
    // Counted once in the game statistics.
    void RecordGameStat(int stat) override;
    // Queued behind what the announcer says, a variation picked by the game audio.
    void PlayAnnouncerCue(const char* cue) override;
    // Where the local human's car is now, and where it started this run.
    void SetLocalHumanPosition(const qvV3& position) override { m_localHumanPosition = position; }
    const qvV3& GetLocalHumanPosition() const { return m_localHumanPosition; }
    void SetLocalStartPlacement(const qvM34& placement) override { m_localStartPlacement = placement; }
    const qvM34& GetLocalStartPlacement() const { return m_localStartPlacement; }

private:
    // The recovery exclusions as the vehicles last asked for them (rebuilt at each question).
    mutable std::vector<VehicleRecoveryExclusion> m_recoveryExclusions;
    qvV3 m_localHumanPosition{};
    qvM34 m_localStartPlacement{};

protected:
    using CGameRaceNetwork::CGameRaceNetwork;
};
