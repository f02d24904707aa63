// VFX anchors: where effects attach on a vehicle. An anchor is a named group of attach points (one
// point per exhaust pipe, say); the race's anchors manager reads them from Lua definition files (one
// default file for every vehicle, "Vehicles.default_vfx_anchors", and an optional file per vehicle,
// "vehicles.<name>.vfx_anchors") and hands out copies per vehicle, falling back to the default file.
//
// Anchor and attach-point names become small ids, one registry each, handed out from 0 in the order the
// names are first met; an unknown name answers 0, the id of the first name registered.
//
// A definition file gives its module table to the global "vfx_anchors_definition"; every later new field
// of that table is a table of anchor definitions:
//   anchor:       { id = "<anchor name>", { id = "<point name>", lump_name = "...", offset = {x, y, z},
//                   angle = {x, y, z}, scale = {x, y, z} }, ... }
// Entries that are not tables are passed over; of two anchors (or points) with one id, the first stays.
// The point keys are matched ignoring case, an anchor's "id" exactly. Errors in a file are the Lua
// layer's to report; what was parsed before stays.
//
// Copies (CVfxVehicleAnchors, CVfxAnchorPoints) share nothing with the manager: they are their owner's,
// and keep what they held when the manager's sets change or go.
//
// Threads: the game logic only (the main thread or the game-update job, never both); definition files
// run under the game Lua context's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

class IStack;
struct lua_State;

namespace QV {
class CLua;
}

// The Euler order of every attach point: inner axis Z, even parity, no repeated axis, rotating frame.
inline constexpr std::int32_t kQvVfxAttachPointOrder = 18;
inline constexpr const char* kQvVfxDefaultSet = "default_vfx_anchors";
inline constexpr const char* kQvVfxDefaultModule = "Vehicles.default_vfx_anchors";
inline constexpr const char* kQvVfxDefaultAnchor = "default";

class CVfxAnchorsManager;

// One attach point ("__CLuaVfxAttachPoint" in scripts).
struct CLuaVfxAttachPoint {
    std::int32_t id = 0;
    std::string lump_name;
    qvV3 offset{0.0f, 0.0f, 0.0f};
    qvV3 angle{0.0f, 0.0f, 0.0f};
    std::int32_t order = kQvVfxAttachPointOrder;
    qvV3 scale{1.0f, 1.0f, 1.0f};
    CVfxAnchorsManager* manager = nullptr;  // whose registry a script's "id" goes to

    int LuaNewIndex(IStack& stack);
    int LuaIndex(IStack& stack);
    int LuaToString(IStack& stack);
};

// One anchor ("__CVfxAnchor"): its id and its points by id.
struct CLuaVfxAnchor {
    std::int32_t id = 0;
    std::map<std::int32_t, std::unique_ptr<CLuaVfxAttachPoint>> attach_points;
    CVfxAnchorsManager* manager = nullptr;

    int LuaNewIndex(IStack& stack);
    int LuaIndex(IStack& stack);
    int LuaToString(IStack& stack);
};

// The anchors of one definition file ("__CLuaVfxCarAnchor"), by anchor id.
struct CLuaVfxCarAnchor {
    explicit CLuaVfxCarAnchor(CVfxAnchorsManager* owner) : manager(owner) {}
    std::map<std::int32_t, std::unique_ptr<CLuaVfxAnchor>> tag_anchor;
    CVfxAnchorsManager* manager;  // whose registries its definitions use

    // The script side of the set (its module table's metamethods).
    int LuaNewIndex(IStack& stack);
    int LuaIndex(IStack& stack);
    int LuaToString(IStack& stack);
};

// One anchor's attach points as copied for a user (VfxAnchorCopy, as it is also called; the game's class
// names carry the C).
class CVfxAnchorPoints {
public:
    std::map<std::int32_t, std::unique_ptr<CLuaVfxAttachPoint>> points;
    std::int32_t anchorId = 0;

    // Adds copies of the anchor's points in id order; an id already held keeps its point.
    void CopyAttachPoints(const CLuaVfxAnchor& source);
};

