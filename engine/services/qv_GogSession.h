// qv_GogSession: the game's link to the platform client's SDK (platform/galaxy).
//
// qv_Gog_StartSession initialises the SDK with the game's client credentials (build settings
// QV_GOG_CLIENT_ID and QV_GOG_CLIENT_SECRET), makes the process's one listener set (four requests that are
// also SDK listeners: sign-in, the friend list, the retrieval and the store of the user's statistics and
// achievements) and starts sign-in. The SDK reports outcomes only inside qv_Gog_ProcessData; a successful
// sign-in asks for the user's statistics and the friend list. The listener set is never destroyed: it stays
// registered until the process ends, so a second start reports 80.
//
// Every SDK call is guarded: a missing instance or interface gives the operation's failure value, and every
// exception the SDK throws is caught and printed through the trace (qv_Gog_Trace, which writes through the
// services trace print: nothing in the product, a test's sink in tests).
//
// Threads: the SDK calls the listeners on the thread that runs qv_Gog_ProcessData (the main thread). The
// friend list has a lock of its own; everything else here takes none.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "platform/galaxy/qvGalaxy_Api.h"

namespace QV::PlatformDependentServices {

// A platform request with a state.
class IGogAction {
public:
    virtual ~IGogAction() = default;
    virtual int GetState() const = 0;
    virtual bool Start(void (*callback)(int userData, int success), int userData) = 0;
};

class IAction : public IGogAction {
public:
    enum State : int { kIdle = 0, kPending = 1, kSucceeded = 2, kFailed = 3, kLost = 4 };

    int GetState() const override { return m_state; }
    // False while pending. Otherwise issues the request: pending when it went out, failed when not.
    // The two arguments are not used (nothing in the game sets a completion call).
    bool Start(void (*callback)(int userData, int success), int userData) override;

protected:
    // Issues the SDK request; whether it went out.
    virtual bool DoStart() = 0;
    // The request's outcome: the state, and the completion call when one is set.
    void Finish(int state, int success);

    int m_state = kIdle;
    void (*m_callback)(int userData, int success) = nullptr;
    int m_userData = 0;
};

class ListenerAuthentication final : public IAction, public galaxy::api::IAuthListener {
public:
    ListenerAuthentication();
    ~ListenerAuthentication() override;
    void OnAuthSuccess() override;
    void OnAuthFailure(int reason) override;
    void OnAuthLost() override;
    int GetFailureReason() const { return m_reason; }

protected:
    bool DoStart() override;

private:
    int m_reason = 0;
};

class ListenerFriendListRequest final : public IAction, public galaxy::api::IFriendListListener {
public:
    ListenerFriendListRequest();
    ~ListenerFriendListRequest() override;
    void OnFriendListRetrieveSuccess() override;
    void OnFriendListRetrieveFailure(int reason) override;
    int GetFailureReason() const { return m_reason; }
    int GetFriendCount();
    bool GetFriendName(int index, std::u16string& out);

protected:
    bool DoStart() override;

private:
    int m_reason = 0;
    std::vector<galaxy::api::GalaxyID> m_ids;
    std::vector<std::u16string> m_names;
};

class ListenerAchievementsRetrieve final : public IAction, public galaxy::api::IUserStatsAndAchievementsRetrieveListener {
public:
    ListenerAchievementsRetrieve();
    ~ListenerAchievementsRetrieve() override;
    void OnUserStatsAndAchievementsRetrieveSuccess(galaxy::api::GalaxyID userID) override;
    void OnUserStatsAndAchievementsRetrieveFailure(galaxy::api::GalaxyID userID, int reason) override;
    galaxy::api::GalaxyID GetUserId() const { return m_userId; }
    int GetFailureReason() const { return m_reason; }

protected:
    bool DoStart() override;

private:
    galaxy::api::GalaxyID m_userId = 0;
    int m_reason = 0;
};

class ListenerAchievementsStore final : public IAction, public galaxy::api::IStatsAndAchievementsStoreListener {
public:
    ListenerAchievementsStore();
    ~ListenerAchievementsStore() override;
    void OnUserStatsAndAchievementsStoreSuccess() override;
    void OnUserStatsAndAchievementsStoreFailure(int reason) override;
    int GetFailureReason() const { return m_reason; }

protected:
    bool DoStart() override;

private:
    int m_reason = 0;
};

struct GogListenerSet {
    ListenerAuthentication* authentication = nullptr;
    ListenerFriendListRequest* friendList = nullptr;
    ListenerAchievementsRetrieve* achievementsRetrieve = nullptr;
    ListenerAchievementsStore* achievementsStore = nullptr;
};

}  // namespace QV::PlatformDependentServices

