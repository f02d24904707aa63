/*
 * Turns a hosted session into text pairs on a platform lobby and turns a lobby's pairs back into a
 * session. On the writing side, the typed setters end in SetLobbyDataText, which writes to the
 * lobby and updates m_recorded; ReassertRecordedValues later compares that record with the lobby.
 * On the reading side, ReadSessionFromLobby parses the limits, fills the fixed fields and then
 * copies the remaining pairs in as text properties. The free functions set the host's identity as
 * session properties, which reach the lobby when the properties are next published, and prepare
 * list filters, which must be added before the list request they are meant for.
 */
#include "engine/services/qv_GogLobbyData.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/services/qv_GogLobby.h"
#include "engine/services/qv_GogSession.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/ui/properties/qv_ZorvProperty.h"

namespace QV::PlatformDependentServices {

namespace {

constexpr std::size_t kLobbyValueMax = 255;  // the longest value a lobby read gives

// The length check comes first, so indexing b by a's length stays in range. Bytes are compared
// singly, with no knowledge of UTF-8.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, so bytes of 0x80 and above
        // must pass through unsigned char.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y && std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

std::u16string Wide(const std::string& utf8) { return qv_UTF8ToWString(utf8.c_str()); }

// A float property's value as the signed 32-bit integer the lobby shows (cut towards zero, clamped).
std::int32_t TruncatedFloat(float value) {
    // NaN fails both range comparisons below and would reach the cast, where converting it is
    // undefined.
    if (std::isnan(value)) return 0;
    // As a float this constant rounds to 2147483648, the first value too large for the result, so
    // >= is needed; the next float below, 2147483520, still converts.
    if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

// Parsing stops at the first character that is not a digit, and only then is the result clamped.
// With limits 0 and 32, "12abc" gives 12, "40" gives 32, and "-5" and "abc" give 0. The caller
// must pass lo no greater than hi, as std::clamp requires.
int qv_Gog_ReadLobbyInt(const std::string& text, int lo, int hi) {
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    long long value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        // Digits past this bound are consumed but not added, so a very long number cannot
        // overflow. The value peaks at 9,999,999,999,999, which is already beyond any int, so the
        // clamp still lands on the correct limit.
        if (value < 1'000'000'000'000LL) value = value * 10 + (text[i] - '0');
    }
    if (!any) value = 0;
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, lo, hi));
}

void qv_Gog_SetLobbyAddress(NetworkSessionDesc& session, std::uint64_t lobby) {
    session.address = qvNetAddress{};
    session.address.kind = kQvNetAddrSocket;
    session.address.length = kGogAddressLength;
    // Lobby 0x0102 gives data[0] = 2, data[1] = 1 and zeros after that.
    for (int b = 0; b < 8; ++b) session.address.data[b] = static_cast<std::uint8_t>(lobby >> (8 * b));
}

GogLobbyData::GogLobbyData(IGogLobby* lobby) : m_lobby(lobby) {}

// The fallback is resolved on each call, so an object built without a lobby follows whatever
// GogLobby::Get() returns at that time.
IGogLobby& GogLobbyData::Lobby() const { return m_lobby ? *m_lobby : GogLobby::Get(); }

// ---- writing ----

void GogLobbyData::SetLobbyDataText(const char* key, const char* text) {
    if (!key) return;
    const char* value = text ? text : "";
    // A failed write is not reported: the value is recorded all the same and re-asserted later.
    Lobby().SetLobbyData(key, value, 0);
    RecordValue(key, value);
}

void GogLobbyData::SetLobbyDataWide(const char* key, const char16_t* text) {
    // The record keeps this narrowed text, not the wide original, so later comparisons are made
    // against what was actually sent.
    const std::string narrow = qv_WideToString(text ? text : u"");
    SetLobbyDataText(key, narrow.c_str());
}

void GogLobbyData::SetLobbyDataInt(const char* key, int value) {
    SetLobbyDataText(key, std::to_string(value).c_str());
}