// The anchor table copied out for one vehicle (VfxAnchorSetCopy, as it is also called).
class CVfxVehicleAnchors {
public:
    std::map<std::int32_t, std::unique_ptr<CVfxAnchorPoints>> anchors;
    std::string vehicleName;

    // Adds a copy of each of the set's anchors in id order; an id already held keeps its entry.
    void CopyAnchors(const CLuaVfxCarAnchor& source);
    // Adds a copy of one anchor unless its id is held.
    void CopyAnchor(const CLuaVfxAnchor& source);

private:
    void AddCopy(std::int32_t key, const CLuaVfxAnchor& source);
};

class IVfxAnchorsManagerUserInterface {
public:
    virtual ~IVfxAnchorsManagerUserInterface() = default;
    // Makes "vfx_anchors_definition" and loads the default file.
    virtual void LoadDefaults() = 0;
    // The vehicle's anchors: with a file of its own, the default file's "default" anchor and then its
    // own; without one, every anchor of the default file.
    virtual void BuildVehicleAnchors(const char* vehicle, CVfxVehicleAnchors& out) = 0;
    // Copies of one anchor's points for the vehicle, else the default file's anchor of that name, else
    // its "default" anchor; false when none is there. A name never registered is no anchor of either
    // file (it does not stand for the first anchor registered).
    virtual bool FindVehicleAnchor(const char* vehicle, const char* anchor, CVfxAnchorPoints& out) = 0;
    // Runs the vehicle's own definition file when there is one (once per race).
    virtual void LoadVehicleAnchors(const char* vehicle) = 0;
    virtual std::int32_t RegisterAnchorName(const char* name) = 0;
    virtual std::int32_t RegisterAttachPointName(const char* name) = 0;
    virtual std::int32_t GetAnchorId(const char* name) = 0;
    virtual std::int32_t GetAttachPointId(const char* name) = 0;
    // The id of a registered anchor name; false (id untouched) for a name never registered, which
    // GetAnchorId would answer with the first name's id.
    virtual bool FindAnchorId(const char* name, std::int32_t& id) = 0;
};

class CVfxAnchorsManager : public IVfxAnchorsManagerUserInterface {
public:
    // context: the Lua context the definition files run in (null: the game's).
    explicit CVfxAnchorsManager(QV::CLua* context = nullptr);
    // Unloads the vehicles' modules (under the names they were required as) and the default module, so
    // that the next race runs them again.
    ~CVfxAnchorsManager() override;
    CVfxAnchorsManager(const CVfxAnchorsManager&) = delete;
    CVfxAnchorsManager& operator=(const CVfxAnchorsManager&) = delete;

    void LoadDefaults() override;
    void BuildVehicleAnchors(const char* vehicle, CVfxVehicleAnchors& out) override;
    bool FindVehicleAnchor(const char* vehicle, const char* anchor, CVfxAnchorPoints& out) override;
    void LoadVehicleAnchors(const char* vehicle) override;
    std::int32_t RegisterAnchorName(const char* name) override;
    std::int32_t RegisterAttachPointName(const char* name) override;
    std::int32_t GetAnchorId(const char* name) override;
    std::int32_t GetAttachPointId(const char* name) override;
    bool FindAnchorId(const char* name, std::int32_t& id) override;

    bool FindDefaultAnchor(const char* anchor, CVfxAnchorPoints& out);
    // The handler of "vfx_anchors_definition" (one table argument, no results).
    int DefineAnchors(IStack& stack);
    // The set of a key ("default_vfx_anchors", or a vehicle's name), or null.
    const CLuaVfxCarAnchor* FindSet(const std::string& key) const;

    // The set key of a module name: the text between its first "." and the next (or everything after
    // the first "." when there is no second; a name without "." whole).
    static std::string SetKeyOf(const std::string& moduleName);

private:
    QV::CLua* Context() const;

    QV::CLua* m_context;
    std::int32_t m_anchorCounter = 0;
    std::int32_t m_attachPointCounter = 0;
    std::map<std::string, std::int32_t> m_anchorNames;
    std::map<std::string, std::int32_t> m_attachPointNames;
    std::map<std::string, std::unique_ptr<CLuaVfxCarAnchor>> m_sets;
};
