// The cameras' process-wide record.
#include "game/cameras/CamerasState.h"

#include <unordered_set>

#include "engine/input/qv_ControlQueries.h"
#include "game/cameras/ICameraServices.h"
#include "game/core/IGameApplication.h"
#include "game/tuning/CGameParameters.h"

namespace {

struct CamerasRecord {
    CameraServices services;
    CCameraSetupManager* manager = nullptr;
    std::unordered_set<const void*> live;
    float waterLineSeconds = 0.0f;
};

// Made on first use, so static constructors in other files can call in before this file's own
// statics would be ready.
CamerasRecord& Record() {
    // Never destroyed: presets owned by static objects may still unmark themselves at exit.
    static CamerasRecord* record = new CamerasRecord();
    return *record;
}

}  // namespace

// Refers to the record itself. Setting or resetting the services assigns in place, so a kept
// reference stays valid and sees the new values.
CameraServices& qv_Cameras_GetServices() { return Record().services; }
void qv_Cameras_SetServices(const CameraServices& services) { Record().services = services; }

void qv_CameraSetup_SetManager(CCameraSetupManager* manager) { Record().manager = manager; }
CCameraSetupManager* qv_CameraSetup_GetManager() { return Record().manager; }

void qv_CameraSetup_MarkLive(const void* object) { Record().live.insert(object); }
void qv_CameraSetup_MarkDead(const void* object) { Record().live.erase(object); }
// Compares addresses without reading the object, so it can be asked about one already destroyed.
// Null is not live.
bool qv_CameraSetup_IsLive(const void* object) { return object && Record().live.count(object) != 0; }

// Null without an application or when profile 0 cannot be had.
QV::CDataObject* qv_Cameras_GetProfileOptions() {
    IGameApplication* application = IGameApplication::GetInstance();
    LocalProfileTrees trees;
    return application && application->GetLocalProfile(0, &trees) ? trees.options : nullptr;
}

const CGameParameters* qv_Cameras_GetGameParameters() {
    const CGameParameters* parameters = GameParameters_Current();
    return parameters ? parameters : CGameParameters::Current();
}

// The live marks are kept, because objects that outlast the reset still count as live.
void qv_Cameras_ResetState() {
    Record().services = CameraServices{};
    Record().manager = nullptr;
    Record().waterLineSeconds = 0.0f;
}

// Without a race context the answer is false.
bool qv_Cameras_IsHaltedOrPaused() {
    ICameraRaceContext* race = Record().services.race;
    if (!race) return false;
    const int phase = race->GetPhase();
    return phase == kCameraRacePhaseReplayHalted || phase == kCameraRacePhasePaused ||
           phase == kCameraRacePhasePausedMenu;
}

// Asks the engine's control queries directly, not the input service in the record.
bool qv_Cameras_IsActionHeld(int action) {
    constexpr int kAnySlot = -1;
    return qv_Control_IsActionDown(action, kAnySlot) != 0;
}

// Callers read and write the timer through this reference; only the reset above sets it back to
// zero here.
float& qv_Cameras_WaterLineTimer() { return Record().waterLineSeconds; }
