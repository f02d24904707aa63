/*
 * Ties profiles to local players and drives their storage from Update. Fetch finds, loads or makes
 * a profile and sets it as the player's active one; the active map holds plain pointers to
 * profiles that m_knownProfiles or m_retired own. A profile replaced while in use therefore moves
 * to m_retired until no player refers to it. Profiles report loads and saves back through the
 * manager, which passes them on to its listeners. Queued callbacks wait until no active profile is
 * busy.
 */
#include "game/profile/CProfileManager.h"

#include <algorithm>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/services/qv_ServicesProvider.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/profile/CProfile.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/CStorage.h"
#include "game/profile/PlayerProfileKeys.h"

namespace PlayerProfile {

namespace {

// The menus' emergency exit is told the player who asked (the first) and that the game is to end.
constexpr std::int32_t kEmergencyExitPlayer = 1;
// What an access request is answered with: granted.
constexpr int kAccessGranted = 1;

IGameApplication* Application() { return IGameApplication::GetInstance(); }

bool AutomatedRun() {
    const IGameApplication* application = Application();
    // Without an application this is false, so profiles are then loaded as in an ordinary run.
    return application && application->IsAutomatedRun();
}

}  // namespace

CManager::CManager() = default;

CManager::~CManager() {
    qvLockGuard hold(m_listenerLock);
    // A listener that outlives the manager would otherwise call RemoveListener on a destroyed
    // object from its own destructor.
    for (CProfileListeners* listener : m_listeners) listener->m_manager = nullptr;
    m_listeners.clear();
}

// ---- Profiles -----------------------------------------------------------------------------------------------

bool CManager::IsActive(const CProfile* profile) const {
    for (const auto& [index, active] : m_activeProfiles) {
        if (active == profile) return true;
    }
    return false;
}

CProfile* CManager::Enter(std::unique_ptr<CProfile> profile) {
    CProfile* entered = profile.get();
    std::unique_ptr<CProfile>& entry = m_knownProfiles[profile->GetKey()];
    // Assigning over the entry deletes the profile it held, which would leave a dangling pointer
    // in m_activeProfiles. One still in use is moved aside first; an unused one is simply deleted
    // by the assignment below.
    if (entry && IsActive(entry.get())) m_retired.push_back(std::move(entry));
    entry = std::move(profile);
    return entered;
}

void CManager::DropRetired() {
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [this](const std::unique_ptr<CProfile>& profile) { return !IsActive(profile.get()); }),
                    m_retired.end());
}

CProfile* CManager::Fetch(const ProfileRequest& request) {
    CProfile* profile = nullptr;
    // A profile made from defaults is entered under its key too, so fetching the same id again
    // finds that object instead of making another.
    if (HasStoredProfile(request.profileId)) {
        profile = GetOrLoadProfile(request.profileId);
    } else {
        if (request.localIndex == 0) {
            if (IGameApplication* application = Application())
                application->SessionLog("Profile not found, creating defaults.", false, false);
        }
        profile = CreateDefaultProfile(request.profileId);
    }
    const auto active = m_activeProfiles.find(request.localIndex);
    // Fetching the profile the player already has saves nothing. A different one is saved before
    // the active entry changes, because DropRetired may delete it once no player refers to it.
    if (active != m_activeProfiles.end() && active->second != profile) active->second->Save();
    m_activeProfiles[request.localIndex] = profile;
    DropRetired();
    return profile;
}

void CManager::RefreshProfileList() {
    for (auto entry = m_knownProfiles.begin(); entry != m_knownProfiles.end();) {
        // Names without a profile go first, so those the storage has stopped listing disappear.
        // erase returns the following entry, which keeps the loop's iterator valid.
        entry = entry->second ? std::next(entry) : m_knownProfiles.erase(entry);
    }
    if (!m_storage) return;
    std::vector<std::string> names;
    m_storage->ListProfiles(names);
    // emplace leaves an existing key alone, so a profile that is already made is not replaced by
    // null.
    for (const std::string& name : names) m_knownProfiles.emplace(name, nullptr);
}

bool CManager::HasStoredProfile(std::int32_t profileId) const {
    return m_knownProfiles.count(PlayerProfile_ProfileKey(profileId)) != 0;
}

CProfile* CManager::GetOrLoadProfile(std::int32_t profileId) {
    const auto known = m_knownProfiles.find(PlayerProfile_ProfileKey(profileId));
    if (known == m_knownProfiles.end()) return nullptr;
    if (!known->second) {
        // The entry is filled before loading starts: a listener told of the load from within
        // BeginLoad can already find this profile by its id. Fetch sets the active entry only
        // afterwards, so FindActiveProfile still gives the previous one at that moment.
        known->second = std::make_unique<CProfile>(profileId, *this);
        if (!AutomatedRun()) known->second->BeginLoad();
    }
    return known->second.get();
}

