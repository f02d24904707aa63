// engine/services: the platform services, reached only through the services provider.
//
// qv_PlatformService: the base of every platform service and the service kinds.
//
// A service is built by its provider into a fixed slot with a copy of its configuration node; the
// provider initialises every service once, updates the services every frame and hands them out by kind.
// A kind (leaderboards, statistics, multiplayer, overlay, store, voice chat, rich presence) has one
// process-wide type index: -1 until a provider builds the kind into a slot, then that slot's number. The
// platform's own service classes derive from the kinds.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"

namespace QV {
class NetworkSession;
class NetworkPlayer;
}

namespace QV::PlatformDependentServices {

using QV::NetworkPlayer;
class ServicesProvider;

class Service {
public:
    Service(ServicesProvider* provider, const CDataObject& configuration)
        : m_provider(provider), m_configuration(configuration) {}
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    virtual ~Service() = default;

    // Once, after the provider was built; the result is not used.
    virtual int Initialise() { return 0; }
    // Once, when the game's scripts have been loaded.
    virtual void OnGameLoaded() {}
    // Once, before the platform session ends.
    virtual void Shutdown() {}
    // Every frame (when the provider's update mask selects the service).
    virtual void Update() = 0;
    // The slot number of the service's kind.
    virtual int GetTypeIndex() const = 0;

    ServicesProvider* GetProvider() const { return m_provider; }
    const CDataObject& GetConfiguration() const { return m_configuration; }

private:
    ServicesProvider* m_provider;
    CDataObject m_configuration;
};

// A service kind: its process-wide type index and the override that answers it.
template <class Kind>
class ServiceKind : public Service {
public:
    using Service::Service;
    int GetTypeIndex() const override { return TypeIndex(); }
    static int TypeIndex() { return s_type_index; }
    // Set by the provider's slot builder before the service is made.
    static void SetTypeIndex(int index) { s_type_index = index; }

private:
    static inline int s_type_index = -1;
};

// The leaderboards' kind, qv_LeaderboardService.h.
class LeaderboardService;
// The details the statistics service keeps of an achievement or a statistic: its number and platform
// name, and two data words nothing in the game reads.
class IAchievementAndStatDetails {
public:
    virtual ~IAchievementAndStatDetails() = default;
    virtual int GetId() const = 0;
    virtual int GetDataA() const = 0;
    virtual const std::string& GetName() const = 0;
    virtual int GetDataB() const = 0;
    virtual void SetId(int id) = 0;
    virtual void SetDataA(int value) = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual void SetDataB(int value) = 0;
};

// The platform's achievements and statistics, by the game's numbers. The platform's own service
// overrides what it supports; the defaults are those of a platform without the feature (nothing is
// stored, every unlock and write fails, every value reads 0).
class StatisticsService : public ServiceKind<StatisticsService> {
public:
    using ServiceKind::ServiceKind;

