/*
 * Runs the platform session: creates the SDK instance, signs the user in and wraps the SDK's
 * interfaces in functions that cope with a missing instance. qv_Gog_StartSession makes the
 * listeners and starts authentication; a successful sign-in then starts the achievement and
 * friend-list retrievals and the leaderboard refresh. Requests only mark an action as pending, and
 * their results come back through qv_Gog_ProcessData, which must therefore be called regularly.
 * The shared state is the listener set, which also serves as the "session started" flag, and the
 * lock around the friend list.
 */
#include "engine/services/qv_GogSession.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>

#include "engine/services/qv_GogLeaderboardService.h"
#include "engine/system/diag/qv_ServicesLog.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/text/qv_UTF8.h"

// The game's client credentials: release data, configured at build time (the defaults are the project's
// test values).
#ifndef QV_GOG_CLIENT_ID
#define QV_GOG_CLIENT_ID "10000000000000001"
#endif
#ifndef QV_GOG_CLIENT_SECRET
#define QV_GOG_CLIENT_SECRET "0000000000000000000000000000000000000000000000000000000000000001"
#endif

using namespace QV::PlatformDependentServices;
using galaxy::api::GalaxyFactory;
using galaxy::api::IGalaxy;

namespace {

// Made by the first session start and kept to the end of the process: the SDK holds its listeners.
GogListenerSet* g_listenerSet = nullptr;
// Held by the friend-list request and its success call-back.
qvMutex g_friendListLock;

// Can be null, before the session is created and after it is shut down, so callers test it before
// each use.
IGalaxy* Instance() { return GalaxyFactory::GetInstance(); }

bool InstanceSignedIn() {
    return qv_Gog_Guarded(false, [] {
        IGalaxy* instance = Instance();
        galaxy::api::IUser* user = instance ? instance->User() : nullptr;
        return user && user->SignedIn();
    });
}

}  // namespace

// The returned interface belongs to the SDK instance: do not delete it or keep it beyond
// qv_Gog_Shutdown.
galaxy::api::IStats* qv_Gog_GetStats() {
    IGalaxy* instance = Instance();
    return instance ? qv_Gog_Guarded<galaxy::api::IStats*>(nullptr, [&] { return instance->Stats(); }) : nullptr;
}

galaxy::api::IFriends* qv_Gog_GetFriends() {
    IGalaxy* instance = Instance();
    return instance ? qv_Gog_Guarded<galaxy::api::IFriends*>(nullptr, [&] { return instance->Friends(); }) : nullptr;
}

galaxy::api::IStorage* qv_Gog_GetStorage() {
    IGalaxy* instance = Instance();
    return instance ? qv_Gog_Guarded<galaxy::api::IStorage*>(nullptr, [&] { return instance->Storage(); }) : nullptr;
}

// Does nothing, and reports nothing, when there is no instance or registrar. Listeners register in
// their constructors, so they must be constructed after the instance has been created and
// initialised.
void qv_Gog_RegisterListener(int type, galaxy::api::IGalaxyListener* listener) {
    qv_Gog_Guarded(0, [&] {
        IGalaxy* instance = Instance();
        if (galaxy::api::IListenerRegistrar* registrar = instance ? instance->ListenerRegistrar() : nullptr)
            registrar->Register(type, listener);
        return 0;
    });
}

// Must get the same type and pointer as the registration. Once the instance has been reset there
// is no registrar left and the call does nothing.
void qv_Gog_UnregisterListener(int type, galaxy::api::IGalaxyListener* listener) {
    qv_Gog_Guarded(0, [&] {
        IGalaxy* instance = Instance();
        if (galaxy::api::IListenerRegistrar* registrar = instance ? instance->ListenerRegistrar() : nullptr)
            registrar->Unregister(type, listener);
        return 0;
    });
}

