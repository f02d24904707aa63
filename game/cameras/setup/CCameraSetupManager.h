// CCameraSetupManager: the one owner of the camera tuning that comes from scripts: the presets chosen by
// screen aspect ratio ("scripts.camera_setup") and the per-camera-type settings tree
// ("scripts.camera_settings", read by every camera mount). It also applies a mount's post-process values
// ("yebis" above water, "yebis_underwater" below) to the first graphics view and puts back the values it
// replaced.
//
// The application creates it before start-up with itself as the first listener and runs Load from the
// start-up step that loads the game; camera grips add themselves as listeners. Script edits of the
// presets reach every listener, in registration order, with the data kind 0.
//
// Script globals: "camera_setup" (a function, on the game's scripting state) that the set-up module
// calls with its table; on the menus' state "camera_settings" (a function, called by the settings module
// with its table), "camera_setup" (this manager, with the method "set_camera_setup") and "camera_type"
// (main_chase = 0, bumper = 2, in_car = 3). Globals that outlive the manager refuse to run.
//
// Without the scripts (neither function called) FindSettings answers false and GetPresetForAspect "no
// preset", so cameras keep what they have instead of applying a zero field of view.
//
// Threads: main thread; Lua work under the owning state's lock.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_AccessorValue.h"
#include "engine/scripting/binding/qv_LuaAutoObject.h"
#include "game/core/CDataChangeNotifier.h"

class CLuaCameraSetup;
class CLuaCameraSetupPreset;
class CLuaSimpleScript;
namespace QV {
class CDataObject;
class CLuaStack;
class ILuaStateProvider;
}  // namespace QV

class CCameraSetupManager : public CDataChangeNotifier, public QV::AutoLuaObject<CCameraSetupManager> {
public:
    // A saved post-process value name holds at most this many characters.
    static constexpr std::size_t kMaxValueName = 62;

    CCameraSetupManager();
    ~CCameraSetupManager() override;
    CCameraSetupManager(const CCameraSetupManager&) = delete;
    CCameraSetupManager& operator=(const CCameraSetupManager&) = delete;

    static void RegisterLuaMembers();

    // Registers the set-up classes and "camera_setup" on the game state and runs "scripts.camera_setup";
    // registers "camera_settings" on the menus' state, runs "scripts.camera_settings" and publishes the
    // manager and "camera_type" there. A null state skips its half. This manager becomes the one whose
    // listeners script edits reach.
    void Load(QV::ILuaStateProvider* game, QV::ILuaStateProvider* ui);

    // The node of a camera settings name under "per_camera_type_settings"; false when either is missing.
    bool FindSettings(const char* name, QV::CDataObject** out);
    // Restores, then saves and sets the post-process values of the node's "yebis" table
    // ("yebis_underwater" under water) on the first view.
    void Apply(QV::CDataObject* node, bool underwater);
    // Sets every saved value that is not empty back on the first view (in the order saved) and forgets
    // them all.
    void Restore();
    // FindSettings, then Apply above water when found (the script method "set_camera_setup").
    void ApplyByName(const char* name);
    // The preset for an aspect ratio: the numbers of the last preset covering it (bounds inclusive), each
    // plane definition from the first covering preset that has it, the default preset when none covers
    // it. False (out cleared) when no set-up was declared.
    bool GetPresetForAspect(float aspect, CLuaCameraSetupPreset* out) const;

    CLuaCameraSetup* GetSetup() const { return m_setup.get(); }
    CLuaSimpleScript* GetSettings() const { return m_settings.get(); }
    std::size_t GetSavedCount() const { return m_saved.size(); }

    // The script method.
    void set_camera_setup(const std::string& name) { ApplyByName(name.c_str()); }

private:
    struct SavedValue {
        std::string name;
        qvAccessorValue value;
    };

    int LuaCameraSetup(QV::CLuaStack& stack);
    int LuaCameraSettings(QV::CLuaStack& stack);

    std::unique_ptr<CLuaCameraSetup> m_setup;
    std::unique_ptr<CLuaSimpleScript> m_settings;
    std::vector<SavedValue> m_saved;
};

// Converts a settings node to a post-process value: bool, integer, float (from a double), text, or a
// table of 3, 4 or 5 children as a 2-, 3- or 4-component vector of its children after the first; empty
// for anything else.
void qv_CameraSetup_ToValue(const QV::CDataObject& node, qvAccessorValue* out);

// Tells the installed set-up manager's listeners (qv_CameraSetup_GetManager) that the camera tuning
// changed (nothing without one).
void qv_CameraSetup_NotifyChanged();
