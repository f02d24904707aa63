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

}  // namespace QV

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
