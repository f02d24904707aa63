/*
 * Runs the platform's asynchronous lobby requests as a small state machine. An operation such as
 * Create or Leave is accepted only while m_action is kNone; it makes the platform call and records
 * its action, and the matching platform event later reports to the callbacks and sets kNone again.
 * Migrate and Rejoin chain several requests: the leave event starts a creation or a filtered
 * search, and the action stays set until the last step reports. Events arrive only once
 * RegisterListeners has found a platform instance. The packet functions at the end choose their
 * networking side by who owns the current lobby.
 */
#include "engine/services/qv_GogLobby.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/maths/random/qv_Random.h"
#include "engine/services/qv_GogSession.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_DateTime.h"

namespace QV::PlatformDependentServices {
namespace {

using galaxy::api::GalaxyFactory;
using galaxy::api::IGalaxy;
using galaxy::api::IMatchmaking;
using galaxy::api::INetworking;

// The mutex is recursive because locked methods call each other on one thread: Migrate holds it
// while IsLobbyJoinable and GetLobbyData take it again, and callbacks run with it held. A plain
// mutex would hang there. As a function-local static it is built at first use, whatever the order
// of static initialisation.
std::recursive_mutex& LobbyLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Fetched anew for each operation rather than kept, since the platform instance can be remade.
// Null means that there is no instance or that the call threw; the first argument of
// qv_Gog_Guarded is the value given back after a throw.
IMatchmaking* Matchmaking() {
    IGalaxy* instance = GalaxyFactory::GetInstance();
    return instance ? qv_Gog_Guarded<IMatchmaking*>(nullptr, [&] { return instance->Matchmaking(); }) : nullptr;
}

// A platform call that returns nothing: true unless it threw.
template <class Call>
bool Try(Call call) {
    return qv_Gog_Guarded(false, [&] {
        call();
        return true;
    });
}

// CALLED means that the request was made without a throw, not that it succeeded; the result comes
// with the later event.
const char* Outcome(bool ok) { return ok ? "CALLED" : "FAILED"; }

// Create and the creation step of a migration both pass these two values, so the lobby made by a
// migration has the same type and topology as the one it replaces.
constexpr int kLobbyType = 2;
constexpr int kTopology = 4;

}  // namespace

std::string qv_Gog_ActionName(int action) {
    // The order must follow GogLobby::Action, whose values index this table. The prefix is 7
    // characters long, so the event handlers print c_str() + 7 to get the bare name: action 4
    // gives ACTION_MIGRATE and prints MIGRATE. For an unknown action that offset lands on the
    // terminator and prints nothing.
    static const char* const names[] = {"NONE", "CREATE", "ENTER", "LEAVE", "MIGRATE", "REJOIN", "LIST"};
    return std::string("ACTION_") + (action >= 0 && action <= 6 ? names[action] : "");
}

const char* qv_Gog_MemberChangeName(int change) {
    switch (change) {
        case 1: return "ENTERED";
        case 2: return "LEFT";
        case 4: return "DISCONNECTED";
        case 8: return "KICKED";
        case 16: return "BANNED";
        default: return "?";
    }
}

// Turns the platform's single-bit value into a dense code, so 8 (kicked) becomes 3. A value with
// several bits set, such as 3, matches no case and becomes 5.
int qv_Gog_MemberChangeCode(int change) {
    switch (change) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        case 16: return 4;
        default: return 5;
    }
}

// The sign gives the direction and the size tells strict from inclusive: 1 is greater, 2 greater
// or equal, -1 lower, -2 lower or equal. 3 is not equal. Anything else, including the 0 that List
// and AddRejoinFilters pass, is equal.
int qv_Gog_ComparisonType(int gameCode) {
    switch (gameCode) {
        case 3: return galaxy::api::LOBBY_COMPARISON_TYPE_NOT_EQUAL;
        case 1: return galaxy::api::LOBBY_COMPARISON_TYPE_GREATER;
        case 2: return galaxy::api::LOBBY_COMPARISON_TYPE_GREATER_OR_EQUAL;
        case -1: return galaxy::api::LOBBY_COMPARISON_TYPE_LOWER;
        case -2: return galaxy::api::LOBBY_COMPARISON_TYPE_LOWER_OR_EQUAL;
        default: return galaxy::api::LOBBY_COMPARISON_TYPE_EQUAL;
    }
}

std::string qv_Gog_MakeLobbyKey() {
    QV::DateTime now;
    now.SetToNow();
    char text[32];
    // The remainders hold each field to its printed width, so the text has 13 digits and fits the
    // buffer. 7 March, 14:05:09.042 gives 0307140509042.
    std::snprintf(text, sizeof text, "%02u%02u%02u%02u%02u%03u", now.month % 100u, now.day % 100u, now.hour % 100u,
                  now.minute % 100u, now.second % 100u, now.millisecond % 1000u);
    std::string key = text;
    // Scales a raw value below 32768 to 0 to 25: 0 gives A, 16384 gives 16384 * 26 / 32768 = 13,
    // so N, and 32767 gives Z. With the 13 digits the key is 20 characters long.
    for (int i = 0; i < 7; ++i) key += static_cast<char>('A' + (qv_RandomRaw() * 26u) / 32768u);
    return key;
}

