/*
 * Keeps the players of this machine's session in one linked list and implements how a player
 * handles its name, properties, mute and kick. Creating a player picks an id, links it and then
 * tells the provider; taking one out releases its input streams first, then its link, its id and
 * the list's reference. Leaving is a separate, earlier step that only marks the player, which the
 * iterator then skips although it is still listed. The list is a single unlocked static, so its
 * callers must not run at the same time.
 */
#include "engine/network/qv_NetworkPlayer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/network/qv_DataDistState.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/ui/properties/qv_GlobalProperties.h"

// Keeps at most kNameBytes - 1 bytes and zeroes the rest, so the name is always terminated and
// nothing of a longer earlier name remains.
void qvNetworkPlayerDesc::SetName(std::string_view text) {
    const std::size_t length = std::min(text.size(), kNameBytes - 1);
    std::memcpy(name, text.data(), length);
    std::memset(name + length, 0, kNameBytes - length);
}

namespace QV {

namespace {

constexpr const char* kPlayerPropertyChanged = "player_property_changed";

}  // namespace

// Only the set's own properties go: the messages other owners wait with stay (the set's Clear would
// drop every owner's).
NetworkPlayer::~NetworkPlayer() {
    if (m_properties) m_properties->GetProperties().deleteAll();
}

// The wide name is a converted copy, so this must run again whenever name changes.
void NetworkPlayer::BuildWideName() { m_wideName = qv_UTF8ToWString(name); }

// Does nothing when the set exists or the properties are not registered yet, so it may be called
// repeatedly.
void NetworkPlayer::CreatePropertySet() {
    if (m_properties || !NetworkProperties::IsRegistered()) return;
    m_properties = std::make_unique<NetworkProperties>(id);
    // The player puts itself in front of the set's delegate and keeps the old one, to which its
    // own delegate methods pass each call on.
    m_previousDelegate = m_properties->SetDelegate(this);
    BuildWideName();
}

void NetworkPlayer::ForgetPendingProperties() {
    if (m_properties) m_properties->DropPending();
}

// A missing set, a missing property and one that is not text all give an empty string, so callers
// can't tell them apart.
std::string NetworkPlayer::GetStringProperty(CZorvPropertyIndex key) const {
    const CZorvProperty* property = m_properties ? m_properties->GetProperties().findProperty(key) : nullptr;
    if (!property || property->getType() != kQvPropertyType_Text) return std::string();
    return property->getString();
}

bool NetworkPlayer::GetBoolProperty(CZorvPropertyIndex key) const {
    const CZorvProperty* property = m_properties ? m_properties->GetProperties().findProperty(key) : nullptr;
    return property && property->getBool();
}

// The player has no opinion of its own: without an earlier delegate nothing is ignored.
bool NetworkPlayer::ShouldIgnore(CZorvPropertyIndex key, std::uint16_t owner) {
    return m_previousDelegate && m_previousDelegate->ShouldIgnore(key, owner);
}

void NetworkPlayer::OnPropertyChanged(CZorvPropertyIndex key, std::uint16_t owner, const CZorvProperty& property) {
    m_propertySet = true;
    if (m_previousDelegate) m_previousDelegate->OnPropertyChanged(key, owner, property);
}

// For changes that don't come through the property set, such as speaking and mute: marks the
// player and the global property that watchers look at.
void NetworkPlayer::NoteChange() {
    m_propertySet = true;
    qv_Properties_MarkGlobalChanged(kPlayerPropertyChanged);
}

void NetworkPlayer::SetSpeakingLevel(std::int32_t level) {
    speakingLevel = level;
    NoteChange();
}

// Local and orphaned players can't be muted. The flag flips before OnMuteChanged, so that call
// sees the new state.
void NetworkPlayer::ToggleLocalMute() {
    if (IsLocal() || IsOrphan()) return;
    m_localMute = !m_localMute;
    OnMuteChanged();
    NoteChange();
}

void NetworkPlayer::Kick() {
    if (IsLocal()) return;
    // The flag is set even outside a session; the provider is asked to destroy the player only
    // inside one.
    flags |= kQvPlayerKicked;
    const qvDataDistState& s = qv_DataDist_State();
    if (s.state == kQvNetStateInSession && s.provider.DestroyPlayer) s.provider.DestroyPlayer(this);
}

}  // namespace QV

