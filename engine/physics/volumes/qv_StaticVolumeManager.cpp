// Static volume groups, listeners and their manager.
#include "engine/physics/volumes/qv_StaticVolumeManager.h"

#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/physics/volumes/qv_VolumeState.h"
#include "engine/physics/volumes/qv_StaticVolumeScript.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/time/qv_Time.h"

#include <algorithm>

namespace {

// The most time one update takes off a listener's countdown: after a gap of 2000 ms only 500 are
// counted.
constexpr std::int32_t kMaxElapsedMs = 500;
int ScriptFunctionThunk(QV::CLuaStack& stack) { return qv_StaticVolumes_ScriptFunction(stack.getState()); }

// Registers the definition files' module function on the shared script host, when there is one. The
// caller holds the host's use bracket (and so its lock).
void RegisterOnHost(QV::ActiveDataService* host) {
    // Without a host or a script state nothing is registered; qv_StaticVolumes_LoadFile registers
    // again before it runs a file.
    if (auto* lua = host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr) {
        lua->registerFunction("static_volumes", ScriptFunctionThunk);
    }
}

// Turns a hit volume into the one callers get to see: for a meta volume, the child that holds the
// point. It reads the stored last hit, so it is only valid right after IsPointInside returned true
// for the same volume.
QV::CStaticVolume* Reported(QV::CStaticVolume* volume) {
    if (volume->GetKind() == QV::CStaticVolume::kMeta) return static_cast<QV::CMetaVolume*>(volume)->GetLastHitChild();
    return volume;
}

}  // namespace

namespace QV {

// ---- Groups --------------------------------------------------------------------------------------------

// A listener must not keep volumes that are deleted: the group's listeners forget them first.
CStaticVolumeGroupImpl::~CStaticVolumeGroupImpl() {
    // This has to come before the deletions: ForgetGroup asks each current volume for its owning
    // group, which needs the volume alive and its links intact.
    for (SStaticVolumeListenerEntry& entry : m_entries) entry.listener->ForgetGroup(this);
    while (!m_volumes.empty()) {
        CStaticVolume* volume = m_volumes.front();
        m_volumes.pop_front();
        // With the group cleared, the volume's destructor does not call back into RemoveVolume
        // while this list is being emptied.
        volume->SetGroup(nullptr);
        delete volume;
    }
}

// True means the group now owns the volume and will delete it. False, for a volume already listed
// or a name already taken, leaves it with the caller. Names are compared only here, so a later
// SetName is not checked.
bool CStaticVolumeGroupImpl::AddVolume(CStaticVolume* volume) {
    for (const CStaticVolume* v : m_volumes) {
        if (v == volume || v->GetName() == volume->GetName()) return false;
    }
    volume->SetGroup(this);
    m_volumes.push_back(volume);
    return true;
}

// Takes the volume off the list without deleting it, and does nothing for a volume that is not
// listed. Listeners drop it silently: no kLeft event is sent.
void CStaticVolumeGroupImpl::RemoveVolume(CStaticVolume* volume) {
    const auto found = std::find(m_volumes.begin(), m_volumes.end(), volume);
    if (found == m_volumes.end()) return;
    for (SStaticVolumeListenerEntry& entry : m_entries) {
        entry.listener->RemoveCurrent(volume);
        if (volume->GetKind() == CStaticVolume::kMeta) {
            auto* meta = static_cast<CMetaVolume*>(volume);
            // Listeners are given the child that was hit rather than the meta volume itself, so
            // the children have to be forgotten too.
            for (CStaticVolume* child = meta->FirstChild(); child; child = meta->NextChild()) entry.listener->RemoveCurrent(child);
        }
    }
    volume->SetGroup(nullptr);
    m_volumes.erase(found);
}

// A listener has at most one entry per group. Adding it again keeps the first entry, including its
// user data.
void CStaticVolumeGroupImpl::AddListener(const SStaticVolumeListenerEntry& entry) {
    for (const SStaticVolumeListenerEntry& e : m_entries) {
        if (e.listener == entry.listener) return;
    }
    m_entries.push_back(entry);
}

void CStaticVolumeGroupImpl::RemoveListener(CStaticVolumeListener* listener) {
    m_entries.remove_if([listener](const SStaticVolumeListenerEntry& e) { return e.listener == listener; });
}

// Overlapping volumes are all returned, in the order they were added, but a meta volume
// contributes one child at most. The vector is emptied first, so no earlier results remain.
std::size_t CStaticVolumeGroupImpl::FindVolumes(const qvV3& point, std::vector<CStaticVolume*>* out) const {
    QV_ASSERT_MSG(out, "FindVolumes needs its >");
    out->clear();
    for (CStaticVolume* volume : m_volumes) {
        if (!volume->IsPointInside(point)) continue;
        if (CStaticVolume* reported = Reported(volume)) out->push_back(reported);
    }
    return out->size();
}

CStaticVolume* CStaticVolumeGroupImpl::FindFirstVolume(const qvV3& point) const {
    for (CStaticVolume* volume : m_volumes) {
        if (volume->IsPointInside(point)) return Reported(volume);
    }
    return nullptr;
}

// ---- Listeners ---------------------------------------------------------------------------------------------

CStaticVolumeListener::~CStaticVolumeListener() {
    // Without the check, a listener destroyed while no manager is built would build one, since the
    // removal goes through qv_StaticVolumes_Get.
    if (qv_Volume_State().built) qv_StaticVolumes_RemoveListener(this, std::string());
}

bool CStaticVolumeListener::AddCurrent(CStaticVolume* volume) {
    if (m_count >= kMaxVolumes) return false;
    m_current[m_count++] = volume;
    return true;
}

// The last entry fills the gap, so the order is not kept and a loop that removes entries must
// allow for the move.
void CStaticVolumeListener::RemoveCurrent(CStaticVolume* volume) {
    for (int i = 0; i < m_count; ++i) {
        if (m_current[i] != volume) continue;
        m_current[i] = m_current[m_count - 1];
        m_current[--m_count] = nullptr;
        return;
    }
}

bool CStaticVolumeListener::HasCurrent(const CStaticVolume* volume) const {
    return std::find(m_current, m_current + m_count, volume) != m_current + m_count;
}

void CStaticVolumeListener::ForgetGroup(const CStaticVolumeGroup* group) {
    // Walks downwards because RemoveCurrent moves the last entry into the gap. With A, B, C and B
    // removed at index 1, C lands there but was already checked at index 2.
    for (int i = m_count - 1; i >= 0; --i) {
        if (m_current[i]->GetOwningGroup() == group) RemoveCurrent(m_current[i]);
    }
}

void CStaticVolumeListener::ClearCurrent() {
    std::fill(m_current, m_current + kMaxVolumes, nullptr);
    m_count = 0;
}

// Sends one event for each volume the listener was in, kInside or kLeft, and returns how many. The
// count is taken once at the start, so OnVolumeEvent must not remove current volumes or delete
// them.
int CStaticVolumeListener::UpdateVolumes(const qvV3& position, void* user_data) {
    CStaticVolume* left[kMaxVolumes];
    int left_count = 0;
    const int count = m_count;
    for (int i = 0; i < count; ++i) {
        CStaticVolume* volume = m_current[i];
        SStaticVolumeEvent event{SStaticVolumeEvent::kInside, volume, user_data};
        // The entry may be a child of a meta volume and is tested by itself, so crossing from one
        // child to another gives kLeft for the first and kEntered for the second.
        if (!volume->IsPointInside(position)) {
            // Only noted here and removed after the loop, since removing now would move an entry
            // that has not been tested into this place.
            left[left_count++] = volume;
            event.kind = SStaticVolumeEvent::kLeft;
        }
        OnVolumeEvent(&event);
    }
    while (left_count > 0) RemoveCurrent(left[--left_count]);
    return count;
}

}  // namespace QV