GogLobby& GogLobby::Get() {
    // Never deleted before exit: the platform client may still deliver events to it.
    static GogLobby* lobby = new GogLobby();
    return *lobby;
}

// Registers at once if the platform instance already exists. If it does not, RegisterListeners has
// to be called again later, or no lobby event reaches this object.
GogLobby::GogLobby() { RegisterListeners(); }

GogLobby::~GogLobby() { UnregisterListeners(); }

void GogLobby::RegisterListeners() {
    std::lock_guard hold(LobbyLock());
    IGalaxy* instance = GalaxyFactory::GetInstance();
    // Makes repeated calls harmless: the same instance is not registered with twice, while a
    // remade instance has a different address and gets its own registration.
    if (!instance || instance == m_registeredWith) return;
    m_registeredWith = instance;
    // Each cast picks the base subobject for that event type, and with this many bases their
    // addresses differ. UnregisterListeners must use the same casts to name the same listener.
    qv_Gog_RegisterListener(galaxy::api::LOBBY_CREATED, static_cast<galaxy::api::ILobbyCreatedListener*>(this));
    qv_Gog_RegisterListener(galaxy::api::LOBBY_ENTERED, static_cast<galaxy::api::ILobbyEnteredListener*>(this));
    qv_Gog_RegisterListener(galaxy::api::LOBBY_LEFT, static_cast<galaxy::api::ILobbyLeftListener*>(this));
    qv_Gog_RegisterListener(galaxy::api::LOBBY_OWNER_CHANGE, static_cast<galaxy::api::ILobbyOwnerChangeListener*>(this));
    qv_Gog_RegisterListener(galaxy::api::LOBBY_MEMBER_STATE, static_cast<galaxy::api::ILobbyMemberStateListener*>(this));
    qv_Gog_RegisterListener(galaxy::api::LOBBY_MESSAGE, static_cast<galaxy::api::ILobbyMessageListener*>(this));
    qv_Gog_RegisterListener(galaxy::api::LOBBY_LIST, static_cast<galaxy::api::ILobbyListListener*>(this));
    qv_Gog_RegisterListener(galaxy::api::LOBBY_DATA, static_cast<galaxy::api::ILobbyDataListener*>(this));
    qv_Gog_RegisterListener(galaxy::api::GAME_INVITATION_RECEIVED_LISTENER,
                            static_cast<galaxy::api::IGameInvitationReceivedListener*>(this));
    qv_Gog_RegisterListener(galaxy::api::GAME_JOIN_REQUESTED_LISTENER, static_cast<galaxy::api::IGameJoinRequestedListener*>(this));
}

void GogLobby::UnregisterListeners() {
    std::lock_guard hold(LobbyLock());
    // Registrations belong to the instance they were made with. If it is gone or was replaced,
    // there is nothing to take back from the present one, so the pointer is just forgotten.
    // m_registeredWith is compared and never dereferenced, so it may be stale here.
    if (!m_registeredWith || m_registeredWith != GalaxyFactory::GetInstance()) {
        m_registeredWith = nullptr;
        return;
    }
    m_registeredWith = nullptr;
    // Taken back in the reverse order of RegisterListeners. A listener added there needs its
    // counterpart here.
    qv_Gog_UnregisterListener(galaxy::api::GAME_JOIN_REQUESTED_LISTENER, static_cast<galaxy::api::IGameJoinRequestedListener*>(this));
    qv_Gog_UnregisterListener(galaxy::api::GAME_INVITATION_RECEIVED_LISTENER,
                              static_cast<galaxy::api::IGameInvitationReceivedListener*>(this));
    qv_Gog_UnregisterListener(galaxy::api::LOBBY_DATA, static_cast<galaxy::api::ILobbyDataListener*>(this));
    qv_Gog_UnregisterListener(galaxy::api::LOBBY_LIST, static_cast<galaxy::api::ILobbyListListener*>(this));
    qv_Gog_UnregisterListener(galaxy::api::LOBBY_MESSAGE, static_cast<galaxy::api::ILobbyMessageListener*>(this));
    qv_Gog_UnregisterListener(galaxy::api::LOBBY_MEMBER_STATE, static_cast<galaxy::api::ILobbyMemberStateListener*>(this));
    qv_Gog_UnregisterListener(galaxy::api::LOBBY_OWNER_CHANGE, static_cast<galaxy::api::ILobbyOwnerChangeListener*>(this));
    qv_Gog_UnregisterListener(galaxy::api::LOBBY_LEFT, static_cast<galaxy::api::ILobbyLeftListener*>(this));
    qv_Gog_UnregisterListener(galaxy::api::LOBBY_ENTERED, static_cast<galaxy::api::ILobbyEnteredListener*>(this));
    qv_Gog_UnregisterListener(galaxy::api::LOBBY_CREATED, static_cast<galaxy::api::ILobbyCreatedListener*>(this));
}

// Works on local state alone: it sends the platform nothing and calls no callbacks, so an
// operation in flight ends without a report. The registered callbacks and listeners stay. The two
// values saved by Migrate may stay too, since Migrate writes them again before they are used.
void GogLobby::Reset() {
    std::lock_guard hold(LobbyLock());
    m_lobby = 0;
    m_action = kNone;
    m_listed.clear();
    m_nextListed = 0;
    m_ownerChanged = m_ownerChangeTaken = false;
    m_lobbyKey.clear();
    m_rejoinAttemptsLeft = 0;
}

