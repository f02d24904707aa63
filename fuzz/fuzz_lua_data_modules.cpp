// Fuzzes the C++ readers of the game's Lua data modules, which content folders (or mods) ship: the input is a
// module's source, loaded as the power-up general data ("powerups.general_data": the price tiers and the
// substitutions of excluded categories, written through the game's record), as a level's environment module
// (the environment configuration's option), as a level's accessory module (the level set-up's option: its
// "accessories" placements) and as the camera set-up and settings modules (the presets by screen aspect and
// the per-camera settings tree). Afterwards the records are read as the game reads them, then destroyed, and a
// script that kept the module tables touches them again. The modules are bounded as any data script is here.
// Properties checked: no load crashes or hangs; a tier outside the list reads -1; a substitute found for a
// name is never empty; every placement read is whole, at full alpha and at a finite place; tables kept past
// their records' end refuse access instead of reaching freed memory (the sanitizer's part).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "fuzz/qv_FuzzLua.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "game/cameras/setup/CLuaCameraSetupPreset.h"
#include "game/frontend/levelsetup/CLevelSetupManager.h"
#include "game/frontend/levelsetup/LevelSetupScripts.h"
#include "game/powerups/general/CPowerupGeneralData.h"
#include "game/powerups/general/CPowerupGeneralDataManager.h"
#include "game/race/config/CLuaEnvConfigManager.h"