// ---- The manager -----------------------------------------------------------------------------------------------

QV::CStaticVolumeManager* qv_StaticVolumes_Get() {
    qvVolumeState& volumes = qv_Volume_State();
    if (!volumes.built) {
        // Set before the rest because qv_StaticVolumes_Clear below calls this function again;
        // otherwise the two would call each other without end.
        volumes.built = true;
        {
            qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
            if (host) RegisterOnHost(host.Get());
        }
        volumes.manager.noCaps = false;
        qv_StaticVolumes_Clear();
    }
    return &volumes.manager;
}

// The result is 0 on every path, so it does not tell the caller whether the file ran.
int qv_StaticVolumes_LoadFile(const char* name) {
    qv_StaticVolumes_Get();
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    if (!host) return 0;
    // A host made after the manager (or remade since) gets the module function before the file runs.
    RegisterOnHost(host.Get());
    if (auto* lua = static_cast<QV::CLua*>(host->GetScriptState())) lua->dofile(name);
    return 0;
}

void qv_StaticVolumes_Clear() {
    QV::CStaticVolumeManager* manager = qv_StaticVolumes_Get();
    // Destroying the groups deletes their volumes and makes their listeners forget them. The
    // listener entries go as well, so listeners must be added again to the new groups.
    manager->groups.clear();
    // Restarts the clock so that time from before the clear is not taken off the countdowns at the
    // next update.
    manager->clock = qv_Time_GetGameTimeMs();
}

// With create set, an unknown name gives a new group that later lookups will not find until it is
// in the manager's list.
QV::CStaticVolumeGroupImpl* qv_StaticVolumes_FindGroup(const std::string& name, bool create) {
    for (const auto& group : qv_StaticVolumes_Get()->groups) {
        if (group->GetName() == name) return group.get();
    }
    if (!create) return nullptr;
    // Not in the list: the caller owns it (or hands it to the manager).
    return new QV::CStaticVolumeGroupImpl(name);
}

// Null when the name is taken. Otherwise the manager owns the group, and the pointer holds until
// the group is destroyed or the manager is cleared.
QV::CStaticVolumeGroupImpl* qv_StaticVolumes_CreateGroup(const std::string& name) {
    if (qv_StaticVolumes_FindGroup(name, false)) return nullptr;
    auto& groups = qv_StaticVolumes_Get()->groups;
    groups.push_back(std::make_unique<QV::CStaticVolumeGroupImpl>(name));
    return groups.back().get();
}

