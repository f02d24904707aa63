// Shared by the vehicle tests: the dynamics fixture with the vehicles' record begun and reset around each
// test, and doubles of the vehicle's driver, owner and race faces.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/dynamics/dynamics_TestSupport.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehiclesStartup.h"

namespace qv_vehicle_test {

// A driver that does nothing and hands out no controls; tests' drivers override what they need.
class NullDriver : public IVehicleDriver {
public:
    void Start() override {}
    void UpdateControls() override {}
    void Reset() override {}
    // Leaves *out unwritten, so the false return is the whole answer. A double that means to steer
    // the vehicle has to fill the struct and return true.
    bool FillControls(DriverControls* out, bool allowed) override {
        (void)out, (void)allowed;
        return false;
    }
    void UpdateTimedEffects() override {}
    bool IsRecoverHeld() override { return false; }
    const float* GetManualRecoveryInput() override { return nullptr; }
    std::int32_t GetTimeSinceRepairRequest() override { return -1; }
    CVehicle* GetVehicle() override { return nullptr; }
    void SetVehicle(CVehicle* vehicle) override { (void)vehicle; }
    void OnVehiclePlaced() override {}
    void OnRecoveryFinished() override {}
    void OnRepairInterrupted() override {}
    void CancelRepairRequest() override {}
    void OnThrownThroughAir() override {}
    void EndTick() override {}
    bool IsFigureOutOfSeat() override { return false; }
    void SetStartPlacement(const qvV3& position, const qvV3& heading) override { (void)position, (void)heading; }
    // Neither output is written, so a caller reads back whatever it put there before the call.
    void GetStartPlacement(qvV3* position, qvV3* heading) override { (void)position, (void)heading; }
};

// The kind and slot are fixed when the owner is built, while the driver and the lock are public
// fields read afresh at each call, so a test can change them between two steps.
class TestOwner : public IVehicleOwner {
public:
    explicit TestOwner(int kind, int slot = 0) : m_kind(kind), m_slot(slot) {}
    int GetPlayerKind() const override { return m_kind; }
    int GetSlotIndex() const override { return m_slot; }
    IVehicleDriver* GetDriver() const override { return driver; }
    bool AreControlsLocked() const override { return locked; }
    void AddDamageDealt(float amount) override { dealt.push_back(amount); }
    // Borrowed: the owner does not delete it, so the test keeps the driver alive for as long as
    // the owner may be asked for it.
    IVehicleDriver* driver = nullptr;
    bool locked = false;
    std::vector<float> dealt;  // every credit of damage done, in order

private:
    int m_kind;
    int m_slot;
};

// Records the trailers it is asked to queue.
class TestRace : public IVehicleRace {
public:
    bool IsNetworked() const override { return networked; }
    bool IsInNetworkSession() const override { return inSession; }
    // Kept as one string with a bar between the parts: name "box" and folder "rear" give
    // "box|rear". Both pointers must be non-null, since each is read as a C string. The vehicle is
    // not kept.
    void QueueTrailer(CVehicle* vehicle, const char* name, const char* folder) override {
        (void)vehicle;
        trailers.push_back(std::string(name) + "|" + folder);
    }
    int GetRaceState() const override { return state; }
    bool IsRaceRunning() const override { return running; }
    ICrashSoundsDefinition* GetDefaultCrashSounds() const override { return defaultCrashSounds; }
    int GetVehicleCount() const override { return static_cast<int>(raceVehicles.size()); }
    // The index is not checked and must lie in 0 to GetVehicleCount() - 1. A negative one would
    // turn into a huge unsigned index.
    CVehicle* GetVehicle(int index) const override { return raceVehicles[static_cast<std::size_t>(index)]; }
    bool AllowsShapeRebuilds() const override { return shapeRebuilds; }
    bool HoldsControls() const override { return holdsControls; }
    bool IsRecording() const override { return recording; }
    std::uint32_t GetSharedSeed() const override { return seed; }
    std::int32_t GetDifficulty() const override { return difficulty; }
    // The recorders form a stack: the one pushed last is current, and null means that none is
    // pushed.
    IParameterChangeRecorder* GetCurrentParameterChangeRecorder() const override {
        return recorders.empty() ? nullptr : recorders.back();
    }
    void PushParameterChangeRecorder(IParameterChangeRecorder* recorder) override { recorders.push_back(recorder); }
    // Needs an earlier push that is still open, because popping an empty vector is undefined.
    void PopParameterChangeRecorder() override { recorders.pop_back(); }
    void SetLocalHumanPosition(const qvV3& position) override {
        localHumanPosition = position;
        // The count tells a stored position of zero, or the same one stored twice, from no store
        // at all.
        ++positionsStored;
    }
    void ShakeFirstCamera(float strength, const qvV3& direction) override { shakes.push_back({strength, direction}); }
    // The one pool of the test (when set), answered to every query; the queries are kept.
    bool FindPool(const qvV3& point, float reach, qvV3* position, float* radius, qvColour* colour) override {
        // Noted before the pool is looked at, so queries that find nothing are kept too.
        poolQueries.push_back({point, reach});
        // With no pool the outputs stay as they were. With one, all three are written without a
        // null check, and the point and reach play no part in the answer.
        if (!pool) return false;
        *position = pool->position;
        *radius = pool->radius;
        *colour = pool->colour;
        return true;
    }
    void AddPedEvent(int type, const qvV3& position, CVehicle* source, float seconds) override {
        pedEvents.push_back({type, position, source, seconds});
    }
    struct PedEventRecord {
        int type;
        qvV3 position;
        CVehicle* source;
        float seconds;
    };
    std::vector<PedEventRecord> pedEvents;
    struct ShakeRecord {
        float strength;
        qvV3 direction;
    };
    std::vector<ShakeRecord> shakes;
    struct FoundPool {
        qvV3 position;
        float radius;
        qvColour colour;
    };
    std::optional<FoundPool> pool;
    std::vector<std::pair<qvV3, float>> poolQueries;  // (point, reach) of each query
    qvV3 localHumanPosition{};
    int positionsStored = 0;
    bool holdsControls = false;
    bool recording = false;
    std::uint32_t seed = 0;
    std::int32_t difficulty = 0;
    std::vector<IParameterChangeRecorder*> recorders;
    bool networked = false;
    bool shapeRebuilds = true;
    bool inSession = false;
    std::vector<std::string> trailers;
    int state = 4;
    bool running = true;
    ICrashSoundsDefinition* defaultCrashSounds = nullptr;
    // Borrowed pointers whose order gives each vehicle its index in the race.
    std::vector<CVehicle*> raceVehicles;
};

// A race whose level is a lump tree of the test's own (null: no level).
class LevelRace : public TestRace {
public:
    QV::Lump* GetWorldRoot() const override { return level; }
    QV::Lump* level = nullptr;
};

// Turns a lump about its z axis by the angle (degrees): the tests' sloped ground.
inline void TiltAboutZ(QV::Lump* lump, float degrees) {
    // Only the upper left two by two block is written, so the lump keeps its position and its z
    // axis. The turn replaces an earlier one instead of adding to it: 30 degrees sets the block to
    // 0.866, 0.5, -0.5, 0.866 whatever stood there.
    const float a = degrees * 3.14159265f / 180.0f;
    // The elements below are written straight into the matrix, so the lump has to be told here
    // that it changed.
    lump->MarkMatrixDirty();
    lump->localMatrix.m[0][0] = std::cos(a);
    lump->localMatrix.m[0][1] = std::sin(a);
    lump->localMatrix.m[1][0] = -std::sin(a);
    lump->localMatrix.m[1][1] = std::cos(a);
}

class VehicleTest : public qv_dynamics_test::DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        Vehicles_Startup();
    }
    void TearDown() override {
        // The vehicles go first, while the record begun by Vehicles_Startup and the dynamics
        // beneath it still stand. The rest then undoes SetUp in reverse.
        vehicles.clear();
        Vehicles_Shutdown();
        DynamicsTest::TearDown();
    }

    // The fixture owns the vehicle and the caller gets a plain pointer. It stays valid as more are
    // made, since a growing vector moves only the unique_ptrs. Vehicles live until TearDown, which
    // runs after the test body's own locals are gone.
    CVehicle* NewVehicle(const char* name, IVehicleOwner* owner = nullptr, const std::string& folder = "") {
        VehicleCreateInfo info;
        info.folder.folder = folder;
        info.owner = owner;
        info.name = name;
        vehicles.push_back(std::make_unique<CVehicle>(info));
        return vehicles.back().get();
    }

    std::vector<std::unique_ptr<CVehicle>> vehicles;  // destroyed before the fixture's lumps
};

// A crash-sound definition that holds a sound for every request, so that each request a vehicle makes is
// kept in its frame's requests.
class AnyCrashSoundLevel : public ICrashSoundsLevel {
public:
    bool HasSamples() const override { return true; }
    bool IsContinuous() const override { return false; }
    bool IsReplayAttached() const override { return false; }
    // A threshold of zero lets no strength of zero or more fall below it.
    float GetThreshold() const override { return 0.0f; }
};
class AnyCrashSound : public ICrashSoundsDefinition {
public:
    // Counting does nothing here, so the definition may be a local or a member of a test: no
    // Release will delete it.
    void AddRef() override {}
    void Release() override {}
    // Each request gets the same level, which lives inside the definition, so the pointer is good
    // only as long as the definition is.
    ICrashSoundsLevel* FindLevel(int, int, float, CrashSoundParameterBlock*) override { return &level; }
    bool HasSound(int, int, float) override { return true; }
    void SetFallback(ICrashSoundsDefinition*) override {}
    AnyCrashSoundLevel level;
};

}  // namespace qv_vehicle_test
