#pragma once
// Network players: one participant of a session, owned by one member machine, and the list of every
// player of the current session.
//
// Players are made only by the session protocol, through the class factory's "NetworkPlayer" (a game
// registers its own subclass there and overrides the empty hooks). Ids are 0-31, unique in the session:
// a used-id mask hands out the lowest free one. A player carrying the leaving flag is skipped by every
// walk over the list.
//
// Each player publishes its values through a networked property set owned by its id; the player stands
// in as the set's delegate, notes every change and forwards to the delegate it replaced (the network
// game). Property, mute and speaking changes mark "player_property_changed" in the game-wide container.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "engine/ui/properties/qv_NetworkProperties.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/objects/qv_ReferenceCount.h"

inline constexpr std::uint16_t kQvPlayerLocal = 0x01;
inline constexpr std::uint16_t kQvPlayerLeaving = 0x02;
inline constexpr std::uint16_t kQvPlayerHostOwned = 0x04;
inline constexpr std::uint16_t kQvPlayerPrivate = 0x20;
inline constexpr std::uint16_t kQvPlayerOrphan = 0x40;
inline constexpr std::uint16_t kQvPlayerKicked = 0x80;

inline constexpr int kQvNetMaxPlayers = 32;
inline constexpr std::uint8_t kQvNetNoPlayer = 255;  // the id of a refused creation
inline constexpr int kQvNetErrNoPlayerSlot = 193;
inline constexpr int kQvNetErrUnknownPlayer = 201;

namespace QV {
class NetworkPlayer;
}

struct qvNetworkPlayerDesc {
    static constexpr std::size_t kNameBytes = 128;

    std::uint16_t flags = 0;
    std::uint8_t id = 0;
    std::uint8_t userByte1 = 0;           // carried unchanged by the protocol
    char name[kNameBytes] = {};           // zero-terminated, at most 127 characters
    qvNetMember* owner = nullptr;         // none for an orphan of the old host
    std::uint16_t ownerMemberId = 0;
    std::uint32_t requestCookie = 0;
    std::uint8_t userData[16] = {};       // carried unchanged
    std::uint64_t userValue1 = 0;         // carried unchanged
    std::uint64_t userValue2 = 0;
    std::uint8_t userByte2 = 0;           // as given
    std::uint8_t userByte2Received = 0;   // as received
    std::int32_t speakingLevel = 0;       // above 0 while speaking
    // The voice chat's record of the player.
    std::vector<std::uint8_t> captureBuffer;  // a local player's captured voice (none for the others)
    std::uint16_t capturedBytes = 0;
    bool voiceCapable = false;
    bool voiceEnabled = false;
    std::int32_t talkTimerMs = 0;  // above 0 while the player is heard talking
    float talkLevel = 0.0f;
    bool voiceMuted = false;
    QV::NetworkPlayer* previous = nullptr;
    QV::NetworkPlayer* next = nullptr;

    // Copies text into name, cut to 127 characters and terminated.
    void SetName(std::string_view text);
};