namespace {

// The bits of usedIds and count must follow the links: one bit and one count per listed player.
// first and last are both null when the list is empty.
struct PlayerList {
    QV::NetworkPlayer* first = nullptr;
    QV::NetworkPlayer* last = nullptr;
    std::uint32_t usedIds = 0;
    int count = 0;
    std::uint32_t nextSerial = 1;
    // The session protocol's hooks (none by default).
    qvNetPlayerAcceptHook accept = nullptr;
    qvNetPlayerSendHook beforeSend = nullptr;
    void* context = nullptr;  // handed to each new player's Initialise
};

PlayerList& Players() {
    static PlayerList list;
    return list;
}

// Compares addresses without reading the player, so a pointer to one already freed can be tested.
bool InList(const QV::NetworkPlayer* player) {
    for (QV::NetworkPlayer* p = Players().first; p; p = p->next)
        if (p == player) return true;
    return false;
}

QV::NetworkPlayer* FirstActiveFrom(QV::NetworkPlayer* player) {
    while (player && player->IsLeaving()) player = player->next;
    return player;
}

}  // namespace

// A negative id asks for the lowest free one; any other must be in range and unused. With usedIds
// at binary 1011, bits 0 and 1 are taken, so id becomes 2 and the mask 1111.
int qv_DataDist_CreatePlayer(int id, std::string_view name, std::uint16_t flags, qvNetMember* owner,
                             QV::NetworkPlayer** out) {
    if (out) *out = nullptr;
    PlayerList& list = Players();
    if (id < 0) {
        // Without this test a full mask would send the search on to a shift by 32, which is
        // undefined.
        if (list.usedIds == 0xFFFFFFFFu) return kQvNetErrNoPlayerSlot;
        id = 0;
        while (list.usedIds & (1u << id)) ++id;
    } else if (id >= kQvNetMaxPlayers || (list.usedIds & (1u << id))) {
        return kQvNetErrNoPlayerSlot;
    }
    QV::NetworkPlayer* player = QV::ClassFactory::CreateOfKind<QV::NetworkPlayer>("NetworkPlayer");
    if (!player) player = new (std::nothrow) QV::NetworkPlayer();
    if (!player) return kQvNetErrOutOfMemory;
    player->Initialise(list.context);
    player->id = static_cast<std::uint8_t>(id);
    // The counter does not go back when players leave, so a reused id normally comes with a new
    // serial.
    player->handleSerial = list.nextSerial++ & kQvNetHandleSerialMask;
    player->flags = flags;
    player->owner = owner;
    // A copy of the number, which stays when qv_DataDist_ForgetPlayerOwner clears the pointer.
    player->ownerMemberId = owner ? owner->id : 0;
    player->SetName(name);
    player->BuildWideName();
    player->previous = list.last;
    player->next = nullptr;
    (list.last ? list.last->next : list.first) = player;
    list.last = player;
    list.usedIds |= 1u << id;
    ++list.count;
    if (QV::NetworkSession* session = qv_DataDist_GetSession()) ++session->players;
    // Called last, when the player is linked, counted and can be found by its id.
    if (const qvSessionProvider& provider = qv_DataDist_State().provider; provider.PlayerCreatedHook)
        provider.PlayerCreatedHook(player);
    if (out) *out = player;
    return 0;
}

namespace {

// Unlinks a listed player, frees its id and drops the list's reference.
void Unlink(QV::NetworkPlayer* player) {
    PlayerList& list = Players();
    (player->previous ? player->previous->next : list.first) = player->next;
    (player->next ? player->next->previous : list.last) = player->previous;
    player->previous = player->next = nullptr;
    list.usedIds &= ~(1u << player->id);
    --list.count;
    // The test keeps the session's count from dropping below zero.
    if (QV::NetworkSession* session = qv_DataDist_GetSession(); session && session->players > 0) --session->players;
    // Must stay last: this may destroy the player, whose links and id are used above.
    player->Release();
}

// The input streams the player owned are told it leaves, before its record can go: none keeps it.
void ReleaseInputStreams(const QV::NetworkPlayer* player) {
    // Looks for another local player to hand over with the call; it stays null when there is none.
    // The leaving player is still listed here and must be passed over.
    QV::NetworkPlayer* local = nullptr;
    for (QV::NetworkPlayer* p = Players().first; p && !local; p = p->next)
        if (p != player && (p->flags & kQvPlayerLocal)) local = p;
    qv_NetInputSync_OnPlayerLeft(qv_NetInputSync_Get(), player, qv_DataDist_GetState() == kQvNetStateInSession, local);
}

}  // namespace

