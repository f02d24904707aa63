/*
 * Builds the lists of hidden totems, skins and rims from a script module, turns unlock requests
 * into profile entries and ticker messages, and hands the totems to scripts as Lua tables. The
 * constructor fills the lists before it publishes the object; AssignLocations adds the totems'
 * level names later. Both unlock paths run the same steps: find the item in the car lot, check it
 * against the lists, check the profile, announce, record. A pointer to the current object, shared
 * by the whole program, serves the car lot's lock checks, which are plain functions without an
 * object of their own.
 */
#include "game/frontend/CLuaCollectibles.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include <lua.hpp>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaWideString.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/core/CGameUI.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/frontend/carlot/CLuaCarLotCar.h"
#include "game/frontend/carlot/CLuaCarLotCarSkinned.h"
#include "game/frontend/carlot/CLuaCarLotCarWheel.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"
#include "game/frontend/carlot/CarLotProfile.h"
#include "game/profile/PlayerProfileCollectibles.h"

namespace {

constexpr const char* kQvCollectiblesModule = "collectibles";
constexpr std::int32_t kQvHiddenTotemType = 3;

// The table at the dotted path as a data tree (an empty tree when there is none), and its array length.
std::size_t ReadPath(lua_State* L, const char* path, QV::CDataObject& out) {
    qv_LuaGetGlobalPath(L, path);
    std::size_t length = 0;
    if (lua_istable(L, -1)) {
        out.FromLuaTop(L);
        length = lua_objlen(L, -1);
    }
    // The pushed value is popped whether or not it was a table, so each call leaves the Lua stack
    // balanced and three calls can follow one another.
    lua_pop(L, 1);
    return length;
}

// A missing field and a field of another type both give an empty string, so a skin entry without
// "car" still makes a record, with an empty car name.
std::string TextField(const QV::CDataObject& node, const char* name) {
    const QV::CDataObject* field = node.FindPath(name);
    return field && field->GetType() == QV::CDataObject::kString ? field->GetString() : std::string();
}

// Replaces every "%0" and "%1" of the text by the two arguments.
std::u16string Substitute2(std::u16string text, const std::u16string& first, const std::u16string& second) {
    for (const auto& [marker, value] : {std::pair<std::u16string, const std::u16string*>{u"%0", &first}, {u"%1", &second}}) {
        // The search resumes behind the inserted value, so a value that contains its own marker
        // cannot loop for ever. "%0 for %1" with "Flames" and "Buggy" becomes "Flames for Buggy".
        for (std::size_t at = text.find(marker); at != std::u16string::npos; at = text.find(marker, at + value->size()))
            text.replace(at, marker.size(), *value);
    }
    return text;
}

// The unlock's ticker message (kind 3, one message, the batch's last).
void ShowUnlock(const char* tag, const std::u16string& item, const std::u16string& car) {
    const std::u16string text = Substitute2(CarLot_Localise(tag), item, car);
    // Without a ticker the message is dropped; the callers record the unlock all the same.
    if (CLuaTickerManager* ticker = GameSetupInfo_GetTicker()) {
        CTickerMessageEntry entry;
        entry.kind = kQvTickerCollectibleKind;
        entry.text = text;
        // The unlock asks for the ticker to be shown, so the player sees the reward as it comes.
        ticker->QueueMessages({entry}, false, true);
    }
}

}  // namespace

const QV::LuaClassMethod<CLuaCollectibles> CLuaCollectibles::kLuaMethods[] = {
    {"get_collectibles", &CLuaCollectibles::GetCollectibles},
    {"unlock_skin", &CLuaCollectibles::LuaUnlockSkin},
    {"unlock_rim", &CLuaCollectibles::LuaUnlockRim},
    {nullptr, nullptr},
};

namespace {
// Written by the constructor and destructor and read through Current(); the release store pairs
// with the acquire load there.
std::atomic<CLuaCollectibles*> g_currentCollectibles{nullptr};

// Looks the object up on each call instead of keeping a pointer, so the check stays callable after
// the object has gone and then answers false.
bool IsCollectibleSkin(const std::string& car, const std::string& skin) {
    const CLuaCollectibles* collectibles = CLuaCollectibles::Current();
    return collectibles && collectibles->FindSkin(car, skin);
}
bool IsCollectibleRim(const std::string& car, const std::string& rim) {
    const CLuaCollectibles* collectibles = CLuaCollectibles::Current();
    return collectibles && collectibles->FindRim(car, rim);
}
}  // namespace

CLuaCollectibles* CLuaCollectibles::Current() { return g_currentCollectibles.load(std::memory_order_acquire); }

