// What the camera grip and chase camera tests share: doubles of the race, the profile store, the
// pedestrians, intro cameras and a followed object; test mounts that log what the grip asks of them; and
// real keyboard input bound to the camera actions, so presses reach the grip through the action queries.
#pragma once

#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <strings.h>

#include "tests/game/core/camera_target_double.h"
#include "camera_test_support.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/input/input_TestSupport.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/time/time_FakeClock.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/IIntroCam.h"
#include "game/cameras/mounts/CBaseCameraMount.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"

namespace camera_grip_test {

using Log = std::vector<std::string>;

class RaceDouble : public ICameraRaceContext {
public:
    int GetPhase() override { return phase; }
    void SetIntroStarted() override { ++introStarted; }
    void SetReplayCameraFlag() override { replayCameraFlag = true; }
    void ShowPlacementMarker() override { markerShown = true; }
    void HidePlacementMarker() override { markerShown = false; }
    bool IsOutsidePlayArea(const qvV3& p) override { return p.x > playAreaEdge; }
    QV::Lump* GetWorldLump() override { return world; }
    bool IsReplayViewing() override { return viewing; }
    void RequestMainHud() override { ++mainHudRequests; }

    int phase = kCameraRacePhaseRacing;
    int introStarted = 0;
    int mainHudRequests = 0;
    bool replayCameraFlag = false;
    bool markerShown = false;
    float playAreaEdge = 1e9f;
    QV::Lump* world = nullptr;
    bool viewing = false;
};

// The profile manager: a current name and the listener list; every listener change is logged in order.
class ProfileDouble : public ICameraProfile {
public:
    explicit ProfileDouble(Log* log) : log(log) {}
    const char* GetCurrentName() override { return name.c_str(); }
    void AddListener(ICameraProfileListener* listener) override {
        listeners.push_back(listener);
        log->push_back("profile listener +");
    }
    void RemoveListener(ICameraProfileListener* listener) override {
        if (onRemove) onRemove();
        for (auto it = listeners.begin(); it != listeners.end(); ++it) {
            if (*it == listener) {
                listeners.erase(it);
                break;
            }
        }
        log->push_back("profile listener -");
    }

    Log* log;
    std::string name = "Player";
    std::vector<ICameraProfileListener*> listeners;
    std::function<void()> onRemove;
};

using camera_target_test::TargetBase;

class PedestriansDouble : public ICameraPedestrians {
public:
    explicit PedestriansDouble(int count) {
        for (int i = 0; i < count; ++i) lumps.push_back(QV::Lump::CreateCamera(nullptr, 45.0f));
    }
    ~PedestriansDouble() override {
        for (QV::Lump* lump : lumps) delete lump;
    }
    int GetCount() override { return static_cast<int>(lumps.size()); }
    QV::Lump* GetLump(int index) override { return lumps[static_cast<std::size_t>(index)]; }
    bool HasListChanged() override { return changed; }
    void ClearListChanged() override { changed = false; }
    void SetSelectedIndex(int index) override { selected = index; }
    int PickUnderCursor() override { return underCursor; }

    std::vector<QV::Lump*> lumps;
    bool changed = false;
    int selected = -1;
    int underCursor = -1;
};

class IntroDouble : public IIntroCam {
public:
    IntroDouble(Log* log, std::string name, bool skippable, int kind = 0)
        : log(log), name(std::move(name)), skippable(skippable), kind(kind) {}
    ~IntroDouble() override { log->push_back(name + " deleted"); }
    bool Update(QV::Lump*, ICameraTarget*) override {
        ++updates;
        return updates > framesToRun;
    }
    bool IsSkippable() override { return skippable; }
    void RunCallback() override { log->push_back(name + " callback"); }
    int GetKind() override { return kind; }
    void Restart() override {
        updates = 0;
        log->push_back(name + " restart");
    }

    Log* log;
    std::string name;
    bool skippable;
    int kind;
    int updates = 0;
    int framesToRun = 3;
};

// A mount that logs the grip's calls; the replay cameras refuse outside replay as the real ones do.
class LoggingMount : public CBaseCameraMount {
public:
    LoggingMount(Log* log, int type)
        : CBaseCameraMount(qv_CameraType_SettingsName(type)), log(log), type(type) {}
    ~LoggingMount() override { log->push_back("mount " + std::to_string(type) + " deleted"); }
    int Activate() override {
        log->push_back("activate " + std::to_string(type));
        return CBaseCameraMount::Activate();
    }
    void Deactivate() override { log->push_back("deactivate " + std::to_string(type)); }
    bool CanActivate() override { return !qv_CameraType_IsReplay(type) || qv_Time_IsReplayPlaying(); }
    void OnIntroStart() override { log->push_back("intro start " + std::to_string(type)); }
    void OnIntroEnd() override { log->push_back("intro end " + std::to_string(type)); }
    void SetSubject(void* subject) override { this->subject = subject; }
    void ResetMouseLock() override { log->push_back("reset mouse lock " + std::to_string(type)); }
    void Reset() override { log->push_back("reset " + std::to_string(type)); }
    int Update() override {
        ++updates;
        if (QV::Lump* lump = GetCameraLump()) lump->SetPosition(moveTo);
        return 0;
    }