template <class Call>
void GogLobby::ForEach(Call call) {
    // A copy: a callbacks object may add or remove callbacks while it is called.
    const std::vector<IGogLobbyCallbacks*> targets = m_callbacks;
    // An object added during this round is first called in the next one. One removed during the
    // round can still be called in it, so it must stay alive until the round ends.
    for (IGogLobbyCallbacks* target : targets) call(target);
}

// The pointer is not owned, so the object must be removed before it is destroyed. Duplicates are
// kept: an object added twice is called twice for an event and needs two removals.
void GogLobby::AddCallbacks(IGogLobbyCallbacks* callbacks) {
    std::lock_guard hold(LobbyLock());
    if (callbacks) m_callbacks.push_back(callbacks);
}

void GogLobby::RemoveCallbacks(IGogLobbyCallbacks* callbacks) {
    std::lock_guard hold(LobbyLock());
    if (!callbacks) return;
    // Erases the first match alone; an unknown pointer changes nothing.
    auto found = std::find(m_callbacks.begin(), m_callbacks.end(), callbacks);
    if (found != m_callbacks.end()) m_callbacks.erase(found);
}

std::uint64_t GogLobby::GetLobbyID() {
    std::lock_guard hold(LobbyLock());
    return m_lobby;
}

int GogLobby::GetAction() {
    std::lock_guard hold(LobbyLock());
    return m_action;
}

std::uint64_t GogLobby::GetLobbyOwner(std::uint64_t lobby) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    lobby = Resolve(lobby);
    if (!m || !lobby) return 0;
    return qv_Gog_Guarded<std::uint64_t>(0, [&] { return m->GetLobbyOwner(lobby); });
}

int GogLobby::GetNumLobbyMembers(std::uint64_t lobby) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    if (!m) return 0;
    return qv_Gog_Guarded(0, [&] { return static_cast<int>(m->GetNumLobbyMembers(Resolve(lobby))); });
}

// Stays true until another lobby is entered or Reset runs, even after TakeOwnerChange.
// qv_Gog_SendP2PPacket relies on that to keep redirecting packets for the rest of the stay in the
// lobby.
bool GogLobby::HasOwnerChanged() {
    std::lock_guard hold(LobbyLock());
    return m_ownerChanged;
}

bool GogLobby::TakeOwnerChange() {
    std::lock_guard hold(LobbyLock());
    // Two flags let the change be taken once while HasOwnerChanged goes on reporting it. After an
    // owner change the first call returns true and the second false; a further change clears
    // m_ownerChangeTaken and gives one more true.
    if (!m_ownerChanged || m_ownerChangeTaken) return false;
    m_ownerChangeTaken = true;
    return true;
}

int GogLobby::GetLobbyDataCount(std::uint64_t lobby) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    if (!m) return 0;
    return qv_Gog_Guarded(0, [&] { return static_cast<int>(m->GetLobbyDataCount(Resolve(lobby))); });
}

// No platform, a null key and a throw all give an empty string, so a caller cannot tell failure
// from an empty value. Migrate and Rejoin treat both as having no key and refuse.
std::string GogLobby::GetLobbyData(const char* key, std::uint64_t lobby) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    if (!m || !key) return std::string();
    // Zeroed so that the buffer reads as an empty string if the call writes nothing into it.
    char buffer[256] = {};
    if (!Try([&] { m->GetLobbyDataCopy(Resolve(lobby), key, buffer, sizeof buffer); })) return std::string();
    return buffer;
}

std::string GogLobby::GetLobbyDataByIndex(int index, std::uint64_t lobby, std::string* key) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    if (!m || index < 0) return std::string();
    char keyBuffer[256] = {};
    char value[256] = {};
    const bool ok = qv_Gog_Guarded(false, [&] {
        return m->GetLobbyDataByIndex(Resolve(lobby), static_cast<std::uint32_t>(index), keyBuffer, sizeof keyBuffer, value,
                                      sizeof value);
    });
    if (!ok) return std::string();
    // Written on success alone, so after a failure the caller's string keeps its old content. A
    // null key pointer means that the name is not wanted.
    if (key) *key = keyBuffer;
    return value;
}

bool GogLobby::SetLobbyData(const char* key, const char* value, std::uint64_t lobby) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    if (!m || !key || !value) return false;
    return qv_Gog_Guarded(false, [&] { return m->SetLobbyData(Resolve(lobby), key, value); });
}

bool GogLobby::SetLobbyJoinable(bool joinable, std::uint64_t lobby) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    if (!m || !m_lobby || !qv_Gog_IsLobbyOwner(qv_Gog_GetUserId())) return false;
    // The platform call returns no result, so true means no more than that it did not throw.
    return Try([&] { m->SetLobbyJoinable(Resolve(lobby), joinable); });
}

bool GogLobby::IsLobbyJoinable(std::uint64_t lobby) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    if (!m) return false;
    return qv_Gog_Guarded(false, [&] { return m->IsLobbyJoinable(Resolve(lobby)); });
}