// 0 when sign-in started; 123 when it could not be started; 80 when the SDK failed to initialise or the
// session exists already.
int qv_Gog_StartSession();
// The SDK's call-back pump (when the session and the SDK instance exist).
void qv_Gog_ProcessData();
// The SDK's shut-down and the instance's reset (the listener set stays).
void qv_Gog_Shutdown();

// Wrappers: each gives its failure value (0, false, empty) without a session, an SDK interface or, where
// the SDK wants one, a signed-in user.
std::uint64_t qv_Gog_GetUserId();
bool qv_Gog_IsSignedIn();
bool qv_Gog_IsLoggedOn();
std::string qv_Gog_GetUserName();
std::string qv_Gog_GetGameLanguage();
bool qv_Gog_SetStatInt(const char* name, int value);
bool qv_Gog_SetStatFloat(const char* name, float value);
bool qv_Gog_SetAchievement(const char* name);
bool qv_Gog_ClearAchievement(const char* name);
int qv_Gog_GetFriendCount();
bool qv_Gog_GetFriendName(int index, std::u16string& out);

// The SDK instance's interfaces, each null without an instance or interface (a thrown call is printed).
galaxy::api::IStats* qv_Gog_GetStats();
galaxy::api::IFriends* qv_Gog_GetFriends();
galaxy::api::IStorage* qv_Gog_GetStorage();

// The SDK's listener registration, guarded (a missing instance or registrar does nothing).
void qv_Gog_RegisterListener(int type, galaxy::api::IGalaxyListener* listener);
void qv_Gog_UnregisterListener(int type, galaxy::api::IGalaxyListener* listener);

// The session's listener set and its actions (null before the session started).
const QV::PlatformDependentServices::GogListenerSet* qv_Gog_GetListenerSet();
QV::PlatformDependentServices::ListenerAuthentication* qv_Gog_GetAuthentication();
QV::PlatformDependentServices::ListenerAchievementsRetrieve* qv_Gog_GetAchievementsRetrieve();
QV::PlatformDependentServices::ListenerAchievementsStore* qv_Gog_GetAchievementsStore();

// The platform-services trace: "%Lu" items are 64-bit unsigned values (Galaxy IDs). Writes through the
// services trace print (qv_ServicesLog.h).
void qv_Gog_Trace(const char* format, ...);
// The trace's file writer: the file is named once from the prefix and the local date and time
// ("<prefix>YYYY-MM-DD-hh.mm.txt"), opened once for appending; each text is written and flushed.
void qv_Gog_TraceToFile(const char* prefix, const char* text);

// The exception printers: one trace line each.
void qv_Gog_PrintError(const galaxy::api::IError& error);
void qv_Gog_PrintStdException(const std::exception& exception);
// For any other exception: a line only when the current exception is a standard one.
void qv_Gog_PrintOtherException();

// Runs call, catching (in this order) the SDK's error, standard exceptions and anything else; each is
// printed and the failure value is returned.
template <class Result, class Call>
Result qv_Gog_Guarded(Result failure, Call call) {
    try {
        return call();
    } catch (const galaxy::api::IError& error) {
        qv_Gog_PrintError(error);
    } catch (const std::exception& exception) {
        qv_Gog_PrintStdException(exception);
    } catch (...) {
        qv_Gog_PrintOtherException();
    }
    return failure;
}
