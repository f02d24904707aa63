// The local platform client behind galaxy::api: identity from the environment, statistics and achievements
// in a per-user file, friends from a shared list, overlay calls recorded. Requests queue their outcome,
// which ProcessData delivers to the registered listeners.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/galaxy/qvGalaxy_Api.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "platform/galaxy/qvGalaxy_Lobbies.h"

namespace galaxy::api {
namespace {

class Error final : public IError {
public:
    Error(Type type, std::string name, std::string message)
        : m_type(type), m_name(std::move(name)), m_message(std::move(message)) {}
    const char* GetName() const override { return m_name.c_str(); }
    const char* GetMsg() const override { return m_message.c_str(); }
    Type GetType() const override { return m_type; }

private:
    Type m_type;
    std::string m_name;
    std::string m_message;
};

// The error types' names, as the error reports them.
const char* TypeName(IError::Type type) {
    switch (type) {
        case IError::UNAUTHORIZED_ACCESS: return "UnauthorizedAccessError";
        case IError::INVALID_ARGUMENT: return "InvalidArgumentError";
        case IError::INVALID_STATE: return "InvalidStateError";
        case IError::RUNTIME_ERROR: return "RuntimeError";
    }
    return "Error";
}

[[noreturn]] void Throw(IError::Type type, const std::string& message) { throw Error(type, TypeName(type), message); }

// A thrown value of no known type (the fault injection's third kind).
struct OtherThrow {
    int code;
};

enum class SignInPolicy { kOk, kFail, kLost, kOffline };

SignInPolicy PolicyFromEnvironment() {
    const char* value = std::getenv("QV_GALAXY_SIGNIN");
    if (!value) return SignInPolicy::kOk;
    const std::string text = value;
    if (text == "fail") return SignInPolicy::kFail;
    if (text == "lost") return SignInPolicy::kLost;
    if (text == "offline") return SignInPolicy::kOffline;
    return SignInPolicy::kOk;
}

std::string LoginName() {
    if (const char* user = std::getenv("QV_GALAXY_USER"); user && *user) return user;
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name) return entry->pw_name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return "player";
}

std::string HomeFolder() {
    if (const char* home = std::getenv("QV_GALAXY_HOME"); home && *home) return home;
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        data = std::string(home) + "/.local/share";
    } else {
        data = "/tmp";
    }
    return data + "/wrakkmonger/galaxy";
}