namespace QV {

class NetworkPlayer : public qvNetworkPlayerDesc,
                      public qvIClassFactoryBase,
                      public INetworkPropertiesDelegate,
                      public ReferenceCount {
public:
    NetworkPlayer() = default;
    ~NetworkPlayer() override;

    int Initialise(void* /*argument*/) override { return 0; }
    // The game's hooks; empty here.
    virtual void OnCreated() {}
    virtual void OnDestroying() {}
    virtual void OnLeaving(std::uint32_t /*reason*/) {}
    virtual void OnDropped(std::uint32_t /*reason*/) {}
    virtual void Destroy() { delete this; }
    virtual void OnMuteChanged() {}

    // Only while the networked-properties message exists: the set owned by the player's id, with the
    // player as its delegate, and the wide name. Nothing when the player has a set already.
    void CreatePropertySet();
    // Drops the messages waiting for this player's set.
    void ForgetPendingProperties();
    NetworkProperties* GetPropertySet() const { return m_properties.get(); }
    // The text of the key's property when it is a text, "" otherwise (and without a set).
    std::string GetStringProperty(CZorvPropertyIndex key) const;
    // The key's property as a bool; false when absent.
    bool GetBoolProperty(CZorvPropertyIndex key) const;

    // The set's questions, answered by the delegate the player replaced.
    bool ShouldIgnore(CZorvPropertyIndex key, std::uint16_t owner) override;
    void OnPropertyChanged(CZorvPropertyIndex key, std::uint16_t owner, const CZorvProperty& property) override;

    void SetSpeakingLevel(std::int32_t level);
    // Marks the player changed and "player_property_changed" (the voice chat's talk state changed).
    void NotePropertyChanged() { NoteChange(); }
    // Nothing for a local or orphaned player; else inverts the mute and tells OnMuteChanged.
    void ToggleLocalMute();
    // Nothing for a local player; else marks it kicked and, in a session, destroys it through the
    // session protocol (which only the host can do for another machine's player).
    void Kick();

    bool IsLocal() const { return (flags & kQvPlayerLocal) != 0; }
    bool IsPrivate() const { return (flags & kQvPlayerPrivate) != 0; }
    bool IsOrphan() const { return (flags & kQvPlayerOrphan) != 0; }
    bool IsLeaving() const { return (flags & kQvPlayerLeaving) != 0; }
    // The owner is the session host and the player is no orphan.
    bool IsHost() const { return !IsOrphan() && owner && (owner->flags & kQvNetMemberHost) != 0; }
    bool IsLocallyMuted() const { return m_localMute; }
    const char* GetName() const { return name; }
    const std::u16string& GetWideName() const { return m_wideName; }
    void AddLuaReference() {
        AddRef();
        ++m_luaReferences;
    }
    int GetLuaReferences() const { return m_luaReferences; }
    // A collected script value: one Lua reference fewer and one object reference released (the last
    // deletes the player); nothing when no script holds the player.
    void LuaRelease() {
        if (m_luaReferences <= 0) return;
        --m_luaReferences;
        Release();
    }
    // True after construction and after every change of a property, the mute or the speaking level;
    // reading it through scripts clears it.
    bool HasPropertyBeenSet() const { return m_propertySet; }
    void ClearPropertySet() { m_propertySet = false; }

    // The wide name from the narrow one (UTF-8).
    void BuildWideName();

    // Tells this record from an earlier player of the same id in local handles (the list sets it).
    std::uint32_t handleSerial = 0;

    // The latest simulation time up to which this player's control input went out (or, on the host, was
    // decided for the session): raised only, so a late or repeated send never moves it back. False and
    // nothing changed when the time is not later.
    bool RaiseInputSentTime(std::int32_t time) {
        if (m_inputSent && time - m_inputSentMs <= 0) return false;
        m_inputSent = true;
        m_inputSentMs = time;
        return true;
    }
    bool HasSentInput() const { return m_inputSent; }
    std::int32_t GetInputSentTime() const { return m_inputSentMs; }

private:
    void NoteChange();

    std::unique_ptr<NetworkProperties> m_properties;
    INetworkPropertiesDelegate* m_previousDelegate = nullptr;
    bool m_localMute = false;
    std::u16string m_wideName;
    bool m_propertySet = true;
    int m_luaReferences = 0;
    bool m_inputSent = false;
    std::int32_t m_inputSentMs = 0;
};

}  // namespace QV

// ---- the session's player list ----
// The session protocol's hooks for player creation. The acceptance predicate decides, instead of the room
// test, whether the host admits a requested player (made already, owned by the requester); the before-send
// action sees each admitted player before its values are written into a creation message. Each setter
// keeps the current value when given null and returns the value in force; the context is handed to each
// new player's Initialise.
using qvNetPlayerAcceptHook = bool (*)(QV::NetworkPlayer* player, const qvNetMember* requester);
using qvNetPlayerSendHook = void (*)(QV::NetworkPlayer* player);
qvNetPlayerAcceptHook qv_DataDist_SetPlayerAcceptHook(qvNetPlayerAcceptHook hook);
qvNetPlayerSendHook qv_DataDist_SetPlayerSendHook(qvNetPlayerSendHook hook);
void* qv_DataDist_SetPlayerContext(void* context);
// Clears all three (the layer shuts down).
void qv_DataDist_ResetPlayerHooks();

// A new player with the given id (0-31, or -1 for the lowest free one), name, flags and owner appended
// to the list; its id is marked used. 193 when all ids are used or the given id is out of range or taken,
// 14 when memory runs out; the player's OnCreated is not called here (the created event does that).
int qv_DataDist_CreatePlayer(int id, std::string_view name, std::uint16_t flags, qvNetMember* owner,
                             QV::NetworkPlayer** out);
// OnDestroying, then the player leaves the list, its id is freed and the list's reference is dropped.
// 201 when the player is not in the list.
int qv_DataDist_RemovePlayer(QV::NetworkPlayer* player);
// The player with that id (leaving ones included), or null.
QV::NetworkPlayer* qv_DataDist_FindPlayer(int id);
int qv_DataDist_GetPlayerCount();
std::uint32_t qv_DataDist_GetUsedPlayerIds();
// The leaving event: marks the player leaving and tells OnDropped when it has no owner or its owner timed
// out, else OnLeaving.
void qv_DataDist_PlayerLeaving(QV::NetworkPlayer* player, std::uint32_t reason);
// The transferred event: the player becomes an orphan owned by the session host's member (none when the
// old owner was the host).
void qv_DataDist_PlayerTransferred(QV::NetworkPlayer* player, qvNetMember* hostMember);
// The player leaves the list without being told (a record that was never announced); 201 when it is
// not in the list.
int qv_DataDist_DiscardPlayer(QV::NetworkPlayer* player);
// Players owned by member lose their owner (the member is removed).
void qv_DataDist_ForgetPlayerOwner(const qvNetMember* member);
// Removes every player (the session ends).
void qv_DataDist_ClearPlayers();
