// GogLobbyData: how a hosted network session is advertised through the platform lobby's data, and how a
// listed lobby becomes a session description again.
//
// The host writes its session's limits, kind and every session property as text pairs on the lobby
// ("PUBLIC_SLOTS", "MATCH_TYPE", "MAX_PLAYER", "MAX_MEMBER", "CURRENT_AIPLAYERS", "GAME_TYPE", "MAP_TYPE",
// "GAME_VARIANT", "BUILD_NUMBER", then one pair per property) and remembers the last value written for
// each key, so that a later frame can write again whatever the lobby shows otherwise (a write that failed,
// or another writer). Players who list lobbies read the pairs back into session descriptions.
//
// Everything read from a lobby is another machine's text: integers are parsed with bounds and clamped to
// what the network layer can hold, texts are cut to the lengths of their fields.
//
// Threads: main thread, as the lobby object's callers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QV {
class NetworkSession;
struct NetworkSessionDesc;
}  // namespace QV

namespace QV::PlatformDependentServices {

class IGogLobby;

// The network game's search filters, as it hands them to a search for sessions.
inline constexpr int kGogFilterNumeric = 1;
inline constexpr int kGogFilterString = 2;
struct GogLobbyFilter {
    int kind = 0;  // kGogFilterNumeric or kGogFilterString; other kinds are ignored
    int number = 0;
    std::string text;
    const char16_t* key = nullptr;  // the lobby data key
    int comparison = 0;             // the game's comparison code (qv_Gog_ComparisonType)
};
struct GogLobbyFilterSet {
    int count = 0;
    GogLobbyFilter* entries = nullptr;
};

// A filter as the platform's list request takes it.
struct GogListFilter {
    enum Kind { kString, kNumerical, kNearValue } kind = kString;
    std::string key;
    std::string text;
    int number = 0;
    int comparison = 0;
};

// The most players and machines a session of the network layer holds: lobby integers are clamped to
// 0 .. this.
inline constexpr int kGogLobbyLimitMax = 32;
// The session flags of a session read from a lobby.
inline constexpr std::uint32_t kGogLobbySessionFlags = 2051;
// The peer address kind of a platform user or lobby: kind 3, length 8, the 64-bit ID least significant
// byte first.
inline constexpr std::uint8_t kGogAddressLength = 8;

class GogLobbyData {
public:
    // Works on the given lobby object (the process's own when null).
    explicit GogLobbyData(IGogLobby* lobby = nullptr);

    // ---- writing ----
    // The description keys, the properties and the build number on the current lobby; 123 without a
    // session, else 0. (Whoever hosts resets its own hosting state and registers the host address first.)
    int PublishSessionDescription(const NetworkSession* session);
    // Every session property as a pair, in name order; nothing for a null session.
    void PublishSessionProperties(const NetworkSession* session);
    // "BUILD_NUMBER" when there is a current lobby and the recorded value is another; then recorded.
    void PublishBuildNumber();
    // "PUBLIC_SLOTS" once a member joined: player limit - reserved slots - 1 (0 when the reserved slots
    // are not below the limit).
    void PublishPublicSlotsAfterJoin(const NetworkSessionDesc& session);
    // Writes one key on the current lobby whatever was recorded, then records it. Wide text keeps a
    // unit below 256 as its low byte and turns any other into 0xA4.
    void SetLobbyDataText(const char* key, const char* text);
    void SetLobbyDataWide(const char* key, const char16_t* text);
    void SetLobbyDataInt(const char* key, int value);
    // Every recorded pair read back from the lobby and written again where the lobby's value differs,
    // case ignored.
    void ReassertRecordedValues();

    // ---- the record of published values ----
    bool IsRecordedValue(std::string_view key, std::string_view value) const;
    void RecordValue(std::string_view key, std::string_view value);
    void ClearRecordedValues() { m_recorded.clear(); }
    const std::vector<std::pair<std::string, std::string>>& RecordedValues() const { return m_recorded; }

    // ---- reading ----
    // Fills session from a listed lobby; join also takes the member count and the host's name. True.
    bool ReadSessionFromLobby(std::uint64_t lobby, NetworkSession& session, bool join);
    // The lobby's pairs whose keys do not begin "__" become the session's text properties.
    void ReadSessionPropertiesFromLobby(std::uint64_t lobby, NetworkSession& session);

    // ---- settings ----
    void SetBuildNumber(std::string build) { m_build = std::move(build); }
    const std::string& GetBuildNumber() const { return m_build; }
    // The user whose game a join request targets; a read lobby owned by that user becomes the invite lobby.
    void SetInviter(std::uint64_t user) { m_inviter = user; }
    std::uint64_t GetInviter() const { return m_inviter; }
    void SetInviteLobby(std::uint64_t lobby) { m_inviteLobby = lobby; }
    std::uint64_t GetInviteLobby() const { return m_inviteLobby; }

    IGogLobby& Lobby() const;

private:
    IGogLobby* m_lobby = nullptr;
    std::vector<std::pair<std::string, std::string>> m_recorded;
    std::string m_build;
    std::uint64_t m_inviter = 0;
    std::uint64_t m_inviteLobby = 0;
};

// A session property by name (the session's listener hears of a changed value before it is stored).
void SetSessionStringProperty(NetworkSession& session, const char* name, const char16_t* text);
void SetSessionIntProperty(NetworkSession& session, const char* name, int value);
// The host's "name" (the display name, UTF-8) and, for a non-zero ID, "host_id" (its low 32 bits).
void PublishHostIdentity(NetworkSession& session, const std::string& displayName, std::uint64_t userId);
// The same for the network layer's current session, only while the layer is in a session.
void PublishHostIdentity();

// Lobby text read as a decimal integer: an optional minus and the leading digits (0 when there are none),
// clamped to lo .. hi.
int qv_Gog_ReadLobbyInt(const std::string& text, int lo, int hi);
// The session's lobby ID as an address of the platform's peers.
void qv_Gog_SetLobbyAddress(NetworkSessionDesc& session, std::uint64_t lobby);

// The one build filter: entry 0 becomes {string, build, "BUILD_NUMBER", equal} and the set's count 1.
bool SetBuildFilter(const char* build, GogLobbyFilterSet& set);
// The set's entries as the platform takes them: a numeric entry whose key begins "ELO_STAT" a near-value
// filter, another numeric one a numerical filter, a string entry a string filter.
std::vector<GogListFilter> qv_Gog_ConvertLobbyFilters(const GogLobbyFilterSet& set);
// Adds them to the next lobby-list request.
void ApplyLobbyFilters(const GogLobbyFilterSet& set);

}  // namespace QV::PlatformDependentServices
