#include "engine/network/qv_NetworkSession.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/system/text/qv_UTF8.h"

namespace QV {

void NetworkSessionDesc::SetName(std::string_view text) {
    const std::size_t length = std::min(text.size(), kNameBytes - 1);
    std::memcpy(name, text.data(), length);
    std::memset(name + length, 0, kNameBytes - length);
}

void NetworkSession::CopyFrom(const NetworkSessionDesc& other) {
    if (&other == this) return;
    NetworkSession* const link = next;
    NetworkSessionDesc::operator=(other);
    next = link;
}

NetworkSession* NetworkSessionManager::CreateSession() {
    if (NetworkSession* made = ClassFactory::CreateOfKind<NetworkSession>("NetworkSession")) return made;
    return new (std::nothrow) NetworkSession();
}

NetworkSession* NetworkSessionManager::CreateSessionFrom(const NetworkSessionDesc& description) {
    NetworkSession* session = CreateSession();
    if (session) session->CopyFrom(description);
    return session;
}

NetworkSessionManager* CreateSessionManager() {
    if (NetworkSessionManager* existing = NetworkSessionManager::GetInstance()) return existing;
    // Lives for the rest of the process: the pointer is published by the constructor.
    return new (std::nothrow) NetworkSessionManager();
}

}  // namespace QV

namespace {

constexpr char kSeparator = '\\';

// Decimal like the C library's atoi: optional sign, leading digits; anything else stops. Clamped to the
// 16-bit fields the counts live in.
std::int16_t ParseCount(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<std::int16_t>::max() + 1L) break;
    }
    if (negative) value = -value;
    value = std::clamp<long>(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
    return static_cast<std::int16_t>(value);
}

void AddWide(std::string& text, std::string_view key, const std::optional<std::u16string>& value) {
    if (value) qv_SessionInfo_AddPair(text, key, qv_WStringToUTF8(*value));
}

void ReadWide(std::string_view text, std::string_view key, std::optional<std::u16string>& out) {
    if (auto value = qv_SessionInfo_Find(text, key)) out = qv_UTF8ToWString(value->c_str());
}

}  // namespace

bool qv_SessionInfo_AddPair(std::string& text, std::string_view key, std::string_view value) {
    const std::size_t grown = text.size() + 2 + key.size() + value.size();
    if (grown + 1 > kQvSessionInfoMaxBytes) return false;
    text.reserve(grown);
    text += kSeparator;
    text += key;
    text += kSeparator;
    text += value;
    return true;
}

std::string qv_SessionInfo_Build(const QV::NetworkSessionDesc& session, std::uint32_t nextId) {
    std::string text;
    const std::string_view name(session.name, strnlen(session.name, sizeof session.name));
    qv_SessionInfo_AddPair(text, "name", name);
    qv_SessionInfo_AddPair(text, "players", std::to_string(session.players));
    qv_SessionInfo_AddPair(text, "max_players", std::to_string(session.maxPlayers));
    qv_SessionInfo_AddPair(text, "current_max_players", std::to_string(session.currentMaxPlayers));
    qv_SessionInfo_AddPair(text, "members", std::to_string(session.members));
    qv_SessionInfo_AddPair(text, "max_members", std::to_string(session.maxMembers));
    AddWide(text, "game_type", session.gameType);
    AddWide(text, "game_variant", session.gameVariant);
    AddWide(text, "game_state", session.gameState);
    if (nextId != 0) qv_SessionInfo_AddPair(text, "gcnt", std::to_string(nextId));
    // left out(network): the provider's session-info hook appends its pairs here
    return text;
}

std::optional<std::string> qv_SessionInfo_Find(std::string_view text, std::string_view key) {
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    if (text.empty() || text.front() != kSeparator) return std::nullopt;
    std::size_t at = 1;
    while (at <= text.size()) {
        const std::size_t keyEnd = text.find(kSeparator, at);
        if (keyEnd == std::string_view::npos) return std::nullopt;  // a key without a value
        const std::size_t valueStart = keyEnd + 1;
        std::size_t valueEnd = text.find(kSeparator, valueStart);
        if (valueEnd == std::string_view::npos) valueEnd = text.size();
        if (text.substr(at, keyEnd - at) == key) {
            const std::size_t length = std::min(valueEnd - valueStart, kQvSessionInfoMaxValue);
            return std::string(text.substr(valueStart, length));
        }
        at = valueEnd + 1;
    }
    return std::nullopt;
}

bool qv_SessionInfo_Read(std::string_view text, QV::NetworkSessionDesc& session) {
    const std::optional<std::string> name = qv_SessionInfo_Find(text, "name");
    if (!name) return false;
    session.SetName(*name);
    const auto count = [&](std::string_view key) -> std::int16_t {
        const std::optional<std::string> value = qv_SessionInfo_Find(text, key);
        return value ? ParseCount(*value) : 0;
    };
    session.players = count("players");
    session.maxPlayers = count("max_players");
    session.currentMaxPlayers = count("current_max_players");
    session.members = count("members");
    session.maxMembers = count("max_members");
    ReadWide(text, "game_type", session.gameType);
    ReadWide(text, "game_variant", session.gameVariant);
    ReadWide(text, "game_state", session.gameState);
    return true;
}

QV::NetworkSession* qv_SessionInfo_MakeEntry(const qvNetAddress& sender, std::string_view text, std::int32_t nowMs) {
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    QV::NetworkSessionDesc read;
    if (!qv_SessionInfo_Read(text, read)) return nullptr;
    QV::NetworkSessionManager* manager = QV::NetworkSessionManager::GetInstance();
    QV::NetworkSession* session = manager ? manager->CreateSession() : nullptr;
    if (!session) return nullptr;
    read.address = sender;
    read.lastSeenMs = nowMs;
    read.sessionInfo = std::string(text);
    session->CopyFrom(read);
    // left out(network): the property block after the text's terminator (the property store).
    return session;
}
