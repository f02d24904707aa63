// The height bands of the levels' maps: on levels with several floors the map and minimap show whether an
// item is above, below or level with the player by the band that holds the height difference. A level
// module "levels.<level>.map_height_indicator_setup" (the default: "levels.default_map_height_indicator_
// setup") hands its table to the global function "map_height_indicator_setup" and then assigns "levels",
// a list of two-value bands ("-INF"/"+INF" for open ends).
//
// Band lists are shared: an element that took a list keeps it valid after the manager removed it.
//
// Threads: the main thread; the Lua calls under the menus' Lua lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
class CLua;
}

// One band: holds a difference d when low <= d < high.
struct CLuaMapHeightPair {
    bool containsZero = false;
    float low = 0.0f;
    float high = 0.0f;

    bool Holds(float difference) const { return low <= difference && difference < high; }
    // The band of two values: containsZero when exactly one is negative or either is 0.
    static CLuaMapHeightPair Make(float a, float b);
};

// One level's band list, in the module's order.
struct CLuaMapHeightIndicator {
    std::vector<std::shared_ptr<CLuaMapHeightPair>> bands;

    // 1 + the 0-based position of the first band holding the difference; 1 when none does.
    std::int32_t BandCount(float difference) const;
    // The 1-based position of the first band with containsZero; 0 when none has.
    std::int32_t ZeroBand() const;
    // The band count and zero band of a possibly missing setup (the values for none: 2 and 2).
    static std::int32_t BandCountOf(const CLuaMapHeightIndicator* setup, float difference) {
        return setup ? setup->BandCount(difference) : 2;
    }
    static std::int32_t ZeroBandOf(const CLuaMapHeightIndicator* setup) { return setup ? setup->ZeroBand() : 2; }
};

class ILuaMapHeightIndicatorDataManagerUserInterface {
public:
    virtual ~ILuaMapHeightIndicatorDataManagerUserInterface() = default;
    virtual int Initialise() = 0;
    virtual void Remove(std::string name) = 0;
    virtual std::shared_ptr<CLuaMapHeightIndicator> Find(const std::string& name) const = 0;
};

class CLuaMapHeightIndicatorDataManager : public ILuaMapHeightIndicatorDataManagerUserInterface {
public:
    static constexpr const char* kDefaultSetup = "default_map_height_indicator_setup";

    // menus null: the UI host's menus state, when Initialise runs.
    // The first manager made is the application's, which the HUD maps ask (until it goes).
    explicit CLuaMapHeightIndicatorDataManager(QV::CLua* menus = nullptr);
    ~CLuaMapHeightIndicatorDataManager() override;
    CLuaMapHeightIndicatorDataManager(const CLuaMapHeightIndicatorDataManager&) = delete;
    CLuaMapHeightIndicatorDataManager& operator=(const CLuaMapHeightIndicatorDataManager&) = delete;
    static CLuaMapHeightIndicatorDataManager* GetInstance();

    // Registers "map_height_indicator_setup" and loads the default module: 0, or the loader's code (20)
    // when it failed.
    int Initialise() override;
    void Remove(std::string name) override;
    // The list of the name, else the default list, else null.
    std::shared_ptr<CLuaMapHeightIndicator> Find(const std::string& name) const override;

    using Lists = std::map<std::string, std::shared_ptr<CLuaMapHeightIndicator>>;

private:
    QV::CLua* m_menus;
    std::shared_ptr<Lists> m_lists = std::make_shared<Lists>();
};
