// Making a car-lot car: its set-up tables, profile progress, portrait, texts, skins, wheel sets, set-up
// file and stat texts, then the unlock fix-ups, in that order.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <strings.h>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringConvert.h"
#include "game/core/IGameApplication.h"
#include "game/core/content/CContent.h"
#include "game/frontend/carlot/CLuaCarLotCar.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"
#include "game/frontend/carlot/CarLotProfile.h"
#include "game/vehicles/vehicle/setup/VehicleSetupFile.h"
#include "game/vehicles/vehicle/setup/VehicleSetupLists.h"

namespace {

constexpr std::int32_t kQvSectionHeaderCapacity = 256;

// Raw reads of a set-up table's keys (a script's metamethods never run): a table index of 0 is a table
// the car does not have, and every key of it is absent.
class CarSetupTable {
public:
    CarSetupTable(lua_State* L, int index) : m_lua(L), m_index(index) {}

    // A number, or a string that converts to one.
    bool Number(const char* key, double* out) const {
        // The output is written only on success, so a caller's field keeps its earlier value when
        // the key is absent or of another type.
        return Read(key, [&](int at) {
            if (!lua_isnumber(m_lua, at)) return false;
            *out = lua_tonumber(m_lua, at);
            return true;
        });
    }
    bool Boolean(const char* key, bool* out) const {
        return Read(key, [&](int at) {
            // Only a real boolean counts: a 0 or 1 in the table leaves the field as it was.
            if (!lua_isboolean(m_lua, at)) return false;
            *out = lua_toboolean(m_lua, at) != 0;
            return true;
        });
    }
    // A string, or a number as its text.
    bool Text(const char* key, std::string* out) const {
        return Read(key, [&](int at) {
            if (!lua_isstring(m_lua, at)) return false;
            std::size_t length = 0;
            // The length is taken along so that zero bytes inside the text survive. A number is
            // turned into text on the stack copy only; the table keeps its number.
            const char* text = lua_tolstring(m_lua, at, &length);
            out->assign(text, length);
            return true;
        });
    }
    // Every value of a table key, in the table's iteration order, read as floats (what is no number
    // reads 0); false when the key holds no table.
    bool Floats(const char* key, std::vector<float>* out) const {
        return Read(key, [&](int at) {
            if (!lua_istable(m_lua, at)) return false;
            // The nil key starts the walk. Values are appended, so whatever the list already holds
            // stays in front.
            lua_pushnil(m_lua);
            while (lua_next(m_lua, at)) {
                out->push_back(lua_isnumber(m_lua, -1) ? static_cast<float>(lua_tonumber(m_lua, -1)) : 0.0f);
                // Drops the value but leaves the key, which lua_next needs to find the following
                // entry. At the end lua_next has taken the key as well, so the stack is back to
                // the table.
                lua_pop(m_lua, 1);
            }
            return true;
        });
    }

private:
    // Every typed read goes through here. The table index must be absolute, as the key is pushed
    // before the table is reached, and the reader must leave the stack as it found it, because
    // exactly one value is popped afterwards.
    template <class Take>
    bool Read(const char* key, Take take) const {
        if (!m_lua || m_index == 0) return false;
        lua_pushstring(m_lua, key);
        lua_rawget(m_lua, m_index);
        const bool taken = take(lua_gettop(m_lua));
        lua_pop(m_lua, 1);
        return taken;
    }

    lua_State* m_lua;
    int m_index;
};

// A number as an integer the way a conversion to a 32-bit field keeps it.
std::int32_t SetupS32(double value) {
    // The bounds allow for truncation: 2147483647.5 still gives 2147483647, while 2147483648 gives
    // 0. The test is written as a negation so that NaN, which fails every comparison, gives 0 as
    // well.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    return static_cast<std::int32_t>(value);
}
std::uint32_t SetupU32(double value) {
    if (!(value > -9.2e18 && value < 9.2e18)) return 0;
    // Going through 64 bits makes the result wrap in a defined way: -1 becomes 4294967295 and
    // 4294967296 becomes 0. Converting a negative double straight to unsigned would be undefined.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

// The standard text-to-float conversion; a text that is no number, or out of range, gives 0.
float StatLineNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtof sets errno on a range error but never clears it, so an older error would otherwise
    // spoil a good number.
    errno = 0;
    const float value = std::strtof(begin, &end);
    if (end == begin || errno == ERANGE) return 0.0f;
    return value;
}

// The value line as text, or empty when the section ended.
bool ReadSetupValueLine(qvScript* script, std::string* out) {
    const char* line = qv_Scripting_ReadValueLine(script);
    // At the section's end the output is left untouched, which is how missing stat lines keep
    // their placeholders.
    if (!line) return false;
    *out = line;
    return true;
}

}  // namespace