int GogLobbyData::PublishSessionDescription(const NetworkSession* session) {
    if (!session) return kQvNetErrGeneric;
    const int players = session->maxPlayers;
    const int reserved = session->privateSlots;
    // With 8 players and 2 reserved slots this writes 6; with more reserved slots than players it
    // writes 0 rather than a negative number.
    SetLobbyDataInt("PUBLIC_SLOTS", players < reserved ? 0 : players - reserved);
    SetLobbyDataText("MATCH_TYPE", session->ranked ? "MATCH_TYPE_RANKED" : "MATCH_TYPE_PLAYER");
    SetLobbyDataInt("MAX_PLAYER", players);
    SetLobbyDataInt("MAX_MEMBER", session->maxMembers);
    SetLobbyDataInt("CURRENT_AIPLAYERS", 0);
    // An unset optional leaves its key untouched, both on the lobby and in the record.
    if (session->gameType) SetLobbyDataWide("GAME_TYPE", session->gameType->c_str());
    if (session->mapType) SetLobbyDataWide("MAP_TYPE", session->mapType->c_str());
    if (session->gameVariant) SetLobbyDataWide("GAME_VARIANT", session->gameVariant->c_str());
    // Properties follow the fixed keys, so a property that shares a name with one of them replaces
    // its value.
    PublishSessionProperties(session);
    PublishBuildNumber();
    return 0;
}

void GogLobbyData::PublishPublicSlotsAfterJoin(const NetworkSessionDesc& session) {
    const int players = session.maxPlayers;
    const int reserved = session.privateSlots;
    // The extra 1 accounts for the member who joined: 8 players with 2 reserved gives 5, and 8
    // with 7 gives 0.
    SetLobbyDataInt("PUBLIC_SLOTS", reserved < players ? players - reserved - 1 : 0);
}

void GogLobbyData::PublishSessionProperties(const NetworkSession* session) {
    if (!session) return;
    for (const auto& [name, property] : session->GetProperties()) {
        switch (property.getType()) {
            case kQvPropertyType_WideText: SetLobbyDataWide(name.c_str(), property.getWideString()); break;
            case kQvPropertyType_Text: {
                // Going through UTF-16 gives both text types the same narrowing: the two UTF-8
                // bytes of U+00E9 reach the lobby as the single byte 0xE9.
                const std::u16string wide = qv_UTF8ToWString(property.getString());
                SetLobbyDataWide(name.c_str(), wide.c_str());
                break;
            }
            case kQvPropertyType_S32:
            case kQvPropertyType_U32: SetLobbyDataInt(name.c_str(), property.getS32()); break;
            case kQvPropertyType_Float: SetLobbyDataInt(name.c_str(), TruncatedFloat(property.getFloat())); break;
            case kQvPropertyType_Bool: SetLobbyDataText(name.c_str(), property.getBool() ? "true" : "false"); break;
            default: break;
        }
    }
}

void GogLobbyData::PublishBuildNumber() {
    // Unlike the other setters, this skips the write when the record already matches. Clearing the
    // record for a new lobby is therefore what makes the number go out again.
    if (Lobby().GetLobbyID() != 0 && !IsRecordedValue("BUILD_NUMBER", m_build))
        Lobby().SetLobbyData("BUILD_NUMBER", m_build.c_str(), 0);
    // The value is recorded even with no current lobby, which leaves the writing to
    // ReassertRecordedValues.
    RecordValue("BUILD_NUMBER", m_build);
}

void GogLobbyData::ReassertRecordedValues() {
    IGogLobby& lobby = Lobby();
    for (const auto& [key, value] : m_recorded) {
        // Ignoring case avoids rewriting a value on every pass merely because the lobby returns it
        // in different case. Writing directly to the lobby leaves m_recorded unchanged while it is
        // being iterated.
        if (!EqualIgnoringCase(lobby.GetLobbyData(key.c_str(), 0), value))
            lobby.SetLobbyData(key.c_str(), value.c_str(), 0);
    }
}

