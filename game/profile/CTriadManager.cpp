// CTriadManager: its life, the look-ups with their fallback to the default vehicle, loading a vehicle's
// files, the impact on the tuning parameters, the debug display and the unlocked upgrade slots.
#include "game/profile/CTriadManager.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "engine/content/front/qv_Content.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/CTriadInterface.h"
#include "game/tuning/VehicleParameterNames.h"

namespace {

// Keeps the vehicle and item definitions that Lua modules file, and answers look-ups in them,
// falling back to the default vehicle or item list. Initialise connects the manager to the menus'
// Lua state and loads the defaults; LoadCar then brings in a vehicle's own modules, and has to
// come before the look-ups, which never load anything. The values found are combined with item
// coefficients into multipliers for the tuning parameters. The counter here is shared by all
// managers: it starts at 1 and goes up by one when a manager ends, which makes views from its time
// invalid.
std::atomic<std::uint32_t> g_qvTriadGeneration{1};

constexpr const char* kQvScriptExtensions[] = {"LOL", ""};
// The vehicles' content folder: its macro ("[VEHICLES]") is matched with its case.
constexpr const char* kQvVehiclesFolder = "VEHICLES";

// "Buggy" becomes "buggy". The cast to unsigned char is needed because tolower is undefined for
// negative values, which a plain char above 127 can have.
std::string Lowered(const std::string& name) {
    std::string lowered = name;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// Null while there is no application; Property passes that on, so callers test the property they
// get before using it.
CZorvProperties* Properties() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetSettings() : nullptr;
}

CZorvProperty* Property(const char* name) {
    CZorvProperties* properties = Properties();
    return properties ? properties->getProperty(qv_CrcKey_Continue(name, 0)) : nullptr;
}

// The key is worked out on the first call and kept, so later calls skip the hashing.
std::uint32_t TriadIndex() {
    static const std::uint32_t key = qv_CrcKey_Continue("TRIAD", 0);
    return key;
}

// The category's levels of a definition, found case-insensitively; null for any other name.
const CLuaTriadData* CategoryOf(const CLuaTriad& definition, const std::string& name) {
    // Category has no const form. It merely picks a member and changes nothing, and the result is
    // const again for the caller.
    return const_cast<CLuaTriad&>(definition).Category(name);
}

// A null source still gives a record, with the level set and no values, so the maps
// GetCarTriadData fills hold no null from here.
std::unique_ptr<CLuaTriadValues> CopyOf(const CLuaTriadValues* values, std::int32_t level) {
    auto copy = std::make_unique<CLuaTriadValues>();
    copy->level = level;
    if (values) copy->values = values->values;
    return copy;
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------------------

CLuaTriadData* CLuaTriad::Category(const std::string& name) {
    // Letter case does not matter but spelling does: "Armor" is found, "armour" is not. The
    // pointer leads into this definition and lasts only as long as it does.
    if (strcasecmp(name.c_str(), "armor") == 0) return &armor;
    if (strcasecmp(name.c_str(), "power") == 0) return &power;
    if (strcasecmp(name.c_str(), "offensive") == 0) return &offensive;
    return nullptr;
}

TriadLevelMap* CTriadCarData::Category(std::int32_t category) {
    // These are the category numbers scripts pass in. For any other number the script methods
    // answer false.
    switch (category) {
        case 0: return &armor;
        case 1: return &power;
        case 2: return &offensive;
        default: return nullptr;
    }
}

// ---- Life -------------------------------------------------------------------------------------------------

std::uint32_t CTriadManager::Generation() { return g_qvTriadGeneration.load(std::memory_order_relaxed); }

CTriadManager::CTriadManager()
    : m_armourRecorder(std::make_unique<CTriadArmorRecorder>()),
      m_powerRecorder(std::make_unique<CTriadPowerRecorder>()),
      m_offensiveRecorder(std::make_unique<CTriadOffensiveRecorder>()) {}

CTriadManager::~CTriadManager() {
    // The menus' state may still run scripts (and collect views) after the manager: its globals go, and
    // every view and handler of this generation is refused from now on.
    CGameUI* ui = GameUI_Get();
    // m_lua may point to a state that the UI has since dropped, so it is touched only when the UI
    // still names the same one.
    if (m_lua && ui && ui->GetLuaContext() == m_lua) TriadLua_Withdraw(*m_lua);
    // Comes before the definitions are cleared, so that no view still passes its check when its
    // record is freed.
    g_qvTriadGeneration.fetch_add(1, std::memory_order_relaxed);
    m_carDefinitions.clear();
    m_itemListDefinitions.clear();
    m_scriptInterface.reset();
    m_armourRecorder.reset();
    m_powerRecorder.reset();
    m_offensiveRecorder.reset();
}

// The result tells whether the debug property exists, not whether the scripts loaded; those are
// set up in either case. The property is found by a checksum of its name, so the spelling used
// here is part of the key.
bool CTriadManager::Initialise() {
    CGameUI* ui = GameUI_Get();
    InitialiseScripts(ui ? ui->GetLuaContext() : nullptr);
    CZorvProperty* visible = Property("triad_debug_visiblity_changed");
    if (!visible) return false;
    visible->setBool(false);
    return true;
}

void CTriadManager::InitialiseScripts(QV::CLua* lua) {
    // Null is allowed: nothing is registered or required then, and LoadCar loads no module.
    m_lua = lua;
    if (m_lua) {
        m_scriptInterface = std::make_unique<CTriadInterface>(this);
        // Registration comes before the two modules below, so that the definition functions and
        // value classes exist while the modules run.
        TriadLua_Register(*m_lua, this, m_scriptInterface.get());
        // A broken default module is reported by the require; the manager goes on with what it stored.
        m_lua->require("vehicles.default_triad_vehicle");
        m_lua->require("vehicles.default_triad_item_definition");
    }
}

// ---- Look-ups -----------------------------------------------------------------------------------------

CLuaTriad* CTriadManager::FindCarDefinition(const std::string& key) const {
    // The key must match exactly; callers that want any letter case lower it first. The map keeps
    // ownership of what is returned.
    const auto found = m_carDefinitions.find(key);
    return found == m_carDefinitions.end() ? nullptr : found->second.get();
}

CLuaTriadItemListDefinition* CTriadManager::FindItemList(const std::string& key) const {
    const auto found = m_itemListDefinitions.find(key);
    return found == m_itemListDefinitions.end() ? nullptr : found->second.get();
}

void CTriadManager::GetLevelValues(const TriadLevelMap& category, std::int32_t level, TriadValueMap* out) {
    QV_ASSERT_MSG(out, "GetLevelValues needs its triad value map");
    const auto found = category.find(level);
    // An absent level leaves the caller's map as it was, while a level stored without values
    // empties it.
    if (found == category.end()) return;
    *out = found->second ? found->second->values : TriadValueMap();
}

// Writes to out only when the value is found, so GetValue can try a second definition after a
// miss.
bool CTriadManager::FindValue(const CLuaTriad& definition, const std::string& category, std::int32_t level,
                              const std::string& name, CZorvProperty& out) {
    const CLuaTriadData* levels = CategoryOf(definition, category);
    if (!levels) return false;
    const auto found = levels->levels.find(level);
    if (found == levels->levels.end() || !found->second) return false;
    const auto value = found->second->values.find(name);
    if (value == found->second->values.end()) return false;
    out.assign(value->second);
    return true;
}

CZorvProperty& CTriadManager::GetValue(CZorvProperty& out, const std::string& car, const std::string& category,
                                       std::int32_t level, const std::string& name) {
    // The output starts afresh; it keeps the index it was made with (the caller makes it, keyed by the car
    // name's CRC when it wants one).
    out.assign(CZorvProperty());
    // The name as given: a vehicle is filed under its lower-case key, so another case finds the default.
    const CLuaTriad* definition = FindCarDefinition(car);
    // Falls back value by value: if the car's level 3 lacks one name, that name alone comes from
    // level 3 of the default vehicle.
    const CLuaTriad* fallback = FindCarDefinition(kDefaultVehicle);
    if (!definition) definition = fallback;
    if (definition && FindValue(*definition, category, level, name, out)) return out;
    // The car_id test avoids searching the default vehicle twice when it already stood in for the
    // car.
    if (definition && definition->car_id != kDefaultVehicle && fallback &&
        FindValue(*fallback, category, level, name, out)) {
        return out;
    }
    // Neither definition has the value, so the answer is 1, which leaves a product unchanged. It
    // is stored as an integer, not as a float.
    out.setS32(1);
    return out;
}

void CTriadManager::GetCarTriadData(const std::string& car, CTriadCarData* out) {
    QV_ASSERT_MSG(out, "GetCarTriadData needs its triad car data");
    const std::string key = Lowered(car);
    const CLuaTriad* fallback = FindCarDefinition(kDefaultVehicle);
    const CLuaTriad* own = FindCarDefinition(key);
    if (!own) own = fallback;
    // With neither an own nor a default definition, out stays untouched and its categories keep
    // what they held.
    if (!own) return;
    // Names the definition really used: for a car without one of its own this is the default
    // vehicle's id, not the name asked for.
    out->name = own->car_id;
    // A negative count never reaches the loop (it would count a long way up as unsigned).
    const std::int32_t levels = std::max(m_numberOfLevels, 0);
    // Pairs each category's member in the definition with its member in the copy, so one loop
    // serves all three. With three levels it makes nine entries.
    const struct {
        const CLuaTriadData CLuaTriad::*source;
        TriadLevelMap CTriadCarData::*target;
    } categories[] = {{&CLuaTriad::armor, &CTriadCarData::armor},
                      {&CLuaTriad::power, &CTriadCarData::power},
                      {&CLuaTriad::offensive, &CTriadCarData::offensive}};
    for (std::int32_t level = 1; level <= levels; ++level) {
        for (const auto& category : categories) {
            const auto find = [&](const CLuaTriad* definition) -> const CLuaTriadValues* {
                if (!definition) return nullptr;
                const auto& map = (definition->*category.source).levels;
                const auto found = map.find(level);
                return found == map.end() ? nullptr : found->second.get();
            };
            // Here the fallback is by whole level, unlike GetValue: an own level with a single
            // value is copied as it is, and the default fills in only a level that is absent or
            // null. Emplacing does not replace a level that out already holds.
            const CLuaTriadValues* values = find(own);
            if (!values) values = find(fallback);
            (out->*category.target).emplace(level, CopyOf(values, level));
        }
    }
}

void CTriadManager::GetItemDefinitions(const std::string& car, CTriadItemSet* out) {
    const CLuaTriadItemListDefinition* list = FindItemList(Lowered(car));
    // The default list stands in as a whole. A car with its own list gets nothing from the
    // default, even for items its list lacks.
    if (!list) list = FindItemList(kDefaultItems);
    if (!list) return;
    for (const auto& [name, item] : list->items) {
        auto copy = std::make_unique<TriadParameterMap>();
        // A null item is handed on as an empty set of coefficients, which then has no effect in
        // ComputeParameterImpact.
        if (item) *copy = item->coefficients;
        out->items.emplace(name, std::move(copy));
    }
}

// ---- Loading a vehicle's files ----------------------------------------------------------------------------

bool Triad_IsSafeCarName(const std::string& name) {
    // The name becomes part of a file path and of a module name. A slash, backslash or colon could
    // lead to another folder, and a dot would add a step to the module name: "a.b" would ask for
    // "Vehicles.a.b.triad_vehicle".
    return !name.empty() && name.find_first_of("\\/:.") == std::string::npos;
}

void CTriadManager::LoadModule(const std::string& lowered, const char* file, const char* module) {
    std::string found;
    // Looks for the file before requiring it, so a car without its own files causes no error from
    // the require. For "buggy" it looks for "buggy\triad_vehicle" and then requires
    // "Vehicles.buggy.triad_vehicle". The path found is not needed further.
    if (!qv_Content_FindFile(kQvVehiclesFolder, kQvScriptExtensions, lowered + "\\" + file, found, true, nullptr)) return;
    if (m_lua) m_lua->require(("Vehicles." + lowered + "." + module).c_str());
}

void CTriadManager::LoadCar(const std::string& car) {
    const std::string lowered = Lowered(car);
    if (!Triad_IsSafeCarName(lowered)) {
        // A name from a script must not reach other folders or other modules; the defaults stand in.
        qv_Log("TRIAD: car name \"%s\" refused for its definition files; the defaults are used", car.c_str());
        return;
    }
    // The two definitions are checked separately, so a car that has one still gets the other. Once
    // filed, a definition is not loaded again; a car without files is searched for anew on each
    // call.
    if (!FindCarDefinition(lowered)) LoadModule(lowered, "triad_vehicle", "triad_vehicle");
    if (!FindItemList(lowered)) LoadModule(lowered, "triad_item_definition", "triad_item_definition");
}

// ---- Impact on the tuning parameters ----------------------------------------------------------------------

std::int32_t Triad_ParameterId(const std::string& name) { return VehicleParameter_IndexFromName(name); }

std::string Triad_ParameterDisplayName(std::int32_t id) { return VehicleParameter_NameFromIndex(id); }

// Multiplies, per parameter, amount times coefficient over all values that have an item of the
// same name. Amounts 2 and 3, both with coefficient 0.5 on the same parameter, give 1.0 and 1.5,
// and together 1.5. What impact already holds is multiplied further, so a fresh result needs an
// empty map.
void CTriadManager::ComputeParameterImpact(const TriadValueMap& values, const CTriadItemSet& items,
                                           TriadParameterMap* impact) {
    for (const auto& [name, value] : values) {
        const float amount = value.getFloat();
        const auto item = items.items.find(name);
        if (item == items.items.end() || !item->second) continue;
        for (const auto& [id, coefficient] : *item->second) {
            const std::int32_t type = coefficient.getType();
            // Text, boolean and untyped coefficients are passed over, so they take no part in the
            // product.
            if (type != kQvPropertyType_U32 && type != kQvPropertyType_S32 && type != kQvPropertyType_Float) continue;
            const float factor = coefficient.getFloat() * amount;
            const auto found = impact->find(id);
            // The first factor is stored as it is; a parameter that nothing acts on gets no entry
            // at all.
            if (found == impact->end()) {
                impact->try_emplace(id, TriadIndex()).first->second.setFloat(factor);
            } else {
                found->second.setFloat(found->second.getFloat() * factor);
            }
        }
    }
}

void CTriadManager::ShowDebugValues(const TriadParameterMap& impact, std::int32_t armour, std::int32_t power,
                                    std::int32_t offensive) {
    if (CZorvProperty* values = Property("triad_values")) {
        const std::string text = "armor: " + std::to_string(armour) + " \tpower: " + std::to_string(power) +
                                 " \toffensive: " + std::to_string(offensive) + "\r";
        values->setString(text.c_str());
    }
    CZorvProperty* shown = Property("triad_physics_impact");
    if (!shown) return;
    // The loop below does not run for an empty map, so without this the text of an earlier impact
    // would stay on display.
    if (impact.empty()) {
        shown->setString("N/A");
        return;
    }
    std::string text;
    for (const auto& [id, multiplier] : impact) {
        text += Triad_ParameterDisplayName(id) + " \t " + multiplier.describe() + "\r";
        // Sets the text so far on each round; after the last round it holds a line for every
        // parameter.
        shown->setString(text.c_str());
    }
}

// ---- Unlocked upgrade slots -------------------------------------------------------------------------------

void CTriadManager::CalculateUnlockedSlots() {
    if (m_lua) {
        QV::CStack stack(*m_lua);
        IGameApplication* application = IGameApplication::GetInstance();
        PlayerProfile::CManager* profiles = application ? application->GetProfileManager() : nullptr;
        PlayerProfile::CProfile* profile = profiles ? profiles->FindActiveProfile(0) : nullptr;
        PlayerProfile::CSaveSlot* slot = profile ? profile->GetActiveSlot() : nullptr;
        // Without an application, profile or active slot the script function is still called, but
        // with no career level as argument.
        if (slot) {
            const CZorvProperty* career = Property("career_current");
            stack.push_qvS32(slot->GetCareerCurrentLevel(career ? career->getString() : ""));
        }
        stack.callModuleFunction("call_backs", "calculate_unlocked_triad_slots");
        // Whatever the call left on the stack is dropped; the slot numbers are read from the
        // properties below instead.
        stack.clear();
    }
    // These reads come after the script call, so that they see what it may have set, and they also
    // run without a Lua state. A property that does not exist leaves its member at the previous
    // value.
    if (const CZorvProperty* armour = Property("unlocked_armour_slot")) m_unlockedArmourSlot = armour->getU32();
    if (const CZorvProperty* power = Property("unlocked_power_slot")) m_unlockedPowerSlot = power->getU32();
    if (const CZorvProperty* offensive = Property("unlocked_offensive_slot")) m_unlockedOffensiveSlot = offensive->getU32();
}
