// Camera set-up presets, plane definitions, the preset collection and the set-up manager: what scripts
// write, the text forms, the preset for an aspect ratio, and the post-process values a mount applies.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/objects/qv_Delegate.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "game/cameras/setup/CLuaCameraSetup.h"
#include "game/core/network/ScriptTable.h"
#include "support/system/log_capture.h"

namespace camera_setup_test {

using camera_test::CameraLuaTest;
using camera_test::CountingListener;
using camera_test::PostWrite;
using camera_test::ViewsDouble;
using qv_luatest::RaisedInTest;

const std::string kInvalidReference = "Invalid object reference passed to C++";

// Counts the preset collection's change callbacks.
struct CollectionWatch {
    void Replaced() { ++replaced; }
    void Changed(std::int32_t* position, CLuaCameraSetupPreset* previous) {
        positions.push_back(*position);
        oldFov.push_back(previous->fov);
    }
    int replaced = 0;
    std::vector<std::int32_t> positions;
    std::vector<float> oldFov;
};

class CameraSetup : public CameraLuaTest {
protected:
    CameraSetup() {
        manager.AddListener(&listener, false);
        CameraServices services;
        services.views = &views;
        qv_Cameras_SetServices(services);
    }
    // The preset a global holds.
    CLuaCameraSetupPreset* GlobalPreset(const char* name) {
        lua_getglobal(L(), name);
        qvLuaCell* cell = qv_LuaToCell(L(), -1);
        void* object = cell ? qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(cell->box)) : nullptr;
        lua_pop(L(), 1);
        return static_cast<CLuaCameraSetupPreset*>(object);
    }
    // Loads with the test's two states.
    void Load() { manager.Load(&state, &ui); }

    CCameraSetupManager manager;
    CountingListener listener;
    ViewsDouble views;
};