CLuaCarLotCar::CLuaCarLotCar(CLuaCarLotManager* lot, const std::string& name)
    : m_lot(lot), m_name(name), m_statLines{"???", "?", "?.?", "?"} {
    // The whole construction runs under the host's lock; the wheel sets take it again (it is re-entrant).
    QV::CLua* host = lot ? lot->GetHost() : nullptr;
    // Declared outside the block so that the lock is held until the constructor ends, not just
    // while the tables are fetched.
    std::unique_lock<QV::CLuaLock> hold;
    lua_State* L = nullptr;
    int base = 0;
    int defaults = 0;
    int car = 0;
    // Without a host the state stays null and both indices 0, so all table reads come back absent
    // and the steps below fall back to the profile, the localised texts and the members' defaults.
    if (host) {
        hold = std::unique_lock<QV::CLuaLock>(*host->GetLuaLock());
        L = host->GetLuaState();
        base = lua_gettop(L);
        qv_LuaGetGlobalPath(L, CLuaCarLotManager::kDefaultSetupModule);
        // A value that is no table stays on the stack but is marked as 0; the reset to the base
        // height later removes it with the rest.
        defaults = lua_istable(L, -1) ? lua_gettop(L) : 0;
        const std::string module = "vehicles." + m_name + ".vehicle_setup";
        // The module must be requested before its path is looked up, or a set-up not loaded yet
        // would be missed.
        host->requireOptional(module.c_str());
        qv_LuaGetGlobalPath(L, module.c_str());
        car = lua_istable(L, -1) ? lua_gettop(L) : 0;
    }
    ReadSetupTables(L, defaults, car);
    ReadPortraitAndTexts(L, car);
    // Nothing after this reads the two tables, so the stack returns to the height it had before
    // the construction.
    if (L) lua_settop(L, base);
    // The skins must exist before the set-up file is read, as product ids are given to skins by
    // name. The fix-ups come last because they may record every skin and rim set, and they need
    // the progress and flags read earlier.
    MakeSkins();
    MakeWheels();
    ReadSetupFile();
    MakeStatTexts();
    ApplyUnlockFixups();
}