namespace {

// The trace's "%Lu" items (64-bit unsigned) in the engine formatter's own spelling.
std::string TraceFormat(const char* format) {
    std::string out;
    for (const char* c = format; *c; ++c) {
        // The tests run left to right and stop at the first mismatch, so a '%' at the end of the
        // text never causes a read past the terminator.
        if (c[0] == '%' && c[1] == 'L' && c[2] == 'u') {
            out += "%llu";
            // Skips two characters here and the loop's own step skips the third: "user %Lu\n"
            // becomes "user %llu\n".
            c += 2;
        } else {
            out += *c;
        }
    }
    return out;
}

void TraceV(const char* format, va_list args) {
    if (!format) return;
    // Only the spelling of the item changes, not the argument it takes, so the caller's argument
    // list is passed on untouched.
    const std::string converted = TraceFormat(format);
    qv_Services_TracePrintV(converted.c_str(), args);
}

// Shared path of the statistic and achievement setters. False means a null name, no statistics
// interface or no signed-in user. True means that the call was made, not that the platform has
// stored the value; sending it is the job of ListenerAchievementsStore.
template <class F>
bool GuardedSignedInCall(const char* name, F call) {
    if (!name) return false;
    return qv_Gog_Guarded(false, [&] {
        IGalaxy* instance = Instance();
        galaxy::api::IStats* stats = instance ? instance->Stats() : nullptr;
        if (!stats || !InstanceSignedIn()) return false;
        call(*stats);
        return true;
    });
}

}  // namespace

// ---- Actions ----------------------------------------------------------------------------------------------

bool IAction::Start(void (*)(int, int), int) {
    // One request at a time: a second Start while the first is pending is refused and leaves the
    // state alone. After success, failure or a lost sign-in the action can be started again.
    if (m_state == kPending) return false;
    if (DoStart()) {
        // Set after DoStart returns, so the answer has to arrive later, from the pump. A Finish
        // called from inside DoStart would be overwritten with kPending here.
        m_state = kPending;
        return true;
    }
    // A request that could not be issued fails at once, without going through Finish, so the
    // call-back is not called.
    m_state = kFailed;
    return false;
}

void IAction::Finish(int state, int success) {
    // The state changes before the call-back runs, so the call-back sees the final state and may
    // start the action again.
    m_state = state;
    if (m_callback) m_callback(m_userData, success);
}

// The SDK keeps this raw pointer from here on, so the object must stay at its address until the
// destructor unregisters it.
ListenerAuthentication::ListenerAuthentication() { qv_Gog_RegisterListener(kListenerType, this); }
ListenerAuthentication::~ListenerAuthentication() { qv_Gog_UnregisterListener(kListenerType, this); }

// True means only that the sign-in was requested. Its outcome comes through OnAuthSuccess or
// OnAuthFailure.
bool ListenerAuthentication::DoStart() {
    return qv_Gog_Guarded(false, [] {
        IGalaxy* instance = Instance();
        galaxy::api::IUser* user = instance ? instance->User() : nullptr;
        if (!user) return false;
        user->SignIn(nullptr);
        return true;
    });
}

void ListenerAuthentication::OnAuthSuccess() {
    m_reason = 0;
    Finish(kSucceeded, 1);
    // These retrievals need a signed-in user, which is why they start here and not in
    // qv_Gog_StartSession. Their results are not checked: a retrieval that is already pending
    // simply refuses the second start.
    if (g_listenerSet) {
        g_listenerSet->achievementsRetrieve->Start(nullptr, 0);
        g_listenerSet->friendList->Start(nullptr, 0);
    }
    if (LeaderboardsRefresh* refresh = LeaderboardsRefresh::Get()) refresh->Refresh(nullptr, nullptr);
}

void ListenerAuthentication::OnAuthFailure(int reason) {
    m_reason = reason;
    Finish(kFailed, 0);
}

// A lost sign-in is not retried and calls nothing.
void ListenerAuthentication::OnAuthLost() {
    // Writes the state directly instead of calling Finish, which would run the call-back. As kLost
    // is not kPending, a later Start is accepted.
    m_state = kLost;
    m_reason = 0;
}

ListenerFriendListRequest::ListenerFriendListRequest() { qv_Gog_RegisterListener(kListenerType, this); }
ListenerFriendListRequest::~ListenerFriendListRequest() { qv_Gog_UnregisterListener(kListenerType, this); }

bool ListenerFriendListRequest::DoStart() {
    qvLockGuard hold(g_friendListLock);
    return qv_Gog_Guarded(false, [] {
        IGalaxy* instance = Instance();
        galaxy::api::IFriends* friends = instance ? instance->Friends() : nullptr;
        if (!friends) return false;
        friends->RequestFriendList();
        return true;
    });
}