bool GogLobby::Create(int maxMembers) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    bool ok = false;
    if (m_action == kNone && m) {
        // The clamp comes before the unsigned conversion, where -1 would turn into 4294967295
        // members.
        ok = Try([&] { m->CreateLobby(kLobbyType, static_cast<std::uint32_t>(std::max(maxMembers, 0)), true, kTopology); });
        // Set only once the request is made. After a failed request no event would come to clear
        // the action, and every later operation would be refused.
        if (ok) m_action = kCreate;
    }
    qv_Gog_Trace("%Lu GogLobby(%Lu)::Create( %d PLAYERS ) - %s\n", qv_Gog_GetUserId(), m_lobby, maxMembers, Outcome(ok));
    return ok;
}

bool GogLobby::Enter(std::uint64_t lobby) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    bool ok = false;
    // Here 0 is refused rather than read as the current lobby, since entering needs a definite
    // target.
    if (m_action == kNone && m && lobby) {
        ok = Try([&] { m->JoinLobby(lobby); });
        if (ok) m_action = kEnter;
    }
    qv_Gog_Trace("%Lu GogLobby(%Lu)::Enter( %Lu ) - %s\n", qv_Gog_GetUserId(), m_lobby, lobby, Outcome(ok));
    return ok;
}

bool GogLobby::Leave() {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    bool ok = false;
    if (m_action == kNone && m && m_lobby) {
        // m_lobby keeps its value until OnLobbyLeft confirms the leave, so GetLobbyID still names
        // the lobby in between.
        ok = Try([&] { m->LeaveLobby(m_lobby); });
        if (ok) m_action = kLeave;
    }
    qv_Gog_Trace("%Lu GogLobby(%Lu)::Leave() - %s\n", qv_Gog_GetUserId(), m_lobby, Outcome(ok));
    return ok;
}

// The first of three steps: leave here, create the new lobby in OnLobbyLeft, then write the old
// key into it in OnLobbyCreated, which calls OnMigrated. What the later steps need from the old
// lobby is saved here, because OnLobbyLeft clears m_lobby.
bool GogLobby::Migrate(int maxMembers) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    if (!m || !m_lobby) return false;
    // The key is read whatever the action, so that a later migration finds it.
    m_oldLobbyJoinable = IsLobbyJoinable(m_lobby);
    m_migrateMaxMembers = maxMembers;
    m_lobbyKey = GetLobbyData("__LOBBY_KEY", m_lobby);
    bool ok = false;
    // Without a key the other members could not find the new lobby, so the old one is not left.
    if (m_action == kNone && !m_lobbyKey.empty()) {
        ok = Try([&] { m->LeaveLobby(m_lobby); });
        if (ok) m_action = kMigrate;
    }
    qv_Gog_Trace("%Lu GogLobby(%Lu)::Migrate( %d PLAYERS, KEY = %s ) - LEAVING %s\n", qv_Gog_GetUserId(), m_lobby, maxMembers,
                 m_lobbyKey.c_str(), Outcome(ok));
    return ok;
}

// The member's counterpart of Migrate: it leaves the old lobby, then searches for the one with the
// same key that is marked as migrating. OnLobbyLeft starts the search, OnLobbyList repeats it or
// joins, and OnLobbyEntered reports the result.
bool GogLobby::Rejoin() {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    if (!m || !m_lobby) return false;
    m_lobbyKey.clear();
    // Read before leaving, while m_lobby still names the lobby that holds the key.
    m_lobbyKey = GetLobbyData("__LOBBY_KEY", m_lobby);
    bool ok = false;
    if (m_action == kNone && !m_lobbyKey.empty()) {
        ok = Try([&] { m->LeaveLobby(m_lobby); });
        if (ok) {
            m_action = kRejoin;
            // The budget belongs to one rejoin; OnLobbyList takes one from it after a listing that
            // led to no join.
            m_rejoinAttemptsLeft = kRejoinAttempts;
        }
    }
    qv_Gog_Trace("%Lu GogLobby(%Lu)::Rejoin( KEY = %s ) - LEAVING %s\n", qv_Gog_GetUserId(), m_lobby, m_lobbyKey.c_str(),
                 Outcome(ok));
    return ok;
}

bool GogLobby::List(bool allowFull) {
    std::lock_guard hold(LobbyLock());
    if (m_action != kNone) return false;
    // Filters go in before the request they are meant for. This one leaves out a migrated lobby
    // whose predecessor was no longer joinable, as OnLobbyCreated marks it __GAME TRUE.
    qv_Gog_AddLobbyStringFilter("__GAME", "FALSE", 0);
    if (!RefreshList(allowFull)) return false;
    // The action marks the listing as List's own; OnLobbyDataUpdated goes on to the next listed
    // lobby only under kList.
    m_action = kList;
    return true;
}

bool GogLobby::RefreshList(bool allowFull) {
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    if (!m) return false;
    // OnLobbyList appends to this vector, so the results of an earlier listing would otherwise be
    // mixed with the new ones.
    m_listed.clear();
    m_nextListed = 0;
    const bool ok = Try([&] { m->RequestLobbyList(allowFull); });
    qv_Gog_Trace("%Lu GogLobby(%Lu)::RefreshList( %s ) - %s\n", qv_Gog_GetUserId(), m_lobby,
                 allowFull ? "ALLOW FULL" : "IGNORE FULL", Outcome(ok));
    return ok;
}