namespace {

constexpr std::size_t kQvFuzzModuleBytes = 1 << 16;
constexpr const char* kQvFuzzEnvironmentModule = "levels.sample.environment";
constexpr const char* kQvFuzzAccessoryModule = "levels.sample.level";
const char* const kQvFuzzCameraModules[] = {"scripts.camera_setup", "scripts.camera_settings"};

std::vector<std::string> QvFuzzModuleSeeds() {
    std::vector<std::string> seeds = qv_fuzz::SampleFiles({"Data_Core/Content/powerups/general_data.lua",
                                                           "Data_Core/Content/Levels/sample/environment.lua",
                                                           "Data_Core/Content/Levels/sample/level.lua",
                                                           "Data_Core/Content/SCRIPTS/camera_setup.lua",
                                                           "Data_Core/Content/SCRIPTS/camera_settings.lua"});
    seeds.push_back(
        "local data = {} powerup_general_data(data) kept = data data.price_tiers = { {1}, {'a', 'b'}, 5, {2^40, -1} }"
        " data.powerup_substitution_list = { WEAPONS = { {'ROCKETS'}, {'A', 'A', 3}, {'B', 'C', excluding_from.both},"
        " {1, 2, 99} }, [5] = {} } local t = data.price_tiers data.price_tiers = nil");
    seeds.push_back(
        "module('levels.sample.environment', environment_config) kept = _M NAME = 'x' name = {} name = 'Sample' "
        "cfg = EnvironmentConfig['sample'] other = EnvironmentConfig['none'] n = #EnvironmentConfig");
    seeds.push_back(
        "module('levels.sample.level', level_accessory_setup) kept = _M accessories = { a = { type = 'crate', name = "
        "'a',"
        " layer = 'Level', race_index = 2^40, colour = { 300, -1, 0.5 }, deployed = 'yes', is_physiced = 1,"
        " transform = { { 1, 0, 0 }, { 0, 1/0, 0 }, { 0, 0, 0/0 }, { 1e999, 0, -60 } } }, [1] = { type = 'b' },"
        " c = 5, d = { transform = { 1, 2 }, colour = 'red' }, [{}] = {} } accessories = {}");
    seeds.push_back("powerup_general_data(5) powerup_general_data() local t = {} powerup_general_data(t) t.x = 1");
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzModuleSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzModuleBytes) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    QV::CLua lua;
    qv_fuzz::TakeAwayUnsafeLibraries(lua.GetLuaState());
    lua.cacheSet(CPowerupGeneralDataManager::kModule, QV::CLuaChunk(text, CPowerupGeneralDataManager::kModule));
    lua.cacheSet(kQvFuzzEnvironmentModule, QV::CLuaChunk(text, kQvFuzzEnvironmentModule));
    lua.cacheSet(kQvFuzzAccessoryModule, QV::CLuaChunk(text, kQvFuzzAccessoryModule));
    // The camera settings half runs in the menus' state.
    QV::CLua menus;
    qv_fuzz::TakeAwayUnsafeLibraries(menus.GetLuaState());
    for (const char* module : kQvFuzzCameraModules) {
        lua.cacheSet(module, QV::CLuaChunk(text, module));
        menus.cacheSet(module, QV::CLuaChunk(text, module));
    }
    {
        auto general = std::make_unique<CPowerupGeneralDataManager>();
        auto environments = std::make_unique<CLuaEnvConfigManager>();
        AccessoryPlacementMap placements;
        auto setup = std::make_unique<CLevelSetupManager>(placements);
        auto cameras = std::make_unique<CCameraSetupManager>();
        {
            const qv_fuzz::LuaBudget budget(lua.GetLuaState());
            general->RegisterLua(&lua);
            CLuaEnvConfigManager::Publish(lua, environments.get());
            CLuaEnvConfigManager::RegisterOption(lua, environments.get());
            environments->SetCurrentName("sample");
            lua.require(kQvFuzzEnvironmentModule);
            LevelSetupScripts_Publish(lua, setup.get());
            lua.require(kQvFuzzAccessoryModule);
            const qv_fuzz::LuaBudget menusBudget(menus.GetLuaState());
            cameras->Load(&lua, &menus);
        }
        for (const float aspect : {0.5f, 1.25f, 1.6f, 2.3f, 1000.0f}) {
            CLuaCameraSetupPreset preset;
            if (cameras->GetPresetForAspect(aspect, &preset)) (void)preset.fov;
        }
        QV::CDataObject* node = nullptr;
        for (const char* camera : {"main_chase", "bumper", "in_car", ""}) (void)cameras->FindSettings(camera, &node);
        cameras.reset();
        for (const int list : {ILevelSetup::kAccessoryList, ILevelSetup::kPowerupList}) {
            for (const AccessorySetupEntry& entry : *setup->GetSetupList(list)) {
                if (!entry.placement) qv_fuzz::Fail("a set-up entry without its placement");
                if ((entry.placement->Colour >> 24) != 0xFFu) qv_fuzz::Fail("a placement's colour below full alpha");
                for (const auto& row : entry.placement->Placement.m) {
                    for (int i = 0; i < 3; ++i) {
                        if (!std::isfinite(row[i])) qv_fuzz::Fail("a placement at no finite place");
                    }
                }
            }
        }
        LevelSetupScripts_Withdraw(setup.get());
        setup.reset();
        const CPowerupGeneralData& record = general->GetData();
        const auto count = static_cast<std::int32_t>(record.GetTiers().size());
        for (const std::int32_t tier : {-1, 0, count + 1}) {
            if (record.GetTierFirst(tier) != -1 || record.GetTierSecond(tier) != -1) qv_fuzz::Fail("a tier outside the list");
        }
        for (std::int32_t tier = 1; tier <= count && tier <= 64; ++tier) (void)record.GetTierFirst(tier);
        for (const char* category : {"WEAPONS", "BOOST", ""}) {
            for (const char* powerup : {"ROCKETS", "NITRO", "A"}) {
                for (std::int32_t context = 0; context < 3; ++context) {
                    std::string name = powerup;
                    if (record.FindSubstitute(category, powerup, name, context) && name.empty())
                        qv_fuzz::Fail("an empty substitute");
                }
            }
        }
        (void)record.ToText();
        if (const CLuaEnvConfig* config = environments->Find("sample")) (void)config->name.size();
    }
    // The records are gone: whatever the module kept must refuse, not reach them.
    const qv_fuzz::LuaBudget budget(lua.GetLuaState());
    lua.parse("if kept then pcall(function() kept.price_tiers = {{1, 2}} end) pcall(function() return kept.price_tiers end)"
              " pcall(function() return kept.name end) pcall(function() kept.name = 'x' end) end"
              " if cfg then pcall(function() return cfg.name end) end"
              " if kept then pcall(function() kept.accessories = { x = { type = 'y' } } end) end"
              " if kept then pcall(function() kept.presets = { { fov = 1 } } end) pcall(function() return kept.presets end) end"
              " pcall(function() return #EnvironmentConfig end) pcall(powerup_general_data, {})");
    return 0;
}
