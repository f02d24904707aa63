/*
 * Holds a session's description and named properties, and turns both into the bytes of a
 * session-info answer and back. On the sending side qv_SessionInfo_Build makes the text and
 * BuildPropertyBlock the block. On the receiving side qv_SessionInfo_MakeEntry splits the body at
 * the first zero, parses the text, gets a session from the manager and fills it. The manager must
 * therefore exist before answers are read. Writer and reader of the block share the field widths
 * below and must change together.
 */
#include "engine/network/qv_NetworkSession.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_DataDist.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/text/qv_UTF8.h"

namespace QV {

void NetworkSessionDesc::SetName(std::string_view text) {
    const std::size_t length = std::min(text.size(), kNameBytes - 1);
    // With 127 as the limit at least one zero always follows: "abc" copies 3 bytes and clears 125,
    // a 200-character text copies 127 and clears 1. Clearing the whole tail also removes the rest
    // of a longer earlier name.
    std::memcpy(name, text.data(), length);
    std::memset(name + length, 0, kNameBytes - length);
}

void NetworkSession::CopyFrom(const NetworkSessionDesc& other) {
    if (&other == this) return;
    // The assignment below replaces every description field, next included. Without saving the
    // link, a session standing in a list would be joined to the other session's neighbours.
    NetworkSession* const link = next;
    NetworkSessionDesc::operator=(other);
    next = link;
}

void NetworkSession::CopyFrom(const NetworkSession& other) {
    if (&other == this) return;
    // The cast selects the description overload; without it this method would call itself
    // endlessly. The Lua count is not copied, because it belongs to the scripts holding this
    // object.
    CopyFrom(static_cast<const NetworkSessionDesc&>(other));
    m_listener = other.m_listener;
    m_properties = other.m_properties;
}

void NetworkSession::SetProperty(std::string_view name, const CZorvProperty& property, bool notify) {
    auto found = m_properties.find(name);
    const bool differs = found == m_properties.end() || !found->second.equals(property);
    // The listener runs before the store, so during the call FindProperty still gives the old
    // value, or null for a new name. Storing an equal value tells nobody.
    if (differs && m_listener && notify) {
        const std::string key(name);
        CZorvProperty told(qv_String_Crc32OrZero(key.c_str()));
        told.assign(property);
        m_listener->OnPropertyChanged(&told);
    }
    // The map compares string views directly, so a std::string key is built only for a name not
    // yet stored.
    if (found == m_properties.end()) found = m_properties.try_emplace(std::string(name)).first;
    found->second.assign(property);
}

CZorvProperty* NetworkSession::FindProperty(std::string_view name) {
    const auto found = m_properties.find(name);
    return found == m_properties.end() ? nullptr : &found->second;
}

const CZorvProperty* NetworkSession::FindProperty(std::string_view name) const {
    const auto found = m_properties.find(name);
    return found == m_properties.end() ? nullptr : &found->second;
}

int NetworkSession::LuaIndex(CLuaStack& stack) const {
    const char* key = nullptr;
    // The size is tested before slot 0 is read. The returned number is the count of pushed values,
    // so 0 gives the script nothing.
    if (stack.size() < 1 || !stack.tryGet_qvText(0, &key) || !key) return 0;
    const CZorvProperty* property = FindProperty(key);
    if (!property) return 0;
    return qv_Lua_PushZorvProperty(stack, *property);
}

int NetworkSession::LuaNewIndex(CLuaStack& stack) {
    // At most two entries are taken, fewer when the stack is shorter.
    if (stack.size() > 0) stack.popFront(std::min(stack.size(), 2));
    return 0;
}

void NetworkSession::LuaRelease() {
    if (m_luaReferences > 0) --m_luaReferences;
    // Must stay last: it may delete this session, after which no member can be touched.
    Release();
}

bool NetworkSession::LuaEquals(const NetworkSession& other) const {
    return qv_DataDist_SameAddress(&address, &other.address);
}

namespace {

constexpr std::uint32_t kBlockCountBits = 8;
constexpr std::uint32_t kBlockNameLengthBits = 8;
constexpr std::size_t kBlockMaxName = 255;
constexpr std::size_t kBlockMaxCount = 255;

// Containers and pointers have no wire form: writing one would leave its name without a value.
bool TravelsOnTheWire(const CZorvProperty& property) {
    // Relies on the kinds with a wire form being numbered without a gap from None to Bool. A kind
    // added inside that range would be written too.
    const std::int32_t type = property.getType();
    return type >= kQvPropertyType_None && type <= kQvPropertyType_Bool;
}

}  // namespace

void NetworkSession::WritePropertyBlock(qvBitStream& stream) const {
    // The count precedes the entries, so a first pass has to find it. Both passes must apply the
    // same test, or the count would not match what follows.
    std::size_t count = 0;
    for (const auto& [name, property] : m_properties)
        if (TravelsOnTheWire(property) && name.size() <= kBlockMaxName) ++count;
    // 255 is the largest number 8 bits hold. With more properties, the first 255 in name order
    // travel.
    count = std::min(count, kBlockMaxCount);
    if (!qv_BitStream_WriteBits(&stream, static_cast<std::uint32_t>(count), kBlockCountBits)) return;
    std::size_t written = 0;
    for (const auto& [name, property] : m_properties) {
        if (written == count) break;
        if (!TravelsOnTheWire(property) || name.size() > kBlockMaxName) continue;
        // A later, smaller field could still fit after one that did not: stop at the first overflow, so
        // the block is cut cleanly and the reader's first overrun is where it ends.
        if (!qv_BitStream_WriteBits(&stream, static_cast<std::uint32_t>(name.size()), kBlockNameLengthBits)) return;
        // The cast keeps bytes above 127 in UTF-8 names from widening as negative numbers.
        for (const char c : name)
            if (!qv_BitStream_WriteBits(&stream, static_cast<std::uint8_t>(c), 8)) return;
        property.writeToBitStream(stream);
        if (stream.overflow) return;
        ++written;
    }
}

void NetworkSession::ReadPropertyBlock(qvBitStream& stream, bool notify) {
    // Cleared before anything is read, so a block that ends early leaves only its own values and
    // none from before. As the map is empty, each name's first value counts as changed and is
    // reported when notify is true.
    m_properties.clear();
    const std::uint32_t count = qv_BitStream_ReadBits(&stream, kBlockCountBits);
    if (stream.overflow) return;
    std::string name;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t length = qv_BitStream_ReadBits(&stream, kBlockNameLengthBits);
        // Checking the name's full length here lets the loop below read without tests: a length of
        // 20 needs 160 bits, so with 100 left reading ends.
        if (stream.overflow || std::uint64_t{length} * 8 > qv_BitStream_BitsLeft(&stream)) return;
        name.resize(length);
        for (std::uint32_t c = 0; c < length; ++c) name[c] = static_cast<char>(qv_BitStream_ReadBits(&stream, 8));
        CZorvProperty value;
        value.readFromBitStream(stream);
        // A value that ran past the end is dropped before it reaches the map.
        if (stream.overflow) return;
        SetProperty(name, value, notify);
    }
}