TEST_F(CameraSetup, PresetKeysNumbersAndPlaneDefinitions) {
    Load();
    ASSERT_EQ(Run("p = __CLuaCameraSetupPreset()"), "");

    listener.count = 0;
    ASSERT_EQ(Run("p.FOV = 50"), "");
    EXPECT_EQ(Eval("p.fov"), "50");
    EXPECT_EQ(listener.count, 1);  // a number notifies once

    // A non-number is refused and the value stays.
    EXPECT_NE(Run("p.fov = 'wide'").find("parameter mismatch"), std::string::npos);
    EXPECT_EQ(Eval("p.fov"), "50");

    // A key that names no plane kind stores kind 4, which every other unknown key then reads.
    listener.count = 0;
    ASSERT_EQ(Run("p.Near_Front_Plane_Definition = {1, 2, 3}"), "");
    EXPECT_EQ(listener.count, 2);  // the plane, then the preset
    EXPECT_EQ(Eval("p.near_front_plane_definition"), "nil");
    // (Lua's index operator keeps the first of the plane's three results.)
    EXPECT_EQ(Eval("p.anything_else[0]"), "1");
    EXPECT_EQ(Eval("p.anything_else == p.Near_Front_Plane_Definition"), "false");  // two values, one plane
    ASSERT_EQ(Run("p.anything_else[0] = {7, 8, 9}"), "");
    EXPECT_EQ(Eval("p.Near_Front_Plane_Definition[1]"), "7");

    // Two numbers set two; a fourth is ignored.
    ASSERT_EQ(Run("p.near_front_plane_definition = {1, 2}"), "");
    ASSERT_EQ(Run("p.far_front_plane_definition = {4, 5, 6, 7}"), "");
    CLuaCameraSetupPreset* preset = GlobalPreset("p");
    ASSERT_NE(preset, nullptr);
    const CLuaCameraPlaneSetup* nearFront = preset->GetPlane(kCameraPlaneNearFront);
    const CLuaCameraPlaneSetup* farFront = preset->GetPlane(kCameraPlaneFarFront);
    ASSERT_TRUE(nearFront && farFront);
    EXPECT_EQ((std::vector<float>(nearFront->values, nearFront->values + 3)), (std::vector<float>{1, 2, 0}));
    EXPECT_EQ((std::vector<float>(farFront->values, farFront->values + 3)), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(preset->GetPlanes().size(), 3u);

    // A plane takes only tables; the one it had stays.
    EXPECT_EQ(Run("p.far_front_plane_definition = 3"), RaisedInTest("expected table"));
    EXPECT_EQ(Run("local q = p.far_front_plane_definition; q[1] = 3"), RaisedInTest("expected table"));
    EXPECT_EQ(Eval("p.far_front_plane_definition[1]"), "4");

    // Through the plane object itself: the numbers change and listeners hear once.
    listener.count = 0;
    ASSERT_EQ(Run("local q = p.far_front_plane_definition; q[1] = {9, 8, 7}"), "");
    EXPECT_EQ(Eval("p.far_front_plane_definition[1]"), "9");
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(listener.reasons.back(), 0);
}

TEST_F(CameraSetup, APlaneKeptByAScriptIsRefusedOnceItsPresetReplacedIt) {
    Load();
    ASSERT_EQ(Run("p = __CLuaCameraSetupPreset(); p.near_front_plane_definition = {1, 2, 3}; "
                  "kept = p.near_front_plane_definition; p.near_front_plane_definition = {4, 5, 6}"),
              "");
    // The kept value follows the preset's plane of that kind, never the freed one.
    EXPECT_EQ(Eval("kept[1]"), "4");
    ASSERT_EQ(Run("p = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(Eval("kept[1]"), "4");  // the plane keeps its preset alive
}

// The module declares its set-up through the global "camera_setup" and fills it afterwards.
const char* const kSetupModule =
    "local M = {_NAME = 'scripts.camera_setup'}\n"
    "camera_setup(M)\n"
    "setup_table = M\n";

TEST_F(CameraSetup, PresetCollectionsReadFromTables) {
    SetModule("scripts.camera_setup", kSetupModule);
    Load();
    ASSERT_NE(manager.GetSetup(), nullptr);
    CLuaCameraSetupPresets& presets = manager.GetSetup()->presets;
    CollectionWatch watch;
    presets.SetListener(new QV::TDelegate0<CollectionWatch, void>(&watch, &CollectionWatch::Replaced));
    presets.SetNotifier(new QV::TDelegate2<CollectionWatch, void, std::int32_t*, CLuaCameraSetupPreset*>(
        &watch, &CollectionWatch::Changed));

    listener.count = 0;
    ASSERT_EQ(Run("setup_table.presets = {a = {fov = 1}, b = {fov = 2}}"), "");
    EXPECT_EQ(presets.count(), 2u);
    EXPECT_EQ(presets.IndexOf("a") >= 0 && presets.IndexOf("b") >= 0, true);
    EXPECT_EQ(Eval("setup_table.presets.b.fov"), "2");
    EXPECT_EQ(listener.count, 3);  // each entry's fov, then the set-up's key

    EXPECT_EQ(watch.replaced, 1);  // once per table read

    // Writing past the end changes nothing.
    ASSERT_EQ(Run("setup_table.presets[3] = {fov = 9}"), "");
    EXPECT_EQ(presets.count(), 2u);
    EXPECT_EQ(Eval("setup_table.presets[3]"), "nil");

    // An entry that omits a plane takes the one of the nearest earlier entry that had it.
    ASSERT_EQ(Run("setup_table.presets = {"
                  "  {fov = 1, near_front_plane_definition = {1, 1, 1}},"
                  "  {fov = 2},"
                  "  {fov = 3, near_front_plane_definition = {3, 3, 3}, far_front_plane_definition = {4, 4, 4}},"
                  "  {fov = 4}}"),
              "");
    ASSERT_EQ(presets.count(), 4u);
    EXPECT_EQ(presets[1].GetPlane(kCameraPlaneNearFront)->values[0], 1.0f);
    EXPECT_EQ(presets[1].fov, 2.0f);
    EXPECT_EQ(presets[3].GetPlane(kCameraPlaneNearFront)->values[0], 3.0f);
    EXPECT_EQ(presets[3].GetPlane(kCameraPlaneFarFront)->values[0], 4.0f);
    EXPECT_EQ(presets[0].GetPlane(kCameraPlaneFarFront), nullptr);

    // A preset object (not a table) is assigned to every element: its numbers, and only the planes an
    // element lacks.
    ASSERT_EQ(Run("local q = __CLuaCameraSetupPreset(); q.fov = 70; q.far_front_plane_definition = {8, 8, 8}; "
                  "setup_table.presets = q"),
              "");
    for (const CLuaCameraSetupPreset& preset : presets) EXPECT_EQ(preset.fov, 70.0f);
    EXPECT_EQ(presets[3].GetPlane(kCameraPlaneFarFront)->values[0], 4.0f);

    EXPECT_EQ(watch.replaced, 2);  // a non-table value is no replacement

    // Assigning through the collection reads into the element; the notifier hears the position and the
    // element's old value.
    ASSERT_EQ(Run("setup_table.presets[1] = {interpolation = 0.5, fov = 71}"), "");
    EXPECT_EQ(presets[0].interpolation, 0.5f);
    EXPECT_EQ(watch.positions, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(watch.oldFov, (std::vector<float>{70.0f}));

    // The default preset: a preset object keeps the default's own plane of a kind it already has.
    ASSERT_EQ(Run("setup_table.default_preset = {fov = 45, far_front_plane_definition = {1, 1, 1}}"), "");
    ASSERT_EQ(Run("local q = __CLuaCameraSetupPreset(); q.fov = 55; q.far_front_plane_definition = {2, 2, 2}; "
                  "setup_table.DEFAULT_PRESET = q"),
              "");
    const CLuaCameraSetupPreset& fallback = manager.GetSetup()->default_preset;
    EXPECT_EQ(fallback.fov, 55.0f);
    EXPECT_EQ(fallback.GetPlane(kCameraPlaneFarFront)->values[0], 1.0f);

    // Other keys are dropped and not heard.
    listener.count = 0;
    ASSERT_EQ(Run("setup_table.other = 5"), "");
    EXPECT_EQ(Eval("setup_table.other"), "nil");
    EXPECT_EQ(listener.count, 0);
}

TEST_F(CameraSetup, TextForms) {
    CLuaCameraSetupPreset preset;
    preset.min_aspect_ratio = 1;
    preset.max_aspect_ratio = 2;
    preset.fov = 60;
    preset.height_half_life = 0.2f;
    preset.interpolation = 0.5f;
    auto plane = std::make_unique<CLuaCameraPlaneSetup>();
    plane->values[0] = 1;
    plane->values[1] = 2;
    plane->values[2] = 3;
    preset.SetPlane(kCameraPlaneNearFront, std::move(plane));
    std::string text;
    preset.AppendText(text, 1);
    EXPECT_EQ(text,
              "\n\t{\n\t\tmin_aspect_ratio = 1,\n\t\tmax_aspect_ratio = 2,\n\t\tfov = 60,\n\t\theight_half_life = 0.2,"
              "\n\t\tinterpolation = 0.5,\n\tnear_front_plane_definition = {1, 2, 3},\n},\n");

    SetModule("scripts.camera_setup", kSetupModule);
    Load();
    EXPECT_EQ(Eval("setup_table"), CLuaCameraSetup::kToStringText);
    ASSERT_EQ(Run("q = __CLuaCameraPlaneSetup(); q[1] = {1, 2, 3}"), "");
    EXPECT_EQ(Eval("q"), "{1, 2, 3}\n");
    ASSERT_EQ(Run("q[1] = {4 / 3, 0.1, 1000000}"), "");
    EXPECT_EQ(Eval("q"), "{1.33333, 0.1, 1e+06}\n");

    ASSERT_EQ(Run("p = __CLuaCameraSetupPreset(); p.fov = 60"), "");
    EXPECT_EQ(Eval("p"),
              "\n{\n\tmin_aspect_ratio = 0,\n\tmax_aspect_ratio = 0,\n\tfov = 60,\n\theight_half_life = 0,"
              "\n\tinterpolation = 0,\n},\n\n");

    ASSERT_EQ(Run("setup_table.presets = {{fov = 1}}"), "");
    EXPECT_EQ(Eval("setup_table.presets"),
              "{ \n\t{\n\t\tmin_aspect_ratio = 0,\n\t\tmax_aspect_ratio = 0,\n\t\tfov = 1,\n\t\theight_half_life = 0,"
              "\n\t\tinterpolation = 0,\n},\n,\n}");
}

TEST_F(CameraSetup, PresetForAnAspectRatio) {
    CLuaCameraSetupPreset out;
    EXPECT_FALSE(manager.GetPresetForAspect(1.77f, &out));  // no set-up declared: no preset

    SetModule("scripts.camera_setup",
              std::string(kSetupModule) +
                  "M.presets = {\n"
                  "  {min_aspect_ratio = 1.0, max_aspect_ratio = 2.0, fov = 60, height_half_life = 1,\n"
                  "   near_front_plane_definition = {1, 0, 0}, far_front_plane_definition = {1, 1, 0}},\n"
                  "  {min_aspect_ratio = 1.5, max_aspect_ratio = 2.0, fov = 70, height_half_life = 2,\n"
                  "   far_front_plane_definition = {2, 1, 0}, near_reverse_plane_definition = {2, 2, 0}}}\n"
                  "M.default_preset = {fov = 45}\n");
    Load();

    const struct {
        float aspect;
        float fov;
        float nearFront, farFront, nearReverse;  // the first number of each plane, -1 for none
    } cases[] = {
        {1.77f, 70, 1, 1, 2},   // both cover it: numbers from the later, planes from the first that has them
        {1.2f, 60, 1, 1, -1},   // only the first
        {1.0f, 60, 1, 1, -1},   // the lower bound is inclusive
        {2.0f, 70, 1, 1, 2},    // the upper bound too
        {3.0f, 45, -1, -1, -1}, // none covers it: the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aspect);
        ASSERT_TRUE(manager.GetPresetForAspect(c.aspect, &out));
        EXPECT_EQ(out.fov, c.fov);
        const float planes[] = {c.nearFront, c.farFront, c.nearReverse};
        for (std::uint32_t kind = 0; kind < 3; ++kind) {
            const CLuaCameraPlaneSetup* plane = out.GetPlane(kind);
            EXPECT_EQ(plane ? plane->values[0] : -1.0f, planes[kind]) << "kind " << kind;
        }
    }
}

// The settings module assigns its per-type table after the call, so the capture sees it.
const char* const kSettingsModule =
    "local S = {_NAME = 'camera_settings'}\n"
    "camera_settings(S)\n"
    "S.per_camera_type_settings = {\n"
    "  main_chase = {yebis = {exposure = 1.5, flag = true, tint = {9, 0.1, 0.2, 0.3}},\n"
    "                yebis_underwater = {exposure = 0.25, pair = {0, 4, 5}}},\n"
    "  bumper = {fov = {enable = 1}}}\n"
    "settings_table = S\n";

TEST_F(CameraSetup, ApplyAndRestorePostProcessValues) {
    SetUiModule("scripts.camera_settings", kSettingsModule);
    views.store["exposure"].SetFloat(1.0f);
    views.store["flag"].SetBool(false);
    Load();

    QV::CDataObject* chase = nullptr;
    ASSERT_TRUE(manager.FindSettings("main_chase", &chase));
    manager.Apply(chase, false);
    EXPECT_EQ(views.writes, (std::vector<PostWrite>{{"exposure", qvAccessorValue::kFloat, "1.5"},
                                                   {"flag", qvAccessorValue::kBool, "true"},
                                                   {"tint", qvAccessorValue::kBytes12, "0.1 0.2 0.3"}}));
    EXPECT_EQ(manager.GetSavedCount(), 3u);

    // Under water: the old values come back first (tint had none), then the other table applies.
    views.writes.clear();
    manager.Apply(chase, true);
    EXPECT_EQ(views.writes, (std::vector<PostWrite>{{"exposure", qvAccessorValue::kFloat, "1"},
                                                   {"flag", qvAccessorValue::kBool, "false"},
                                                   {"exposure", qvAccessorValue::kFloat, "0.25"},
                                                   {"pair", qvAccessorValue::kBytes8, "4 5"}}));

    views.writes.clear();
    manager.Restore();
    EXPECT_EQ(views.writes, (std::vector<PostWrite>{{"exposure", qvAccessorValue::kFloat, "1"}}));
    EXPECT_EQ(manager.GetSavedCount(), 0u);

    // A node without "yebis" changes nothing after the restore.
    QV::CDataObject* bumper = nullptr;
    ASSERT_TRUE(manager.FindSettings("bumper", &bumper));
    manager.Apply(chase, false);
    views.writes.clear();
    manager.Apply(bumper, false);
    EXPECT_EQ(views.writes.size(), 3u);  // the three restores only
    EXPECT_EQ(manager.GetSavedCount(), 0u);

    // From the menus' script: the manager object's method applies a settings name.
    views.writes.clear();
    ASSERT_EQ(RunUi("camera_setup:set_camera_setup('main_chase')"), "");
    EXPECT_EQ(views.writes.size(), 3u);
    views.writes.clear();
    ASSERT_EQ(RunUi("camera_setup:set_camera_setup()"), "");  // looks up "" and finds nothing
    EXPECT_TRUE(views.writes.empty());
}

TEST_F(CameraSetup, AValueNameTooLongToSaveIsSkippedWholeAndLogged) {
    const std::string fits(CCameraSetupManager::kMaxValueName, 'f');
    const std::string tooLong(CCameraSetupManager::kMaxValueName + 1, 'g');
    SetUiModule("scripts.camera_settings", "local S = {_NAME = 'camera_settings'}\ncamera_settings(S)\n"
                                         "S.per_camera_type_settings = {main_chase = {yebis = {" +
                                             fits + " = 1, " + tooLong + " = 2}}}\n");
    Load();
    qv_test::LogCapture log;
    manager.ApplyByName("main_chase");
    ASSERT_EQ(views.writes.size(), 1u);
    EXPECT_EQ(views.writes[0].name, fits);
    EXPECT_EQ(manager.GetSavedCount(), 1u);
    EXPECT_EQ(qv_test::LogCapture::Count(tooLong), 1);
}

TEST_F(CameraSetup, SettingsLookupAndScriptGlobals) {
    // Before (or without) the settings script: nothing is found.
    QV::CDataObject* node = nullptr;
    EXPECT_FALSE(manager.FindSettings("main_chase", &node));

    SetUiModule("scripts.camera_settings", "local S = {_NAME = 'camera_settings'}\ncamera_settings(S)\n"
                                         "settings_table = S\n");
    Load();
    {
        qv_test::LogCapture log;
        EXPECT_FALSE(manager.FindSettings("main_chase", &node));
        EXPECT_EQ(qv_test::LogCapture::Count("Invalid field"), 0);  // not strict: not logged
        manager.GetSettings()->SetStrict();
        EXPECT_FALSE(manager.FindSettings("main_chase", &node));
        EXPECT_EQ(qv_test::LogCapture::Count("Script access error 'camera_settings' Invalid field "
                                             "'per_camera_type_settings'"),
                  1);
    }
    ASSERT_EQ(RunUi("settings_table.per_camera_type_settings = {in_car = {shake = {enable = true}}}"), "");
    EXPECT_FALSE(manager.FindSettings("main_chase", &node));
    ASSERT_TRUE(manager.FindSettings("in_car", &node));
    EXPECT_TRUE(node->FindPath("shake.enable")->GetBool());

    EXPECT_EQ(EvalUi("camera_type.main_chase .. camera_type.bumper .. camera_type.in_car"), "023");
    EXPECT_EQ(EvalUi("camera_setup ~= nil"), "true");
}

TEST_F(CameraSetup, ScriptsOutlivingTheManagerOrItsSetUpAreRefused) {
    SetModule("scripts.camera_setup", kSetupModule);
    SetUiModule("scripts.camera_settings", kSettingsModule);
    {
        CCameraSetupManager other;
        other.Load(&state, &ui);
        ASSERT_EQ(Run("old_table = setup_table; old_presets = setup_table.presets; "
                      "old_default = setup_table.default_preset"),
                  "");
        // Running the set-up script again replaces the set-up: the old table's handlers and values stop.
        ASSERT_EQ(Run("package.loaded['scripts.camera_setup'] = nil; require 'scripts.camera_setup'"), "");
        EXPECT_EQ(Eval("setup_table ~= old_table"), "true");
        EXPECT_EQ(Run("local x = old_table.presets"), RaisedInTest(kInvalidReference));
        EXPECT_EQ(Run("local x = old_default.fov"), RaisedInTest(kInvalidReference));
        EXPECT_EQ(Run("local x = old_presets[1]"), RaisedInTest(kInvalidReference));
        // A preset value whose object is gone, given as a value, is dropped: the default preset keeps its numbers.
        ASSERT_EQ(Run("setup_table.default_preset = {fov = 33}; setup_table.default_preset = old_default"), "");
        EXPECT_EQ(Eval("setup_table.default_preset.fov"), "33");
        ASSERT_EQ(Run("setup_table.default_preset = {fov = 0}"), "");
        // Collecting the module table leaves the manager's set-up alone (no second owner).
        ASSERT_EQ(Run("old_table = nil; setup_table = nil; collectgarbage(); collectgarbage()"), "");
        EXPECT_EQ(other.GetSetup()->default_preset.fov, 0.0f);
    }
    // The manager is gone: its object and its globals refuse to run.
    EXPECT_EQ(RunUi("camera_setup:set_camera_setup('main_chase')"), RaisedInTest(kInvalidReference));
    EXPECT_EQ(RunUi("camera_settings({})"), RaisedInTest(kInvalidReference));
    EXPECT_EQ(Run("camera_setup({})"), RaisedInTest(kInvalidReference));
}

}  // namespace camera_setup_test

namespace camera_setup_test {

std::string ReadSample(const char* relative) {
    std::ifstream in(std::string(QV_SAMPLE_DATA_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CameraSetup, TheSampleScriptsGiveAPresetPerScreenShapeAndSettingsPerCameraType) {
    const std::string setup = ReadSample("Data_Core/Content/SCRIPTS/camera_setup.lua");
    const std::string settings = ReadSample("Data_Core/Content/SCRIPTS/camera_settings.lua");
    ASSERT_FALSE(setup.empty() || settings.empty());
    SetModule("scripts.camera_setup", setup);
    SetUiModule("scripts.camera_settings", settings);
    Load();

    const struct {
        float aspect;
        float fov;
    } screens[] = {{4.0f / 3.0f, 60}, {16.0f / 9.0f, 65}, {21.0f / 9.0f, 75}, {1.0f, 60}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.aspect);
        CLuaCameraSetupPreset preset;
        ASSERT_TRUE(manager.GetPresetForAspect(screen.aspect, &preset));
        EXPECT_EQ(preset.fov, screen.fov);
        EXPECT_EQ(preset.GetPlanes().size(), 4u);  // what the chase camera needs to take them
    }
    for (const char* type : {"main_chase", "bumper", "in_car"}) {
        QV::CDataObject* node = nullptr;
        EXPECT_TRUE(manager.FindSettings(type, &node)) << type;
    }
}

}  // namespace camera_setup_test