// A null or unlisted player gives an error and is not touched, so removing the same one twice does
// no harm.
int qv_DataDist_RemovePlayer(QV::NetworkPlayer* player) {
    if (!player || !InList(player)) return kQvNetErrUnknownPlayer;
    player->OnDestroying();
    ReleaseInputStreams(player);
    Unlink(player);
    return 0;
}

// Like qv_DataDist_RemovePlayer, but the player's OnDestroying is not called.
int qv_DataDist_DiscardPlayer(QV::NetworkPlayer* player) {
    if (!player || !InList(player)) return kQvNetErrUnknownPlayer;
    ReleaseInputStreams(player);
    Unlink(player);
    return 0;
}

// Null leaves the hook as it is, which makes it a query. The result is the hook now in force, not
// the one replaced.
qvNetPlayerAcceptHook qv_DataDist_SetPlayerAcceptHook(qvNetPlayerAcceptHook hook) {
    PlayerList& list = Players();
    if (hook) list.accept = hook;
    return list.accept;
}

qvNetPlayerSendHook qv_DataDist_SetPlayerSendHook(qvNetPlayerSendHook hook) {
    PlayerList& list = Players();
    if (hook) list.beforeSend = hook;
    return list.beforeSend;
}

void* qv_DataDist_SetPlayerContext(void* context) {
    PlayerList& list = Players();
    if (context) list.context = context;
    return list.context;
}

// The setters ignore null, so this is the way to take the hooks and the context away.
void qv_DataDist_ResetPlayerHooks() {
    PlayerList& list = Players();
    list.accept = nullptr;
    list.beforeSend = nullptr;
    list.context = nullptr;
}

// Also finds players marked as leaving, unlike the iterator.
QV::NetworkPlayer* qv_DataDist_FindPlayer(int id) {
    for (QV::NetworkPlayer* p = Players().first; p; p = p->next)
        if (p->id == id) return p;
    return nullptr;
}

int qv_DataDist_GetPlayerCount() { return Players().count; }

std::uint32_t qv_DataDist_GetUsedPlayerIds() { return Players().usedIds; }

// Marks and notifies but does not unlink; the player keeps its id until it is removed or
// discarded.
void qv_DataDist_PlayerLeaving(QV::NetworkPlayer* player, std::uint32_t reason) {
    if (!player) return;
    player->flags |= kQvPlayerLeaving;
    // A player without an owner, or whose owner timed out, counts as dropped rather than as
    // leaving.
    if (!player->owner || (player->owner->flags & kQvNetMemberTimedOut)) player->OnDropped(reason);
    else player->OnLeaving(reason);
    if (const qvSessionProvider& provider = qv_DataDist_State().provider; provider.RemoveMember && provider.PlayerOrphaned)
        provider.PlayerOrphaned(player, reason);
}

void qv_DataDist_PlayerTransferred(QV::NetworkPlayer* player, qvNetMember* hostMember) {
    if (!player) return;
    // Read before owner is overwritten. A player of the old host ends with no owner and member id
    // 0; any other passes to hostMember.
    const bool ownerWasHost = player->owner && (player->owner->flags & kQvNetMemberHost);
    player->flags |= kQvPlayerOrphan;
    player->owner = ownerWasHost ? nullptr : hostMember;
    player->ownerMemberId = player->owner ? player->owner->id : 0;
}

void qv_DataDist_ForgetPlayerOwner(const qvNetMember* member) {
    for (QV::NetworkPlayer* p = Players().first; p; p = p->next)
        if (member && p->owner == member) p->owner = nullptr;
}

// Each removal takes the first player off the list, so the loop starts again from the new head and
// ends when none is left.
void qv_DataDist_ClearPlayers() {
    while (Players().first) qv_DataDist_RemovePlayer(Players().first);
}

// Outside a session it gives an error and null; in a session without active players it succeeds
// with null.
int qv_NetPlayerIterator_First(void** player) {
    if (player) *player = nullptr;
    if (qv_DataDist_GetState() != kQvNetStateInSession) return kQvNetErrWrongState;
    if (player) *player = FirstActiveFrom(Players().first);
    return 0;
}

// If the current player was removed since the last step, its next can't be trusted, so the walk
// ends with null. One merely marked as leaving still leads on to its successor.
int qv_NetPlayerIterator_Next(void** player) {
    if (qv_DataDist_GetState() != kQvNetStateInSession) {
        if (player) *player = nullptr;
        return kQvNetErrWrongState;
    }
    if (!player || !*player) return 0;
    auto* current = static_cast<QV::NetworkPlayer*>(*player);
    *player = InList(current) ? FirstActiveFrom(current->next) : nullptr;
    return 0;
}