void CLuaCarLotCar::ReadSetupTables(lua_State* L, int defaults, int car) {
    const CarSetupTable defaultTable(L, defaults);
    const CarSetupTable carTable(L, car);
    QV::CDataObject* section = GetSection();
    double number = 0.0;

    // A number in the profile wins over the car's table, which wins over the default table. A
    // stored value of any other type is passed over as if it were absent.
    const QV::CDataObject* storedDistance = section ? section->FindPath("camera_distance") : nullptr;
    if (storedDistance && (storedDistance->GetType() == QV::CDataObject::kInt ||
                           storedDistance->GetType() == QV::CDataObject::kDouble)) {
        m_cameraDistance = static_cast<float>(storedDistance->GetDouble());
    } else if (carTable.Number("camera_distance", &number) || defaultTable.Number("camera_distance", &number)) {
        m_cameraDistance = static_cast<float>(number);
    }
    if (carTable.Number("camera_extra_tilt_angle", &number) || defaultTable.Number("camera_extra_tilt_angle", &number)) {
        m_cameraExtraTiltAngle = static_cast<float>(number);
    }
    const std::pair<const char*, bool*> flags[] = {
        {"cop", &m_cop},           {"dev", &m_dev},           {"vanguard", &m_vanguard},
        {"valkyrie", &m_valkyrie}, {"shipped", &m_shipped},   {"enforcer", &m_enforcer},
        {"consider_in_stats", &m_considerInStats}};
    // A key the car's table lacks leaves the member's initial value: without "dev" the car stays a
    // dev car, and without "consider_in_stats" it is still considered.
    for (const auto& [key, field] : flags) carTable.Boolean(key, field);
    if (carTable.Number("product_id", &number)) m_productId = SetupU32(number);

    const QV::CDataObject* storedProgress = section ? section->FindPath("progress") : nullptr;
    // What the player has reached outranks the script's starting value, and a car with neither
    // counts as unlocked. Nothing is written to the profile here.
    if (storedProgress) {
        m_progress = storedProgress->GetInt();
    } else if (carTable.Number("progress", &number)) {
        m_progress = SetupS32(number);
    } else {
        m_progress = kUnlocked;
    }
    if (carTable.Number("tier", &number)) m_tier = SetupS32(number);
    if (carTable.Number("unlock_node", &number)) m_unlockNode = SetupS32(number);
    if (carTable.Number("leaderboard_id", &number)) m_leaderboardId = SetupU32(number);
    const std::pair<const char*, bool*> classes[] = {{"class_rounded", &m_classRounded},
                                                     {"class_speedy", &m_classSpeedy},
                                                     {"class_smashy", &m_classSmashy},
                                                     {"barred_from_easy_on_ramp", &m_barredFromEasyOnRamp},
                                                     {"nagged", &m_nagged}};
    for (const auto& [key, field] : classes) carTable.Boolean(key, field);
    // The defaults replace the whole list and are never merged with it. An empty table in the
    // car's set-up counts as given, so that car has no levels.
    if (!carTable.Floats("hud_damage_levels", &m_hudDamageLevels)) defaultTable.Floats("hud_damage_levels", &m_hudDamageLevels);
    // Only a true "default" makes this the lot's default car. Taking any boolean, false included, would make
    // a car whose script says "not the default" the default one: a wrong result, so false is honoured.
    bool isDefault = false;
    if (carTable.Boolean("default", &isDefault) && isDefault && m_lot) m_lot->SetDefaultCar(this);
}

void CLuaCarLotCar::ReadPortraitAndTexts(lua_State* L, int car) {
    const CarSetupTable carTable(L, car);
    const std::string portrait = "[VEHICLES]\\" + m_name + "\\ui_assets\\" + m_name + "_driver";
    m_portrait = CarLot_HasImage(portrait) ? portrait : kGenericDriverImage;

    // The car's name is lower-case but the text tags are upper-case: "abc" asks for
    // FE_VEHICLE_ABC_UCASE.
    std::string upper = m_name;
    qv_String_ToUpper(upper);
    std::string text;
    m_vehicleName = carTable.Text("override_vehicle_name", &text) ? qv_StringToWString(text)
                                                                  : CarLot_Localise("FE_VEHICLE_" + upper + "_UCASE");
    if (carTable.Text("override_driver_name", &text)) {
        m_driverName = qv_StringToWString(text);
        // An overriding name serves as the short name too; there is no separate key for that.
        m_driverShortName = m_driverName;
    } else {
        m_driverName = CarLot_Localise("FE_DRIVER_" + upper + "_UCASE");
        m_driverShortName = CarLot_Localise("FE_DRIVER_" + upper + "_SHORT_UCASE");
    }
    m_bio = carTable.Text("override_bio", &text) ? qv_StringToWString(text) : CarLot_Localise("UI_FE_CHARACTER_BIO_" + upper);
}

void CLuaCarLotCar::MakeSkins() {
    std::vector<VehiclePaintJobEntry> paintJobs;
    Vehicle_ReadSkinList(m_name.c_str(), &paintJobs);
    for (const VehiclePaintJobEntry& entry : paintJobs) {
        // Made before it is filed, so that its fallbacks are the skins made before it.
        auto skin = std::make_unique<CLuaCarLotCarSkinned>(this, entry.name, entry.label);
        m_skins[entry.name] = std::move(skin);
    }
}