// Takes no lock itself; OnLobbyList and OnLobbyDataUpdated call it with the lock held.
bool GogLobby::RequestLobbyData() {
    IMatchmaking* m = Matchmaking();
    if (!m || m_nextListed >= static_cast<int>(m_listed.size())) return false;
    // The index moves on even if the request then fails, so m_nextListed - 1 is the lobby asked
    // for last. OnLobbyDataUpdated uses that to recognise the answer.
    const std::uint64_t lobby = m_listed[static_cast<std::size_t>(m_nextListed++)];
    const bool ok = Try([&] { m->RequestLobbyData(lobby); });
    qv_Gog_Trace("GogLobby::RequestLobbyData( %Lu ) - %s\n", lobby, Outcome(ok));
    return ok;
}

bool GogLobby::DoMessage(const void* data, int size, std::uint64_t lobby) {
    QV_ASSERT_MSG(size >= 0, "a lobby message's byte count is not negative");
    std::lock_guard hold(LobbyLock());
    IMatchmaking* m = Matchmaking();
    lobby = Resolve(lobby);
    bool ok = false;
    // An empty message is refused without a platform call and reported as a failure.
    if (m && lobby && data && size > 0)
        ok = qv_Gog_Guarded(false, [&] { return m->SendLobbyMessage(lobby, data, static_cast<std::uint32_t>(size)); });
    qv_Gog_Trace("%Lu GogLobby(%Lu)::DoMessage( TO %Lu, %d bytes ) - %s\n", qv_Gog_GetUserId(), m_lobby, lobby, size,
                 ok ? "OK" : "FAILED");
    return ok;
}

// ---- Platform events ----