// Makes every missing folder of path, the new ones with mode 0700 (the state is the user's own).
bool MakeFolders(const std::string& path) {
    std::string partial;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ValidCredentials(const char* id, const char* secret) {
    if (!id || !secret || std::strlen(id) != 17 || std::strlen(secret) != 64) return false;
    for (const char* c = id; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    for (const char* c = secret; *c; ++c) {
        const bool hex = (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f') || (*c >= 'A' && *c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// A statistic or achievement name: an API key, without spaces or line breaks, so that it fits a line of
// the statistics file.
bool ValidKey(const char* name) {
    if (!name || !*name) return false;
    for (const char* c = name; *c; ++c)
        if (static_cast<unsigned char>(*c) <= ' ') return false;
    return true;
}

void CopyText(const std::string& text, char* buffer, std::uint32_t size) {
    if (!buffer || size == 0) return;
    const std::size_t count = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

// A board's file: "board <sort> <display>", then one line a user:
// "entry <user id> <score> <details in hex, or -> <display name>".
struct BoardEntry {
    GalaxyID user = 0;
    std::int32_t score = 0;
    std::string details;
    std::string name;
};

struct Board {
    int sort = LEADERBOARD_SORT_METHOD_NONE;
    int display = LEADERBOARD_DISPLAY_TYPE_NONE;
    std::vector<BoardEntry> entries;
};

struct RequestedEntry {
    std::uint32_t rank = 0;
    std::int32_t score = 0;
    std::string details;
    GalaxyID user = 0;
};

// A board's name becomes a file name: letters, digits, "_", "-" and "." (not first) only.
bool ValidBoardName(const char* name) {
    if (!name || !*name || name[0] == '.') return false;
    for (const char* c = name; *c; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' ||
                        *c == '-' || *c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out.empty() ? "-" : out;
}

bool FromHex(const std::string& text, std::string& out) {
    out.clear();
    if (text == "-") return true;
    if (text.size() % 2) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
    }
    return true;
}

// Whether a is better than b on a board of this order.
bool Better(int sort, std::int32_t a, std::int32_t b) {
    if (sort == LEADERBOARD_SORT_METHOD_ASCENDING) return a < b;
    return a > b;
}

// The board in its order: the best first, equal scores by user id.
void SortBoard(Board& board) {
    if (board.sort == LEADERBOARD_SORT_METHOD_NONE) return;
    std::stable_sort(board.entries.begin(), board.entries.end(), [&](const BoardEntry& a, const BoardEntry& b) {
        if (a.score != b.score) return Better(board.sort, a.score, b.score);
        return a.user < b.user;
    });
}

// Holds a board's lock file for a scope: every process of the machine reads and writes the board under it.
class BoardLock {
public:
    explicit BoardLock(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~BoardLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;

private:
    int m_fd;
};

class Client;

class UserPart final : public IUser {
public:
    explicit UserPart(Client& client) : m_client(client) {}
    void SignIn(IAuthListener* listener) override;
    bool SignedIn() override;
    bool IsLoggedOn() override;
    GalaxyID GetGalaxyID() override;

private:
    Client& m_client;
};

class FriendsPart final : public IFriends {
public:
    explicit FriendsPart(Client& client) : m_client(client) {}
    void GetPersonaNameCopy(char* buffer, std::uint32_t size) override;
    void RequestFriendList() override;
    std::uint32_t GetFriendCount() override;
    GalaxyID GetFriendByIndex(std::uint32_t index) override;
    void GetFriendPersonaNameCopy(GalaxyID userID, char* buffer, std::uint32_t size) override;
    const char* GetFriendPersonaName(GalaxyID userID) override;
    void ShowOverlayInviteDialog(const char* connectionString) override;

private:
    Client& m_client;
};

class StatsPart final : public IStats {
public:
    explicit StatsPart(Client& client) : m_client(client) {}
    void RequestUserStatsAndAchievements(GalaxyID userID) override;
    void StoreStatsAndAchievements() override;
    void SetStatInt(const char* name, std::int32_t value) override;
    std::int32_t GetStatInt(const char* name) override;
    void SetStatFloat(const char* name, float value) override;
    float GetStatFloat(const char* name) override;
    void SetAchievement(const char* name) override;
    void ClearAchievement(const char* name) override;
    void GetAchievement(const char* name, bool& unlocked, std::uint32_t& unlockTime) override;
    void RequestLeaderboards() override;
    void FindOrCreateLeaderboard(const char* name, const char* displayName, LeaderboardSortMethod sortMethod,
                                 LeaderboardDisplayType displayType) override;
    void RequestLeaderboardEntriesGlobal(const char* name, std::uint32_t rangeStart, std::uint32_t rangeEnd) override;
    void RequestLeaderboardEntriesAroundUser(const char* name, std::uint32_t countBefore, std::uint32_t countAfter,
                                             GalaxyID userID) override;
    void RequestLeaderboardEntriesForUsers(const char* name, const GalaxyID* users, std::uint32_t count) override;
    void GetRequestedLeaderboardEntry(std::uint32_t index, std::uint32_t& rank, std::int32_t& score, GalaxyID& userID) override;
    void GetRequestedLeaderboardEntryWithDetails(std::uint32_t index, std::uint32_t& rank, std::int32_t& score, void* details,
                                                 std::uint32_t detailsSize, std::uint32_t& outDetailsSize,
                                                 GalaxyID& userID) override;
    std::uint32_t GetLeaderboardEntryCount(const char* name) override;
    void SetLeaderboardScore(const char* name, std::int32_t score, bool forceUpdate) override;
    void SetLeaderboardScoreWithDetails(const char* name, std::int32_t score, const void* details, std::uint32_t detailsSize,
                                        bool forceUpdate) override;

private:
    Client& m_client;
};

class StoragePart final : public IStorage {
public:
    explicit StoragePart(Client& client) : m_client(client) {}
    void FileWrite(const char* fileName, const void* data, std::uint32_t dataSize) override;
    std::uint32_t FileRead(const char* fileName, void* data, std::uint32_t bufferLength) override;
    bool FileExists(const char* fileName) override;
    std::uint32_t GetFileSize(const char* fileName) override;
    std::uint32_t GetFileCount() override;
    const char* GetFileNameByIndex(std::uint32_t index) override;

private:
    Client& m_client;
};

class UtilsPart final : public IUtils {
public:
    explicit UtilsPart(Client& client) : m_client(client) {}
    void ShowOverlayWithWebPage(const char* url) override;

private:
    Client& m_client;
};

class AppsPart final : public IApps {
public:
    explicit AppsPart(Client& client) : m_client(client) {}
    void GetCurrentGameLanguageCopy(char* buffer, std::uint32_t size, std::uint64_t productID) override;

private:
    Client& m_client;
};

class RegistrarPart final : public IListenerRegistrar {
public:
    explicit RegistrarPart(Client& client) : m_client(client) {}
    void Register(int listenerType, IGalaxyListener* listener) override;
    void Unregister(int listenerType, IGalaxyListener* listener) override;

private:
    Client& m_client;
};

struct Fault {
    qvGalaxyThrow kind = qvGalaxyThrow::kError;
    int times = 0;
};

// The control side's state: kept apart from the instance so that faults can be set before it exists.
struct Control {
    std::mutex lock;
    std::map<std::string, Fault> faults;
    std::map<std::string, int> failures;
    std::vector<qvGalaxyOverlayCall> overlay;
    // Injected game-join requests (true) and invitations (false), delivered by the next ProcessData.
    std::vector<std::tuple<bool, GalaxyID, std::string>> invitations;
};

Control& TheControl() {
    static Control control;
    return control;
}

// Throws the fault injected for this call, if any.
void CheckFault(const char* call) {
    Control& control = TheControl();
    qvGalaxyThrow kind;
    {
        std::lock_guard hold(control.lock);
        auto found = control.faults.find(call);
        if (found == control.faults.end() || found->second.times <= 0) return;
        kind = found->second.kind;
        if (--found->second.times == 0) control.faults.erase(found);
    }
    switch (kind) {
        case qvGalaxyThrow::kError: Throw(IError::RUNTIME_ERROR, std::string("injected fault in ") + call);
        case qvGalaxyThrow::kStdException: throw std::runtime_error(std::string("injected fault in ") + call);
        case qvGalaxyThrow::kOther: throw OtherThrow{1};
    }
}

// The reason the next request of this kind fails with, or -1 when it succeeds.
int TakeFailure(const char* request) {
    Control& control = TheControl();
    std::lock_guard hold(control.lock);
    auto found = control.failures.find(request);
    if (found == control.failures.end()) return -1;
    const int reason = found->second;
    control.failures.erase(found);
    return reason;
}

void RecordOverlay(const char* kind, const char* text) {
    Control& control = TheControl();
    std::lock_guard hold(control.lock);
    control.overlay.push_back({kind, text ? text : ""});
}

class Client final : public IGalaxy {
public:
    // name: the user's name, or empty for the one the environment gives.
    explicit Client(std::string name = std::string())
        : m_user(*this), m_friends(*this), m_stats(*this), m_storage(*this), m_utils(*this), m_apps(*this), m_registrar(*this),
          m_nameOverride(std::move(name)) {}

    void Init(const char* clientID, const char* clientSecret, bool throwErrors) override {
        CheckFault("Init");
        if (!ValidCredentials(clientID, clientSecret)) {
            if (throwErrors) Throw(IError::INVALID_ARGUMENT, "the client ID or secret is not valid");
            return;
        }
        std::lock_guard hold(m_lock);
        m_throwErrors = throwErrors;
        if (m_initialised) return;
        m_initialised = true;
        m_userName = m_nameOverride.empty() ? LoginName() : m_nameOverride;
        m_userId = qvGalaxy_IdForName(m_userName);
        const char* language = std::getenv("QV_GALAXY_LANGUAGE");
        m_language = language && *language ? language : "english";
        m_policy = PolicyFromEnvironment();
        m_home = HomeFolder();
    }

    void ProcessData() override {
        CheckFault("ProcessData");
        std::deque<std::function<void()>> events;
        {
            std::lock_guard hold(m_lock);
            if (!m_initialised) return;
            events.swap(m_events);
        }
        for (auto& event : events) event();
        for (const qvgalaxy::LobbyEvent& event : m_link.Poll()) Deliver(event);
        std::vector<std::tuple<bool, GalaxyID, std::string>> invitations;
        if (m_isProcessInstance) {
            Control& control = TheControl();
            std::lock_guard hold(control.lock);
            invitations.swap(control.invitations);
        }
        for (const auto& invitation : invitations) {
            // Named, not bound: the clang of the checks cannot capture a structured binding in a lambda.
            const GalaxyID user = std::get<1>(invitation);
            const std::string& text = std::get<2>(invitation);
            if (std::get<0>(invitation))
                Notify<IGameJoinRequestedListener>(nullptr, [&](IGameJoinRequestedListener* l) { l->OnGameJoinRequested(user, text.c_str()); });
            else
                Notify<IGameInvitationReceivedListener>(
                    nullptr, [&](IGameInvitationReceivedListener* l) { l->OnGameInvitationReceived(user, text.c_str()); });
        }
    }

    // A lobby event from the broker, to the listeners of its type.
    void Deliver(const qvgalaxy::LobbyEvent& e) {
        using qvgalaxy::Frame;
        switch (e.kind) {
            case Frame::kCreated:
                Notify<ILobbyCreatedListener>(nullptr, [&](ILobbyCreatedListener* l) { l->OnLobbyCreated(e.lobby, e.value); });
                break;
            case Frame::kEntered:
                Notify<ILobbyEnteredListener>(nullptr, [&](ILobbyEnteredListener* l) { l->OnLobbyEntered(e.lobby, e.value); });
                break;
            case Frame::kLeft:
                Notify<ILobbyLeftListener>(nullptr, [&](ILobbyLeftListener* l) { l->OnLobbyLeft(e.lobby, e.flag); });
                break;
            case Frame::kListed:
                Notify<ILobbyListListener>(nullptr, [&](ILobbyListListener* l) { l->OnLobbyList(e.count, false); });
                break;
            case Frame::kDataUpdated:
                Notify<ILobbyDataListener>(nullptr, [&](ILobbyDataListener* l) { l->OnLobbyDataUpdated(e.lobby, e.member); });
                break;
            case Frame::kMemberState:
                Notify<ILobbyMemberStateListener>(
                    nullptr, [&](ILobbyMemberStateListener* l) { l->OnLobbyMemberStateChanged(e.lobby, e.member, e.value); });
                break;
            case Frame::kOwnerChanged:
                Notify<ILobbyOwnerChangeListener>(nullptr, [&](ILobbyOwnerChangeListener* l) { l->OnLobbyOwnerChanged(e.lobby, e.member); });
                break;
            case Frame::kMessageIn:
                Notify<ILobbyMessageListener>(nullptr, [&](ILobbyMessageListener* l) {
                    l->OnLobbyMessageReceived(e.lobby, e.member, e.count, static_cast<std::uint32_t>(e.value));
                });
                break;
            default: break;
        }
    }

    void MarkProcessInstance() { m_isProcessInstance = true; }
    void DropPackets(int n) { m_link.DropPackets(n); }

    void Shutdown() override {
        CheckFault("Shutdown");
        std::lock_guard hold(m_lock);
        m_initialised = false;
        m_signedIn = false;
        m_loggedOn = false;
        m_events.clear();
        m_link.SetUser(0);
    }

    IListenerRegistrar* ListenerRegistrar() override { return Ready() ? &m_registrar : nullptr; }
    IUser* User() override { return Ready() ? &m_user : nullptr; }
    IFriends* Friends() override { return Ready() ? &m_friends : nullptr; }
    IStats* Stats() override { return Ready() ? &m_stats : nullptr; }
    IStorage* Storage() override { return Ready() ? &m_storage : nullptr; }
    IUtils* Utils() override { return Ready() ? &m_utils : nullptr; }
    IApps* Apps() override { return Ready() ? &m_apps : nullptr; }
    IMatchmaking* Matchmaking() override { return Ready() ? &m_link : nullptr; }
    INetworking* ServerNetworking() override { return Ready() ? &m_link : nullptr; }
    INetworking* Networking() override { return Ready() ? &m_link : nullptr; }

    // ---- Listeners ----

    void Register(int type, IGalaxyListener* listener) {
        CheckFault("Register");
        if (!listener) return;
        std::lock_guard hold(m_lock);
        for (const auto& entry : m_listeners)
            if (entry.first == type && entry.second == listener) return;
        m_listeners.emplace_back(type, listener);
    }

    void Unregister(int type, IGalaxyListener* listener) {
        CheckFault("Unregister");
        std::lock_guard hold(m_lock);
        std::erase_if(m_listeners, [&](const auto& entry) { return entry.first == type && entry.second == listener; });
    }

    // Calls call on every listener registered under L's type, each still registered when its turn comes
    // (a listener may unregister another while the event is delivered), and on extra when it is not one of them.
    template <class L, class Call>
    void Notify(L* extra, Call call) {
        std::vector<IGalaxyListener*> targets;
        {
            std::lock_guard hold(m_lock);
            for (const auto& entry : m_listeners)
                if (entry.first == L::kListenerType) targets.push_back(entry.second);
        }
        bool extraCalled = false;
        for (IGalaxyListener* target : targets) {
            {
                std::lock_guard hold(m_lock);
                const bool still = std::any_of(m_listeners.begin(), m_listeners.end(), [&](const auto& entry) {
                    return entry.first == L::kListenerType && entry.second == target;
                });
                if (!still) continue;
            }
            if (auto* listener = dynamic_cast<L*>(target)) {
                if (listener == extra) extraCalled = true;
                call(listener);
            }
        }
        if (extra && !extraCalled) call(extra);
    }

    void Queue(std::function<void()> event) {
        std::lock_guard hold(m_lock);
        m_events.push_back(std::move(event));
    }

    // ---- User ----

    void SignIn(IAuthListener* listener) {
        CheckFault("SignIn");
        int reason = TakeFailure("SignIn");
        SignInPolicy policy;
        {
            std::lock_guard hold(m_lock);
            policy = m_policy;
        }
        if (reason < 0 && policy == SignInPolicy::kFail) reason = FAILURE_REASON_CONNECTION_FAILURE;
        if (reason >= 0) {
            Queue([this, listener, reason] {
                SetSignedIn(false, false);
                Notify<IAuthListener>(listener, [&](IAuthListener* l) { l->OnAuthFailure(reason); });
            });
            return;
        }
        Queue([this, listener, policy] {
            SetSignedIn(true, policy != SignInPolicy::kOffline);
            Notify<IAuthListener>(listener, [](IAuthListener* l) { l->OnAuthSuccess(); });
            if (policy == SignInPolicy::kLost) {
                Queue([this, listener] {
                    SetSignedIn(false, false);
                    Notify<IAuthListener>(listener, [](IAuthListener* l) { l->OnAuthLost(); });
                });
            }
        });
    }

    void SetSignedIn(bool signedIn, bool loggedOn) {
        GalaxyID user;
        {
            std::lock_guard hold(m_lock);
            m_signedIn = signedIn;
            m_loggedOn = loggedOn;
            user = signedIn ? m_userId : 0;
        }
        // Lobbies and packets need a signed-in user; the broker connection is made at their first use.
        m_link.SetUser(user);
    }

    bool SignedIn() {
        CheckFault("SignedIn");
        std::lock_guard hold(m_lock);
        return m_signedIn;
    }
    bool IsLoggedOn() {
        CheckFault("IsLoggedOn");
        std::lock_guard hold(m_lock);
        return m_loggedOn;
    }
    GalaxyID GetGalaxyID() {
        CheckFault("GetGalaxyID");
        std::lock_guard hold(m_lock);
        return m_signedIn ? m_userId : 0;
    }

    // ---- Friends ----

    void GetPersonaNameCopy(char* buffer, std::uint32_t size) {
        CheckFault("GetPersonaNameCopy");
        std::lock_guard hold(m_lock);
        RequireSignedIn("GetPersonaNameCopy");
        CopyText(m_userName, buffer, size);
    }

    void RequestFriendList() {
        CheckFault("RequestFriendList");
        const int reason = TakeFailure("RequestFriendList");
        {
            std::lock_guard hold(m_lock);
            RequireSignedIn("RequestFriendList");
        }
        if (reason >= 0) {
            Queue([this, reason] {
                Notify<IFriendListListener>(nullptr, [&](IFriendListListener* l) { l->OnFriendListRetrieveFailure(reason); });
            });
            return;
        }
        Queue([this] {
            LoadFriends();
            Notify<IFriendListListener>(nullptr, [](IFriendListListener* l) { l->OnFriendListRetrieveSuccess(); });
        });
    }

    void LoadFriends() {
        std::lock_guard hold(m_lock);
        m_friendList.clear();
        std::ifstream in(m_home + "/friends.txt");
        std::string line;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
            const std::size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#') continue;
            const std::string name = line.substr(first);
            if (name == m_userName) continue;
            m_friendList.emplace_back(qvGalaxy_IdForName(name), name);
        }
    }

    std::uint32_t GetFriendCount() {
        CheckFault("GetFriendCount");
        std::lock_guard hold(m_lock);
        return static_cast<std::uint32_t>(m_friendList.size());
    }

    GalaxyID GetFriendByIndex(std::uint32_t index) {
        CheckFault("GetFriendByIndex");
        std::lock_guard hold(m_lock);
        if (index >= m_friendList.size()) {
            if (m_throwErrors) Throw(IError::INVALID_ARGUMENT, "friend index out of range");
            return 0;
        }
        return m_friendList[index].first;
    }

    void GetFriendPersonaNameCopy(GalaxyID id, char* buffer, std::uint32_t size) {
        CheckFault("GetFriendPersonaNameCopy");
        std::lock_guard hold(m_lock);
        for (const auto& entry : m_friendList) {
            if (entry.first == id) {
                CopyText(entry.second, buffer, size);
                return;
            }
        }
        if (m_throwErrors) Throw(IError::INVALID_ARGUMENT, "unknown user");
    }

    // ---- Statistics and achievements ----

    std::string StatsPath() const { return m_home + "/users/" + std::to_string(m_userId) + "/stats.txt"; }

    void RequestStats(GalaxyID userID) {
        CheckFault("RequestUserStatsAndAchievements");
        int reason = TakeFailure("RequestUserStatsAndAchievements");
        GalaxyID own;
        {
            std::lock_guard hold(m_lock);
            RequireSignedIn("RequestUserStatsAndAchievements");
            own = m_userId;
        }
        // Only the local user's statistics are kept here.
        if (reason < 0 && userID != 0 && userID != own) reason = FAILURE_REASON_UNDEFINED;
        if (reason >= 0) {
            Queue([this, own, reason] {
                Notify<IUserStatsAndAchievementsRetrieveListener>(nullptr, [&](IUserStatsAndAchievementsRetrieveListener* l) {
                    l->OnUserStatsAndAchievementsRetrieveFailure(own, reason);
                });
            });
            return;
        }
        Queue([this, own] {
            LoadStats();
            Notify<IUserStatsAndAchievementsRetrieveListener>(nullptr, [&](IUserStatsAndAchievementsRetrieveListener* l) {
                l->OnUserStatsAndAchievementsRetrieveSuccess(own);
            });
        });
    }

    // Reads the user's statistics file. A line that does not parse is reported with the file's name and
    // skipped; the others are kept.
    void LoadStats() {
        std::lock_guard hold(m_lock);
        const std::string path = StatsPath();
        m_ints.clear();
        m_floats.clear();
        m_achievements.clear();
        std::ifstream in(path);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            std::istringstream fields(line);
            std::string kind, name, value, rest;
            fields >> kind >> name >> value;
            const bool extra = static_cast<bool>(fields >> rest);
            char* end = nullptr;
            bool good = !name.empty() && !value.empty() && !extra;
            if (good && kind == "int") {
                const long long parsed = std::strtoll(value.c_str(), &end, 10);
                good = *end == '\0' && parsed >= INT32_MIN && parsed <= INT32_MAX;
                if (good) m_ints[name] = static_cast<std::int32_t>(parsed);
            } else if (good && kind == "float") {
                const float parsed = std::strtof(value.c_str(), &end);
                good = *end == '\0';
                if (good) m_floats[name] = parsed;
            } else if (good && kind == "achievement") {
                const unsigned long long parsed = std::strtoull(value.c_str(), &end, 10);
                good = *end == '\0' && parsed <= UINT32_MAX;
                if (good) m_achievements[name] = static_cast<std::uint32_t>(parsed);
            } else {
                good = false;
            }
            if (!good) std::fprintf(stderr, "galaxy: %s:%d: malformed line skipped\n", path.c_str(), number);
        }
    }

    void StoreStats() {
        CheckFault("StoreStatsAndAchievements");
        int reason = TakeFailure("StoreStatsAndAchievements");
        {
            std::lock_guard hold(m_lock);
            RequireSignedIn("StoreStatsAndAchievements");
            if (reason < 0 && !WriteStats()) reason = FAILURE_REASON_CONNECTION_FAILURE;
        }
        Queue([this, reason] {
            Notify<IStatsAndAchievementsStoreListener>(nullptr, [&](IStatsAndAchievementsStoreListener* l) {
                if (reason >= 0) l->OnUserStatsAndAchievementsStoreFailure(reason);
                else l->OnUserStatsAndAchievementsStoreSuccess();
            });
        });
    }

    // Writes the file through a temporary one renamed over it, so a failed write leaves the old one whole.
    bool WriteStats() {
        const std::string path = StatsPath();
        const std::string folder = path.substr(0, path.rfind('/'));
        if (!MakeFolders(folder)) return false;
        const std::string temporary = path + ".tmp";
        {
            std::ofstream out(temporary, std::ios::trunc);
            for (const auto& [name, value] : m_ints) out << "int " << name << ' ' << value << '\n';
            char number[64];
            for (const auto& [name, value] : m_floats) {
                std::snprintf(number, sizeof number, "%.9g", static_cast<double>(value));
                out << "float " << name << ' ' << number << '\n';
            }
            for (const auto& [name, time] : m_achievements) out << "achievement " << name << ' ' << time << '\n';
            out.flush();
            if (!out) return false;
        }
        return std::rename(temporary.c_str(), path.c_str()) == 0;
    }

    void RequireKey(const char* call, const char* name) {
        RequireSignedIn(call);
        if (!ValidKey(name)) Throw(IError::INVALID_ARGUMENT, std::string(call) + ": the name is not valid");
    }

    template <class Body>
    void StatCall(const char* call, const char* name, Body body) {
        CheckFault(call);
        std::lock_guard hold(m_lock);
        try {
            RequireKey(call, name);
        } catch (const IError&) {
            if (m_throwErrors) throw;
            return;
        }
        body(std::string(name));
    }

    void SetStatInt(const char* name, std::int32_t value) {
        StatCall("SetStatInt", name, [&](const std::string& key) { m_ints[key] = value; });
    }
    std::int32_t GetStatInt(const char* name) {
        std::int32_t value = 0;
        StatCall("GetStatInt", name, [&](const std::string& key) {
            auto found = m_ints.find(key);
            if (found != m_ints.end()) value = found->second;
        });
        return value;
    }
    void SetStatFloat(const char* name, float value) {
        StatCall("SetStatFloat", name, [&](const std::string& key) { m_floats[key] = value; });
    }
    float GetStatFloat(const char* name) {
        float value = 0;
        StatCall("GetStatFloat", name, [&](const std::string& key) {
            auto found = m_floats.find(key);
            if (found != m_floats.end()) value = found->second;
        });
        return value;
    }
    void SetAchievement(const char* name) {
        StatCall("SetAchievement", name, [&](const std::string& key) {
            // An achievement keeps the time it was first unlocked.
            if (!m_achievements.count(key)) m_achievements[key] = static_cast<std::uint32_t>(std::time(nullptr));
        });
    }
    void ClearAchievement(const char* name) {
        StatCall("ClearAchievement", name, [&](const std::string& key) { m_achievements.erase(key); });
    }
    void GetAchievement(const char* name, bool& unlocked, std::uint32_t& unlockTime) {
        unlocked = false;
        unlockTime = 0;
        StatCall("GetAchievement", name, [&](const std::string& key) {
            auto found = m_achievements.find(key);
            if (found == m_achievements.end()) return;
            unlocked = true;
            unlockTime = found->second;
        });
    }

    // ---- Leaderboards ----

    std::string BoardPath(const std::string& name) const { return m_home + "/leaderboards/" + name + ".txt"; }

    // Reads a board's file (false when the board does not exist). A damaged line is reported with the
    // file's name and skipped.
    bool LoadBoard(const std::string& name, Board& board) {
        const std::string path = BoardPath(name);
        std::ifstream in(path);
        if (!in) return false;
        board = Board{};
        std::string line;
        int number = 0;
        bool header = false;
        while (std::getline(in, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            std::istringstream fields(line);
            std::string kind;
            fields >> kind;
            bool good = false;
            if (kind == "board" && !header) {
                good = static_cast<bool>(fields >> board.sort >> board.display);
                header = good;
            } else if (kind == "entry") {
                BoardEntry entry;
                std::string details;
                if (fields >> entry.user >> entry.score >> details && FromHex(details, entry.details)) {
                    std::getline(fields, entry.name);
                    if (!entry.name.empty() && entry.name[0] == ' ') entry.name.erase(0, 1);
                    board.entries.push_back(entry);
                    good = true;
                }
            }
            if (!good) std::fprintf(stderr, "galaxy: %s:%d: malformed line skipped\n", path.c_str(), number);
        }
        for (const BoardEntry& entry : board.entries) m_names[entry.user] = entry.name;
        SortBoard(board);
        return true;
    }

    bool SaveBoard(const std::string& name, const Board& board) {
        const std::string path = BoardPath(name);
        const std::string temporary = path + ".tmp";
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << "board " << board.sort << ' ' << board.display << '\n';
            for (const BoardEntry& entry : board.entries)
                out << "entry " << entry.user << ' ' << entry.score << ' ' << ToHex(entry.details) << ' ' << entry.name << '\n';
            out.flush();
            if (!out) return false;
        }
        return std::rename(temporary.c_str(), path.c_str()) == 0;
    }

    // Checks a board request's name; with throwErrors a bad one throws.
    bool BoardName(const char* call, const char* name) {
        if (ValidBoardName(name)) return true;
        if (m_throwErrors) Throw(IError::INVALID_ARGUMENT, std::string(call) + ": the board name is not valid");
        return false;
    }

    void RequestLeaderboards() {
        CheckFault("RequestLeaderboards");
        const int reason = TakeFailure("RequestLeaderboards");
        {
            std::lock_guard hold(m_lock);
            RequireSignedIn("RequestLeaderboards");
        }
        Queue([this, reason] {
            Notify<ILeaderboardsRetrieveListener>(nullptr, [&](ILeaderboardsRetrieveListener* l) {
                if (reason >= 0) l->OnLeaderboardsRetrieveFailure(reason);
                else l->OnLeaderboardsRetrieveSuccess();
            });
        });
    }

    void FindOrCreateLeaderboard(const char* name, int sort, int display) {
        CheckFault("FindOrCreateLeaderboard");
        std::lock_guard hold(m_lock);
        RequireSignedIn("FindOrCreateLeaderboard");
        if (!BoardName("FindOrCreateLeaderboard", name)) return;
        if (!MakeFolders(m_home + "/leaderboards")) {
            if (m_throwErrors) Throw(IError::RUNTIME_ERROR, "FindOrCreateLeaderboard: no leaderboard folder");
            return;
        }
        BoardLock lock(BoardPath(name) + ".lock");
        Board board;
        if (LoadBoard(name, board)) return;
        board.sort = sort;
        board.display = display;
        if (!SaveBoard(name, board) && m_throwErrors) Throw(IError::RUNTIME_ERROR, "FindOrCreateLeaderboard: cannot write");
    }

    // Answers an entries request: pick chooses the board's entries (by index) for the request.
    template <class Pick>
    void RequestEntries(const char* call, const char* name, Pick pick) {
        CheckFault(call);
        int reason = TakeFailure("RequestLeaderboardEntries");
        std::string board_name = name ? name : "";
        std::vector<RequestedEntry> chosen;
        {
            std::lock_guard hold(m_lock);
            RequireSignedIn(call);
            if (!BoardName(call, name)) return;
            Board board;
            bool found = false;
            {
                BoardLock lock(BoardPath(name) + ".lock");
                found = LoadBoard(name, board);
            }
            if (!found) {
                if (reason < 0) reason = FAILURE_REASON_UNDEFINED;
            } else {
                for (std::size_t index : pick(board)) {
                    const BoardEntry& entry = board.entries[index];
                    chosen.push_back({static_cast<std::uint32_t>(index + 1), entry.score, entry.details, entry.user});
                }
            }
        }
        Queue([this, board_name, reason, chosen] {
            {
                std::lock_guard hold(m_lock);
                m_requested = chosen;
            }
            Notify<ILeaderboardEntriesRetrieveListener>(nullptr, [&](ILeaderboardEntriesRetrieveListener* l) {
                if (reason >= 0) l->OnLeaderboardEntriesRetrieveFailure(board_name.c_str(), reason);
                else l->OnLeaderboardEntriesRetrieveSuccess(board_name.c_str(), static_cast<std::uint32_t>(chosen.size()));
            });
        });
    }

    void RequestGlobal(const char* name, std::uint32_t start, std::uint32_t end) {
        RequestEntries("RequestLeaderboardEntriesGlobal", name, [&](const Board& board) {
            std::vector<std::size_t> indices;
            for (std::size_t i = start; i <= end && i < board.entries.size(); ++i) indices.push_back(i);
            return indices;
        });
    }

    void RequestAroundUser(const char* name, std::uint32_t before, std::uint32_t after, GalaxyID user) {
        RequestEntries("RequestLeaderboardEntriesAroundUser", name, [&](const Board& board) {
            const GalaxyID who = user ? user : m_userId;
            std::vector<std::size_t> indices;
            for (std::size_t i = 0; i < board.entries.size(); ++i) {
                if (board.entries[i].user != who) continue;
                const std::size_t first = i >= before ? i - before : 0;
                const std::size_t last = std::min(board.entries.size() - 1, i + after);
                for (std::size_t k = first; k <= last; ++k) indices.push_back(k);
                break;
            }
            return indices;
        });
    }

    void RequestForUsers(const char* name, const GalaxyID* users, std::uint32_t count) {
        RequestEntries("RequestLeaderboardEntriesForUsers", name, [&](const Board& board) {
            std::vector<std::size_t> indices;
            for (std::size_t i = 0; i < board.entries.size(); ++i)
                for (std::uint32_t k = 0; users && k < count; ++k)
                    if (board.entries[i].user == users[k]) indices.push_back(i);
            return indices;
        });
    }

    void GetRequestedEntry(std::uint32_t index, std::uint32_t& rank, std::int32_t& score, void* details,
                           std::uint32_t detailsSize, std::uint32_t* outSize, GalaxyID& user) {
        CheckFault("GetRequestedLeaderboardEntry");
        std::lock_guard hold(m_lock);
        if (index >= m_requested.size()) {
            if (m_throwErrors) Throw(IError::INVALID_ARGUMENT, "GetRequestedLeaderboardEntry: index out of range");
            return;
        }
        const RequestedEntry& entry = m_requested[index];
        rank = entry.rank;
        score = entry.score;
        user = entry.user;
        if (outSize) {
            const std::uint32_t copied = std::min<std::uint32_t>(detailsSize, static_cast<std::uint32_t>(entry.details.size()));
            if (details && copied) std::memcpy(details, entry.details.data(), copied);
            *outSize = copied;
        }
    }

    std::uint32_t EntryCount(const char* name) {
        CheckFault("GetLeaderboardEntryCount");
        std::lock_guard hold(m_lock);
        if (!BoardName("GetLeaderboardEntryCount", name)) return 0;
        Board board;
        BoardLock lock(BoardPath(name) + ".lock");
        return LoadBoard(name, board) ? static_cast<std::uint32_t>(board.entries.size()) : 0;
    }

    void SetScore(const char* call, const char* name, std::int32_t score, const void* details, std::uint32_t size, bool force) {
        CheckFault(call);
        int reason = TakeFailure("SetLeaderboardScore");
        const std::string board_name = name ? name : "";
        std::uint32_t oldRank = 0, newRank = 0;
        {
            std::lock_guard hold(m_lock);
            RequireSignedIn(call);
            if (!BoardName(call, name)) return;
            BoardLock lock(BoardPath(name) + ".lock");
            Board board;
            if (reason < 0 && !LoadBoard(name, board)) reason = FAILURE_REASON_UNDEFINED;
            if (reason < 0) {
                auto own = std::find_if(board.entries.begin(), board.entries.end(),
                                        [&](const BoardEntry& e) { return e.user == m_userId; });
                if (own != board.entries.end()) oldRank = static_cast<std::uint32_t>(own - board.entries.begin() + 1);
                if (own == board.entries.end()) {
                    board.entries.push_back({m_userId, score, std::string(static_cast<const char*>(details), details ? size : 0), m_userName});
                } else if (force || Better(board.sort, score, own->score)) {
                    own->score = score;
                    own->details.assign(static_cast<const char*>(details), details ? size : 0);
                    own->name = m_userName;
                }
                SortBoard(board);
                for (std::size_t i = 0; i < board.entries.size(); ++i)
                    if (board.entries[i].user == m_userId) newRank = static_cast<std::uint32_t>(i + 1);
                if (!SaveBoard(name, board)) reason = FAILURE_REASON_CONNECTION_FAILURE;
            }
        }
        Queue([this, board_name, score, reason, oldRank, newRank] {
            Notify<ILeaderboardScoreUpdateListener>(nullptr, [&](ILeaderboardScoreUpdateListener* l) {
                if (reason >= 0) l->OnLeaderboardScoreUpdateFailure(board_name.c_str(), score, reason);
                else l->OnLeaderboardScoreUpdateSuccess(board_name.c_str(), score, oldRank, newRank);
            });
        });
    }

    const char* PersonaName(GalaxyID user) {
        CheckFault("GetFriendPersonaName");
        std::lock_guard hold(m_lock);
        if (user == m_userId) return m_userName.c_str();
        for (const auto& entry : m_friendList)
            if (entry.first == user) return entry.second.c_str();
        auto found = m_names.find(user);
        if (found != m_names.end()) return found->second.c_str();
        if (m_throwErrors) Throw(IError::INVALID_ARGUMENT, "GetFriendPersonaName: unknown user");
        return "";
    }

    // ---- Cloud storage ----

    std::string CloudFolder() const { return m_home + "/users/" + std::to_string(m_userId) + "/cloud"; }

    // The file's path in the user's cloud folder, or empty (thrown with throwErrors) for a name that could
    // reach outside it.
    std::string CloudPath(const char* call, const char* name) {
        bool safe = name && *name && name[0] != '/';
        for (const char* c = name; safe && *c; ++c)
            if (*c == '\\') safe = false;
        if (safe) {
            std::string part;
            std::istringstream parts(name);
            while (std::getline(parts, part, '/'))
                if (part == ".." || part == "." || part.empty()) safe = false;
        }
        if (!safe) {
            if (m_throwErrors) Throw(IError::INVALID_ARGUMENT, std::string(call) + ": the file name is not valid");
            return std::string();
        }
        return CloudFolder() + "/" + name;
    }

    void FileWrite(const char* name, const void* data, std::uint32_t size) {
        CheckFault("FileWrite");
        std::lock_guard hold(m_lock);
        RequireSignedIn("FileWrite");
        const std::string path = CloudPath("FileWrite", name);
        if (path.empty()) return;
        const std::string folder = path.substr(0, path.rfind('/'));
        const std::string temporary = path + ".tmp";
        bool written = MakeFolders(folder);
        if (written) {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (size) out.write(static_cast<const char*>(data), size);
            out.flush();
            written = static_cast<bool>(out);
        }
        if (written) written = std::rename(temporary.c_str(), path.c_str()) == 0;
        if (!written) {
            std::remove(temporary.c_str());
            if (m_throwErrors) Throw(IError::RUNTIME_ERROR, std::string("FileWrite: cannot write ") + name);
        }
    }

    std::uint32_t FileRead(const char* name, void* data, std::uint32_t length) {
        CheckFault("FileRead");
        std::lock_guard hold(m_lock);
        RequireSignedIn("FileRead");
        const std::string path = CloudPath("FileRead", name);
        if (path.empty() || !data || length == 0) return 0;
        std::ifstream in(path, std::ios::binary);
        in.read(static_cast<char*>(data), length);
        return static_cast<std::uint32_t>(in.gcount());
    }

    bool FileExists(const char* name) {
        CheckFault("FileExists");
        std::lock_guard hold(m_lock);
        RequireSignedIn("FileExists");
        const std::string path = CloudPath("FileExists", name);
        struct stat info {};
        return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    std::uint32_t GetFileSize(const char* name) {
        CheckFault("GetFileSize");
        std::lock_guard hold(m_lock);
        RequireSignedIn("GetFileSize");
        const std::string path = CloudPath("GetFileSize", name);
        struct stat info {};
        if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
        return static_cast<std::uint32_t>(std::min<long long>(info.st_size, UINT32_MAX));
    }

    // The user's cloud files, relative names in name order (the listing is made anew by each count).
    void ListCloud(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) return;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || name.ends_with(".tmp")) continue;
            const std::string path = folder + "/" + name;
            struct stat info {};
            if (stat(path.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) ListCloud(path, prefix + name + "/", out);
            else if (S_ISREG(info.st_mode)) out.push_back(prefix + name);
        }
        closedir(dir);
    }

    std::uint32_t GetFileCount() {
        CheckFault("GetFileCount");
        std::lock_guard hold(m_lock);
        RequireSignedIn("GetFileCount");
        m_cloudNames.clear();
        ListCloud(CloudFolder(), "", m_cloudNames);
        std::sort(m_cloudNames.begin(), m_cloudNames.end());
        return static_cast<std::uint32_t>(m_cloudNames.size());
    }

    const char* GetFileNameByIndex(std::uint32_t index) {
        CheckFault("GetFileNameByIndex");
        std::lock_guard hold(m_lock);
        RequireSignedIn("GetFileNameByIndex");
        if (index >= m_cloudNames.size()) {
            if (m_throwErrors) Throw(IError::INVALID_ARGUMENT, "file index out of range");
            return nullptr;
        }
        return m_cloudNames[index].c_str();
    }

    // ---- Apps and overlay ----

    void GetLanguageCopy(char* buffer, std::uint32_t size) {
        CheckFault("GetCurrentGameLanguageCopy");
        std::lock_guard hold(m_lock);
        CopyText(m_language, buffer, size);
    }

private:
    bool Ready() {
        std::lock_guard hold(m_lock);
        return m_initialised;
    }

    // Under m_lock.
    void RequireSignedIn(const char* call) {
        if (!m_signedIn && m_throwErrors) Throw(IError::INVALID_STATE, std::string(call) + ": the user is not signed in");
    }

    UserPart m_user;
    FriendsPart m_friends;
    StatsPart m_stats;
    StoragePart m_storage;
    UtilsPart m_utils;
    AppsPart m_apps;
    RegistrarPart m_registrar;

    std::mutex m_lock;
    bool m_initialised = false;
    bool m_throwErrors = false;
    bool m_signedIn = false;
    bool m_loggedOn = false;
    SignInPolicy m_policy = SignInPolicy::kOk;
    std::string m_userName;
    GalaxyID m_userId = 0;
    std::string m_language;
    std::string m_home;
    std::vector<std::pair<int, IGalaxyListener*>> m_listeners;
    std::deque<std::function<void()>> m_events;
    std::vector<std::pair<GalaxyID, std::string>> m_friendList;
    std::map<std::string, std::int32_t> m_ints;
    std::map<std::string, float> m_floats;
    std::map<std::string, std::uint32_t> m_achievements;
    // The names of the last GetFileCount, which GetFileNameByIndex reads.
    std::vector<std::string> m_cloudNames;
    // The entries of the last leaderboard request, which GetRequestedLeaderboardEntry reads.
    std::vector<RequestedEntry> m_requested;
    // The display names of the users the boards read so far hold.
    std::map<GalaxyID, std::string> m_names;
    std::string m_nameOverride;
    // Only the process's instance takes the injected invitations.
    bool m_isProcessInstance = false;
    // Declared last: destroyed first, while the rest is still whole.
    qvgalaxy::LobbyLink m_link;
};

void UserPart::SignIn(IAuthListener* listener) { m_client.SignIn(listener); }
bool UserPart::SignedIn() { return m_client.SignedIn(); }
bool UserPart::IsLoggedOn() { return m_client.IsLoggedOn(); }
GalaxyID UserPart::GetGalaxyID() { return m_client.GetGalaxyID(); }

void FriendsPart::GetPersonaNameCopy(char* buffer, std::uint32_t size) { m_client.GetPersonaNameCopy(buffer, size); }
void FriendsPart::RequestFriendList() { m_client.RequestFriendList(); }
std::uint32_t FriendsPart::GetFriendCount() { return m_client.GetFriendCount(); }
GalaxyID FriendsPart::GetFriendByIndex(std::uint32_t index) { return m_client.GetFriendByIndex(index); }
void FriendsPart::GetFriendPersonaNameCopy(GalaxyID id, char* buffer, std::uint32_t size) {
    m_client.GetFriendPersonaNameCopy(id, buffer, size);
}
const char* FriendsPart::GetFriendPersonaName(GalaxyID id) { return m_client.PersonaName(id); }
void FriendsPart::ShowOverlayInviteDialog(const char* connectionString) {
    CheckFault("ShowOverlayInviteDialog");
    RecordOverlay("invite dialog", connectionString);
}

void StatsPart::RequestUserStatsAndAchievements(GalaxyID userID) { m_client.RequestStats(userID); }
void StatsPart::StoreStatsAndAchievements() { m_client.StoreStats(); }
void StatsPart::SetStatInt(const char* name, std::int32_t value) { m_client.SetStatInt(name, value); }
std::int32_t StatsPart::GetStatInt(const char* name) { return m_client.GetStatInt(name); }
void StatsPart::SetStatFloat(const char* name, float value) { m_client.SetStatFloat(name, value); }
float StatsPart::GetStatFloat(const char* name) { return m_client.GetStatFloat(name); }
void StatsPart::SetAchievement(const char* name) { m_client.SetAchievement(name); }
void StatsPart::ClearAchievement(const char* name) { m_client.ClearAchievement(name); }
void StatsPart::GetAchievement(const char* name, bool& unlocked, std::uint32_t& unlockTime) {
    m_client.GetAchievement(name, unlocked, unlockTime);
}

void StatsPart::RequestLeaderboards() { m_client.RequestLeaderboards(); }
void StatsPart::FindOrCreateLeaderboard(const char* name, const char*, LeaderboardSortMethod sortMethod,
                                        LeaderboardDisplayType displayType) {
    m_client.FindOrCreateLeaderboard(name, sortMethod, displayType);
}
void StatsPart::RequestLeaderboardEntriesGlobal(const char* name, std::uint32_t start, std::uint32_t end) {
    m_client.RequestGlobal(name, start, end);
}
void StatsPart::RequestLeaderboardEntriesAroundUser(const char* name, std::uint32_t before, std::uint32_t after, GalaxyID user) {
    m_client.RequestAroundUser(name, before, after, user);
}
void StatsPart::RequestLeaderboardEntriesForUsers(const char* name, const GalaxyID* users, std::uint32_t count) {
    m_client.RequestForUsers(name, users, count);
}
void StatsPart::GetRequestedLeaderboardEntry(std::uint32_t index, std::uint32_t& rank, std::int32_t& score, GalaxyID& user) {
    m_client.GetRequestedEntry(index, rank, score, nullptr, 0, nullptr, user);
}
void StatsPart::GetRequestedLeaderboardEntryWithDetails(std::uint32_t index, std::uint32_t& rank, std::int32_t& score,
                                                        void* details, std::uint32_t size, std::uint32_t& outSize,
                                                        GalaxyID& user) {
    m_client.GetRequestedEntry(index, rank, score, details, size, &outSize, user);
}
std::uint32_t StatsPart::GetLeaderboardEntryCount(const char* name) { return m_client.EntryCount(name); }
void StatsPart::SetLeaderboardScore(const char* name, std::int32_t score, bool force) {
    m_client.SetScore("SetLeaderboardScore", name, score, nullptr, 0, force);
}
void StatsPart::SetLeaderboardScoreWithDetails(const char* name, std::int32_t score, const void* details, std::uint32_t size,
                                               bool force) {
    m_client.SetScore("SetLeaderboardScoreWithDetails", name, score, details, size, force);
}

void StoragePart::FileWrite(const char* name, const void* data, std::uint32_t size) { m_client.FileWrite(name, data, size); }
std::uint32_t StoragePart::FileRead(const char* name, void* data, std::uint32_t length) {
    return m_client.FileRead(name, data, length);
}
bool StoragePart::FileExists(const char* name) { return m_client.FileExists(name); }
std::uint32_t StoragePart::GetFileSize(const char* name) { return m_client.GetFileSize(name); }
std::uint32_t StoragePart::GetFileCount() { return m_client.GetFileCount(); }
const char* StoragePart::GetFileNameByIndex(std::uint32_t index) { return m_client.GetFileNameByIndex(index); }

void UtilsPart::ShowOverlayWithWebPage(const char* url) {
    CheckFault("ShowOverlayWithWebPage");
    RecordOverlay("web page", url);
}

void AppsPart::GetCurrentGameLanguageCopy(char* buffer, std::uint32_t size, std::uint64_t) { m_client.GetLanguageCopy(buffer, size); }

void RegistrarPart::Register(int type, IGalaxyListener* listener) { m_client.Register(type, listener); }
void RegistrarPart::Unregister(int type, IGalaxyListener* listener) { m_client.Unregister(type, listener); }

std::mutex& FactoryLock() {
    static std::mutex lock;
    return lock;
}
std::unique_ptr<Client>& TheInstance() {
    static std::unique_ptr<Client> instance;
    return instance;
}

}  // namespace

IGalaxy* GalaxyFactory::CreateInstance() {
    std::lock_guard hold(FactoryLock());
    if (!TheInstance()) {
        TheInstance() = std::make_unique<Client>();
        TheInstance()->MarkProcessInstance();
    }
    return TheInstance().get();
}

IGalaxy* GalaxyFactory::GetInstance() {
    std::lock_guard hold(FactoryLock());
    return TheInstance().get();
}

void GalaxyFactory::ResetInstance() {
    std::unique_ptr<Client> gone;
    std::lock_guard hold(FactoryLock());
    gone = std::move(TheInstance());
}

}  // namespace galaxy::api

void qvGalaxy_ThrowOnCall(const char* call, qvGalaxyThrow kind, int times) {
    if (!call) return;
    auto& control = galaxy::api::TheControl();
    std::lock_guard hold(control.lock);
    if (times <= 0) control.faults.erase(call);
    else control.faults[call] = {kind, times};
}

void qvGalaxy_FailRequest(const char* request, int reason) {
    if (!request) return;
    auto& control = galaxy::api::TheControl();
    std::lock_guard hold(control.lock);
    control.failures[request] = reason < 0 ? 0 : reason;
}

std::vector<qvGalaxyOverlayCall> qvGalaxy_OverlayCalls() {
    auto& control = galaxy::api::TheControl();
    std::lock_guard hold(control.lock);
    return control.overlay;
}

void qvGalaxy_ResetControl() {
    auto& control = galaxy::api::TheControl();
    std::lock_guard hold(control.lock);
    control.faults.clear();
    control.failures.clear();
    control.overlay.clear();
}

std::uint64_t qvGalaxy_IdForName(const std::string& name) {
    std::uint32_t hash = 0x811C9DC5u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x01000193u;
    }
    return 0x0100000000000000ull | hash;
}

void qvGalaxy_InjectGameJoinRequest(std::uint64_t user, const char* connectionString) {
    auto& control = galaxy::api::TheControl();
    std::lock_guard hold(control.lock);
    control.invitations.emplace_back(true, user, connectionString ? connectionString : "");
}

void qvGalaxy_InjectGameInvitation(std::uint64_t user, const char* connectionString) {
    auto& control = galaxy::api::TheControl();
    std::lock_guard hold(control.lock);
    control.invitations.emplace_back(false, user, connectionString ? connectionString : "");
}

std::uint16_t qvGalaxy_HostBroker(std::uint16_t port) { return qvgalaxy::HostBroker(port); }
void qvGalaxy_StopBroker() { qvgalaxy::StopHostedBroker(); }

std::unique_ptr<galaxy::api::IGalaxy> qvGalaxy_MakeClient(const std::string& userName) {
    return std::make_unique<galaxy::api::Client>(userName);
}

void qvGalaxy_DropPackets(galaxy::api::IGalaxy* client, int count) {
    if (auto* local = dynamic_cast<galaxy::api::Client*>(client)) local->DropPackets(count);
}
