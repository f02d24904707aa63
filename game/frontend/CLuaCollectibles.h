// CLuaCollectibles: everything the player can collect, as the front end shows it: the hidden totems of
// the levels (their texts, colours and the level each lies in) and the car skins and rims that rewards
// unlock. Scripts reach it as the menus' global "collectibles_manager"; the challenge rewards and the
// scripts unlock skins and rims through it, which records the unlock in the local profile.
//
// The game set-up makes it once, when it first loads (the lists come from the script module
// "collectibles": "hidden_totems", "skins" and "rims"), and keeps it for the whole run; the totems get their
// levels once the level catalogue is read (AssignLocations). Only the totems' locations change afterwards.
//
// Threads: the main thread, the Lua side under the menus' Lua lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"

namespace QV {
class CLua;
}

class CLuaCollectibles : public QV::CLuaClass<CLuaCollectibles> {
public:
    static constexpr const char* kLuaClassName = "CLuaCollectibles";
    static constexpr const char* kGlobalName = "collectibles_manager";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CLuaCollectibles> kLuaMethods[];

    struct HiddenTotem {
        std::u16string text;    // "FE_HIDDEN_TOTEMS_<n>"
        std::u16string ticker;  // "FE_HIDDEN_TOTEMS_<n>_TICKER"
        float colour[3] = {};
        std::u16string location;  // the level's display name, empty until assigned
    };
    struct CollectibleSkin {
        std::string car;
        std::string skin;
        std::u16string displayName;
    };
    struct CollectibleRim {
        std::string car;
        std::string rim;
        std::u16string displayName;
    };

    // The last one made, while it lives (the game set-up's), or null.
    static CLuaCollectibles* Current();

    // Loads the module into the host (none: empty lists) and publishes the object there.
    explicit CLuaCollectibles(QV::CLua* host);
    ~CLuaCollectibles() override;
    CLuaCollectibles(const CLuaCollectibles&) = delete;
    CLuaCollectibles& operator=(const CLuaCollectibles&) = delete;

    // Totem n (from 1) lies in the map's level for n: its location becomes "FE_ENVIRONMENT_<level>_UCASE"
    // localised; totems the map does not name keep theirs.
    void AssignLocations(const std::map<std::int32_t, std::string>& levels);
    // Records the skin (rim set) of the car as collected in the local profile, with a ticker message unless
    // silent. Nothing when the pair is not collectible, not in the car lot, already collected, or there is
    // no local profile.
    void UnlockSkin(const std::string& car, const std::string& skin, bool silent);
    void UnlockRim(const std::string& car, const std::string& rim, bool silent);
    // The first record of exactly that car and item; false when there is none.
    bool FindSkin(const std::string& car, const std::string& skin, CollectibleSkin* out = nullptr) const;
    bool FindRim(const std::string& car, const std::string& rim, CollectibleRim* out = nullptr) const;

    const std::vector<HiddenTotem>& GetBushes() const { return m_bushes; }
    const std::vector<CollectibleSkin>& GetSkins() const { return m_skins; }
    const std::vector<CollectibleRim>& GetRims() const { return m_rims; }

    // ---- Lua methods ----
    // (kind): for "hidden_totems" the records 1..n of the totems ("text", "ticker", "location", "colour",
    // "locked", "coll_type" 3); an empty table for any other kind.
    int GetCollectibles(IStack& stack);
    // (car, skin) / (car, rim): unlocked with the ticker message.
    int LuaUnlockSkin(IStack& stack);
    int LuaUnlockRim(IStack& stack);

private:
    void Load(QV::CLua& host);

    std::vector<HiddenTotem> m_bushes;
    std::vector<CollectibleSkin> m_skins;
    std::vector<CollectibleRim> m_rims;
    bool m_published = false;
};