void GogLobby::OnLobbyCreated(galaxy::api::GalaxyID lobby, int result) {
    std::lock_guard hold(LobbyLock());
    const std::string action = qv_Gog_ActionName(m_action);
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnLobbyCreated_%s( %Lu, %d )\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7, lobby,
                 result);
    m_lobby = lobby;
    const bool success = result == galaxy::api::LOBBY_CREATE_RESULT_SUCCESS;
    if (success) {
        const bool migrating = m_action == kMigrate;
        // A migration carries the old lobby's key over, which is how rejoining members recognise
        // the new lobby. A plain creation draws a fresh key.
        const std::string key = migrating ? m_lobbyKey : qv_Gog_MakeLobbyKey();
        // The three values are written before the callbacks run, so a callback can already read
        // them. Rejoining members can match the lobby once both the key and __MIGRATING are set.
        SetLobbyData("__LOBBY_KEY", key.c_str(), lobby);
        SetLobbyData("__MIGRATING", migrating ? "TRUE" : "FALSE", lobby);
        // TRUE needs both a migration and an old lobby that was not joinable. A plain creation, or
        // a migration from a joinable lobby, gives FALSE and stays visible to List.
        SetLobbyData("__GAME", migrating && !m_oldLobbyJoinable ? "TRUE" : "FALSE", lobby);
    }
    if (m_action == kCreate) {
        qv_Gog_Trace("%Lu GogLobby(%Lu)::OnCreated (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
        ForEach([&](IGogLobbyCallbacks* c) { c->OnCreated(lobby, success); });
    } else if (m_action == kMigrate) {
        qv_Gog_Trace("%Lu GogLobby(%Lu)::OnMigrated (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
        ForEach([&](IGogLobbyCallbacks* c) { c->OnMigrated(lobby, success); });
    }
    // Cleared after the callbacks, so an operation such as List started inside OnCreated or
    // OnMigrated still finds the old action and returns false.
    m_action = kNone;
}

void GogLobby::OnLobbyEntered(galaxy::api::GalaxyID lobby, int result) {
    std::lock_guard hold(LobbyLock());
    const std::string action = qv_Gog_ActionName(m_action);
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnLobbyEntered_%s( %Lu, %d )\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7, lobby,
                 result);
    // The flags describe the lobby being left behind. Cleared, they make qv_Gog_SendP2PPacket use
    // destinations as given again.
    m_ownerChanged = m_ownerChangeTaken = false;
    m_lobby = lobby;
    const bool success = result == galaxy::api::LOBBY_ENTER_RESULT_SUCCESS;
    // Under other actions, or none, an entry updates m_lobby without a callback.
    if (m_action == kEnter) {
        qv_Gog_Trace("%Lu GogLobby(%Lu)::OnEntered (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
        ForEach([&](IGogLobbyCallbacks* c) { c->OnEntered(lobby, success); });
    } else if (m_action == kRejoin) {
        qv_Gog_Trace("%Lu GogLobby(%Lu)::OnRejoined (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
        ForEach([&](IGogLobbyCallbacks* c) { c->OnRejoined(lobby, success); });
    }
    m_action = kNone;
}

// The filters are added again before every search of a rejoin. The key alone is not enough, since
// a lobby and its replacement share it; __MIGRATING tells the replacement from a lobby made by
// Create.
void GogLobby::AddRejoinFilters() {
    qv_Gog_AddLobbyStringFilter("__MIGRATING", "TRUE", 0);
    qv_Gog_AddLobbyStringFilter("__LOBBY_KEY", m_lobbyKey.c_str(), 0);
}

void GogLobby::OnLobbyLeft(galaxy::api::GalaxyID lobby, bool ioFailure) {
    std::lock_guard hold(LobbyLock());
    const std::string action = qv_Gog_ActionName(m_action);
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnLobbyLeft_%s( %Lu%s )\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7, lobby, "");
    // Cleared before the branches below, so the callbacks already see no current lobby.
    m_lobby = 0;
    if (m_action == kLeave) {
        qv_Gog_Trace("%Lu GogLobby(%Lu)::OnLeft (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
        ForEach([&](IGogLobbyCallbacks* c) { c->OnLeft(lobby, ioFailure); });
        m_action = kNone;
    } else if (m_action == kMigrate) {
        IMatchmaking* m = Matchmaking();
        // On success the action stays kMigrate, and OnLobbyCreated finishes the migration and
        // reports it.
        const bool ok = m && Try([&] {
                            m->CreateLobby(kLobbyType, static_cast<std::uint32_t>(std::max(m_migrateMaxMembers, 0)), true,
                                           kTopology);
                        });
        // With no creation under way no further event would end the migration, so the failure is
        // reported here with lobby 0.
        if (!ok) {
            qv_Gog_Trace("%Lu GogLobby(%Lu)::OnMigrated (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
            ForEach([&](IGogLobbyCallbacks* c) { c->OnMigrated(0, false); });
            m_action = kNone;
        }
    } else if (m_action == kRejoin) {
        AddRejoinFilters();
        // On success the action stays kRejoin and OnLobbyList takes over; a failed request ends
        // the rejoin here.
        if (!RefreshList(false)) {
            qv_Gog_Trace("%Lu GogLobby(%Lu)::OnRejoined (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
            ForEach([&](IGogLobbyCallbacks* c) { c->OnRejoined(0, false); });
            m_action = kNone;
        }
    } else {
        m_action = kNone;
    }
}

void GogLobby::OnLobbyList(std::uint32_t count, bool ioFailure) {
    std::lock_guard hold(LobbyLock());
    const std::string action = qv_Gog_ActionName(m_action);
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnLobbyList( %d LOBBIES, %s )\n", qv_Gog_GetUserId(), m_lobby, static_cast<int>(count),
                 ioFailure ? "FAILURE" : "OK");
    IMatchmaking* m = Matchmaking();
    if (m_action == kRejoin) {
        if (count > 0 && m) {
            // The filters hold the key, so the first result is enough and the others are not
            // looked at.
            const std::uint64_t found = qv_Gog_Guarded<std::uint64_t>(0, [&] { return m->GetLobbyByIndex(0); });
            if (found && Try([&] { m->JoinLobby(found); })) return;  // completes in OnLobbyEntered
        }
        // The value before the decrement decides. It is 50 at the first listing without a join and
        // 1 at the fiftieth, which gives up, so a rejoin makes at most 50 searches. Each new
        // search starts as soon as the previous answer arrives, with no delay in between.
        const int before = m_rejoinAttemptsLeft--;
        if (before != 1) {
            AddRejoinFilters();
            if (RefreshList(false)) return;
        }
        qv_Gog_Trace("%Lu GogLobby(%Lu)::OnRejoined (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
        ForEach([&](IGogLobbyCallbacks* c) { c->OnRejoined(0, false); });
        m_action = kNone;
        return;
    }
    for (std::uint32_t i = 0; i < count && m; ++i) {
        const std::uint64_t id = qv_Gog_Guarded<std::uint64_t>(0, [&] { return m->GetLobbyByIndex(i); });
        // An ID of 0 marks a lookup that failed or threw. It is left out, so the reported list can
        // be shorter than count.
        if (id) m_listed.push_back(id);
    }
    // Data is fetched for one lobby at a time. With three lobbies this asks for the first, and the
    // answers to the first and second ask for the next; the answer to the third reports the
    // listing.
    if (!m_listed.empty() && RequestLobbyData()) return;  // the listing goes on in OnLobbyDataUpdated
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnListing (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
    // A copy, because a callback may call RefreshList, which clears m_listed while the remaining
    // callbacks still need the result.
    const std::vector<std::uint64_t> listed = m_listed;
    ForEach([&](IGogLobbyCallbacks* c) { c->OnListing(listed, ioFailure); });
    m_action = kNone;
}

void GogLobby::OnLobbyDataUpdated(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID member) {
    std::lock_guard hold(LobbyLock());
    const std::string action = qv_Gog_ActionName(m_action);
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnLobbyDataUpdated( %Lu, %Lu )\n", qv_Gog_GetUserId(), m_lobby, lobby, member);
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnDataUpdated (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
    ForEach([&](IGogLobbyCallbacks* c) { c->OnDataUpdated(lobby, member); });
    // Only the answer to the listing's own last data request carries the listing on. Any other update (the
    // current lobby's, written by its members) may arrive while another action runs: ending that action here
    // left its own event (a leave, an entry, a rejoin's) to find no action, and it never reported.
    const bool listingsOwn = m_action == kList && m_nextListed > 0 &&
                             m_nextListed <= static_cast<int>(m_listed.size()) &&
                             m_listed[static_cast<std::size_t>(m_nextListed - 1)] == lobby;
    // Worked out after the callbacks, which may have refreshed the list and set m_nextListed back
    // to 0. The range tests keep the index inside m_listed in that case.
    if (!listingsOwn) return;
    // If the next request fails the listing ends early, but the IDs found are still all reported.
    if (m_nextListed < static_cast<int>(m_listed.size()) && RequestLobbyData()) return;
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnListing (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
    const std::vector<std::uint64_t> listed = m_listed;
    ForEach([&](IGogLobbyCallbacks* c) { c->OnListing(listed, false); });
    m_action = kNone;
}

void GogLobby::OnLobbyOwnerChanged(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID newOwner) {
    std::lock_guard hold(LobbyLock());
    const std::string action = qv_Gog_ActionName(m_action);
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnLobbyOwnerChanged( %Lu, %Lu )\n", qv_Gog_GetUserId(), m_lobby, lobby, newOwner);
    // Set before the callbacks, so TakeOwnerChange already works inside OnOwnerChanged.
    m_ownerChanged = true;
    m_ownerChangeTaken = false;
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnOwnerChanged (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby, action.c_str() + 7);
    ForEach([&](IGogLobbyCallbacks* c) { c->OnOwnerChanged(lobby, newOwner); });
}

void GogLobby::OnLobbyMemberStateChanged(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID member, int change) {
    std::lock_guard hold(LobbyLock());
    const std::string action = qv_Gog_ActionName(m_action);
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnLobbyMemberStateChanged( %Lu, %Lu, %s )\n", qv_Gog_GetUserId(), m_lobby, lobby, member,
                 qv_Gog_MemberChangeName(change));
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnMemberChangedState (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby,
                 action.c_str() + 7);
    const int code = qv_Gog_MemberChangeCode(change);
    ForEach([&](IGogLobbyCallbacks* c) { c->OnMemberChangedState(lobby, member, code); });
}

void GogLobby::OnLobbyMessageReceived(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID sender, std::uint32_t messageId,
                                      std::uint32_t length) {
    std::lock_guard hold(LobbyLock());
    const std::string action = qv_Gog_ActionName(m_action);
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnLobbyMessageReceived( %Lu, %Lu, %d, %d bytes )\n", qv_Gog_GetUserId(), m_lobby, lobby,
                 sender, static_cast<int>(messageId), static_cast<int>(length));
    IMatchmaking* m = Matchmaking();
    void* buffer = nullptr;
    std::uint32_t size = 0;
    if (length > 0 && m) {
        // The buffer lives for this one event. If the allocation fails, the message is still
        // announced, with null data and size 0.
        buffer = qv_Mem_Alloc(length, 0);
        if (buffer) {
            galaxy::api::GalaxyID from = sender;
            size = qv_Gog_Guarded<std::uint32_t>(0, [&] {
                return m->GetLobbyMessage(lobby, messageId, from, static_cast<char*>(buffer), length);
            });
            // Freed at once when nothing could be read, which keeps the rule that data is null
            // when size is 0.
            if (size == 0) {
                qv_Mem_Free(buffer);
                buffer = nullptr;
            }
        }
    }
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnMessageReceived (ACTION_%s) CALLBACKS\n", qv_Gog_GetUserId(), m_lobby,
                 action.c_str() + 7);
    // The data is valid only during the call, as the buffer is freed right after; a callback that
    // needs it longer must copy it.
    ForEach([&](IGogLobbyCallbacks* c) { c->OnMessageReceived(lobby, sender, messageId, buffer, size); });
    if (buffer) qv_Mem_Free(buffer);
}

void GogLobby::OnGameJoinRequested(galaxy::api::GalaxyID user, const char* connection) {
    std::lock_guard hold(LobbyLock());
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnGameJoinRequested( %Lu, %s )\n", qv_Gog_GetUserId(), m_lobby, user,
                 connection ? connection : "");
    // The trace prints a null connection as empty text, but the callbacks receive the null itself
    // and have to handle it.
    ForEach([&](IGogLobbyCallbacks* c) { c->OnGameJoinRequested(user, connection); });
}

void GogLobby::OnGameInvitationReceived(galaxy::api::GalaxyID user, const char* connection) {
    std::lock_guard hold(LobbyLock());
    qv_Gog_Trace("%Lu GogLobby(%Lu)::OnGameInvitationReceived( %Lu, %s )\n", qv_Gog_GetUserId(), m_lobby, user,
                 connection ? connection : "");
    ForEach([&](IGogLobbyCallbacks* c) { c->OnGameInvitationReceived(user, connection); });
}

// ---- Free functions ----

bool qv_Gog_IsLobbyOwner(std::uint64_t user) {
    // Held over both steps, so the lobby cannot change between reading its ID and asking for its
    // owner.
    std::lock_guard hold(LobbyLock());
    const std::uint64_t lobby = GogLobby::Get().GetLobbyID();
    IMatchmaking* m = Matchmaking();
    if (!lobby || !m) return false;
    const std::uint64_t owner = qv_Gog_Guarded<std::uint64_t>(0, [&] { return m->GetLobbyOwner(lobby); });
    // 0 stands for a failed owner lookup; without the first test a user ID of 0 would then count
    // as the owner.
    return owner != 0 && owner == user;
}

// Applies to a listing request, so it has to be called before List or RefreshList. False means a
// null argument, no platform or a throw.
bool qv_Gog_AddLobbyStringFilter(const char* key, const char* value, int comparison) {
    IMatchmaking* m = Matchmaking();
    if (!m || !key || !value) return false;
    return Try([&] { m->AddRequestLobbyListStringFilter(key, value, qv_Gog_ComparisonType(comparison)); });
}

bool qv_Gog_AddLobbyNumericalFilter(const char* key, int value, int comparison) {
    IMatchmaking* m = Matchmaking();
    if (!m || !key) return false;
    return Try([&] { m->AddRequestLobbyListNumericalFilter(key, value, qv_Gog_ComparisonType(comparison)); });
}

bool qv_Gog_AddLobbyNearValueFilter(const char* key, int value) {
    IMatchmaking* m = Matchmaking();
    if (!m || !key) return false;
    return Try([&] { m->AddRequestLobbyListNearValueFilter(key, value); });
}

namespace {
// The owner's side when this user owns the current lobby, else a member's.
INetworking* Networking(bool owner) {
    IGalaxy* instance = GalaxyFactory::GetInstance();
    if (!instance) return nullptr;
    return qv_Gog_Guarded<INetworking*>(nullptr, [&] { return owner ? instance->ServerNetworking() : instance->Networking(); });
}
}  // namespace

bool qv_Gog_SendP2PPacket(const void* data, std::uint32_t size, std::uint64_t destination) {
    std::lock_guard hold(LobbyLock());
    GogLobby& lobby = GogLobby::Get();
    const std::uint64_t current = lobby.GetLobbyID();
    if (!current) return false;
    const std::uint64_t self = qv_Gog_GetUserId();
    const bool owner = qv_Gog_IsLobbyOwner(self);
    // After an owner change, packets for the new owner go to the lobby's ID instead. With lobby
    // 100, self 7 and new owner 9, destination 9 becomes 100. If this user is the new owner the
    // destination is not rewritten, and a packet addressed to 100 is dropped but reported as sent.
    if (lobby.HasOwnerChanged()) {
        const std::uint64_t lobbyOwner = lobby.GetLobbyOwner(current);
        if (destination == lobbyOwner && lobbyOwner != self) destination = current;
        // Sending to the lobby itself while owning it reaches nobody.
        if (destination == current && owner) return true;
    }
    // The owner uses the server side and a member the client side. Receiving makes the same choice
    // in qv_Gog_IsP2PPacketAvailable and qv_Gog_ReadP2PPacket, so the three must stay in step.
    INetworking* net = Networking(owner);
    const bool ok = net && qv_Gog_Guarded(false, [&] {
                        return net->SendP2PPacket(destination, data, size, galaxy::api::P2P_SEND_UNRELIABLE_IMMEDIATE, 0);
                    });
    qv_Gog_Trace("User %Lu in Lobby %Lu, SendP2PPacket[%s]( To %Lu with %d bytes ) - %s\n", self, current, owner ? "H" : "C",
                 destination, static_cast<int>(size), ok ? "OK" : "FAILED");
    return ok;
}

bool qv_Gog_IsP2PPacketAvailable(std::uint32_t* size) {
    std::lock_guard hold(LobbyLock());
    // Outside a lobby the answer is false and size is left untouched.
    if (!GogLobby::Get().GetLobbyID()) return false;
    INetworking* net = Networking(qv_Gog_IsLobbyOwner(qv_Gog_GetUserId()));
    return net && qv_Gog_Guarded(false, [&] { return net->IsP2PPacketAvailable(size, 0); });
}

bool qv_Gog_ReadP2PPacket(void* buffer, std::uint32_t* size, std::uint64_t* sender) {
    std::lock_guard hold(LobbyLock());
    const std::uint64_t current = GogLobby::Get().GetLobbyID();
    if (!current) return false;
    const bool owner = qv_Gog_IsLobbyOwner(qv_Gog_GetUserId());
    INetworking* net = Networking(owner);
    galaxy::api::GalaxyID from = 0;
    std::uint32_t got = 0;
    // The limit of 1200 bytes is passed whatever the caller's buffer holds; size is an output here
    // and is not read as a capacity.
    const bool ok = net && qv_Gog_Guarded(false, [&] { return net->ReadP2PPacket(buffer, 1200, &got, from, 0); });
    if (ok) {
        // Both outputs are optional and keep their old values when the read fails.
        if (size) *size = got;
        if (sender) *sender = from;
    }
    qv_Gog_Trace("User %Lu in Lobby %Lu, ReadP2PPacket[%s]( From %Lu with %d bytes ) - %s\n", qv_Gog_GetUserId(), current,
                 owner ? "H" : "C", from, static_cast<int>(got), ok ? "OK" : "FAILED");
    return ok;
}

}  // namespace QV::PlatformDependentServices