    // RegisterAchievement, then the value into the achievement's second data word.
    virtual void RegisterAchievementWithValue(const std::string& name, int id, int value) {
        RegisterAchievement(name, id);
        (void)value;
    }
    // An achievement or statistic is known to the platform under its name from its registration on.
    virtual void RegisterAchievement(const std::string& name, int id) { (void)name, (void)id; }
    virtual void RegisterAchievementDetails(const IAchievementAndStatDetails& details) {
        RegisterAchievement(details.GetName(), details.GetId());
    }
    virtual bool UnlockAchievement(int id) {
        (void)id;
        return false;
    }
    virtual bool SetAchievementValue(int id, int value) {
        (void)id, (void)value;
        return false;
    }
    virtual bool ClearAchievement(int id) {
        (void)id;
        return false;
    }
    virtual bool IsAchievementUnlocked(int id) {
        (void)id;
        return false;
    }
    virtual void Flush() {}
    virtual bool IsAchievementAwarded(int id) { return IsAchievementUnlocked(id); }
    virtual int GetAchievementCount() { return 0; }
    // A store or the retrieval of the user's values is in progress.
    virtual bool IsStatsBusy() { return false; }
    // The user's values have been retrieved from the platform.
    virtual bool AreStatsRetrieved() { return false; }
    virtual void RegisterStat(const std::string& name, int id) { (void)name, (void)id; }
    virtual bool SetStat(int id, int value) {
        (void)id, (void)value;
        return false;
    }
    virtual int GetStat(int id) {
        (void)id;
        return 0;
    }
    virtual int GetStatCount() { return 0; }
    // Forgets every registered achievement's unlocked state (a developer's reset of the account); true
    // when every clear went through.
    virtual bool ClearAllAchievements() { return true; }
    virtual const IAchievementAndStatDetails* FindAchievement(int id) const {
        (void)id;
        return nullptr;
    }
    virtual const IAchievementAndStatDetails* FindStat(int id) const {
        (void)id;
        return nullptr;
    }
};
class MultiplayerServiceEventsListener;

// Online play, whatever the platform: its per-frame update carries a pending join request (an invitation
// accepted in the platform's overlay, or a launch argument) through to the application's listener. The
// platform's own service supplies the transport and the join itself.
class MultiplayerService : public ServiceKind<MultiplayerService> {
public:
    using ServiceKind::ServiceKind;

    // A pending request becomes active; an active one is dropped while multiplayer is not allowed, and
    // is processed (then reported to the listener) once the listener and the platform both let it.
    void Update() override;

    // The platform's part. The defaults are those of a platform without online play: nothing starts and
    // no join is ever processed.
    // Starts the platform's network transport; an engine error code (0: started).
    virtual int Start() { return 0; }
    virtual void Stop() {}
    virtual bool IsCurrentSession(NetworkSession* session) {
        (void)session;
        return false;
    }
    virtual void DescribeLobby(NetworkSession* session) { (void)session; }
    // The network game's matchmaking request as the scripts gave it (criteria by name, and their flag).
    virtual void StartMatchmaking(const std::map<std::string, std::string>& criteria, bool flag) {
        (void)criteria, (void)flag;
    }
    virtual void CancelMatchmaking() {}
    virtual void SetListener(MultiplayerServiceEventsListener* listener) { m_listener = listener; }
    virtual void SendPartyInvitation() {}
    virtual bool IsPartyActive() { return false; }
    virtual void InitialisePartyStatus() {}
    // Leaves the platform lobby of the session (null: the current one); true when the platform did, so
    // the game need not leave the engine session itself.
    virtual bool LeaveLobby(NetworkSession* session) {
        (void)session;
        return false;
    }
    virtual bool CanProcessJoinRequest() { return false; }
    // True when the join was started.
    virtual bool ProcessJoinRequest() { return false; }

    MultiplayerServiceEventsListener* GetListener() const { return m_listener; }
    void RequestJoin() { m_joinRequested = true; }
    bool IsJoinRequested() const { return m_joinRequested; }
    void ClearJoinRequest() { m_joinRequested = false; }
    // The network game reads it to know that a join is under way.
    void SetJoinActive(bool active) { m_joinActive = active; }
    bool IsJoinActive() const { return m_joinActive; }
    bool IsJoinDone() const { return m_joinDone; }
    void ClearJoinDone() { m_joinDone = false; }
    // A join into one of the session's private slots: the local player asks for one.
    void SetPrivateJoin(bool on) { m_privateJoin = on; }
    bool IsPrivateJoin() const { return m_privateJoin; }

private:
    MultiplayerServiceEventsListener* m_listener = nullptr;
    bool m_joinRequested = false;
    bool m_joinActive = false;
    bool m_joinDone = false;
    bool m_privateJoin = false;
};
// The platform client's overlay over the game. The defaults are those of a platform without one.
class OverlayService : public ServiceKind<OverlayService> {
public:
    using ServiceKind::ServiceKind;
    void Update() override {}

