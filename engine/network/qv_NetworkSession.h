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
// The session's named properties travel after the text as a block of at most 128 bytes, bits least
// significant first:
//     count       8 bits   properties that follow
//     then, in name order, per property:
//     length n    8 bits   name length
//     name        n x 8 bits
//     value       the property's own wire form (an 8-bit type code, then its value)
// A block that does not fit its buffer is cut where it overflowed; reading stops at the first overrun and
// keeps the properties read before it. Only the kinds that have a wire form (none, numbers, texts, bool)
// are written.
//
// Threads: main thread only; the property values carry their own locks.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/network/qv_NetAddress.h"
#include "engine/ui/properties/qv_PropertyChangeListener.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/objects/qv_ReferenceCount.h"
#include "engine/system/objects/qv_Singleton.h"

struct qvBitStream;

namespace QV {

class CLuaStack;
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
    // What a platform lobby adds to a session it describes (unused by the local-network provider).
    std::optional<std::uint64_t> lobbyId;     // the lobby the session lives in
    std::optional<std::u16string> mapType;
    std::optional<std::u16string> hostName;   // the host's display name
    bool ranked = false;
    bool aiTakeover = false;                  // computer players take over the seats of players who leave
    std::uint32_t sessionFlags = 0;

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

    using PropertyMap = std::map<std::string, CZorvProperty, std::less<>>;
    // The largest property block.
    static constexpr std::size_t kPropertyBlockBytes = 128;

    // Every description field, the strings and the session-info text deeply, and the opaque values.
    // The enumeration link stays this session's own.
    void CopyFrom(const NetworkSessionDesc& other);
    // The same, and the listener and the whole property map.
    void CopyFrom(const NetworkSession& other);

    // Stores a copy of property under name (made when absent). When the stored value differs, a listener
    // is installed and notify is true, the listener hears of the new value first (a property keyed by
    // the name's key carrying it).
    void SetProperty(std::string_view name, const CZorvProperty& property, bool notify);
    void SetPropertyNotify(std::string_view name, const CZorvProperty& property) { SetProperty(name, property, true); }
    // The property of the name, or null.
    CZorvProperty* FindProperty(std::string_view name);
    const CZorvProperty* FindProperty(std::string_view name) const;
    const PropertyMap& GetProperties() const { return m_properties; }
    void ClearProperties() { m_properties.clear(); }

    // The property block (see the header comment); stops at the stream's first overflow.
    void WritePropertyBlock(qvBitStream& stream) const;
    // Empties the map, then reads the block, storing each value with SetProperty(name, value, notify).
    void ReadPropertyBlock(qvBitStream& stream, bool notify);
    // The block in bytes (at most 128).
    std::string BuildPropertyBlock() const;

    // The game's listener of changed values; none by default. Not owned.
    void SetPropertyListener(IPropertyChangeListener* listener) { m_listener = listener; }
    IPropertyChangeListener* GetPropertyListener() const { return m_listener; }

    // ---- what the "network_session" metamethods call ----
    // "__index": the key's property value (under its lock), one value; nothing for an unknown key.
    int LuaIndex(CLuaStack& stack) const;
    // "__newindex": scripts cannot change a session; key and value are taken and dropped.
    int LuaNewIndex(CLuaStack& stack);
    // A pushed object holds one object reference and one Lua reference.
    void AddLuaReference() {
        AddRef();
        ++m_luaReferences;
    }
    // "__gc": drops one Lua reference and one object reference (the last deletes the session).
    void LuaRelease();
    // "__eq": the two sessions are reached at the same address (the transport's comparison).
    bool LuaEquals(const NetworkSession& other) const;
    int GetLuaReferences() const { return m_luaReferences; }
    // The "network_session" class that pushes sessions and calls these: qv_NetworkLua.h.

private:
    PropertyMap m_properties;
    IPropertyChangeListener* m_listener = nullptr;
    int m_luaReferences = 0;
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

// An enumeration entry from a session-info answer of sender (the message body after its four header
// bytes: the text, its terminator and the property block): null when the text has no "name", else a new
// session from the manager with the address, the text's values, the block's properties, last seen =
// nowMs and a copy of the text. A text without a terminator runs to the end of the body and has no block.
// Null too when there is no manager or memory runs out.
QV::NetworkSession* qv_SessionInfo_MakeEntry(const qvNetAddress& sender, std::string_view body, std::int32_t nowMs);

// ---- session-info text ---------------------------------------------------------------------------

// The largest text, its terminating zero included.
inline constexpr std::size_t kQvSessionInfoMaxBytes = 1300;
// The longest value a lookup returns.
inline constexpr std::size_t kQvSessionInfoMaxValue = 255;

// Appends "\key\value" when the text, terminator included, stays within 1300 bytes; otherwise leaves the
// text as it was and answers false.
bool qv_SessionInfo_AddPair(std::string& text, std::string_view key, std::string_view value);

// The text of a session: the six counts, then the present game strings (narrowed to UTF-8), then "gcnt"
// with nextId when it is not 0. The host's answer then lets the transport's session-info hook append its
// own pairs with qv_SessionInfo_AddPair.
std::string qv_SessionInfo_Build(const QV::NetworkSessionDesc& session, std::uint32_t nextId);

// The value of key (matched whole) in text, cut at 255 characters; none when the key is absent. A text
// that does not start with a backslash, or a key without a value separator, has no such pair.
std::optional<std::string> qv_SessionInfo_Find(std::string_view text, std::string_view key);

// Fills the name, the counts and the game strings of session from text (missing counts stay 0, missing
// strings stay absent; counts parse as decimal). False, with session unchanged, when the text has no
// "name": such an answer is no session.
bool qv_SessionInfo_Read(std::string_view text, QV::NetworkSessionDesc& session);