CLuaCollectibles::CLuaCollectibles(QV::CLua* host) {
    g_currentCollectibles.store(this, std::memory_order_release);
    // The car lot's locks ask the list while it lives (the checks answer false without one).
    CarLot_SetCollectibleChecks(IsCollectibleSkin, IsCollectibleRim);
    if (!host) return;
    // The lists are filled before the global is set, so a script that finds the object also finds
    // its lists complete. Without a host neither happens, and m_published stays false so that the
    // destructor leaves the global alone.
    Load(*host);
    SetGlobal(*host, kGlobalName, this);
    m_published = true;
}

CLuaCollectibles::~CLuaCollectibles() {
    CLuaCollectibles* self = this;
    // The pointer is cleared only if it still names this object; when a newer one has taken its
    // place, that one stays current.
    g_currentCollectibles.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    if (m_published) GameUI_ClearLuaGlobal(kGlobalName);
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CLuaCollectibles>*>(this));
}

void CLuaCollectibles::Load(QV::CLua& host) {
    QV::CDataObject totems, skins, rims;
    std::size_t totemCount = 0;
    {
        // The lock covers the module load and the reading of the three tables. It ends with this
        // block, and the records below are built from the data trees without touching the Lua
        // state.
        std::lock_guard<QV::CLuaLock> lock(*host.GetLuaLock());
        host.requireOptional(kQvCollectiblesModule);
        lua_State* L = host.GetLuaState();
        totemCount = ReadPath(L, "collectibles.hidden_totems", totems);
        ReadPath(L, "collectibles.skins", skins);
        ReadPath(L, "collectibles.rims", rims);
    }
    // Totem n is element n of the list (an element with nothing in it is a totem without a colour).
    for (std::size_t n = 1; n <= totemCount; ++n) {
        HiddenTotem totem;
        const std::string tag = "FE_HIDDEN_TOTEMS_" + std::to_string(n);
        totem.text = CarLot_Localise(tag);
        totem.ticker = CarLot_Localise(tag + "_TICKER");
        if (const QV::CDataObject* entry = totems.GetChildByIndex(static_cast<std::uint32_t>(n))) {
            if (const QV::CDataObject* colour = entry->FindPath("colour")) {
                for (std::uint32_t c = 0; c < 3; ++c) {
                    // The components are looked up by Lua's numbering from 1: c = 0 reads "[1]", c
                    // = 2 reads "[3]". A missing component becomes 0.
                    const QV::CDataObject* value = colour->FindPath(("[" + std::to_string(c + 1) + "]").c_str());
                    totem.colour[c] = value ? static_cast<float>(value->GetDouble()) : 0.0f;
                }
            }
        }
        // A totem is added even when its entry or colour is missing, because its position is its
        // number: totem n must stay at m_bushes[n - 1] for the locations and the locked flags.
        m_bushes.push_back(std::move(totem));
    }
    for (const auto& entry : skins.GetListedChildren()) {
        // The display name is left empty here; the unlock message takes its names from the car lot
        // instead.
        if (entry) m_skins.push_back({TextField(*entry, "car"), TextField(*entry, "skin"), {}});
    }
    for (const auto& entry : rims.GetListedChildren()) {
        if (entry) m_rims.push_back({TextField(*entry, "car"), TextField(*entry, "rim"), {}});
    }
}

void CLuaCollectibles::AssignLocations(const std::map<std::int32_t, std::string>& levels) {
    // Walks the totems and not the map, so map keys outside 1 to the number of totems are ignored.
    // Key 3 sets m_bushes[2].
    for (std::size_t n = 1; n <= m_bushes.size(); ++n) {
        const auto found = levels.find(static_cast<std::int32_t>(n));
        if (found == levels.end()) continue;
        m_bushes[n - 1].location = CarLot_Localise("FE_ENVIRONMENT_" + found->second + "_UCASE");
    }
}

// Both names must match exactly, including case. The record is copied to the caller, and out is
// left untouched when nothing matches, so the result must be checked before out is read.
bool CLuaCollectibles::FindSkin(const std::string& car, const std::string& skin, CollectibleSkin* out) const {
    for (const CollectibleSkin& record : m_skins) {
        if (record.car != car || record.skin != skin) continue;
        if (out) *out = record;
        return true;
    }
    return false;
}

bool CLuaCollectibles::FindRim(const std::string& car, const std::string& rim, CollectibleRim* out) const {
    for (const CollectibleRim& record : m_rims) {
        if (record.car != car || record.rim != rim) continue;
        if (out) *out = record;
        return true;
    }
    return false;
}

