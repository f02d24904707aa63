/*
 * Keeps the process-wide table of network message types and tells from a message's leading bytes
 * which type it is and how long it is. The header's 16-bit word gives a type number, directly or
 * through an alias looked up by name; the number is the row's index in the table, and the row or
 * the header supplies the size. Registering a type or replacing its description also publishes a
 * new snapshot of the sizes, which another thread can read without touching the table. The table
 * itself takes no lock.
 */
#include "engine/network/qv_NetMessageType.h"

#include "engine/system/time/qv_Time.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr int kQvErrOutOfMemory = 14;
constexpr int kQvErrUnknownType = 195;

struct AliasRow {
    std::uint16_t word;
    const char* name;
};
// The strings are matched byte for byte against registered names, so their spelling and mixed case
// are part of the key.
constexpr AliasRow kQvAliases[] = {
    {kQvNetAliasSessionClosed, "qvNmDdSessionclosed"},
    {kQvNetAliasPlayerCreated, "qvNmDdPlayercreated"},
    {kQvNetAliasPlayerDestroyed, "qvNmDdPlayerdestroyed"},
    {kQvNetAliasMemberJoined, "qvNmDdMemberjoined"},
    {kQvNetAliasMemberLeft, "qvNmDdMemberleft"},
    {kQvNetAliasMemberInfo, "qvNmDdMemberinfo"},
    {kQvNetAliasGamePeriodStarted, "qvNmDdGamePeriodStarted"},
    {kQvNetAliasGamePeriodEnded, "qvNmDdGamePeriodEnded"},
    {kQvNetAliasArbitrationStarted, "qvNmDdArbitrationStarted"},
    {kQvNetAliasArbitrationEnded, "qvNmDdArbitrationEnded"},
    {kQvNetAliasPlayerTransferred, "qvNmDdPlayertransfered"},
    {kQvNetAliasMigrationStarted, "qvNmDdMigrationStarted"},
    {kQvNetAliasMigrationEnded, "qvNmDdMigrationEnded"},
    {kQvNetAliasPlayerLeaving, "qvNmDdPlayerLeaving"},
    {kQvNetAliasPlayerCreateFailed, "qvNmDdPlayercreatefailed"},
};

// The registry's process-wide record.
struct TypeRegistry {
    std::vector<qvNetMessageTypeDesc> table;
    std::deque<std::string> names;  // a deque never moves its strings, so the table's pointers stay good
    // Every snapshot ever published stays alive until the registry is reset: the receive thread may hold
    // an older one for a pass.
    std::vector<std::unique_ptr<qvNetTypeSnapshot>> snapshots;
    std::atomic<const qvNetTypeSnapshot*> current{nullptr};
};

TypeRegistry& Registry() {
    static TypeRegistry registry;
    return registry;
}

// Entry i of a snapshot describes type number i, so the rows are copied in table order.
void PublishSnapshot(TypeRegistry& r) {
    auto snapshot = std::make_unique<qvNetTypeSnapshot>();
    snapshot->types.reserve(r.table.size());
    for (const qvNetMessageTypeDesc& t : r.table) {
        snapshot->types.push_back({(t.flags & kQvNetTypeFixedSize) != 0, t.size});
    }
    // The release store pairs with the acquire load in qv_NetMessage_GetSnapshot: a thread that
    // sees the pointer also sees the filled sizes.
    r.current.store(snapshot.get(), std::memory_order_release);
    r.snapshots.push_back(std::move(snapshot));
}