void ListenerFriendListRequest::OnFriendListRetrieveSuccess() {
    // Held for the whole rebuild, so GetFriendCount and GetFriendName on another thread wait and
    // never see a half-filled list.
    qvLockGuard hold(g_friendListLock);
    m_reason = 0;
    Finish(kSucceeded, 1);
    m_ids.clear();
    m_names.clear();
    // The count is asked again on every pass: the list may change while it is read.
    for (std::uint32_t index = 0;; ++index) {
        IGalaxy* instance = Instance();
        galaxy::api::IFriends* friends = instance ? qv_Gog_Guarded<galaxy::api::IFriends*>(nullptr, [&] { return instance->Friends(); }) : nullptr;
        // Losing the interface midway ends the loop and keeps the friends read so far.
        if (!friends) break;
        const std::uint32_t count = qv_Gog_Guarded<std::uint32_t>(0, [&] { return friends->GetFriendCount(); });
        if (index >= count) break;
        char buffer[128] = {};
        galaxy::api::GalaxyID id = 0;
        const bool read = qv_Gog_Guarded(false, [&] {
            id = friends->GetFriendByIndex(index);
            friends->GetFriendPersonaNameCopy(id, buffer, sizeof buffer);
            return true;
        });
        // A friend who cannot be read is left out, so positions here can differ from the SDK's: if
        // index 1 of three fails, the SDK's friend 2 ends up at position 1.
        if (!read) continue;
        // Id and name are added together, so the same position in both lists means the same
        // friend.
        m_ids.push_back(id);
        m_names.push_back(qv_UTF8ToWString(buffer));
    }
}

// The lists are not touched, so the names from the last successful retrieval stay available.
void ListenerFriendListRequest::OnFriendListRetrieveFailure(int reason) {
    m_reason = reason;
    Finish(kFailed, 0);
}

// Counts the names held from the last successful retrieval, without asking the SDK; 0 before the
// first one.
int ListenerFriendListRequest::GetFriendCount() {
    qvLockGuard hold(g_friendListLock);
    return static_cast<int>(m_ids.size());
}

bool ListenerFriendListRequest::GetFriendName(int index, std::u16string& out) {
    qvLockGuard hold(g_friendListLock);
    // With three names, indices 0 to 2 are accepted; -1 and 3 return false and leave the output
    // unchanged.
    if (index < 0 || static_cast<std::size_t>(index) >= m_names.size()) return false;
    out = m_names[static_cast<std::size_t>(index)];
    return true;
}

ListenerAchievementsRetrieve::ListenerAchievementsRetrieve() { qv_Gog_RegisterListener(kListenerType, this); }
ListenerAchievementsRetrieve::~ListenerAchievementsRetrieve() { qv_Gog_UnregisterListener(kListenerType, this); }

bool ListenerAchievementsRetrieve::DoStart() {
    return qv_Gog_Guarded(false, [] {
        IGalaxy* instance = Instance();
        galaxy::api::IStats* stats = instance ? instance->Stats() : nullptr;
        if (!stats) return false;
        stats->RequestUserStatsAndAchievements(0);
        return true;
    });
}

void ListenerAchievementsRetrieve::OnUserStatsAndAchievementsRetrieveSuccess(galaxy::api::GalaxyID userID) {
    // Stored before Finish, so a call-back can already read whose data arrived. The failure
    // handler leaves the earlier id in place.
    m_userId = userID;
    m_reason = 0;
    Finish(kSucceeded, 1);
}

void ListenerAchievementsRetrieve::OnUserStatsAndAchievementsRetrieveFailure(galaxy::api::GalaxyID, int reason) {
    m_reason = reason;
    Finish(kFailed, 0);
}

ListenerAchievementsStore::ListenerAchievementsStore() { qv_Gog_RegisterListener(kListenerType, this); }
ListenerAchievementsStore::~ListenerAchievementsStore() { qv_Gog_UnregisterListener(kListenerType, this); }

// Sends the values set earlier through the statistic and achievement setters. While one store is
// pending, Start refuses another.
bool ListenerAchievementsStore::DoStart() {
    return qv_Gog_Guarded(false, [] {
        IGalaxy* instance = Instance();
        galaxy::api::IStats* stats = instance ? instance->Stats() : nullptr;
        if (!stats) return false;
        stats->StoreStatsAndAchievements();
        return true;
    });
}