void CLuaCarLotCar::MakeWheels() {
    // The sets are read in first, so that the lookup by name on the next line can find them; a car
    // without any gets null and keeps no wheel sets.
    Vehicle_ReadWheelSets(m_name.c_str());
    const std::vector<VehicleWheelSet>* sets = Vehicle_GetWheelSets(m_name);
    if (!sets) return;
    QV::CLua* host = m_lot ? m_lot->GetHost() : nullptr;
    for (const VehicleWheelSet& record : *sets) {
        auto wheel = std::make_unique<CLuaCarLotCarWheel>(this, record, host);
        m_wheels[record.name] = std::move(wheel);
    }
}

void CLuaCarLotCar::ReadSetupFile() {
    // The name becomes part of a file path, so one that does not pass as a folder name reads no
    // file.
    if (!VehicleSetup_IsFolderName(m_name)) return;
    qvScript* script = qv_Scripting_Open(("[Vehicles]\\" + m_name + "\\vehicle_setup.cfg").c_str());
    if (!script) return;
    char header[kQvSectionHeaderCapacity];
    qv_Scripting_Rewind(script);
    while (qv_Scripting_NextSection(script, header, kQvSectionHeaderCapacity)) {
        if (strcasecmp(header, "[stats]") == 0) {
            // The lines count by position: top speed, 0-60, weight, toughness. A section with two
            // lines fills the first two and leaves "?.?" and "?" for the others.
            for (std::string& line : m_statLines) {
                if (!ReadSetupValueLine(script, &line)) break;
            }
        } else if (strcasecmp(header, "[material_map]") == 0) {
            std::string skinName;
            // The section's first value line names the skin; without one there is nothing to give
            // an id to, and the next section follows.
            if (!ReadSetupValueLine(script, &skinName)) continue;
            std::string line;
            while (ReadSetupValueLine(script, &line)) {
                const char* value = VehicleSetup_FindKeyValue(line.c_str(), "material_map_product_id");
                if (!value) continue;
                char* end = nullptr;
                // Parsed wider than 32 bits so that an id such as 3000000000 survives until the
                // cast to unsigned.
                const long long id = std::strtoll(value, &end, 10);
                // No digits were read, so the line is ignored and the skin keeps the id it has.
                if (end == value) continue;
                // A name that matches no skin is passed over. When a section gives several ids,
                // the last one stays.
                if (CLuaCarLotCarSkinned* skin = FindSkin(skinName)) skin->SetProductId(static_cast<std::uint32_t>(id));
            }
        }
    }
    qv_Scripting_Close(script);
}

void CLuaCarLotCar::MakeStatTexts() {
    const char* tags[4] = {"UI_FE_DRIVER_INFO_TOP_SPEED_MPH_UCASE", "UI_FE_DRIVER_INFO_0_TO_60_UCASE",
                           "UI_FE_DRIVER_INFO_WEIGHT_UCASE", "UI_FE_DRIVER_INFO_TOUGHNESS_UCASE"};
    std::u16string* texts[4] = {&m_topSpeedText, &m_t060Text, &m_weightText, &m_toughnessText};
    float* numbers[4] = {&m_topSpeed, &m_t060, &m_weight, &m_toughness};
    for (int i = 0; i < 4; ++i) {
        *texts[i] = CarLot_Substitute(CarLot_Localise(tags[i]), qv_StringToWString(m_statLines[i]));
        *numbers[i] = StatLineNumber(m_statLines[i]);
    }
}

void CLuaCarLotCar::ApplyUnlockFixups() {
    // Cars of tiers 1 to 3 are never left unseen. The initial tier of -1 falls outside, so a car
    // without a tier keeps its progress.
    if (m_progress < kSeen && m_tier >= 1 && m_tier <= 3) See();
    // Runs after the step above, so an unseen vanguard car of tier 2 goes from 0 to 1 and then to
    // 2, and ends unlocked with its new flag set.
    if (m_vanguard || m_valkyrie) Unlock();
    IGameApplication* application = IGameApplication::GetInstance();
    CContent* content = application ? application->GetContent() : nullptr;
    // In mod mode every car is unlocked with all its rims and skins. For a car unlocked already
    // this changes no progress but records the count again.
    if (content && content->IsModMode()) {
        Unlock();
        UnlockAllRims();
        UnlockAllSkins();
    }
}