CProfile* CManager::CreateDefaultProfile(std::int32_t profileId) {
    CProfile* profile = Enter(std::make_unique<CProfile>(profileId, *this));
    DropRetired();
    return profile;
}

CProfile* CManager::FindActiveProfile(std::int32_t localIndex) const {
    const auto active = m_activeProfiles.find(localIndex);
    return active != m_activeProfiles.end() ? active->second : nullptr;
}

std::int32_t CManager::GetLocalStorageStatus() const {
    const CProfile* profile = FindActiveProfile(0);
    // 0 is CProfile::kStatusNone, so a missing profile looks like one with no storage trouble.
    return profile ? profile->GetStorageStatus() : 0;
}

bool CManager::IsAnyProfileBusy() const {
    for (const auto& [index, profile] : m_activeProfiles) {
        if (profile->IsBusy()) return true;
    }
    return false;
}

void CManager::Update() {
    if (m_storage) m_storage->Update();
    bool busy = false;
    // The |= polls each profile even when an earlier one is busy; a short-circuiting || would skip
    // the rest.
    for (const auto& [index, profile] : m_activeProfiles) busy |= profile->PollStorage();
    if (busy) return;
    // A callback may queue another: it runs in this pass too.
    for (std::size_t at = 0; at < m_pendingCallbacks.size(); ++at) {
        // Copied, because a callback that queues another can make the vector reallocate while it
        // is running. The loop also reads the size afresh: if the only queued callback adds a
        // second, both run before the list is cleared.
        const Callback callback = m_pendingCallbacks[at];
        if (callback) callback();
    }
    m_pendingCallbacks.clear();
}

void CManager::QueueCallback(Callback callback) { m_pendingCallbacks.push_back(std::move(callback)); }

void CManager::RequestOnlineAccess(const AccessCallback& callback) {
    // The callback runs before the request returns, so the caller needs its own state ready before
    // asking.
    if (callback) callback(kAccessGranted);
}

void CManager::RequestMultiplayerAccess(const AccessCallback& callback) {
    if (callback) callback(kAccessGranted);
}

void CManager::CallMenuFunction(const char* module, const char* function) {
    IGameApplication* application = Application();
    if (CGameUI* ui = application ? application->GetGameUI() : nullptr) ui->CallScriptFunction(module, function);
}

QV::CDataObject* CManager::GetSlotProfileData(int slot) {
    CProfile* profile = FindActiveProfile(slot);
    // The node belongs to the profile, so the pointer is not to be kept once the player's profile
    // has been replaced.
    return profile ? &profile->GetActiveSlot()->GetNode() : nullptr;
}

// ---- Listeners ----------------------------------------------------------------------------------------------

void CManager::AddListener(CProfileListeners* listener) {
    if (!listener) return;
    qvLockGuard hold(m_listenerLock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) m_listeners.push_back(listener);
}

void CManager::RemoveListener(CProfileListeners* listener) {
    qvLockGuard hold(m_listenerLock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

std::size_t CManager::GetListenerCount() const {
    qvLockGuard hold(m_listenerLock);
    return m_listeners.size();
}

// The lock is released before a listener is called, so a listener can join or leave from within
// its callback without waiting on a lock its own thread holds. Such a change counts from the next
// notification.
std::vector<CProfileListeners*> CManager::CopyListeners() const {
    qvLockGuard hold(m_listenerLock);
    return m_listeners;
}

void CManager::NotifyProfileLoaded(const char* key) {
    for (CProfileListeners* listener : CopyListeners()) listener->OnProfileLoaded(key);
}

void CManager::NotifyProfileSaving(const char* key) {
    for (CProfileListeners* listener : CopyListeners()) listener->OnProfileSaving(key);
}

CProfileListeners::CProfileListeners(CManager* manager) : m_manager(manager) {
    if (m_manager) m_manager->AddListener(this);
}

CProfileListeners::~CProfileListeners() {
    if (m_manager) m_manager->RemoveListener(this);
}

// ---- CPDManager ---------------------------------------------------------------------------------------------

void CPDManager::EmergencyExit() {
    IGameApplication* application = Application();
    CGameUI* ui = application ? application->GetGameUI() : nullptr;
    QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr;
    // With no application, menus or Lua state there is nobody to tell, and the request ends here.
    if (!lua) return;
    QV::CStack stack(*lua);
    // Pushed in the order the Lua function receives them: the player, then the flag.
    stack.push_qvS32(kEmergencyExitPlayer).push_qvBool(true);
    stack.callModuleFunction("call_backs", "emergency_exit");
    stack.clear();
}

}  // namespace PlayerProfile

std::u16string PlayerProfile_GetPersonaName() {
    std::u16string name;
    if (auto* services = QV::PlatformDependentServices::ServicesProvider::GetInstance()) services->GetLocalUserName(name);
    return name;
}
