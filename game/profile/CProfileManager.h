// PlayerProfile::CManager / CPDManager: which stored profile belongs to which local player.
//
// The manager knows every profile key the storage listed (knownProfiles; a key's profile is made and
// loaded the first time it is asked for) and the profile each local player uses (activeProfiles; local
// player 0 is the game's own player, "the profile" wherever no player is named). The application makes
// one CPDManager, gives it the storage, and its start-up step "Fetch player profile." fetches the profiles
// of local players 0 and 1.
//
// Ownership: knownProfiles owns every profile; activeProfiles only refers to them. A profile is deleted
// when its entry is replaced while no local player uses it, or with the manager. Fetching another profile
// for a local player saves the one it had first.
//
// Listeners (PlayerProfile::CProfileListeners: the cameras' bridge, the statistics) hear that a profile
// was loaded or is about to be saved. Loads happen on the start-up loader lane and saves on the main
// thread, so the list is guarded by a mutex and the listeners are called on a copy of it.
//
// As the input action table's profile source (IInputProfiles), device slot n reads the active save slot of
// local player n.
//
// Threads: Fetch, RefreshProfileList and the profiles' loading on the start-up loader lane before the
// main loop uses them; everything else on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "game/input/IInputProfiles.h"

namespace Wrakk {
class IStorage;
}

namespace PlayerProfile {

class CProfile;
class CProfileListeners;

// What the start-up asks the manager for: a local player's profile by the platform's id.
struct ProfileRequest {
    std::int32_t localIndex = 0;
    std::u16string playerName;  // shown by the front end; the manager does not use it
    std::int32_t profileId = 0;
};

class CManager : public IInputProfiles {
public:
    using Callback = std::function<void()>;
    using AccessCallback = std::function<void(int)>;

    CManager();
    // Deletes every profile; listeners still registered are left without a manager.
    ~CManager() override;
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;

    virtual void Initialise() {}
    // The storage's update; then each active profile's storage poll in local-index order, and, when none
    // is still busy, the queued callbacks (those queued meanwhile too).
    virtual void Update();
    virtual bool ShowSignInScreen() { return false; }
    virtual void OnPressStart() {}
    virtual void HandleExitRequest() {}
    // Every listener's OnProfileLoaded, in the order they registered.
    virtual void NotifyProfileLoaded(const char* key);
    void OnDefaultControlsLoaded() override {}
    // Online and multiplayer access are always granted here: the callback hears 1 at once.
    virtual void RequestOnlineAccess(const AccessCallback& callback);
    virtual void RequestMultiplayerAccess(const AccessCallback& callback);
    virtual void OnPlatformEvent() {}

    // The storage the profiles load from and save to (not owned; null: nothing is stored).
    void SetStorage(Wrakk::IStorage* storage) { m_storage = storage; }
    Wrakk::IStorage* GetStorage() const { return m_storage; }

    // The local player's profile: the stored one of the id, else a new one with the defaults (logged for
    // local player 0). A profile the local player had before is saved first.
    CProfile* Fetch(const ProfileRequest& request);
    // The stored profiles' names enter knownProfiles (without a profile until asked for); profiles made
    // already stay.
    void RefreshProfileList();
    bool HasStoredProfile(std::int32_t profileId) const;
    // The profile of a known key, made (and loaded, unless an automated run is active) the first time;
    // null for an unknown key.
    CProfile* GetOrLoadProfile(std::int32_t profileId);
    // A new profile with the defaults under the id's key (replacing what the key held).
    CProfile* CreateDefaultProfile(std::int32_t profileId);
    CProfile* FindActiveProfile(std::int32_t localIndex) const;
    // Local player 0's storage status (0 without a profile).
    std::int32_t GetLocalStorageStatus() const;
    bool IsAnyProfileBusy() const;

    // ---- Listeners ----
    // Each listener is in the list once.
    void AddListener(CProfileListeners* listener);
    // Every occurrence goes.
    void RemoveListener(CProfileListeners* listener);
    // Every listener's OnProfileSaving, in the order they registered.
    void NotifyProfileSaving(const char* key);
    std::size_t GetListenerCount() const;

    void QueueCallback(Callback callback);
    // A function of a Lua module of the menus (nothing without a started UI host).
    void CallMenuFunction(const char* module, const char* function);

    // ---- IInputProfiles ----
    QV::CDataObject* GetSlotProfileData(int slot) override;

    const std::map<std::string, std::unique_ptr<CProfile>>& GetKnownProfiles() const { return m_knownProfiles; }

private:
    bool IsActive(const CProfile* profile) const;
    // Stores the profile under its key; the one it replaces is deleted, or kept while a player uses it.
    CProfile* Enter(std::unique_ptr<CProfile> profile);
    // Deletes the replaced profiles no local player uses any more.
    void DropRetired();
    std::vector<CProfileListeners*> CopyListeners() const;

    Wrakk::IStorage* m_storage = nullptr;
    std::map<std::string, std::unique_ptr<CProfile>> m_knownProfiles;
    std::map<std::int32_t, CProfile*> m_activeProfiles;
    std::vector<std::unique_ptr<CProfile>> m_retired;  // replaced under their key while still in use
    mutable qvMutex m_listenerLock;
    std::vector<CProfileListeners*> m_listeners QV_GUARDED_BY(m_listenerLock);
    std::vector<Callback> m_pendingCallbacks;
};

class CPDManager : public CManager {
public:
    void HandleExitRequest() override { EmergencyExit(); }
    // The menus' call_backs.emergency_exit with (1, true), under their Lua state's lock.
    virtual void EmergencyExit();
};

// A listener of a manager's profile notifications, joined for the listener's life.
class CProfileListeners {
public:
    // Joins the manager (none: joins nothing).
    explicit CProfileListeners(CManager* manager);
    virtual ~CProfileListeners();
    CProfileListeners(const CProfileListeners&) = delete;
    CProfileListeners& operator=(const CProfileListeners&) = delete;

    virtual void OnProfileLoaded(const char* key) = 0;
    virtual void OnProfileSaving(const char* key) = 0;

private:
    friend class CManager;
    CManager* m_manager;  // null once the manager has gone; written under the manager's listener lock
};

}  // namespace PlayerProfile

// The platform's persona name, empty when the platform has none.
std::u16string PlayerProfile_GetPersonaName();
