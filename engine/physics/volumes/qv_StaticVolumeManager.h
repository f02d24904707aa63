// qv_StaticVolumeManager: named groups of static volumes, the listeners that hear when they enter,
// stay inside or leave them, and the one manager that owns the groups and tests every registered
// listener once per game frame.
//
// A listener keeps one list of the (up to 64) volumes it was last found inside, shared by every group
// it is registered with. Each update a listener whose countdown ran out (interval 0: every update whose
// elapsed time is above 0) is re-tested: still-inside and left events for its current volumes, entered
// events for the volumes of the group that newly contain it.
//
// Used from the game's main line (the Lua definition files run under the Lua host's lock).
#pragma once

#include "engine/physics/volumes/qv_StaticVolume.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace QV {

class CStaticVolumeListener;

struct SStaticVolumeEvent {
    enum Kind : std::int32_t { kEntered = 0, kInside = 1, kLeft = 2 };
    std::int32_t kind;
    CStaticVolume* volume;   // for a meta volume, the child that contains the point
    void* userData;          // the listener entry's
};

struct SStaticVolumeListenerEntry {
    CStaticVolumeListener* listener;
    void* userData;
};

// A named group (QV::CStaticVolumeGroup is the face its volumes see). The group operations are its
// methods: AddVolume, RemoveVolume, AddListener, RemoveListener, FindVolumes and FindFirstVolume are the
// group's qv_StaticVolumeGroup_ operations of those names.
class CStaticVolumeGroupImpl final : public CStaticVolumeGroup {
public:
    explicit CStaticVolumeGroupImpl(const std::string& name) : m_name(name) {}
    ~CStaticVolumeGroupImpl() override;
    const std::string& GetName() const { return m_name; }
    // False when the volume, or one of the same name, is already in the group.
    bool AddVolume(CStaticVolume* volume);
    void RemoveVolume(CStaticVolume* volume) override;
    void AddListener(const SStaticVolumeListenerEntry& entry);
    void RemoveListener(CStaticVolumeListener* listener);
    // The volumes (meta volumes as their hit child) that contain the point, in list order.
    std::size_t FindVolumes(const qvV3& point, std::vector<CStaticVolume*>* out) const;
    CStaticVolume* FindFirstVolume(const qvV3& point) const;
    const std::list<CStaticVolume*>& Volumes() const { return m_volumes; }
    std::list<SStaticVolumeListenerEntry>& Entries() { return m_entries; }

private:
    std::string m_name;
    std::list<CStaticVolume*> m_volumes;  // owned
    std::list<SStaticVolumeListenerEntry> m_entries;
};

class CStaticVolumeListener {
public:
    static constexpr int kMaxVolumes = 64;

    CStaticVolumeListener() = default;
    // Unregisters from every group. A manager that was never built has no group to leave: it is not built
    // here (a listener going at program exit would otherwise register a function on a script host that
    // may be gone).
    virtual ~CStaticVolumeListener();
    virtual void OnVolumeEvent(const SStaticVolumeEvent* event) = 0;
    virtual const qvV3* GetPosition() = 0;
    virtual bool IsActive() { return true; }
    // Re-tests the current volumes at the position; returns the events reported.
    virtual int UpdateVolumes(const qvV3& position, void* user_data);
    virtual void Update() {}

    bool AddCurrent(CStaticVolume* volume);
    void RemoveCurrent(CStaticVolume* volume);
    bool HasCurrent(const CStaticVolume* volume) const;
    void ClearCurrent();
    // Forgets the current volumes that belong to the group (the group is going).
    void ForgetGroup(const CStaticVolumeGroup* group);
    int GetCurrentCount() const { return m_count; }
    // The current volumes in the order they were entered (a left one's place is taken by the last).
    CStaticVolume* GetCurrent(int index) const { return index >= 0 && index < m_count ? m_current[index] : nullptr; }

    std::int32_t interval = 0;
    std::int32_t countdown = 0;

private:
    int m_count = 0;
    CStaticVolume* m_current[kMaxVolumes] = {};
};

// The one manager (qv_StaticVolumes_Get): the groups in creation order, the game time of the last update
// and the no-caps flag given to the tic-tacs it makes.
struct CStaticVolumeManager {
    std::list<std::unique_ptr<CStaticVolumeGroupImpl>> groups;
    std::int32_t clock = 0;
    bool noCaps = false;
};

}  // namespace QV

// The manager, built on the first call: "static_volumes" registered on the shared script host (under
// its lock), the groups cleared.
QV::CStaticVolumeManager* qv_StaticVolumes_Get();
// Runs a definition file through the shared script host (under its lock); errors are the host's to
// report. Returns 0.
int qv_StaticVolumes_LoadFile(const char* name);
// Deletes every group with its volumes; the clock restarts at the current game time.
void qv_StaticVolumes_Clear();
int qv_StaticVolumes_Update();
QV::CStaticVolumeGroupImpl* qv_StaticVolumes_FindGroup(const std::string& name, bool create);
// Null when a group of that name exists.
QV::CStaticVolumeGroupImpl* qv_StaticVolumes_CreateGroup(const std::string& name);
void qv_StaticVolumes_DestroyGroup(const std::string& name);
bool qv_StaticVolumes_AddListener(QV::CStaticVolumeListener* listener, const std::string& group, void* user_data);
// With an empty name, from every group.
void qv_StaticVolumes_RemoveListener(QV::CStaticVolumeListener* listener, const std::string& group);
std::size_t qv_StaticVolumes_FindVolumes(const qvV3& point, const std::string& group,
                                         std::vector<QV::CStaticVolume*>* out);
QV::CStaticVolume* qv_StaticVolumes_FindFirstVolume(const qvV3& point, const std::string& group);
// New volumes, owned by the caller until a group or a meta volume takes them.
QV::CSphereVolume* qv_StaticVolumes_NewSphere();
QV::CCuboidVolume* qv_StaticVolumes_NewCuboid();
QV::CTicTacVolume* qv_StaticVolumes_NewTicTac();
QV::CMetaVolume* qv_StaticVolumes_NewMeta();