void qv_StaticVolumes_DestroyGroup(const std::string& name) {
    // The group's volumes are deleted with it, and its listeners get no kLeft event for them.
    qv_StaticVolumes_Get()->groups.remove_if([&name](const auto& group) { return group->GetName() == name; });
}

bool qv_StaticVolumes_AddListener(QV::CStaticVolumeListener* listener, const std::string& group, void* user_data) {
    QV_ASSERT_MSG(listener, "qv_StaticVolumes_AddListener needs its listener");
    QV::CStaticVolumeGroupImpl* found = qv_StaticVolumes_FindGroup(group, false);
    if (!found) return false;
    found->AddListener({listener, user_data});
    listener->countdown = qv_RandomInt(0, 0);
    listener->interval = 0;
    // Starting from an empty list, the listener gets kEntered for volumes it already stands in.
    // The list is shared by all groups the listener is in, so volumes from an earlier group are
    // dropped and reported anew.
    listener->ClearCurrent();
    return true;
}

void qv_StaticVolumes_RemoveListener(QV::CStaticVolumeListener* listener, const std::string& group) {
    // A name limits the removal to that group, and an unknown one does nothing; an empty name
    // removes the listener from every group.
    if (!group.empty()) {
        if (QV::CStaticVolumeGroupImpl* found = qv_StaticVolumes_FindGroup(group, false)) found->RemoveListener(listener);
        return;
    }
    for (const auto& g : qv_StaticVolumes_Get()->groups) g->RemoveListener(listener);
}

std::size_t qv_StaticVolumes_FindVolumes(const qvV3& point, const std::string& group,
                                         std::vector<QV::CStaticVolume*>* out) {
    QV::CStaticVolumeGroupImpl* found = qv_StaticVolumes_FindGroup(group, false);
    // For an unknown group the vector is not touched, so go by the returned count and not by its
    // contents.
    return found ? found->FindVolumes(point, out) : 0;
}

QV::CStaticVolume* qv_StaticVolumes_FindFirstVolume(const qvV3& point, const std::string& group) {
    QV::CStaticVolumeGroupImpl* found = qv_StaticVolumes_FindGroup(group, false);
    return found ? found->FindFirstVolume(point) : nullptr;
}

int qv_StaticVolumes_Update() {
    QV::CStaticVolumeManager* manager = qv_StaticVolumes_Get();
    const std::int32_t now = qv_Time_GetGameTimeMs();
    const std::int32_t dt = std::min(now - manager->clock, kMaxElapsedMs);
    manager->clock = now;
    int events = 0;
    std::vector<QV::CStaticVolume*> found;
    // OnVolumeEvent and Update run inside these loops, so they must not destroy the group being
    // visited, remove the current listener's entry or delete volumes still waiting in found.
    for (const auto& group : manager->groups) {
        for (QV::SStaticVolumeListenerEntry& entry : group->Entries()) {
            QV::CStaticVolumeListener* listener = entry.listener;
            // An inactive listener is skipped whole: its countdown stands still and its Update is
            // not called.
            if (!listener->IsActive()) continue;
            listener->countdown -= dt;
            // With an interval of 100 and steps of 16 ms, the countdown goes 84, 68, 52, 36, 20,
            // 4, -12 and the test runs on the seventh update. The 12 ms of overshoot are dropped.
            if (listener->countdown < 0) {
                listener->countdown = listener->interval;
                // Copied so that both passes test the same point even if an event handler moves
                // the listener.
                const qvV3 position = *listener->GetPosition();
                // Volumes already held are handled first, so one entered in this pass gets
                // kEntered now and its first kInside at the next test.
                events += listener->UpdateVolumes(position, entry.userData);
                group->FindVolumes(position, &found);
                for (QV::CStaticVolume* volume : found) {
                    if (listener->HasCurrent(volume)) continue;
                    listener->AddCurrent(volume);
                    const QV::SStaticVolumeEvent event{QV::SStaticVolumeEvent::kEntered, volume, entry.userData};
                    listener->OnVolumeEvent(&event);
                    ++events;
                }
            }
            // Runs on every pass for an active listener, whether or not its countdown ran out.
            listener->Update();
        }
    }
    return events;
}

// The new volumes belong to the caller until a group or a meta volume accepts them.
QV::CSphereVolume* qv_StaticVolumes_NewSphere() { return new QV::CSphereVolume(); }
QV::CCuboidVolume* qv_StaticVolumes_NewCuboid() { return new QV::CCuboidVolume(); }
QV::CTicTacVolume* qv_StaticVolumes_NewTicTac() {
    auto* tictac = new QV::CTicTacVolume();
    // The manager's setting is copied at creation; changing it later does not affect existing
    // tic-tacs.
    tictac->SetNoCaps(qv_StaticVolumes_Get()->noCaps);
    return tictac;
}
QV::CMetaVolume* qv_StaticVolumes_NewMeta() { return new QV::CMetaVolume(); }