std::string NetworkSession::BuildPropertyBlock() const {
    std::uint8_t buffer[kPropertyBlockBytes] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    WritePropertyBlock(stream);
    // The length is passed explicitly because the block may contain zero bytes. A property named
    // "hp" takes 32 bits before its value: 8 for the count, 8 for the length and 16 for the name.
    return std::string(reinterpret_cast<const char*>(buffer), qv_BitStream_BytesUsed(&stream));
}

NetworkSession* NetworkSessionManager::CreateSession() {
    // A null result covers both no registered class and an object of another kind; a plain session
    // then takes its place.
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
        // Stopping here keeps the number small however many digits follow. 32768 itself does not
        // stop the loop, so "-32768" comes out exact, while "32768" and "99999" are clamped to
        // 32767.
        if (value > std::numeric_limits<std::int16_t>::max() + 1L) break;
    }
    if (negative) value = -value;
    value = std::clamp<long>(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
    return static_cast<std::int16_t>(value);
}

void AddWide(std::string& text, std::string_view key, const std::optional<std::u16string>& value) {
    // A string that is present but empty still writes its pair; only an absent one is left out.
    if (value) qv_SessionInfo_AddPair(text, key, qv_WStringToUTF8(*value));
}

void ReadWide(std::string_view text, std::string_view key, std::optional<std::u16string>& out) {
    // When the key is missing, out keeps what it held.
    if (auto value = qv_SessionInfo_Find(text, key)) out = qv_UTF8ToWString(value->c_str());
}

}  // namespace

bool qv_SessionInfo_AddPair(std::string& text, std::string_view key, std::string_view value) {
    // The 2 stands for the two backslashes, so "\players\2" adds 10 bytes. The test below adds one
    // for the terminator, which leaves 1299 characters at most. A refused pair does not stop a
    // later, shorter one from being added.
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
    // The length is bounded by the array, so a name filling all 128 bytes is not read past its
    // end.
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
    return text;
}

std::optional<std::string> qv_SessionInfo_Find(std::string_view text, std::string_view key) {
    // The text is walked pair by pair and a key must match whole: a plain search for the key's letters
    // would find them inside another key or inside a value (a session named "players" would then read
    // its own name as its player count), a wrong result from any host's text.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    if (text.empty() || text.front() != kSeparator) return std::nullopt;
    // In "\name\abc\players\2" the first key spans 1 to 4 and its value 6 to 8, so at moves on to
    // 10. The last value ends at 19, the text's size, which puts at on 20 and ends the loop. When
    // a key occurs twice, the first one wins.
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
    // Looked up before any field is written, which is what leaves the session unchanged on false.
    // An empty name is still a name.
    const std::optional<std::string> name = qv_SessionInfo_Find(text, "name");
    if (!name) return false;
    session.SetName(*name);
    const auto count = [&](std::string_view key) -> std::int16_t {
        const std::optional<std::string> value = qv_SessionInfo_Find(text, key);
        // A missing count is set to 0 whatever the session held, unlike the game strings, which
        // stay as they were.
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

QV::NetworkSession* qv_SessionInfo_MakeEntry(const qvNetAddress& sender, std::string_view body, std::int32_t nowMs) {
    const std::size_t terminator = body.find('\0');
    const std::string_view text = body.substr(0, std::min(terminator, body.size()));
    const std::string_view block =
        terminator == std::string_view::npos ? std::string_view() : body.substr(terminator + 1);
    // Parsed into a local description first, so an answer without a name creates no session
    // object.
    QV::NetworkSessionDesc read;
    if (!qv_SessionInfo_Read(text, read)) return nullptr;
    QV::NetworkSessionManager* manager = QV::NetworkSessionManager::GetInstance();
    QV::NetworkSession* session = manager ? manager->CreateSession() : nullptr;
    if (!session) return nullptr;
    read.address = sender;
    read.lastSeenMs = nowMs;
    read.sessionInfo = std::string(text);
    session->CopyFrom(read);
    if (!block.empty()) {
        // The stream takes a writable pointer, so the block is copied out of the read-only body,
        // and anything past 128 bytes is cut off.
        std::string bytes(block.substr(0, QV::NetworkSession::kPropertyBlockBytes));
        qvBitStream stream;
        qv_BitStream_Init(&stream, reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
        // Notify is false, so filling a new entry calls no listener.
        session->ReadPropertyBlock(stream, false);
    }
    return session;
}