void ListenerAchievementsStore::OnUserStatsAndAchievementsStoreSuccess() {
    m_reason = 0;
    Finish(kSucceeded, 1);
}

void ListenerAchievementsStore::OnUserStatsAndAchievementsStoreFailure(int reason) {
    m_reason = reason;
    Finish(kFailed, 0);
}

// ---- Session ----------------------------------------------------------------------------------------------

int qv_Gog_StartSession() {
    // An existing set means that the session was started before, and a second start is refused
    // with 80. The same code is returned below when the instance cannot be created or initialised;
    // no set is kept then, so a later call may try again.
    if (g_listenerSet) return 80;
    const bool initialised = qv_Gog_Guarded(false, [] {
        IGalaxy* instance = GalaxyFactory::CreateInstance();
        if (!instance) return false;
        instance->Init(QV_GOG_CLIENT_ID, QV_GOG_CLIENT_SECRET, true);
        return true;
    });
    if (!initialised) return 80;
    auto* set = new GogListenerSet;
    // From here on the instance exists, which the listeners' constructors need in order to
    // register.
    set->authentication = new ListenerAuthentication;
    set->friendList = new ListenerFriendListRequest;
    set->achievementsRetrieve = new ListenerAchievementsRetrieve;
    set->achievementsStore = new ListenerAchievementsStore;
    // Made before sign-in starts, because OnAuthSuccess looks up the leaderboard refresh.
    qv_Gog_CreateLeaderboardListeners();
    // Published before authentication starts: OnAuthSuccess reaches the other listeners through
    // this pointer, and the pump does nothing while it is null.
    g_listenerSet = set;
    // 123 means that sign-in could not be requested. The set stays in place even then, so another
    // call returns 80.
    return set->authentication->Start(nullptr, 0) ? 0 : 123;
}

// The SDK delivers its listener call-backs inside this call, on the calling thread. Without it, a
// pending action never completes.
void qv_Gog_ProcessData() {
    if (!g_listenerSet) return;
    qv_Gog_Guarded(0, [] {
        if (IGalaxy* instance = Instance()) instance->ProcessData();
        return 0;
    });
}

void qv_Gog_Shutdown() {
    qv_Gog_Guarded(0, [] {
        if (IGalaxy* instance = Instance()) {
            // Shutdown needs the live instance, so it comes before the reset that destroys it. The
            // listener set remains; the functions here then find no instance and return their
            // empty results.
            instance->Shutdown();
            GalaxyFactory::ResetInstance();
        }
        return 0;
    });
}

std::uint64_t qv_Gog_GetUserId() {
    if (!g_listenerSet) return 0;
    return qv_Gog_Guarded<std::uint64_t>(0, [] {
        IGalaxy* instance = Instance();
        galaxy::api::IUser* user = instance ? instance->User() : nullptr;
        return user ? user->GetGalaxyID() : 0;
    });
}

// Asks for a signed-in user, whereas qv_Gog_IsLoggedOn below asks whether the user is connected to
// the platform's servers. The two can differ, for example when the user is signed in offline.
bool qv_Gog_IsSignedIn() { return g_listenerSet && InstanceSignedIn(); }

bool qv_Gog_IsLoggedOn() {
    if (!g_listenerSet) return false;
    return qv_Gog_Guarded(false, [] {
        IGalaxy* instance = Instance();
        galaxy::api::IUser* user = instance ? instance->User() : nullptr;
        return user && user->IsLoggedOn();
    });
}

// Empty without a session or a signed-in user. The text is UTF-8, and callers that need wide text
// convert it.
std::string qv_Gog_GetUserName() {
    return qv_Gog_Guarded(std::string(), [] {
        IGalaxy* instance = Instance();
        galaxy::api::IFriends* friends = instance ? instance->Friends() : nullptr;
        if (!friends || !InstanceSignedIn()) return std::string();
        char buffer[256] = {};
        friends->GetPersonaNameCopy(buffer, sizeof buffer);
        return std::string(buffer);
    });
}