// Low byte first on any machine, with no alignment needed: bytes 34 12 (hex) give 0x1234.
std::uint16_t TypeWordAt(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

int qv_NetMessage_RegisterType(qvNetMessageTypeDesc* desc) {
    if (!desc) return kQvErrUnknownType;
    // The size counts the two-byte type word, so a smaller fixed size could not hold it.
    if ((desc->flags & kQvNetTypeFixedSize) && desc->size < 2) return kQvErrUnknownType;
    TypeRegistry& r = Registry();
    if (r.table.size() > kQvNetWordNumberMask) return kQvErrUnknownType;  // nine bits hold 512 numbers
    try {
        if (r.table.size() == r.table.capacity()) r.table.reserve(r.table.capacity() + kQvNetTypeTableGrowth);
        qvNetMessageTypeDesc record = *desc;
        record.id = static_cast<std::uint16_t>(r.table.size());
        record.lastUse = 0;
        record.sent = record.received = record.sentBytes = record.receivedBytes = record.statistic = 0;
        // The name is copied, so the caller's string may go away afterwards; an empty name stays
        // null and no alias can match it.
        record.name = nullptr;
        if (desc->name && desc->name[0]) {
            r.names.emplace_back(desc->name);
            record.name = r.names.back().c_str();
        }
        r.table.push_back(record);
        desc->id = record.id;
        desc->lastUse = 0;
        PublishSnapshot(r);
    } catch (const std::bad_alloc&) {
        return kQvErrOutOfMemory;
    }
    return 0;
}

// The lookup runs on each call, so an alias gives -1 until a type of its name is registered. If
// two types share the name, the lower number wins.
int qv_NetMessage_ResolveAlias(std::uint16_t word) {
    for (const AliasRow& row : kQvAliases) {
        if (row.word != word) continue;
        for (const qvNetMessageTypeDesc& t : Registry().table) {
            if (t.name && std::strcmp(t.name, row.name) == 0) return t.id;
        }
        return -1;
    }
    return -1;
}

// The alias bit is tested first because an alias is compared as a whole word, while an ordinary
// word is masked down to its number.
int qv_NetMessage_NumberOf(std::uint16_t word) {
    if (word & kQvNetWordAlias) return qv_NetMessage_ResolveAlias(word);
    const int number = word & kQvNetWordNumberMask;
    return number < static_cast<int>(Registry().table.size()) ? number : -1;
}

// The pointer leads into the table's storage, so a later registration that grows the table
// invalidates it.
qvNetMessageTypeDesc* qv_NetMessage_GetTypeByNumber(int number) {
    TypeRegistry& r = Registry();
    if (number < 0 || number >= static_cast<int>(r.table.size())) return nullptr;
    return &r.table[static_cast<std::size_t>(number)];
}

qvNetMessageTypeDesc* qv_NetMessage_GetType(const std::uint8_t* header) {
    return header ? qv_NetMessage_GetTypeByNumber(qv_NetMessage_NumberOf(TypeWordAt(header))) : nullptr;
}

int qv_NetMessage_GetSize(const std::uint8_t* header) {
    const qvNetMessageTypeDesc* type = qv_NetMessage_GetType(header);
    if (!type) return -1;
    if (type->flags & kQvNetTypeFixedSize) return type->size;
    // A variable-size message carries its size right after the word, in two bytes or one: with the
    // 16-bit flag, bytes 2C 01 (hex) mean 300. Those bytes must already be readable.
    const std::uint16_t word = TypeWordAt(header);
    return (word & kQvNetWordSize16) ? TypeWordAt(header + 2) : header[2];
}

int qv_NetMessage_TrailerBytes(std::uint16_t word) {
    int bytes = 0;
    if (word & kQvNetWordGuaranteed) bytes += 2;
    if (word & kQvNetWordSequenced) bytes += 2;
    const std::uint16_t routing = word & kQvNetWordRoutingMask;
    if (routing == kQvNetRouteRelayOne || routing == kQvNetRouteByteOnly || routing == kQvNetRouteRelayed) bytes += 1;
    return bytes;
}

// The size leaves out the trailer: a guaranteed message of size 10 routed as kQvNetRouteRelayOne
// takes 10 + 2 + 1 = 13 bytes.
int qv_NetMessage_GetWireLength(const std::uint8_t* header) {
    const int size = qv_NetMessage_GetSize(header);
    return size < 0 ? -1 : size + qv_NetMessage_TrailerBytes(TypeWordAt(header));
}

// Handlers are not part of the snapshot, so nothing is published here.
int qv_NetMessage_SetHandler(std::uint16_t word, qvNetReceiveHandler handler) {
    qvNetMessageTypeDesc* type = qv_NetMessage_GetTypeByNumber(qv_NetMessage_NumberOf(word));
    if (!type) return kQvErrUnknownType;
    type->receive = handler;
    return 0;
}

bool qv_NetMessage_IsDue(int number) {
    const qvNetMessageTypeDesc* type = qv_NetMessage_GetTypeByNumber(number);
    if (!type) return false;
    const auto now = static_cast<std::uint32_t>(qv_Time_GetGameTimeMs());
    // Taking the sign of the wrapped difference keeps this right when the millisecond clock
    // overflows. With lastUse 1000 and period 50, it is not yet due at 1050 (0) but is at 1051
    // (-1).
    return static_cast<std::int32_t>(type->lastUse + type->period - now) < 0;
}

int qv_NetMessage_GetTypeDesc(int number, qvNetMessageTypeDesc* out) {
    const qvNetMessageTypeDesc* type = qv_NetMessage_GetTypeByNumber(number);
    if (!type || !out) return kQvErrUnknownType;
    *out = *type;
    return 0;
}

int qv_NetMessage_SetTypeDesc(int number, const qvNetMessageTypeDesc* desc) {
    qvNetMessageTypeDesc* type = qv_NetMessage_GetTypeByNumber(number);
    if (!type || !desc) return kQvErrUnknownType;
    // The number must stay equal to the row's index and the name must keep pointing into the
    // registry's own strings, so both survive the copy; the handler and counters come from the
    // caller.
    const std::uint16_t id = type->id;
    const char* name = type->name;
    *type = *desc;
    type->id = id;
    type->name = name;
    TypeRegistry& r = Registry();
    try {
        PublishSnapshot(r);
    } catch (const std::bad_alloc&) {
        return kQvErrOutOfMemory;
    }
    return 0;
}

int qv_NetMessage_GetTypeCount() { return static_cast<int>(Registry().table.size()); }

std::uint32_t qv_NetMessage_GetTypeCapacity() { return static_cast<std::uint32_t>(Registry().table.capacity()); }

void qv_NetMessage_ClearStats() {
    for (qvNetMessageTypeDesc& t : Registry().table) t.sent = t.received = t.sentBytes = t.receivedBytes = t.statistic = 0;
}

// Never null: before the first registration and after a reset, the reader gets an empty snapshot.
const qvNetTypeSnapshot* qv_NetMessage_GetSnapshot() {
    static const qvNetTypeSnapshot empty;
    const qvNetTypeSnapshot* snapshot = Registry().current.load(std::memory_order_acquire);
    return snapshot ? snapshot : &empty;
}

// Unpublishes first, so later readers get the empty snapshot. Pointers to types, names or
// snapshots obtained earlier die here, so no thread may still be using one.
void qv_NetMessage_ResetTypes() {
    TypeRegistry& r = Registry();
    r.current.store(nullptr, std::memory_order_release);
    r.table = {};
    r.names.clear();
    r.snapshots.clear();
}