void CLuaCollectibles::UnlockSkin(const std::string& car, const std::string& skin, bool silent) {
    CLuaCarLotManager* lot = GameSetupInfo_GetCarLot();
    CLuaCarLotCarSkinned* lotSkin = lot ? lot->FindCarSkin(car, skin) : nullptr;
    if (!FindSkin(car, skin) || !lotSkin) return;
    QV::CDataObject* player = CarLot_GetPlayerNode(0);
    // An item already in the profile ends the call here, before the ticker, so repeating an unlock
    // neither announces nor records it twice.
    if (!player || PlayerProfile_HasSkin(*player, car, skin)) return;
    if (!silent) {
        // The names shown come from the car lot's objects, not from the ids passed in; a skin
        // without an owning car is announced with an empty car name.
        const CLuaCarLotCar* owner = lotSkin->GetCar();
        ShowUnlock("FE_UNLOCKED_SKIN", lotSkin->GetDisplayName(), owner ? owner->GetVehicleName() : std::u16string());
    }
    PlayerProfile_AddSkin(*player, car, skin);
}

// Follows UnlockSkin step by step, with the rim list, the car lot's wheel and the profile's rims;
// a change to the order of checks in one belongs in the other too.
void CLuaCollectibles::UnlockRim(const std::string& car, const std::string& rim, bool silent) {
    CLuaCarLotManager* lot = GameSetupInfo_GetCarLot();
    CLuaCarLotCarWheel* wheel = lot ? lot->FindCarWheel(car, rim) : nullptr;
    if (!FindRim(car, rim) || !wheel) return;
    QV::CDataObject* player = CarLot_GetPlayerNode(0);
    if (!player || PlayerProfile_HasRims(*player, car, rim)) return;
    if (!silent) {
        const CLuaCarLotCar* owner = wheel->GetCar();
        ShowUnlock("FE_UNLOCKED_RIM", wheel->GetDisplayName(), owner ? owner->GetVehicleName() : std::u16string());
    }
    PlayerProfile_AddRims(*player, car, rim);
}

// ---- Lua methods ---------------------------------------------------------------------------------------------

int CLuaCollectibles::GetCollectibles(IStack& stack) {
    std::string kind;
    stack.get_textAsString(kind);
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_newtable(L);
    // The result table is already on the stack, so an unknown kind returns it empty and the script
    // never gets nil.
    if (kind != "hidden_totems") return 1;
    QV::CDataObject* player = CarLot_GetPlayerNode(0);
    // Without a local profile the list of found totems is empty, and every totem is then reported
    // as locked.
    const std::vector<int> found = player ? PlayerProfile_ListHiddenTotems(*player) : std::vector<int>();
    for (std::size_t n = 1; n <= m_bushes.size(); ++n) {
        const HiddenTotem& totem = m_bushes[n - 1];
        lua_newtable(L);
        qv_LuaPushWideString(L, totem.text);
        // Each lua_setfield pops the value just pushed and stores it in the record, which lies
        // directly below it at -2. The pushes and stores must stay in pairs for that index to
        // hold.
        lua_setfield(L, -2, "text");
        qv_LuaPushWideString(L, totem.ticker);
        lua_setfield(L, -2, "ticker");
        qv_LuaPushWideString(L, totem.location);
        lua_setfield(L, -2, "location");
        lua_newtable(L);
        for (int c = 0; c < 3; ++c) {
            lua_pushnumber(L, totem.colour[c]);
            lua_rawseti(L, -2, c + 1);
        }
        lua_setfield(L, -2, "colour");
        // The profile lists found totems by number from 1, so n is compared and not the vector
        // index; a totem is locked when its number is absent.
        lua_pushboolean(L, std::find(found.begin(), found.end(), static_cast<int>(n)) == found.end());
        lua_setfield(L, -2, "locked");
        lua_pushinteger(L, kQvHiddenTotemType);
        lua_setfield(L, -2, "coll_type");
        lua_rawseti(L, -2, static_cast<int>(n));
    }
    return 1;
}

int CLuaCollectibles::LuaUnlockSkin(IStack& stack) {
    std::string car, skin;
    // The arguments are read in the order the script passes them, car first.
    stack.get_textAsString(car).get_textAsString(skin);
    UnlockSkin(car, skin, false);
    return 0;
}

int CLuaCollectibles::LuaUnlockRim(IStack& stack) {
    std::string car, rim;
    stack.get_textAsString(car).get_textAsString(rim);
    UnlockRim(car, rim, false);
    return 0;
}
