// Shared by the recovery, wasting and network-input tests: the structure tests' game script context with
// the recovery parameters, a race double that
// answers the recovery's questions (balancing tables, the level, the network role) and records what the
// vehicle tells it, an owner double that keeps credits and records announcements, and a clock moved by
// whole frames.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/tuning/CRecoveryParameters.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "engine/system/time/time_FakeClock.h"
#include "structure_TestSupport.h"

namespace qv_recovery_test {

inline std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

// Keeps credits, records announcements, charges, wreck statistics and the count-down.
class RecoveryOwner : public qv_vehicle_test::TestOwner {
public:
    explicit RecoveryOwner(int kind, int slot = 0) : TestOwner(kind, slot) {}
    void Announce(const std::u16string& text, int kind) override {
        announcements.push_back(Narrow(text) + "/" + std::to_string(kind));
    }
    void AnnounceBonus(const char* text_key, int kind) override {
        bonuses.push_back(std::string(text_key) + "/" + std::to_string(kind));
    }
    void AddCredits(int amount) override { credits += amount; }
    bool CanAfford(int price) const override { return credits >= price; }
    bool ChargeCredits(int amount, int kind) override {
        charges.push_back({amount, kind});
        credits -= amount;
        return true;
    }
    int AwardCredits(int amount) override {
        const int rounded = amount / 50 * 50;
        credits += rounded;
        return rounded;
    }
    void RecordWreckStatistics(IVehicleOwner* attacker, int awarded, float time) override {
        wrecks.push_back({attacker, awarded, time});
    }
    void AnnounceWreck(IVehicleOwner* attacker) override { wreckAnnouncements.push_back(attacker); }
    int GetRumbleSlot() const override { return rumbleSlot; }
    int GetCountDown() const override { return countDown; }
    void SetCountDown(int value, int kind) override {
        countDown = value;
        countDowns.push_back({value, kind});
    }
    void ShowCountDown(int kind) override { shown.push_back(kind); }

    struct Wreck {
        IVehicleOwner* attacker;
        int awarded;
        float time;
    };
    int credits = 0;
    int rumbleSlot = -1;
    int countDown = 0;
    std::vector<std::string> announcements;
    std::vector<std::string> bonuses;
    std::vector<std::pair<int, int>> charges;
    std::vector<Wreck> wrecks;
    std::vector<IVehicleOwner*> wreckAnnouncements;
    std::vector<std::pair<int, int>> countDowns;
    std::vector<int> shown;
};

class RecoveryRace : public qv_vehicle_test::TestRace {
public:
    bool IsNetworkClient() const override { return client; }
    float GetBalancingField(const char* table, const char* field) const override {
        const auto found = balancing.find(std::string(table) + "." + field);
        return found == balancing.end() ? 0.0f : found->second;
    }
    float GetCreditScale() const override { return creditScale; }
    void PushPlayerGameEvent(int type, IVehicleOwner* player) override { gameEvents.push_back({type, player}); }
    void AddTutorialGameplayEvent(const QV::CDataObject& event) override {
        const QV::CDataObject* id = event.FindPath("id");
        tutorialGameplay.push_back(id ? id->GetInt() : -1);
    }
    CVehicle* GetTutorialVehicle() const override { return tutorialVehicle; }
    void QueueTutorialEvent(int type, CVehicle* vehicle) override {
        (void)vehicle;
        tutorialEvents.push_back(type);
    }
    const std::vector<VehicleRecoveryExclusion>* GetRecoveryExclusions() const override { return &exclusions; }
    QV::Lump* GetPlayAreaLump() const override { return playArea; }
    QV::Lump* GetWorldRoot() const override { return worldRoot; }
    void PlayAnnouncerCue(const char* cue) override { cues.push_back(cue); }
    void NoteWreckTimeline(int value) override { timeline.push_back(value); }
    bool StealCar(const char* vehicle_name) override {
        stealAsked.push_back(vehicle_name);
        return stealCars;
    }
    void RecordGameStat(int stat) override { stats.push_back(stat); }

    bool client = false;
    float creditScale = 1.0f;
    bool stealCars = false;
    std::map<std::string, float> balancing;  // "table.field"
    std::vector<std::pair<int, IVehicleOwner*>> gameEvents;
    std::vector<int> tutorialGameplay;
    std::vector<int> tutorialEvents;
    CVehicle* tutorialVehicle = nullptr;
    std::vector<VehicleRecoveryExclusion> exclusions;
    QV::Lump* playArea = nullptr;
    QV::Lump* worldRoot = nullptr;
    std::vector<std::string> cues;
    std::vector<int> timeline;
    std::vector<std::string> stealAsked;
    std::vector<int> stats;
};

class RecoveryTest : public qv_structure_test::StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        parameters = std::make_unique<CRecoveryParameters>();
        Vehicles_SetRace(&race);
    }
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        vehicles.clear();
        parameters.reset();
        StructureTest::TearDown();
    }

    // A vehicle with a 2 x 1 x 4 body, placed at the position with the heading.
    CVehicle* Car(const char* name, IVehicleOwner* owner, const qvV3& at = {}, float heading = 0.0f) {
        CVehicle* vehicle = NewVehicle(name, owner);
        vehicle->GetRig().SetUp(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}), nullptr);
        vehicle->PlaceAt(at.x, at.y, at.z, heading);
        return vehicle;
    }
    // The level: a root lump whose ground is a flat box of the given top height under x, z in -50..50, in
    // the level's owner group as a loaded level is.
    QV::Lump* Level(float top = 0.0f) {
        auto* root = new QV::Lump("level");
        lumps.push_back(root);
        ModelLump({{-50, top - 2.0f, -50}, {50, top, 50}}, root);
        QV::Lump::SetOwnerTypeRecursive(root, kLumpOwner_GroundValue);
        race.worldRoot = root;
        return root;
    }
    // Moves the clocks on by whole steps of the given length: the mechanics time, which the vehicles'
    // steps go by, and the game and frame clocks with it.
    static void Frames(int count, std::int32_t ms = 40) {
        for (int i = 0; i < count; ++i) {
            Frame(ms);
            qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + ms);
        }
    }
    static std::int32_t Now() { return qv_Time_GetMechanicsMs(); }

    std::unique_ptr<CRecoveryParameters> parameters;
    RecoveryRace race;
};

}  // namespace qv_recovery_test