// ---- the record ----

bool GogLobbyData::IsRecordedValue(std::string_view key, std::string_view value) const {
    // RecordValue keeps keys unique, so the first match decides. Keys and values are both compared
    // with case here.
    for (const auto& [k, v] : m_recorded)
        if (k == key) return v == value;
    return false;
}

void GogLobbyData::RecordValue(std::string_view key, std::string_view value) {
    for (auto& [k, v] : m_recorded) {
        if (k == key) {
            v = value;
            return;
        }
    }
    m_recorded.emplace_back(std::string(key), std::string(value));
}

// ---- reading ----

bool GogLobbyData::ReadSessionFromLobby(std::uint64_t lobby, NetworkSession& session, bool join) {
    IGogLobby& l = Lobby();
    // A join request sets the inviter before listing, and reading the results picks out that
    // user's lobby. If several match, the last one read wins.
    if (m_inviter != 0 && l.GetLobbyOwner(lobby) == m_inviter) m_inviteLobby = lobby;
    const int memberCount = l.GetNumLobbyMembers(lobby);
    const std::string name = l.GetLobbyData("name", lobby);
    const std::string gameType = l.GetLobbyData("GAME_TYPE", lobby);
    const std::string maxMember = l.GetLobbyData("MAX_MEMBER", lobby);
    const std::string maxPlayer = l.GetLobbyData("MAX_PLAYER", lobby);
    const std::string variant = l.GetLobbyData("GAME_VARIANT", lobby);
    const std::string matchType = l.GetLobbyData("MATCH_TYPE", lobby);
    const std::string aiTakeover = l.GetLobbyData("AI_TAKEOVER", lobby);

    // A data update for an already listed lobby passes false, so its member count and host name
    // stay as the listing set them.
    if (join) {
        session.members = static_cast<std::int16_t>(std::clamp(memberCount, 0, kGogLobbyLimitMax));
        session.hostName = Wide(name);
    }
    session.gameType = Wide(gameType);
    session.gameVariant = Wide(variant);
    session.mapType = std::u16string();
    session.lobbyId = lobby;

    // Clamping to 0..32 first makes the narrowing to 16 bits below lossless, whatever the lobby
    // text says.
    const int members = qv_Gog_ReadLobbyInt(maxMember, 0, kGogLobbyLimitMax);
    const int players = qv_Gog_ReadLobbyInt(maxPlayer, 0, kGogLobbyLimitMax);
    session.maxMembers = static_cast<std::int16_t>(members);
    session.maxPlayers = static_cast<std::int16_t>(players);
    session.currentMaxPlayers = static_cast<std::int16_t>(players);
    session.aiTakeover = aiTakeover == "YES";
    // The match type is read but not applied: a listing shows no rank.
    const int difference = members - players;
    // A member limit of 10 and a player limit of 8 give 1; a difference of 1, 0 or less gives 0.
    session.privateSlots = static_cast<std::int16_t>(difference >= 2 ? difference - 1 : 0);

    session.sessionFlags = kGogLobbySessionFlags;
    // This address carries the lobby's ID. JoinSession replaces it with the lobby owner's address
    // before the handshake starts.
    qv_Gog_SetLobbyAddress(session, lobby);
    session.SetName(name);
    ReadSessionPropertiesFromLobby(lobby, session);
    return true;
}

void GogLobbyData::ReadSessionPropertiesFromLobby(std::uint64_t lobby, NetworkSession& session) {
    IGogLobby& l = Lobby();
    const int count = l.GetLobbyDataCount(lobby);
    for (int i = 0; i < count; ++i) {
        std::string key;
        std::string value = l.GetLobbyDataByIndex(i, lobby, &key);
        // An empty key covers an index that yielded no pair.
        if (key.empty() || key.compare(0, 2, "__") == 0) continue;
        if (value.size() > kLobbyValueMax) value.resize(kLobbyValueMax);
        CZorvProperty property;
        // Every pair comes back as text whatever its type when published, so an integer 5 returns
        // as "5".
        property.setString(value.c_str());
        session.SetPropertyNotify(key, property);
    }
}