    Log* log;
    int type;
    void* subject = nullptr;
    int updates = 0;
    qvV3 moveTo{};
};

// A factory of logging mounts for every type.
inline CameraMountFactory LoggingFactory(Log* log, std::map<int, LoggingMount*>* made) {
    CameraMountFactory factory;
    for (int type = 0; type < kCameraMountSlots; ++type) {
        if (type == kCameraTypeNone) continue;
        factory.makers[type] = [log, made, type](CGameCameraGrip&, int) {
            auto mount = std::make_unique<LoggingMount>(log, type);
            (*made)[type] = mount.get();
            return std::unique_ptr<ICameraMount>(std::move(mount));
        };
    }
    return factory;
}

// Keyboard keys bound to the camera actions.
inline constexpr int kKeyToggle = 46, kKeyReplayToggle = 47, kKeySelect = 33, kKeyAccelerate = 17, kKeyNextPed = 49,
                     kKeyPrevPed = 25, kKeyOverheadNext = 24, kKeyOverheadPrev = 23, kKeyPedFloating = 38,
                     kKeySpace = 57;
inline constexpr const char* kCameraMapping =
    "[CAMERA_MODE_TOGGLE]\nPC_C\n"
    "[AR_CAMERA_MODE_TOGGLE]\nPC_V\n"
    "[FRONTEND_SELECT]\nPC_F\n"
    "[ACCELERATE]\nPC_W\n"
    "[CYCLE_CAMERA_TO_NEXT_PED]\nPC_N\n"
    "[CYCLE_CAMERA_TO_PREV_PED]\nPC_P\n"
    "[CYCLE_OVERHEAD_CAMERA_TO_NEXT_PED]\nPC_O\n"
    "[CYCLE_OVERHEAD_CAMERA_TO_PREV_PED]\nPC_I\n"
    "[CAMERA_TO_PED_FLOATING]\nPC_L\n";

// The input system started on the fake clock (the input tests' own set-up, run from a camera fixture).
class InputRig : public qv_input_test::InputTest {
public:
    void Start() { InputTest::SetUp(); }
    void Stop() { InputTest::TearDown(); }
    void TestBody() override {}
    using InputTest::SetKey;
    using InputTest::Tick;
    // Actions bound to keys by a mapping script: the names get their indices in the action table first.
    static void BindActions(CInput& input, std::initializer_list<const char*> actions, const char* mapping) {
        for (const char* name : actions) input.GetActionIndex(name);
        // The control wrapper borrows the array until the rig stops (its reset forgets it): kept here.
        static std::vector<const char*> names;
        names.assign(CInput::kActionSlots, "");
        for (int i = 0; i < CInput::kActionSlots; ++i) {
            if (const char* name = input.GetActionName(i)) names[static_cast<std::size_t>(i)] = name;
        }
        ASSERT_EQ(qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromText(mapping), names.data(),
                                                       CInput::kActionSlots),
                  kQvControlLoaded);
    }
    // The grip's camera actions bound to keys.
    static void BindCameraActions(CInput& input) {
        BindActions(input,
                    {"CAMERA_MODE_TOGGLE", "AR_CAMERA_MODE_TOGGLE", "FRONTEND_SELECT", "ACCELERATE",
                     "CYCLE_CAMERA_TO_NEXT_PED", "CYCLE_CAMERA_TO_PREV_PED", "CYCLE_OVERHEAD_CAMERA_TO_NEXT_PED",
                     "CYCLE_OVERHEAD_CAMERA_TO_PREV_PED", "CAMERA_TO_PED_FLOATING"},
                    kCameraMapping);
    }
    // A key pressed in a new frame (call Release before the next press of it).
    static void Press(int key) {
        SetKey(key, true);
        Tick();
    }
    static void Release(int key) {
        SetKey(key, false);
        Tick();
    }
};

}  // namespace camera_grip_test
