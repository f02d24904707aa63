/*
 * Keeps each owner's properties in step between machines. With a session connected, SetProperty
 * only sends the change to the host; the host applies what it receives and relays the bytes, and
 * Receive hands them to the owner's set. A message opens with the owner id, followed by keys and
 * values. One that arrives before its set exists waits in the shared state until the set's
 * constructor takes it. A single mutex guards that shared state, not the properties, and is
 * released before delegates or the transport are called.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/properties/qv_NetworkProperties.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"

namespace {

// Writers and readers share these widths, so machines that exchange messages must agree on them.
constexpr std::uint32_t kQvOwnerBits = 16;
constexpr std::uint32_t kQvKeyBits = 32;

// The bytes are the whole message, owner id included, because Receive parses them again from the
// start.
struct PendingMessage {
    std::uint16_t owner;
    std::vector<std::uint8_t> bytes;
};

// The process-wide record of the sets: the registration, the live sets in creation order and the
// messages waiting for an owner's set (oldest first).
struct NetworkPropertiesState {
    std::mutex lock;
    QV::INetworkPropertiesDelegate* delegate = nullptr;
    QV::INetworkPropertiesTransport* transport = nullptr;
    bool registered = false;
    std::vector<QV::NetworkProperties*> sets;
    std::list<PendingMessage> pending;
    // The sum of the byte sizes in pending. Code that adds or removes messages adjusts it under
    // the same lock.
    std::size_t pendingBytes = 0;
};

NetworkPropertiesState& State() {
    // Built on first use, so it exists even for a set created during static initialisation.
    static NetworkPropertiesState state;
    return state;
}

// The lock covers only the reading of the pointer; callers use the transport after it is released.
QV::INetworkPropertiesTransport* Transport() {
    NetworkPropertiesState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.transport;
}

// A partly used byte counts as a whole one: with the cursor 6 bytes past the start and a bit
// offset of 3, the result is 7.
std::size_t BytesBegun(const qvBitStream& stream, const std::uint8_t* start) {
    return static_cast<std::size_t>(stream.cursor - start) + (stream.offset != 0 ? 1 : 0);
}

// Keeps the message as the one waiting for its owner, within the bounds (caller holds the lock).
void StorePending(NetworkPropertiesState& state, std::uint16_t owner, const std::uint8_t* data, std::size_t length) {
    // At most one message waits per owner, so the search stops at the first match. The newer
    // message replaces it and joins the back of the queue.
    for (auto it = state.pending.begin(); it != state.pending.end(); ++it) {
        if (it->owner != owner) continue;
        state.pendingBytes -= it->bytes.size();
        state.pending.erase(it);
        break;
    }
    state.pending.push_back({owner, std::vector<std::uint8_t>(data, data + length)});
    state.pendingBytes += length;
    bool dropped = false;
    // The last entry is kept even when it alone exceeds the byte bound, so the message just stored
    // survives.
    while (state.pending.size() > 1 && (state.pending.size() > QV::NetworkProperties::kMaxPendingOwners ||
                                        state.pendingBytes > QV::NetworkProperties::kMaxPendingBytes)) {
        state.pendingBytes -= state.pending.front().bytes.size();
        state.pending.pop_front();
        dropped = true;
    }
    if (dropped) qv_Log("NetworkProperties: too many waiting messages; the oldest was dropped");
}

}  // namespace

namespace QV {

NetworkProperties::NetworkProperties(std::uint16_t owner) : m_owner(owner), m_delegate(nullptr) {
    m_properties.SetKind(QV_PROPERTY_WATCH_NETWORK);
    std::vector<std::uint8_t> waiting;
    bool hasWaiting = false;
    {
        NetworkPropertiesState& state = State();
        std::lock_guard<std::mutex> hold(state.lock);
        // Listed before the waiting message is replayed; otherwise Receive could find no set for
        // the owner and would store the message again.
        state.sets.push_back(this);
        m_delegate = state.delegate;
        for (auto it = state.pending.begin(); it != state.pending.end(); ++it) {
            if (it->owner != owner) continue;
            waiting.swap(it->bytes);
            state.pendingBytes -= waiting.size();
            state.pending.erase(it);
            hasWaiting = true;
            break;
        }
    }
    // Runs after the block above has released the lock, because Receive takes the same mutex and
    // it is not recursive.
    if (hasWaiting) Receive(waiting.data(), waiting.size());
}

NetworkProperties::~NetworkProperties() {
    // Leaves the list before the properties go, so Find and Receive no longer hand out this set.
    Unlink();
    m_properties.deleteAll();
}

// Returns false when the set is not listed any more, so the destructor can call it again after an
// earlier call.
bool NetworkProperties::Unlink() {
    NetworkPropertiesState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    const auto found = std::find(state.sets.begin(), state.sets.end(), this);
    if (found == state.sets.end()) return false;
    state.sets.erase(found);
    return true;
}

NetworkProperties* NetworkProperties::Find(std::uint32_t owner) {
    const auto id = static_cast<std::uint16_t>(owner);
    NetworkPropertiesState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    // The list is in creation order, so of two sets with the same owner the older one is returned.
    for (NetworkProperties* set : state.sets)
        if (set->m_owner == id) return set;
    return nullptr;
}

// Empties this set's properties but drops the waiting messages of all owners. DropPending removes
// only those of this owner.
void NetworkProperties::Clear() {
    m_properties.deleteAll();
    NetworkPropertiesState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.pending.clear();
    state.pendingBytes = 0;
}

void NetworkProperties::DropPending() {
    NetworkPropertiesState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    for (auto it = state.pending.begin(); it != state.pending.end();) {
        if (it->owner != m_owner) {
            ++it;
            continue;
        }
        state.pendingBytes -= it->bytes.size();
        it = state.pending.erase(it);
    }
}

INetworkPropertiesDelegate* NetworkProperties::SetDelegate(INetworkPropertiesDelegate* delegate) {
    INetworkPropertiesDelegate* const previous = m_delegate;
    m_delegate = delegate;
    return previous;
}

void NetworkProperties::SetProperty(CZorvPropertyIndex key, const CZorvProperty& value) {
    if (m_delegate && m_delegate->ShouldIgnore(key, m_owner)) return;
    CZorvProperty* property = m_properties.getProperty(key);
    // An equal value ends here, before any message or callback.
    if (property->equals(value)) return;
    INetworkPropertiesTransport* transport = Transport();
    if (transport && transport->IsSessionConnected()) {
        // The local value changes when the host's relay comes back.
        std::uint8_t buffer[kPropertyMessageBytes] = {};
        qvBitStream stream;
        qv_BitStream_Init(&stream, buffer, sizeof buffer);
        qv_BitStream_WriteBits(&stream, m_owner, kQvOwnerBits);
        qv_BitStream_WriteBits(&stream, key, kQvKeyBits);
        value.writeToBitStream(stream);
        // A value that does not fit one message would reach the others cut: it is not sent at all.
        if (stream.overflow) {
            qv_Log("NetworkProperties: the value of key %u does not fit one message; not sent", static_cast<unsigned>(key));
            return;
        }
        if (transport->HasLocalEndpoint()) transport->SendToHost(buffer, BytesBegun(stream, buffer));
        return;
    }
    property->assign(value);
    if (m_delegate) m_delegate->OnPropertyChanged(key, m_owner, *property);
}

int NetworkProperties::SetFromScript(CLuaStack& stack) {
    const char* name = nullptr;
    if (stack.size() >= 1) stack.tryGet_qvText(0, &name);
    // The key is computed while the name is still on the stack, before popFront removes it.
    // Without a name the key is 0.
    const CZorvPropertyIndex key = name ? qv_CrcKey_Continue(name, 0) : 0;
    if (stack.size() >= 1) stack.popFront(1);
    CZorvProperty value(key);
    qv_Lua_GetZorvProperty(stack, value);
    SetProperty(key, value);
    return 0;
}

// Splits the set over as many messages as it needs, each opening with the owner id so that Receive
// can handle it alone. An empty set still sends one message holding just that id.
void NetworkProperties::SendAll(std::int32_t player) {
    INetworkPropertiesTransport* transport = Transport();
    std::uint8_t buffer[kSendAllMessageBytes];
    qvBitStream stream;
    auto start = [&] {
        std::memset(buffer, 0, sizeof buffer);
        qv_BitStream_Init(&stream, buffer, sizeof buffer);
        qv_BitStream_WriteBits(&stream, m_owner, kQvOwnerBits);
    };
    auto send = [&](std::size_t size) {
        if (!transport) return;
        if (player == kEverybody)
            transport->SendToAll(buffer, size);
        else
            transport->SendToPlayer(player, buffer, size);
    };
    start();
    for (CZorvProperty* property : m_properties.snapshot()) {
        const std::int32_t type = property->getType();
        // Containers and pointers have no wire form: a key without a value would corrupt the message.
        if (type == kQvPropertyType_Container || type == kQvPropertyType_Pointer) continue;
        // The second attempt writes into a fresh message. A value that does not fit even there is
        // left out.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // This copies the write position, not the bytes, so restoring it ends the message just
            // before this property.
            const qvBitStream before = stream;
            if (qv_BitStream_BitsLeft(&stream) >= kQvKeyBits) {
                qv_BitStream_WriteBits(&stream, property->getIndex(), kQvKeyBits);
                property->writeToBitStream(stream);
                if (!stream.overflow) break;
            }
            // It does not fit: send what was there before it and start a new message for it.
            stream = before;
            stream.overflow = false;
            send(BytesBegun(stream, buffer));
            start();
        }
    }
    send(BytesBegun(stream, buffer));
}

void NetworkProperties::Receive(const std::uint8_t* data, std::size_t length) {
    QV_ASSERT_MSG(length <= 0xFFFFFFFFu, "a received block fits a bit stream's 32-bit size");
    // A null pointer becomes an empty block, so the copy below has a valid range.
    if (!data) length = 0;
    std::vector<std::uint8_t> copy(data, data + length);
    qvBitStream stream;
    qv_BitStream_Init(&stream, copy.data(), static_cast<std::uint32_t>(copy.size()));
    // A block under two bytes cannot hold an owner id and is treated as owner 0.
    const std::uint16_t owner = length >= 2 ? static_cast<std::uint16_t>(qv_BitStream_ReadBits(&stream, kQvOwnerBits)) : 0;
    NetworkProperties* set = nullptr;
    {
        NetworkPropertiesState& state = State();
        std::lock_guard<std::mutex> hold(state.lock);
        for (NetworkProperties* live : state.sets)
            if (live->m_owner == owner) {
                set = live;
                break;
            }
        if (!set) {
            // Stored under the same lock as the search. A set created between the two would
            // otherwise miss its message.
            StorePending(state, owner, copy.data(), copy.size());
            return;
        }
    }
    // The lock is released by now, which Apply needs because it calls Transport, and that locks
    // the same mutex.
    set->Apply(copy.data(), copy.size());
}

void NetworkProperties::Apply(const std::uint8_t* data, std::size_t length) {
    QV_ASSERT_MSG(data || length == 0, "a block applied to a property set comes with its bytes");
    INetworkPropertiesTransport* transport = Transport();
    const bool host = transport && transport->IsHost();
    qvBitStream stream;
    qv_BitStream_Init(&stream, const_cast<std::uint8_t*>(data), static_cast<std::uint32_t>(length));
    // Receive has already used the owner id to choose the set; reading it here only moves on to
    // the first key.
    qv_BitStream_ReadBits(&stream, kQvOwnerBits);
    std::size_t relayed = length;
    // Fewer than 32 bits cannot hold a key, so what is left at the end is ignored.
    while (qv_BitStream_BitsLeft(&stream) >= kQvKeyBits) {
        // BytesBegun counts a started byte, which is taken off again to get the index of the byte
        // where the key begins.
        const std::size_t keyStart = BytesBegun(stream, data) - (stream.offset != 0 ? 1 : 0);
        const std::size_t keyBit = stream.offset;
        const CZorvPropertyIndex key = qv_BitStream_ReadBits(&stream, kQvKeyBits);
        // If a vetoed key begins 3 bits into byte 9, 10 bytes are relayed. The 5 bits of it that
        // go along are too few for a key, so receivers stop there.
        if (host && m_delegate && m_delegate->ShouldIgnore(key, m_owner)) {
            // A veto drops the rest of the message: only what came before it is relayed.
            relayed = keyStart + (keyBit != 0 ? 1 : 0);
            break;
        }
        CZorvProperty* property = m_properties.getProperty(key);
        property->readFromBitStream(stream);
        // A value cut short (or malformed) is no value.
        if (stream.overflow) property->setTypeNone();
        if (m_delegate) m_delegate->OnPropertyChanged(key, m_owner, *property);
        // Removal waits until after the callback, which is handed this same property. Receiving a
        // value of type None therefore deletes the key.
        if (property->getType() == kQvPropertyType_None) m_properties.removeProperty(key);
        // After an overflow the read position no longer marks the start of a key.
        if (stream.overflow) break;
    }
    // Passes on the received bytes as they are. This relay is what changes the value for the
    // sender, whose SetProperty left it alone.
    if (host && transport->HasLocalEndpoint() && relayed > 0) transport->SendToAll(data, relayed);
}

// A set copies the delegate once, in its constructor, so a new one reaches only sets made later.
// The transport is looked up at each use and takes effect at once.
void NetworkProperties::Register(INetworkPropertiesDelegate* delegate, INetworkPropertiesTransport* transport) {
    NetworkPropertiesState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.delegate = delegate;
    state.transport = transport;
    state.registered = true;
}

// Live sets stay listed and keep their own delegate pointer; the shared pointers and the waiting
// messages go.
void NetworkProperties::Unregister() {
    NetworkPropertiesState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.delegate = nullptr;
    state.transport = nullptr;
    state.registered = false;
    state.pending.clear();
    state.pendingBytes = 0;
}

bool NetworkProperties::IsRegistered() {
    NetworkPropertiesState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.registered;
}

std::size_t NetworkProperties::GetPendingCount() {
    NetworkPropertiesState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.pending.size();
}

}  // namespace QV