    // Opens a web page in the overlay; true whether or not it opened.
    virtual bool OpenWebPage(const std::string& url) {
        (void)url;
        return true;
    }
    // One of the overlay's own pages (kPageAchievements, kPageInviteFriends).
    virtual void ShowOverlayPage(int page) { (void)page; }
    virtual void ShowPlayerInfo(std::uint64_t userId, int mode) { (void)userId, (void)mode; }
    virtual void ShowHelp() {}

    static constexpr int kPageAchievements = 5;
    static constexpr int kPageInviteFriends = 6;
};
// The platform's store: a reserved slot that offers nothing beyond the service base.
class StoreService : public ServiceKind<StoreService> {
public:
    using ServiceKind::ServiceKind;
    void Update() override {}
};
// Players' voices in an online race, and their talking state and mute flags. The bodies here are the
// kind's own answers; a platform's service overrides what it carries.
class VoiceChatService : public ServiceKind<VoiceChatService> {
public:
    using ServiceKind::ServiceKind;
    void Update() override {}

    virtual void OnPlayerJoined(NetworkPlayer* /*player*/) {}
    virtual void OnPlayerLeft(NetworkPlayer* /*player*/) {}
    // Lets the transport read what arrived, when it is ready.
    virtual void ProcessIncoming(void* /*transportContext*/) {}
    virtual void AddListener(void* /*listener*/) {}
    virtual void RemoveListener(void* /*listener*/) {}
    // Every frame of the network game.
    virtual void Tick() {}
    virtual void* StartCapture() { return nullptr; }
    virtual void StopCapture() {}
    virtual bool IsVoiceActive() const { return false; }
    virtual bool EnableVoice(bool /*on*/) { return true; }
    virtual bool IsPlayerTalking(const NetworkPlayer* /*player*/) const { return false; }
    virtual bool IsPlayerVoiceCapable(const NetworkPlayer* /*player*/) const { return false; }
    virtual bool IsVoiceAvailable() const { return true; }
    virtual float GetVolume() const { return 1.0f; }
    virtual void SetVolume(float /*volume*/) {}
    virtual void SetPushToTalk(int /*device*/, int /*action*/) {}
    virtual void ClearPushToTalk() {}
    virtual bool IsPushToTalkDown() const { return false; }
    virtual void FlushVoice() {}
    virtual NetworkPlayer* SetPlayerMuted(NetworkPlayer* player, bool /*muted*/) { return player; }
    virtual bool IsPlayerMuted(const NetworkPlayer* /*player*/) const { return false; }
};
// Texts keyed by small numbers that say what the player is doing, kept for a platform to publish. Has no
// slot (its type index stays -1) and no platform publishes them. The table of 16 entries is the process's:
// a store takes the first free entry (one with an empty text), nothing when all hold text; destroying a
// service frees every entry.
class RichPresenceService : public ServiceKind<RichPresenceService> {
public:
    using ServiceKind::ServiceKind;
    ~RichPresenceService() override;
    void Update() override {}

    // Widens each byte of text and stores it.
    void SetPresence(int key, const std::string& text);
    void StorePresence(int key, const std::u16string& text);
    // The text of the first entry with the key; empty when there is none.
    void GetPresence(std::u16string& out, int key) const;

    // Hands the stored texts to the platform. No platform here publishes rich presence, so the base
    // publishes nothing (left abstract, the service could not be made at all).
    virtual void PublishPresence() {}
    // Three values a platform implementation may keep beside the texts; nothing here gives them a
    // meaning. The first is only written, the second and third are written and read.
    virtual void SetFirstValue(int value) { m_values[0] = value; }
    virtual void SetThirdValue(int value) { m_values[2] = value; }
    virtual int GetSecondValue() const { return m_values[1]; }
    virtual int GetThirdValue() const { return m_values[2]; }
    virtual void SetSecondValue(int value) { m_values[1] = value; }

    static constexpr int kEntries = 16;

private:
    int m_values[3] = {};
};

}  // namespace QV::PlatformDependentServices
