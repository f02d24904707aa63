#pragma once
// Network sessions: the description of one game that machines can find and join, and its session-info
// text, the answer a host gives to a session request.
//
// The session-info text is a row of pairs, each a backslash, the key, a backslash and the value:
//     \name\abc\players\2\max_players\6\current_max_players\6\members\1\max_members\6
// then optional "game_type", "game_variant", "game_state", "gcnt" and whatever the provider adds. The
// whole text with its terminating zero never passes 1300 bytes: a pair that would pass it is not added.
//
// Reading parses the pairs and matches keys whole, so a session named "max_players" or "gcnt7" cannot
// shadow the real keys. Values read back cut at 255 characters.
//
// Threads: main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/network/qv_NetAddress.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/objects/qv_ReferenceCount.h"
#include "engine/system/objects/qv_Singleton.h"

namespace QV {

class NetworkSession;

struct NetworkSessionDesc {
    static constexpr std::size_t kNameBytes = 128;
    static constexpr std::size_t kHostDescriptionBytes = 60;

    qvNetAddress address{};                                  // where the session's host is reached
    std::uint8_t hostDescription[kHostDescriptionBytes] = {};  // the host's member description
    char name[kNameBytes] = {};                              // zero-terminated, at most 127 characters
    std::int16_t maxMembers = 0;
    std::int16_t members = 0;
    std::int16_t maxPlayers = 0;
    std::int16_t currentMaxPlayers = 0;
    std::int16_t players = 0;
    std::int16_t privateSlots = 0;
    std::int16_t ping = 0;    // not filled by the local-network provider
    std::int16_t status = 0;  // not filled by the local-network provider
    std::optional<std::u16string> gameState;
    std::optional<std::u16string> gameType;
    std::optional<std::u16string> gameVariant;
    std::optional<std::u16string> extraText1;  // carried with the session, not used by the engine
    std::optional<std::u16string> extraText2;
    std::int32_t lastSeenMs = 0;           // real-time clock when the enumeration last heard of it
    std::uint8_t joinIntoPrivateSlot = 0;  // sent with the join request
    std::optional<std::string> sessionInfo;  // the text of the last session-info answer
    std::uint32_t opaque[4] = {};          // handed to joiners in the join reply; no meaning here
    NetworkSession* next = nullptr;        // the enumeration list

    // Copies text into name, cut to 127 characters and terminated.
    void SetName(std::string_view text);

    // Free slots (the join and player-request tests):
    // a machine may join while members < max members and players < current max players;
    bool HasMachineSlot() const { return members < maxMembers && players < currentMaxPlayers; }
    // an invited player fits while players < current max players;
    bool HasPrivatePlayerSlot() const { return players < currentMaxPlayers; }
    // a public player fits while the players without the private flag < max players - private slots.
    bool HasPublicPlayerSlot(int publicPlayers) const { return publicPlayers < maxPlayers - privateSlots; }
};

// One session: the current session of the layer, an enumeration entry, a hosting template. Games put
// their own subclass in its place by registering it with the class factory under "NetworkSession".
// Reference-counted: a fresh session has one owner.
class NetworkSession : public NetworkSessionDesc, public qvIClassFactoryBase, public ReferenceCount {
public:
    NetworkSession() = default;
    ~NetworkSession() override = default;

    int Initialise(void* /*argument*/) override { return 0; }
    virtual void Destroy() { delete this; }

    // Every description field, the strings and the session-info text deeply, and the opaque values.
    // The enumeration link stays this session's own.
    void CopyFrom(const NetworkSessionDesc& other);
    // left out(ui): the named session properties (SetProperty, SetPropertyNotify, FindProperty, the
    // property block and the listener) wait for the property store to sit below the network library.
    // left out(scripting): the "network_session" faces (index, new index, release, equality).
};

// The one factory of sessions.
class NetworkSessionManager : public Singleton<NetworkSessionManager> {
public:
    NetworkSessionManager() = default;
    virtual ~NetworkSessionManager() = default;

    // The object registered under "NetworkSession" when it is a session, else a plain session; null when
    // memory runs out.
    virtual NetworkSession* CreateSession();
    // CreateSession, then a copy of the description.
    NetworkSession* CreateSessionFrom(const NetworkSessionDesc& description);
};

// Makes the manager when there is none; it lives for the rest of the process.
NetworkSessionManager* CreateSessionManager();

}  // namespace QV

// An enumeration entry from a session-info answer of sender: null when the text has no "name", else a
// new session from the manager with the address, the text's values, last seen = nowMs and a copy of the
// text. Null too when there is no manager or memory runs out.
QV::NetworkSession* qv_SessionInfo_MakeEntry(const qvNetAddress& sender, std::string_view text, std::int32_t nowMs);

// ---- session-info text ---------------------------------------------------------------------------

// The largest text, its terminating zero included.
inline constexpr std::size_t kQvSessionInfoMaxBytes = 1300;
// The longest value a lookup returns.
inline constexpr std::size_t kQvSessionInfoMaxValue = 255;

// Appends "\key\value" when the text, terminator included, stays within 1300 bytes; otherwise leaves the
// text as it was and answers false.
bool qv_SessionInfo_AddPair(std::string& text, std::string_view key, std::string_view value);

// The text of a session: the six counts, then the present game strings (narrowed to UTF-8), then "gcnt"
// with nextId when it is not 0. A provider's hook appends its own pairs with qv_SessionInfo_AddPair.
std::string qv_SessionInfo_Build(const QV::NetworkSessionDesc& session, std::uint32_t nextId);

// The value of key (matched whole) in text, cut at 255 characters; none when the key is absent. A text
// that does not start with a backslash, or a key without a value separator, has no such pair.
std::optional<std::string> qv_SessionInfo_Find(std::string_view text, std::string_view key);

// Fills the name, the counts and the game strings of session from text (missing counts stay 0, missing
// strings stay absent; counts parse as decimal). False, with session unchanged, when the text has no
// "name": such an answer is no session.
bool qv_SessionInfo_Read(std::string_view text, QV::NetworkSessionDesc& session);