// ---- session properties ----

void SetSessionStringProperty(NetworkSession& session, const char* name, const char16_t* text) {
    if (!name) return;
    CZorvProperty property;
    property.setWideString(text ? text : u"");
    session.SetPropertyNotify(name, property);
}

void SetSessionIntProperty(NetworkSession& session, const char* name, int value) {
    if (!name) return;
    CZorvProperty property;
    property.setS32(value);
    session.SetPropertyNotify(name, property);
}

void PublishHostIdentity(NetworkSession& session, const std::string& displayName, std::uint64_t userId) {
    const std::u16string name = qv_UTF8ToWString(displayName.c_str());
    // PublishSessionDescription does not write "name" itself. It reaches the lobby through this
    // property, so identity has to be set before the properties are published.
    SetSessionStringProperty(session, "name", name.c_str());
    // The low half is stored as signed: 0x100000005 becomes 5, while 0x80000001 becomes
    // -2147483647.
    if (userId != 0) SetSessionIntProperty(session, "host_id", static_cast<std::int32_t>(userId & 0xFFFFFFFFu));
}

void PublishHostIdentity() {
    if (qv_DataDist_GetState() != kQvNetStateInSession) return;
    NetworkSession* session = qv_DataDist_GetSession();
    if (!session) return;
    PublishHostIdentity(*session, qv_Gog_GetUserName(), qv_Gog_GetUserId());
}

// ---- filters ----

bool SetBuildFilter(const char* build, GogLobbyFilterSet& set) {
    // The set points into this static storage, so it stays usable after the return, but the next
    // call overwrites the entry for every set filled earlier.
    static GogLobbyFilter entries[5];
    static const char16_t kKey[] = u"BUILD_NUMBER";
    entries[0].kind = kGogFilterString;
    entries[0].text = build ? build : "";
    entries[0].key = kKey;
    entries[0].comparison = 0;
    set.count = 1;
    set.entries = entries;
    return true;
}

std::vector<GogListFilter> qv_Gog_ConvertLobbyFilters(const GogLobbyFilterSet& set) {
    std::vector<GogListFilter> out;
    // A default-constructed set, as used when no build number is known, ends here and adds no
    // filters.
    if (!set.entries) return out;
    for (int i = 0; i < set.count; ++i) {
        const GogLobbyFilter& entry = set.entries[i];
        GogListFilter filter;
        filter.key = qv_WideToString(entry.key ? entry.key : u"");
        filter.comparison = entry.comparison;
        if (entry.kind == kGogFilterNumeric) {
            filter.number = entry.number;
            filter.kind = filter.key.size() >= 8 && filter.key.compare(0, 8, "ELO_STAT") == 0 ? GogListFilter::kNearValue
                                                                                             : GogListFilter::kNumerical;
        } else if (entry.kind == kGogFilterString) {
            filter.kind = GogListFilter::kString;
            filter.text = entry.text;
        } else {
            continue;
        }
        out.push_back(std::move(filter));
    }
    return out;
}

void ApplyLobbyFilters(const GogLobbyFilterSet& set) {
    // The converted vector lives until the loop ends, which keeps the c_str() pointers valid
    // during each call.
    for (const GogListFilter& f : qv_Gog_ConvertLobbyFilters(set)) {
        switch (f.kind) {
            case GogListFilter::kNearValue: qv_Gog_AddLobbyNearValueFilter(f.key.c_str(), f.number); break;
            case GogListFilter::kNumerical: qv_Gog_AddLobbyNumericalFilter(f.key.c_str(), f.number, f.comparison); break;
            case GogListFilter::kString: qv_Gog_AddLobbyStringFilter(f.key.c_str(), f.text.c_str(), f.comparison); break;
        }
    }
}

}  // namespace QV::PlatformDependentServices