std::string qv_Gog_GetGameLanguage() {
    return qv_Gog_Guarded(std::string(), [] {
        IGalaxy* instance = Instance();
        galaxy::api::IApps* apps = instance ? instance->Apps() : nullptr;
        if (!apps || !InstanceSignedIn()) return std::string();
        char buffer[256] = {};
        apps->GetCurrentGameLanguageCopy(buffer, sizeof buffer, 0);
        return std::string(buffer);
    });
}

// The name is passed to the SDK as it stands. A null name is refused before the SDK is touched.
bool qv_Gog_SetStatInt(const char* name, int value) {
    return GuardedSignedInCall(name, [&](galaxy::api::IStats& stats) { stats.SetStatInt(name, value); });
}

bool qv_Gog_SetStatFloat(const char* name, float value) {
    return GuardedSignedInCall(name, [&](galaxy::api::IStats& stats) { stats.SetStatFloat(name, value); });
}

bool qv_Gog_SetAchievement(const char* name) {
    return GuardedSignedInCall(name, [&](galaxy::api::IStats& stats) { stats.SetAchievement(name); });
}

bool qv_Gog_ClearAchievement(const char* name) {
    return GuardedSignedInCall(name, [&](galaxy::api::IStats& stats) { stats.ClearAchievement(name); });
}

// Reads the listener's stored list, so it is cheap to call and changes only when a retrieval
// succeeds.
int qv_Gog_GetFriendCount() { return g_listenerSet ? g_listenerSet->friendList->GetFriendCount() : 0; }

bool qv_Gog_GetFriendName(int index, std::u16string& out) {
    return g_listenerSet && g_listenerSet->friendList->GetFriendName(index, out);
}

// Null until qv_Gog_StartSession has built the listeners. Callers borrow the pointers and must not
// delete them.
const GogListenerSet* qv_Gog_GetListenerSet() { return g_listenerSet; }
ListenerAuthentication* qv_Gog_GetAuthentication() { return g_listenerSet ? g_listenerSet->authentication : nullptr; }
ListenerAchievementsRetrieve* qv_Gog_GetAchievementsRetrieve() {
    return g_listenerSet ? g_listenerSet->achievementsRetrieve : nullptr;
}
ListenerAchievementsStore* qv_Gog_GetAchievementsStore() {
    return g_listenerSet ? g_listenerSet->achievementsStore : nullptr;
}

// ---- Trace and exception printers -------------------------------------------------------------------------

void qv_Gog_Trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceV(format, args);
    va_end(args);
}

void qv_Gog_TraceToFile(const char* prefix, const char* text) {
    // The lock, the file and the flag are shared by all calls: the first call's prefix and time
    // fix the file name for the rest of the process, and later prefixes are ignored.
    static qvMutex lock;
    static std::FILE* file = nullptr;
    static bool tried = false;
    qvLockGuard hold(lock);
    if (!tried) {
        // Set before the open, so a failed open is not repeated on every trace line.
        tried = true;
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[96];
        // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as "2024-01".
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d.%02d.txt", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min);
        const std::string name = std::string(prefix ? prefix : "") + stamp;
        file = std::fopen(name.c_str(), "a");
    }
    if (!file || !text) return;
    std::fputs(text, file);
    // Flushed after each text, so lines already written are not lost in the program's own buffer
    // if it crashes.
    std::fflush(file);
}

void qv_Gog_PrintError(const galaxy::api::IError& error) {
    qv_Gog_Trace("***GOG EXCEPTION(%d): %s - %s\n", static_cast<int>(error.GetType()), error.GetName(), error.GetMsg());
}

void qv_Gog_PrintStdException(const std::exception& exception) {
    const char* text = exception.what();
    qv_Gog_Trace("***STD EXCEPTION: %s\n", text ? text : "<NULL>");
}

void qv_Gog_PrintOtherException() {
    // Only meaningful inside a handler: outside one there is nothing to print.
    if (!std::current_exception()) return;
    try {
        // Throws the current exception again so that its type can be examined here. With no
        // exception being handled, this statement would end the program, hence the test above.
        throw;
    } catch (const std::exception& exception) {
        const char* text = exception.what();
        qv_Gog_Trace("***EXCEPTION: %s\n", text ? text : "<NULL>");
    } catch (...) {
        // Neither the SDK's error nor a standard exception: swallowed without a line.
    }
}
