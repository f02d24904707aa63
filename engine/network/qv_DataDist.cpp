#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/network/qv_DataBlock.h"
#include "engine/network/qv_DataDistState.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_NetAdapter.h"
#include "engine/network/qv_NetNotify.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/system/diag/qv_ErrorString.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t kQvBundleSlack = 100;  // each pool block holds the largest bundle plus this
constexpr int kQvLowestFreeIdLimit = 100;
constexpr std::int32_t kQvStaleAfterMs = 1000;
constexpr std::int32_t kQvSilentAfterMs = 300;
constexpr std::int32_t kQvInvalidLineEveryMs = 1000;

// The layer's own types, registered once per process in this order (their numbers are positions).
struct EngineTypeRow {
    const char* name;
    std::uint16_t flags;
    std::uint16_t size;
    std::int32_t priority;
};
constexpr EngineTypeRow kQvEngineTypes[] = {
    {"qvNmDdPlayercreated", 0x0001, 8, 0},
    {"qvNmDdPlayercreatefailed", 0x0001, 24, 0},
    {"qvNmDdPlayerdestroyed", 0x0021, 8, 0},
    {"qvNmDdPlayertransfered", 0x0021, 8, 0},
    {"qvNmDdSessionclosed", 0x0021, 4, 0},
    {"qvNmDdMemberjoined", 0x0001, 8, 0},
    {"qvNmDdMemberleft", 0x0021, 8, 0},
    {"qvNmDdMemberinfo", 0x0001, 16, 0},
    {"qvNmDdGuaranteereply", 0x0028, 4, 0},
    {"qvNmDdObservers", 0x0009, 6, 0},
    {"qvNmDdDebugBreak", 0x0028, 4, 255},
    {"qvNmDdGamePeriodStarted", 0x0008, 8, 0},
    {"qvNmDdGamePeriodEnded", 0x0020, 4, 0},
    {"qvNmDdArbitrationStarted", 0x0008, 4, 0},
    {"qvNmDdArbitrationEnded", 0x0008, 4, 0},
    {"qvNmDdMigrationStarted", 0x0008, 4, 0},
    {"qvNmDdMigrationEnded", 0x0008, 4, 0},
    {"qvNmDdPlayerLeaving", 0x0008, 8, 0},
    {"qvNmDdDataBlock", 0x0001, 0, 0},
    {"Guarantee Test", 0x0003, 8, 0},
};
constexpr int kQvGuaranteeReplyType = 8;
constexpr int kQvDebugBreakType = 10;

// The capture message only starts a capture on the machine that sent it.
int DebugBreakReceived(qvNetDelivery*) { return 0; }

constexpr int kQvObserversType = 9;
constexpr int kQvDataBlockType = 18;

// A member's observers: up to four player numbers + 1, kept in its record.
int ObserversReceived(qvNetDelivery* d) {
    if (!d->member || d->size < 6) return 0;
    std::memcpy(d->member->observers, d->header + 2, 4);
    return 0;
}

std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(ReadU16(p)) | (static_cast<std::uint32_t>(ReadU16(p + 2)) << 16);
}
void WriteU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

int RegisterEngineTypes() {
    for (const EngineTypeRow& row : kQvEngineTypes) {
        qvNetMessageTypeDesc desc;
        desc.flags = row.flags;
        desc.size = row.size;
        desc.priority = row.priority;
        desc.name = row.name;
        const int result = qv_NetMessage_RegisterType(&desc);
        if (result != 0) return result;
    }
    qv_NetMessage_SetHandler(kQvDebugBreakType, DebugBreakReceived);
    qv_NetMessage_SetHandler(kQvGuaranteeReplyType, qv_Guarantee_ReplyReceived);
    qv_NetMessage_SetHandler(kQvObserversType, ObserversReceived);
    qv_NetNotify_InstallHandlers();
    qv_Guarantee_InstallTestHandlers();
    qvNetMessageTypeDesc block;
    if (qv_NetMessage_GetTypeDesc(kQvDataBlockType, &block) == 0) {
        block.receive = qv_DataBlock_Received;
        block.delivered = qv_DataBlock_Confirmed;
        qv_NetMessage_SetTypeDesc(kQvDataBlockType, &block);
    }
    return 0;
}

bool EngineTypesRegistered() {
    const qvNetMessageTypeDesc* first = qv_NetMessage_GetTypeByNumber(0);
    return first && first->name && std::strcmp(first->name, kQvEngineTypes[0].name) == 0;
}

// ---- the bundle pool ----

void ResetBundle(qvDataDistState& s, qvNetBundle* b) {
    b->flags = 0;
    b->used = kQvNetBundleHeaderBytes;
    b->free = s.largestBundle - kQvNetBundleHeaderBytes;
    b->priority = 0;
    WriteU16(b->bytes, kQvNetBundleHeaderBytes);
}

qvNetBundle* TakeBundle(qvDataDistState& s) {
    qvLockGuard lock(s.poolLock);
    qvNetBundle* b = nullptr;
    if (!s.freeBundles.empty()) {
        b = s.freeBundles.back();
        s.freeBundles.pop_back();
    } else {
        try {
            auto bytes = std::make_unique<std::uint8_t[]>(s.largestBundle + kQvBundleSlack);
            auto bundle = std::make_unique<qvNetBundle>();
            bundle->bytes = bytes.get();
            s.storage.push_back(std::move(bytes));
            s.bundles.push_back(std::move(bundle));
            b = s.bundles.back().get();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    std::memset(b->bytes, 0, kQvNetBundleHeaderBytes);
    b->destination = qvNetAddress{};
    ResetBundle(s, b);
    return b;
}

void GiveBack(qvDataDistState& s, qvNetBundle* b) {
    if (!b) return;
    qvLockGuard lock(s.poolLock);
    s.freeBundles.push_back(b);
}

void FreePool(qvDataDistState& s) {
    qvLockGuard lock(s.poolLock);
    s.modeBundles.fill(nullptr);
    s.loopbackQueue.clear();
    s.held.clear();
    for (qvNetMember* m = s.members; m; m = m->next) m->bundle = nullptr;
    s.freeBundles.clear();
    s.bundles.clear();
    s.storage.clear();
}

bool Holds(const qvNetBundle* b) { return b && (b->flags & kQvNetBundleHolds); }

bool Fits(const qvNetBundle* into, const qvNetBundle* from) {
    return into->free >= from->used - kQvNetBundleHeaderBytes;
}

// Appends the messages of one bundle to another (the caller checked the room).
void Append(qvNetBundle* into, const qvNetBundle* from) {
    const std::uint32_t bytes = from->used - kQvNetBundleHeaderBytes;
    std::memcpy(into->bytes + into->used, from->bytes + kQvNetBundleHeaderBytes, bytes);
    into->used += bytes;
    into->free -= bytes;
    into->flags |= kQvNetBundleHolds;
    if (from->priority > into->priority) into->priority = from->priority;
    WriteU16(into->bytes, into->used);
}

// ---- members ----

bool IsRemote(const qvNetMember* m) { return !(m->flags & kQvNetMemberLocal); }

bool AnyRemoteOutside(const qvDataDistState& s, const qvNetAddress& mask, bool listed) {
    for (const qvNetMember* m = s.members; m; m = m->next) {
        if (!IsRemote(m) || (m->flags & kQvNetMemberGone)) continue;
        const bool in = qv_NetAddress_HasMember(mask, m->id);
        if (listed ? in : !in) return true;
    }
    return false;
}

// ---- logging of malformed input ----

void LimitedLog(qvDataDistState& s, const char* key, const char* line) {
    qvDataDistState::LineLimit& limit = s.lineLimits[key];
    const std::int32_t now = qv_Time_GetRealTimeMs();
    if (limit.logged && now - limit.lastMs < kQvInvalidLineEveryMs) {
        ++limit.suppressed;
        return;
    }
    if (limit.suppressed > 0) qv_Log("%d more \"%s\" lines were suppressed", limit.suppressed, key);
    limit.suppressed = 0;
    limit.logged = true;
    limit.lastMs = now;
    qv_Log("%s", line);
}

// ---- the bundle walk ----

// What a walk needs to know of a type word: whether it names a type, whether that is fixed-size and its
// size. Aliases never come from the wire.
struct TypeInfo {
    bool known;
    bool fixed;
    std::uint16_t size;
};

template <typename Lookup>
bool WalkBundle(const std::uint8_t* data, std::uint32_t length, std::uint32_t largest, Lookup lookup,
                std::uint16_t* bad_word) {
    if (length < kQvNetBundleHeaderBytes || length > largest) return false;
    if (ReadU16(data) != length) return false;  // the length field must tell the truth
    std::uint32_t at = kQvNetBundleHeaderBytes;
    while (at < length) {
        if (length - at < 2) return false;  // the type word needs two bytes
        const std::uint16_t word = ReadU16(data + at);
        const TypeInfo info = (word & kQvNetWordAlias) ? TypeInfo{false, false, 0} : lookup(word & kQvNetWordNumberMask);
        if (!info.known) {
            if (bad_word) *bad_word = word;
            return false;
        }
        std::uint32_t size = info.size;
        std::uint32_t header = 2;
        if (!info.fixed) {
            header = (word & kQvNetWordSize16) ? 4 : 3;
            if (length - at < header) return false;
            size = (word & kQvNetWordSize16) ? ReadU16(data + at + 2) : data[at + 2];
        }
        // A size below its own header would hand the handler the next message's bytes.
        if (size < header) return false;
        const std::uint32_t wire = size + static_cast<std::uint32_t>(qv_NetMessage_TrailerBytes(word));
        if (wire > length - at) return false;
        at += wire;
    }
    return at == length;
}

bool CheckReceivedBundle(qvDataDistState& s, const std::uint8_t* data, std::uint32_t length) {
    std::uint16_t bad_word = 0;
    const auto lookup = [](int number) {
        const qvNetMessageTypeDesc* t = qv_NetMessage_GetTypeByNumber(number);
        return t ? TypeInfo{true, (t->flags & kQvNetTypeFixedSize) != 0, t->size} : TypeInfo{false, false, 0};
    };
    if (WalkBundle(data, length, s.largestBundle, lookup, &bad_word)) return true;
    char line[96];
    if (bad_word != 0) {
        std::snprintf(line, sizeof line, "Invalid bundle %d", bad_word);
        LimitedLog(s, "Invalid bundle %d", line);
    }
    const int first = length >= kQvNetBundleHeaderBytes + 2 ? ReadU16(data + kQvNetBundleHeaderBytes) : 0;
    std::snprintf(line, sizeof line, "Invalid bundle id=%d size=%u", first, length);
    LimitedLog(s, "Invalid bundle id=%d size=%d", line);
    ++s.counters.invalidBundles;
    return false;
}

// ---- reserving ----

qvNetBundle*& PendingFor(qvDataDistState& s, std::uint8_t mode) { return s.modeBundles[mode]; }

int SendOrHold(qvDataDistState& s, qvNetBundle*& slot) {
    const int result = qv_DataDist_SendBundle(slot);
    if (result == kQvNetBundleHeld) {
        // The loss kept it back with its messages: it waits in the held list and the slot starts afresh.
        s.held.push_back(slot);
        slot = nullptr;
        return 0;
    }
    return result;
}

// The pending bundle of a destination with room for n bytes, sending what stands in the way.
qvNetBundle* MakeRoom(qvDataDistState& s, qvNetBundle*& slot, const qvNetAddress& destination, std::uint32_t n,
                      bool new_bundle) {
    if (n > s.largestBundle - kQvNetBundleHeaderBytes) {
        qv_Log("Error Message is too big for bundle!");
        return nullptr;
    }
    if (Holds(slot) && (new_bundle || !qv_DataDist_SameAddress(&slot->destination, &destination))) {
        SendOrHold(s, slot);
    }
    if (Holds(slot) && slot->free < n) SendOrHold(s, slot);
    if (!slot) slot = TakeBundle(s);
    if (!slot) return nullptr;
    if (slot->used > s.largestBundle) ResetBundle(s, slot);
    slot->destination = destination;
    return slot;
}

}  // namespace

qvDataDistState& qv_DataDist_State() {
    static qvDataDistState state;
    return state;
}

// ---- life ----

int qv_DataDist_Init() {
    qvDataDistState& s = qv_DataDist_State();
    if (s.state >= kQvNetStateAttached) qv_DataDist_Close();  // a restart never strands an open transport
    FreePool(s);
    qv_Guarantee_ForgetAll();  // the records may name members that are about to go
    qv_DataDist_ClearPlayers();  // players point at their owning members
    s.memberStore.clear();
    s.members = nullptr;
    s.memberCount = 0;
    s.counters = qvNetStats{};
    s.options = 0;
    s.largestBundle = kQvNetDefaultLargestBundle;
    s.checkLimit.store(s.largestBundle, std::memory_order_relaxed);
    s.loopbackName = "Loopback Connection";
    s.sendLoss = s.receiveLoss = s.option4 = 0;
    s.option3 = 0;
    s.stopFlag = s.option22 = false;
    s.bundleDump = 0;
    s.receiveFlags = 0;
    s.receiveBudgetMs = 0;
    s.haveLastReceive = false;
    s.rates = qvNetRates{};
    s.lineLimits.clear();
    s.threadInvalidBundle.store(false);
    if (!EngineTypesRegistered()) {
        const int result = RegisterEngineTypes();
        if (result != 0) return result;
    }
    qv_Guarantee_Clear();
    s.clockStartMs = qv_Time_GetRealTimeMs();
    s.state = kQvNetStateStarted;
    return 0;
}

std::uint32_t qv_DataDist_GetClockMs() {
    const qvDataDistState& s = qv_DataDist_State();
    if (s.state == kQvNetStateStopped) return 0;
    return static_cast<std::uint32_t>(qv_Time_GetRealTimeMs()) - static_cast<std::uint32_t>(s.clockStartMs);
}

int qv_DataDist_AttachTransport(const qvSessionProvider* provider) {
    qvDataDistState& s = qv_DataDist_State();
    if (s.state != kQvNetStateStarted || !provider) return kQvNetErrWrongState;
    s.provider = *provider;
    s.attached = true;
    if (s.provider.Initialise) {
        const int result = s.provider.Initialise();
        if (result != 0) return result;
    }
    if (s.provider.Open) {
        const int result = s.provider.Open();
        if (result != 0) return result;
    }
    s.checkLimit.store(s.largestBundle, std::memory_order_relaxed);
    qvNetBundle* probe = TakeBundle(s);
    if (!probe) {
        if (s.provider.Close) s.provider.Close();
        return kQvNetErrOutOfMemory;
    }
    GiveBack(s, probe);
    s.state = kQvNetStateAttached;
    return 0;
}

namespace {

// The session counts the machines in it, this one included, as the member list does.
void CountMembersInSession(qvDataDistState& s) {
    if (s.session) s.session->members = static_cast<std::int16_t>(s.memberCount);
}

void DropSession(qvDataDistState& s) {
    if (s.session) s.session->Release();
    s.session = nullptr;
}

// The layer's own copy of the description; 14 when the manager cannot make one.
int TakeSession(qvDataDistState& s, const QV::NetworkSessionDesc* description) {
    DropSession(s);
    if (!description) return 0;
    QV::NetworkSessionManager* manager = QV::CreateSessionManager();
    s.session = manager ? manager->CreateSessionFrom(*description) : nullptr;
    if (!s.session) return kQvNetErrOutOfMemory;
    CountMembersInSession(s);  // a description read from an answer counts another machine's view
    return 0;
}

// One turn of the transport's host operation: an error takes the layer back out of the session.
int CallHost(qvDataDistState& s) {
    const void* handed = s.session ? static_cast<const void*>(s.session) : nullptr;
    const int result = s.provider.Host ? s.provider.Host(handed) : 0;
    if (result != 0 && result != kQvNetErrHostInProgress) {
        s.options &= ~kQvNetOptionHost;
        s.state = kQvNetStateAttached;
        DropSession(s);
    }
    return result;
}

// One turn of the transport's join: 0 puts the layer in the session, an error forgets the session.
int CallJoin(qvDataDistState& s) {
    const void* handed = s.session ? static_cast<const void*>(s.session) : nullptr;
    const int result = s.provider.Join ? s.provider.Join(handed) : 0;
    if (result == 0) {
        s.state = kQvNetStateInSession;
        s.options &= ~kQvNetOptionHost;
    } else if (result != kQvNetErrJoinInProgress) {
        DropSession(s);
    }
    return result;
}

}  // namespace

QV::NetworkSession* qv_DataDist_GetSession() { return qv_DataDist_State().session; }

int qv_DataDist_Host(const QV::NetworkSessionDesc* session) {
    qvDataDistState& s = qv_DataDist_State();
    if (s.state != kQvNetStateAttached) return kQvNetErrWrongState;
    if (const int made = TakeSession(s, session); made != 0) return made;
    qv_NetNal_ResetSessionState();  // the marks and join attempts of the session before
    s.options |= kQvNetOptionHost;
    s.state = kQvNetStateInSession;
    return CallHost(s);
}

int qv_DataDist_Join(const QV::NetworkSessionDesc* session) {
    qvDataDistState& s = qv_DataDist_State();
    if (s.state != kQvNetStateAttached) return kQvNetErrWrongState;
    if (session && session->sessionInfo) {
        // The host's next id for this machine: our own ids continue past it.
        if (const auto next = qv_SessionInfo_Find(*session->sessionInfo, "gcnt")) {
            const unsigned long value = std::strtoul(next->c_str(), nullptr, 10);
            if (value != 0) qv_Guarantee_AdoptCounter(static_cast<std::uint32_t>(value - 1));
        }
    }
    if (const int made = TakeSession(s, session); made != 0) return made;
    qv_NetNal_ResetSessionState();  // the marks of the session this machine was in before
    return CallJoin(s);
}

int qv_DataDist_Leave() {
    int result = qv_DataDist_LeaveStep();
    // A transport that answers "in progress" for ever must not hang the caller: it gets as many turns
    // as a leave could ever need on a live link.
    for (int turns = 0; result == kQvNetErrLeaveInProgress && turns < 10000; ++turns) {
        qv_DataDist_Flush(kQvNetFlushEverything);
        qv_DataDist_Receive();
        result = qv_DataDist_LeaveStep();
    }
    return result;
}

int qv_DataDist_ContinueHost() {
    qvDataDistState& s = qv_DataDist_State();
    if (s.state != kQvNetStateInSession || !(s.options & kQvNetOptionHost)) return kQvNetErrWrongState;
    return CallHost(s);
}

int qv_DataDist_ContinueJoin() {
    qvDataDistState& s = qv_DataDist_State();
    if (s.state != kQvNetStateAttached) return kQvNetErrWrongState;
    return CallJoin(s);
}

int qv_DataDist_LeaveStep() {
    qvDataDistState& s = qv_DataDist_State();
    if (s.state != kQvNetStateAttached && s.state != kQvNetStateInSession) return kQvNetErrWrongState;
    const int result = s.provider.Leave ? s.provider.Leave() : 0;
    if (result == 0) {
        s.options &= ~kQvNetOptionHost;
        s.state = kQvNetStateAttached;
        DropSession(s);
    }
    return result;
}

int qv_DataDist_Enumerate(QV::NetworkSession** list, int flags) {
    qvDataDistState& s = qv_DataDist_State();
    if (list) *list = nullptr;
    if (s.state < kQvNetStateAttached) return kQvNetErrWrongState;
    return s.provider.Enumerate ? s.provider.Enumerate(list, flags) : 0;
}

int qv_DataDist_Close() {
    qvDataDistState& s = qv_DataDist_State();
    if (s.state < kQvNetStateAttached) return kQvNetErrWrongState;
    if (s.state == kQvNetStateInSession) qv_DataDist_Leave();
    if (s.provider.Close) s.provider.Close();
    // No departure notifications of the members and players go out: they would travel through the loop-back
    // queue, which a closed layer no longer reads, and name by handle players that are removed at once below.
    s.state = kQvNetStateAttached;  // the last flush still reaches the loop-back queue
    qv_DataDist_Flush(kQvNetFlushEverything);
    FreePool(s);
    qv_Guarantee_Clear();
    qv_Guarantee_ForgetAll();  // the records may name members that are about to go
    qv_DataDist_ClearPlayers();  // players point at their owning members
    s.memberStore.clear();
    s.members = nullptr;
    s.memberCount = 0;
    s.attached = false;
    DropSession(s);
    s.state = kQvNetStateStarted;
    return 0;
}

void qv_DataDist_RegisterProvider(const qvSessionProvider* provider) {
    qvDataDistState& s = qv_DataDist_State();
    if (!provider) return;
    for (const qvSessionProvider* p : s.providers) {
        if (p == provider) return;
    }
    s.providers.push_back(provider);
}

void qv_DataDist_RegisterProviderFirst(const qvSessionProvider* provider) {
    if (!provider) return;
    qv_DataDist_UnregisterProvider(provider);
    auto& list = qv_DataDist_State().providers;
    list.insert(list.begin(), provider);
}

void qv_DataDist_UnregisterProvider(const qvSessionProvider* provider) {
    auto& list = qv_DataDist_State().providers;
    list.erase(std::remove(list.begin(), list.end(), provider), list.end());
}

int qv_DataDist_GetProviderCount() { return static_cast<int>(qv_DataDist_State().providers.size()); }

const qvSessionProvider* qv_DataDist_GetProvider(int index) {
    const qvDataDistState& s = qv_DataDist_State();
    return index >= 0 && static_cast<std::size_t>(index) < s.providers.size() ? s.providers[static_cast<std::size_t>(index)] : nullptr;
}

int qv_DataDist_Shutdown() {
    qvDataDistState& s = qv_DataDist_State();
    if (s.state >= kQvNetStateAttached) qv_DataDist_Close();
    for (const qvSessionProvider* p : s.providers) {
        if (p->Shutdown) p->Shutdown();
    }
    s.providers.clear();
    FreePool(s);
    qv_Guarantee_ForgetAll();  // the records may name members that are about to go
    qv_DataDist_ClearPlayers();  // players point at their owning members
    qv_DataDist_ResetPlayerHooks();
    s.memberStore.clear();
    s.members = nullptr;
    s.memberCount = 0;
    s.attached = false;
    s.provider = qvSessionProvider{};
    DropSession(s);
    s.state = kQvNetStateStopped;
    return 0;
}

int qv_DataDist_GetState() { return qv_DataDist_State().state; }
bool qv_DataDist_IsHost() { return (qv_DataDist_State().options & kQvNetOptionHost) != 0; }

// ---- reserving ----

int qv_NetMessage_Reserve(qvNetMessageRequest* request) {
    qvDataDistState& s = qv_DataDist_State();
    if (!request) return kQvNetErrGeneric;
    request->header = nullptr;
    std::uint16_t word = request->typeWord;
    std::uint8_t mode = request->mode;
    int number;
    if (word & kQvNetWordAlias) {
        number = qv_NetMessage_ResolveAlias(word);
        mode = kQvNetModeLoopback;
    } else {
        number = word & kQvNetWordNumberMask;
    }
    qvNetMessageTypeDesc* type = qv_NetMessage_GetTypeByNumber(number);
    if (!type) return kQvNetErrUnknownType;
    if (!s.attached) return kQvNetErrGeneric;  // no transport, no bundle

    const std::uint32_t size = (request->requestFlags & kQvNetReqSize) ? request->size : type->size;
    std::uint32_t flags = (request->requestFlags & kQvNetReqFlags) ? request->messageFlags : type->flags;
    const int priority = (request->requestFlags & kQvNetReqPriority) ? request->priority : type->priority;
    const bool fixed = (flags & kQvNetTypeFixedSize) != 0;
    // Every receiver reads a size field of a variable-size message, so it needs room for one.
    if (!fixed && size <= 2) return kQvNetErrUnknownType;
    if (size > 0xFFFF) return kQvNetErrUnknownType;

    // A player's message goes to the member that owns the player.
    if (mode == kQvNetModePlayer) {
        const QV::NetworkPlayer* player = qv_DataDist_FindPlayer(request->player);
        if (!player || !player->owner) return kQvNetErrNoSuchPlayer;
        mode = kQvNetModeMember;
        request->mode = mode;
        request->target = player->owner;
    }
    // A message to this machine is a loop-back message, whatever its mode said.
    if (mode == kQvNetModeMember && request->target && !IsRemote(request->target)) mode = kQvNetModeLoopback;
    if (flags & kQvNetTypeSequenced) {
        if (mode == kQvNetModeLoopback) {
            flags &= ~kQvNetTypeSequenced;
        } else if ((mode == kQvNetModeAll || mode == kQvNetModeHost || mode == kQvNetModeMember) &&
                   (flags & kQvNetTypeGuaranteed)) {
            // kept: sequencing travels with the guarantee
        } else {
            return kQvNetErrGeneric;
        }
    }
    if (mode == kQvNetModeLoopback) flags &= ~kQvNetTypeGuaranteed;
    if (flags & kQvNetTypeGuaranteed) {
        const int stored = qv_Guarantee_Store(request, word, mode, size, flags, priority);
        if (stored == 0) {
            type->lastUse = static_cast<std::uint32_t>(qv_Time_GetGameTimeMs());
            ++type->sent;
            type->sentBytes += static_cast<std::int32_t>(size);
            ++s.counters.messagesReserved;
        }
        return stored;
    }

    // The destination and its pending bundle.
    qvNetAddress destination;
    qvNetBundle** slot = nullptr;
    qvNetMember* target = nullptr;
    switch (mode) {
        case kQvNetModeBroadcast:
            destination.kind = kQvNetAddrBroadcast;
            slot = &PendingFor(s, mode);
            break;
        case kQvNetModeAll:
            destination.kind = kQvNetAddrAllBut;
            destination.length = kQvNetMaskBytes;
            slot = &PendingFor(s, mode);
            break;
        case kQvNetModeHost:
            target = qv_DataDist_GetHostMember();
            if (!target) return kQvNetErrGeneric;
            destination = target->address;
            slot = &PendingFor(s, mode);
            break;
        case kQvNetModeAddress:
            destination = request->address;
            slot = &PendingFor(s, mode);
            break;
        case kQvNetModeLoopback:
            destination.kind = kQvNetAddrLoopback;
            slot = &PendingFor(s, kQvNetModeLoopback);
            break;
        case kQvNetModeMember:
            target = request->target;
            if (!target) return kQvNetErrGeneric;
            if (!IsRemote(target)) {
                destination.kind = kQvNetAddrLoopback;
                slot = &PendingFor(s, kQvNetModeLoopback);
            } else {
                destination = target->address;
                slot = &target->bundle;
            }
            break;
        case kQvNetModeMembers:
            destination.kind = kQvNetAddrListed;
            destination.length = kQvNetMaskBytes;
            for (int i = 0; i < request->targetCount && i < 32 && request->targets; ++i) {
                if (request->targets[i]) qv_NetAddress_SetMember(destination, request->targets[i]->id, true);
            }
            slot = &PendingFor(s, mode);
            break;
        default:
            return kQvNetErrGeneric;
    }
    // The bundle for every member keeps the mask of members the last flush already served.
    if (mode == kQvNetModeAll && Holds(*slot)) destination = (*slot)->destination;

    std::uint16_t routing = word & kQvNetWordRoutingMask;
    const bool routing_byte = (request->requestFlags & kQvNetReqRoutingByte) != 0;
    if (routing_byte && routing == kQvNetRouteDirect) routing = kQvNetRouteByteOnly;
    // The member a routed message for one member passes through on its way there, when not direct.
    qvNetMember* final_member = nullptr;
    if (!routing_byte && (flags & kQvNetTypeRouted) && routing == kQvNetRouteDirect) {
        routing = kQvNetRouteDirectRouted;
        qvNetMember* local = qv_DataDist_GetLocalMember();
        if (s.topology == 2 && local && mode == kQvNetModeMember) {
            qvNetMember* via = qv_DataDist_RouteVia(local, target);
            if (via != target && IsRemote(via)) {
                final_member = target;
                destination = via->address;
                slot = &via->bundle;
                routing = kQvNetRouteRelayOne;
            }
        } else if (s.topology == 2 && local && mode == kQvNetModeAll) {
            // To every member: the members this machine reaches directly take it and pass it on to those
            // they serve, so each gets one copy. A member this machine reaches through another is left
            // out of the list, or it would have two.
            destination = qvNetAddress{};
            destination.kind = kQvNetAddrListed;
            destination.length = kQvNetMaskBytes;
            for (qvNetMember* m = s.members; m; m = m->next) {
                if (IsRemote(m) && !(m->flags & kQvNetMemberLeaving) && qv_DataDist_RouteVia(local, m) == m) {
                    qv_NetAddress_SetMember(destination, m->id, true);
                }
            }
            slot = &PendingFor(s, kQvNetModeMembers);
            routing = kQvNetRouteRelayAll;
        }
        // With any other topology every route is direct: a routed type goes straight to each addressee,
        // whoever they are. Marking it for relaying to all would ask each receiver to relay it instead of
        // taking it.
    }
    const std::uint32_t needed = size + (routing_byte || final_member ? 1u : 0u);

    qvNetBundle* bundle = MakeRoom(s, *slot, destination, needed, (flags & kQvNetTypeNewBundle) != 0);
    if (!bundle) return kQvNetErrGeneric;

    std::uint8_t* header = bundle->bytes + bundle->used;
    std::memset(header, 0, needed);
    std::uint16_t written = static_cast<std::uint16_t>((word & ~kQvNetWordRoutingMask) | routing);
    if (flags & kQvNetTypeSequenced) written |= kQvNetWordSequenced;
    if (!fixed && size >= 256) written |= kQvNetWordSize16;
    WriteU16(header, written);
    if (!fixed) {
        if (size >= 256) {
            WriteU16(header + 2, size);
        } else {
            header[2] = static_cast<std::uint8_t>(size);
        }
    }
    if (routing_byte) header[size] = request->routingByte;
    if (final_member) header[size] = final_member->id;
    bundle->used += needed;
    bundle->free -= needed;
    bundle->flags |= kQvNetBundleHolds;
    if (priority > bundle->priority) bundle->priority = priority;
    WriteU16(bundle->bytes, bundle->used);

    type->lastUse = static_cast<std::uint32_t>(qv_Time_GetGameTimeMs());
    ++type->sent;
    type->sentBytes += static_cast<std::int32_t>(size);
    ++s.counters.messagesReserved;
    qv_NetTrace("<C>\"%s\":%ims bundle=0x%X offset=%d %s%s", type->name ? type->name : "(unnamed)",
                qv_Time_GetGameTimeMs(), static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(bundle)),
                static_cast<int>(header - bundle->bytes), mode == kQvNetModeLoopback ? " - L" : "", "");
    request->header = header;
    return 0;
}

// ---- sending ----

int qv_DataDist_SendBundle(qvNetBundle* bundle) {
    qvDataDistState& s = qv_DataDist_State();
    if (!Holds(bundle)) return 0;
    if (s.sendLoss != 0) {
        const std::uint32_t r = (qv_DataDist_NextRandom() * 102u) >> 15;
        if (r < static_cast<std::uint32_t>(s.sendLoss)) return kQvNetBundleHeld;
    }
    WriteU16(bundle->bytes, bundle->used);
    if (s.bundleDump != 0) {
        // About one bundle in a hundred of game traffic is kept for reading offline.
        const std::uint32_t d = qv_DataDist_NextRandom();
        if (d * 100u < 0x7FFFu && bundle->priority >= 100) {
            char name[32];
            std::snprintf(name, sizeof name, "Bundle%d", s.bundleDumpCount++);
            if (qvFileHandle* file = qv_FOpen(name, "wb")) {
                qv_FWrite(file, bundle->bytes, bundle->used);
                qv_FClose(file);
            }
        }
    }
    ++s.counters.bundlesSent;
    if (s.statsMode == 3) {
        std::uint32_t reach = 1;
        if (bundle->destination.kind == kQvNetAddrAllBut) reach = s.memberCount > 0 ? static_cast<std::uint32_t>(s.memberCount - 1) : 0;
        if (bundle->destination.kind == kQvNetAddrLoopback) reach = 0;
        s.rates.sentBytes += bundle->used * reach;
        s.rates.sentWire += ((bundle->used - 1) / 8 * 8 + 66) * reach;
    }
    int result = 0;
    if (bundle->destination.kind == kQvNetAddrLoopback) {
        qvNetBundle* copy = TakeBundle(s);
        if (!copy) return kQvNetErrOutOfMemory;
        std::memcpy(copy->bytes, bundle->bytes, bundle->used);
        copy->used = bundle->used;
        copy->flags = bundle->flags;
        copy->destination = bundle->destination;
        s.loopbackQueue.push_back(copy);
    } else if (s.provider.SendBundle) {
        result = s.provider.SendBundle(bundle);
    }
    ResetBundle(s, bundle);
    return result;
}

int qv_DataDist_AppendCopy(qvNetBundle*& slot, const qvNetAddress& destination, const std::uint8_t* bytes,
                           std::uint32_t n, int priority) {
    qvDataDistState& s = qv_DataDist_State();
    qvNetBundle* bundle = MakeRoom(s, slot, destination, n, false);
    if (!bundle) return kQvNetErrGeneric;
    std::memcpy(bundle->bytes + bundle->used, bytes, n);
    bundle->used += n;
    bundle->free -= n;
    bundle->flags |= kQvNetBundleHolds;
    if (priority > bundle->priority) bundle->priority = priority;
    WriteU16(bundle->bytes, bundle->used);
    return 0;
}

int qv_DataDist_SendCopyNow(const qvNetAddress& destination, const std::uint8_t* bytes, std::uint32_t n, int priority) {
    qvDataDistState& s = qv_DataDist_State();
    qvNetBundle* bundle = nullptr;
    const int appended = qv_DataDist_AppendCopy(bundle, destination, bytes, n, priority);
    if (appended != 0) {
        qv_Log("Error Message is too big for bundle addr!");
        GiveBack(s, bundle);
        return appended;
    }
    const int result = qv_DataDist_SendBundle(bundle);
    GiveBack(s, bundle);  // a copy the loss kept back is simply resent by the schedule
    return result == kQvNetBundleHeld ? 0 : result;
}

int qv_DataDist_Flush(std::uint32_t flags) {
    qvDataDistState& s = qv_DataDist_State();
    if (s.state < kQvNetStateAttached) return kQvNetErrWrongState;
    const int threshold = (flags & kQvNetFlushUrgent) ? 1 : 0;
    int error = 0;
    const auto note = [&error](int result) {
        if (result != 0 && result != kQvNetBundleHeld && error == 0) error = result;
    };
    qv_Guarantee_Resend();

    // Bundles the simulated loss kept back try again first, each with a fresh draw.
    for (std::size_t i = s.held.size(); i > 0; --i) {
        qvNetBundle* b = s.held.front();
        s.held.pop_front();
        const int result = qv_DataDist_SendBundle(b);
        if (result == kQvNetBundleHeld) {
            s.held.push_back(b);
        } else {
            note(result);
            GiveBack(s, b);
        }
    }
    if (Holds(s.modeBundles[kQvNetModeLoopback])) note(qv_DataDist_SendBundle(s.modeBundles[kQvNetModeLoopback]));

    qvNetBundle* all = s.modeBundles[kQvNetModeAll];
    qvNetBundle* list = s.modeBundles[kQvNetModeMembers];
    qvNetBundle* host = s.modeBundles[kQvNetModeHost];
    qvNetMember* host_member = qv_DataDist_GetHostMember();
    if ((flags & kQvNetFlushMembers) && s.state == kQvNetStateInSession) {
        if (!qv_DataDist_IsHost() && (flags & kQvNetFlushUrgent)) {
            for (qvNetMember* m = s.members; m; m = m->next) {
                if (!IsRemote(m) || m == host_member || (m->flags & kQvNetMemberLeaving)) continue;
                bool touched = false;
                if (Holds(list) && qv_NetAddress_HasMember(list->destination, m->id)) {
                    if (!m->bundle) m->bundle = TakeBundle(s);
                    if (m->bundle && Fits(m->bundle, list)) {
                        m->bundle->destination = m->address;
                        Append(m->bundle, list);
                        qv_NetAddress_SetMember(list->destination, m->id, false);
                        touched = true;
                    }
                }
                if ((flags & kQvNetFlushAll) && Holds(all) && !qv_NetAddress_HasMember(all->destination, m->id)) {
                    if (!m->bundle) m->bundle = TakeBundle(s);
                    if (m->bundle && Fits(m->bundle, all)) {
                        m->bundle->destination = m->address;
                        Append(m->bundle, all);
                        qv_NetAddress_SetMember(all->destination, m->id, true);
                        touched = true;
                    }
                }
                if (touched) m->bundle->priority = threshold;
            }
        }
        for (qvNetMember* m = s.members; m; m = m->next) {
            if (m->flags & kQvNetMemberLeaving) continue;
            m->flushMark = false;
            if ((m->flags & kQvNetMemberSilent) && s.topology != 2 && IsRemote(m)) {
                if (m->bundle) ResetBundle(s, m->bundle);
                if (Holds(all)) qv_NetAddress_SetMember(all->destination, m->id, true);
            }
        }
        for (qvNetMember* m = s.members; m; m = m->next) {
            if (!IsRemote(m) || (m->flags & kQvNetMemberLeaving) || !Holds(m->bundle)) continue;
            const bool in_all = Holds(all) && !qv_NetAddress_HasMember(all->destination, m->id);
            const bool in_list = Holds(list) && qv_NetAddress_HasMember(list->destination, m->id);
            const bool is_host = m == host_member && Holds(host);
            const bool qualifies = m->bundle->priority >= threshold || (in_all && all->priority >= threshold) ||
                                   (in_list && list->priority >= threshold) || (is_host && host->priority >= threshold);
            if (!qualifies) continue;
            if (in_all && Fits(m->bundle, all)) {
                Append(m->bundle, all);
                qv_NetAddress_SetMember(all->destination, m->id, true);
            }
            if (in_list && Fits(m->bundle, list)) {
                Append(m->bundle, list);
                qv_NetAddress_SetMember(list->destination, m->id, false);
            }
            if (is_host && Fits(m->bundle, host)) {
                Append(m->bundle, host);
                ResetBundle(s, host);
            }
            const int result = qv_DataDist_SendBundle(m->bundle);
            m->lastSendMs = static_cast<std::uint32_t>(qv_Time_GetFrameTimeMs());
            if (result == kQvNetErrMemberGone) {
                m->flags |= kQvNetMemberGone;
            } else {
                note(result);
            }
        }
        if (Holds(list) && list->priority >= threshold) {
            if (AnyRemoteOutside(s, list->destination, true)) {
                note(qv_DataDist_SendBundle(s.modeBundles[kQvNetModeMembers]));
            } else {
                ResetBundle(s, list);  // every listed member already has it
            }
        }
    }
    all = s.modeBundles[kQvNetModeAll];
    if ((flags & kQvNetFlushAll) && Holds(all) && all->priority >= threshold) {
        if (AnyRemoteOutside(s, all->destination, false)) {
            note(qv_DataDist_SendBundle(s.modeBundles[kQvNetModeAll]));
        } else {
            ResetBundle(s, all);  // every member already has it
        }
    }
    host = s.modeBundles[kQvNetModeHost];
    if ((flags & kQvNetFlushHost) && Holds(host) && host->priority >= threshold) {
        const int result = qv_DataDist_SendBundle(s.modeBundles[kQvNetModeHost]);
        if (host_member) {
            host_member->lastSendMs = static_cast<std::uint32_t>(qv_Time_GetFrameTimeMs());
            if (result == kQvNetErrMemberGone) host_member->flags |= kQvNetMemberGone;
        }
        if (result != kQvNetErrMemberGone) note(result);
    }
    if ((flags & kQvNetFlushAddress) && Holds(s.modeBundles[kQvNetModeAddress])) {
        note(qv_DataDist_SendBundle(s.modeBundles[kQvNetModeAddress]));
    }
    if ((flags & kQvNetFlushBroadcast) && Holds(s.modeBundles[kQvNetModeBroadcast])) {
        note(qv_DataDist_SendBundle(s.modeBundles[kQvNetModeBroadcast]));
    }
    return error;
}

// ---- receiving ----

namespace {

void Deliver(qvDataDistState& s, qvNetMessageTypeDesc* type, qvNetDelivery* delivery, bool loopback) {
    if (type->receive) {
        const int result = type->receive(delivery);
        if (result != 0) {
            qv_NetTrace("Failure within message handler %s: %s", type->name ? type->name : "(unnamed)",
                        qv_GetErrorString(result));
        }
        ++type->received;
        type->receivedBytes += delivery->size;
        ++s.counters.messagesReceived;
    } else {
        ++s.counters.unhandledMessages;
    }
    if (loopback && type->delivered) type->delivered(delivery);
    qv_NetTrace("<R>\"%s\":%ims%s", type->name ? type->name : "(unnamed)", qv_Time_GetGameTimeMs(),
                loopback ? " - L" : "");
}

void DeliverFromNetwork(qvNetMessageTypeDesc* type, qvNetDelivery* delivery) {
    Deliver(qv_DataDist_State(), type, delivery, false);
}

void RelayToMember(qvDataDistState& s, qvNetMember* from, std::uint8_t* header, int size, qvNetMember* to) {
    QV_ASSERT_MSG(header && size >= 0, "a message to relay");
    qvNetMessageRequest copy;
    copy.typeWord = static_cast<std::uint16_t>((ReadU16(header) & ~(kQvNetWordRoutingMask | kQvNetWordGuaranteed |
                                                                    kQvNetWordSequenced | kQvNetWordSize16)) |
                                               kQvNetRouteRelayed);
    copy.mode = kQvNetModeMember;
    copy.target = to;
    copy.requestFlags = kQvNetReqSize | kQvNetReqFlags | kQvNetReqRoutingByte;
    copy.size = static_cast<std::uint32_t>(size);
    const qvNetMessageTypeDesc* type = qv_NetMessage_GetType(header);
    copy.messageFlags = type ? (type->flags & ~(kQvNetTypeRouted | kQvNetTypeGuaranteed | kQvNetTypeSequenced)) : 0;
    copy.routingByte = from ? from->id : 0;
    // The copy is guaranteed in turn when the incoming message was: the sender's guarantee ends here.
    if (ReadU16(header) & kQvNetWordGuaranteed) copy.messageFlags |= kQvNetTypeGuaranteed;
    // Same size, same layout: the size field and the body copy across as they are.
    if (qv_NetMessage_Reserve(&copy) == 0 && size > 2) std::memcpy(copy.header + 2, header + 2, static_cast<std::size_t>(size - 2));
    (void)s;
}

// A message to be relayed to all (0x3000) goes on to the members whose route from its sender passes
// through this machine: one copy for all of them, naming the sender, guaranteed in turn when the incoming
// message was. The sequence belongs to the sender's stream to this machine, so the copy drops it.
void RelayToServed(qvNetMember* from, std::uint8_t* header, int size) {
    qvNetMember* local = qv_DataDist_GetLocalMember();
    if (!from || !local) return;
    std::array<qvNetMember*, 32> served{};
    std::uint8_t count = 0;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m && count < served.size(); m = qv_DataDist_NextMember(m)) {
        if (m == from || m == local || (m->flags & kQvNetMemberLeaving)) continue;
        if (qv_DataDist_RouteVia(from, m) == local) served[count++] = m;
    }
    if (count == 0) return;
    qvNetMessageRequest copy;
    copy.typeWord = static_cast<std::uint16_t>((ReadU16(header) & ~(kQvNetWordRoutingMask | kQvNetWordGuaranteed |
                                                                    kQvNetWordSequenced | kQvNetWordSize16)) |
                                               kQvNetRouteRelayed);
    copy.mode = kQvNetModeMembers;
    copy.targets = served.data();
    copy.targetCount = count;
    copy.requestFlags = kQvNetReqSize | kQvNetReqFlags | kQvNetReqRoutingByte;
    copy.size = static_cast<std::uint32_t>(size);
    const qvNetMessageTypeDesc* type = qv_NetMessage_GetType(header);
    copy.messageFlags = type ? (type->flags & ~(kQvNetTypeRouted | kQvNetTypeGuaranteed | kQvNetTypeSequenced)) : 0;
    copy.routingByte = from->id;
    if (ReadU16(header) & kQvNetWordGuaranteed) copy.messageFlags |= kQvNetTypeGuaranteed;
    if (qv_NetMessage_Reserve(&copy) == 0 && size > 2) std::memcpy(copy.header + 2, header + 2, static_cast<std::size_t>(size - 2));
}

// The member a relayed message (0x7000) from the network speaks for: the member its routing byte names,
// when the machine it came from may relay that member's traffic: the session host (what one member sends
// another through it), or, with relaying, the member the named one reaches this machine through; any
// other sender may name only itself. The host takes no relayed traffic but a member's own: nobody relays
// to the relay. Null when it may not.
qvNetMember* RelayedSender(qvNetMember* sender, std::uint8_t named_id) {
    qvNetMember* named = qv_DataDist_FindMemberById(named_id);
    if (!sender || !named || (named->flags & kQvNetMemberLeaving)) return nullptr;
    if (named == sender) return named;
    if (!IsRemote(named)) return nullptr;  // this machine's own words come back to it from nobody
    // With relaying, the member that the named one reaches this machine through relays for it.
    if (qv_DataDist_RouteVia(named, qv_DataDist_GetLocalMember()) == sender) return named;
    return sender == qv_DataDist_GetHostMember() ? named : nullptr;
}

// A bundle that only answers guaranteed messages proves that the member's transport still acknowledges,
// not that its game runs. The answers go first in the next bundle a member sends, so a bundle is judged by
// all of its messages: one that carries anything else clears the silence.
bool OnlyGuaranteeReplies(const std::uint8_t* data, std::uint32_t length) {
    bool any = false;
    for (std::uint32_t at = kQvNetBundleHeaderBytes; at + 2 <= length;) {
        const int wire = qv_NetMessage_GetWireLength(data + at);
        if (wire <= 0) break;
        if ((ReadU16(data + at) & kQvNetWordNumberMask) != kQvGuaranteeReplyType) return false;
        any = true;
        at += static_cast<std::uint32_t>(wire);
    }
    return any;
}

void ProcessBundle(qvDataDistState& s, std::uint8_t* data, std::uint32_t length, const qvNetAddress& source,
                   bool loopback) {
    qvNetMember* sender = loopback ? qv_DataDist_GetLocalMember() : qv_DataDist_FindMemberByAddress(&source);
    if (!loopback) {
        if (s.receiveLoss != 0) {
            const std::uint32_t r = (qv_DataDist_NextRandom() * 102u) >> 15;
            if (r < static_cast<std::uint32_t>(s.receiveLoss)) return;
        }
        if (!CheckReceivedBundle(s, data, length)) return;
    }
    ++s.counters.bundlesReceived;
    if (s.statsMode == 1) s.bundleCounter16 = (s.bundleCounter16 + 1) & 15u;
    if (sender && !loopback) {
        sender->flags &= ~kQvNetMemberSilent;
        if (!OnlyGuaranteeReplies(data, length)) sender->silenceMs = 0;
    }
    std::uint32_t at = kQvNetBundleHeaderBytes;
    while (at + 2 <= length) {
        std::uint8_t* header = data + at;
        const std::uint16_t word = ReadU16(header);
        const int size = qv_NetMessage_GetSize(header);
        const int wire = qv_NetMessage_GetWireLength(header);
        if (size < 2 || wire <= 0 || static_cast<std::uint32_t>(wire) > length - at) break;  // only own bundles
        at += static_cast<std::uint32_t>(wire);
        qvNetMessageTypeDesc* type = qv_NetMessage_GetType(header);
        if (!type) {
            ++s.counters.unknownMessages;
            continue;
        }
        // The trailers: the guarantee id, then the sequence word.
        const std::uint8_t* trailer = header + size;
        if ((word & kQvNetWordSequenced) && !loopback) {
            // An early arrival that the sender's store has no room for is dropped before it is answered:
            // the sender sends it again, and by then the gap before it may have closed.
            const std::uint8_t* sequence = trailer + ((word & kQvNetWordGuaranteed) ? 2 : 0);
            if (qv_Guarantee_StoreIsFull(sender, static_cast<std::uint16_t>(sequence[0] | (sequence[1] << 8)), size)) {
                ++s.counters.heldBackMessages;
                continue;
            }
        }
        if ((word & kQvNetWordGuaranteed) && !loopback) {
            const auto id = static_cast<std::uint16_t>(trailer[0] | (trailer[1] << 8));
            if (!qv_Guarantee_Received(type, id, source, sender)) continue;  // a repeat: answered only
        }
        if (word & kQvNetWordGuaranteed) trailer += 2;
        const std::uint16_t routing = word & kQvNetWordRoutingMask;
        const std::uint8_t routing_byte = header[wire - 1];
        if (routing == kQvNetRouteRelayOne) {
            // Only what a member sent is relayed, and the copy names that member: a machine outside the
            // session cannot make this one speak for it, nor for anybody else.
            qvNetMember* to = qv_DataDist_FindMemberById(routing_byte);
            if (!to || (!loopback && !sender)) continue;
            if (IsRemote(to)) {
                RelayToMember(s, sender, header, size, to);
                continue;
            }
        }
        // Relaying to all (0x3000) forwards to the members the route table gives this machine. With every
        // route direct the table gives none and the message is not this machine's own; with relaying, the
        // sender reached this machine directly and left it to pass the message on, so it takes it too.
        if (routing == kQvNetRouteRelayAll) {
            if (s.topology != 2 || (!loopback && !sender)) continue;
            if (!loopback) RelayToServed(sender, header, size);
        }
        if (s.state != kQvNetStateInSession && !(type->flags & kQvNetTypeNoSession)) continue;
        qvNetDelivery delivery;
        delivery.mode = source.kind;
        delivery.member = sender;
        if (routing == kQvNetRouteRelayed) {
            delivery.member = loopback ? qv_DataDist_FindMemberById(routing_byte) : RelayedSender(sender, routing_byte);
            if (!delivery.member) {
                qv_NetTrace("Relayed \"%s\" naming member %d dropped: its sender does not relay for it",
                            type->name ? type->name : "(unnamed)", routing_byte);
                continue;
            }
        }
        delivery.size = size;
        delivery.header = header;
        delivery.address = source;
        delivery.sendTimeMs = loopback ? qv_DataDist_GetClockMs() : ReadU32(data + 8);
        if ((word & kQvNetWordSequenced) && !loopback) {
            qv_Guarantee_DeliverInOrder(type, &delivery, static_cast<std::uint16_t>(trailer[0] | (trailer[1] << 8)),
                                        DeliverFromNetwork);
            continue;
        }
        Deliver(s, type, &delivery, loopback);
    }
}

void ReceiveUpkeep(qvDataDistState& s) {
    const std::int32_t now = qv_Time_GetGameTimeMs();
    const std::int32_t step = s.haveLastReceive ? now - s.lastReceiveMs : 0;
    s.haveLastReceive = true;
    s.lastReceiveMs = now;
    for (qvNetMember* m = s.members; m; m = m->next) {
        if (!IsRemote(m)) continue;
        if (step > 0) m->silenceMs += step;
        if (s.provider.MemberStamp) {
            m->transportStampMs = s.provider.MemberStamp(m);
            if (m->transportStampMs != 0 && static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - m->transportStampMs) > kQvStaleAfterMs) {
                m->flags |= kQvNetMemberStale;
            }
        }
        if ((m->flags & kQvNetMemberWatched) && m->silenceMs > kQvSilentAfterMs) m->flags |= kQvNetMemberSilent;
    }
    s.stopFlag = false;
}

}  // namespace

int qv_DataDist_Receive() {
    qvDataDistState& s = qv_DataDist_State();
    if (s.state < kQvNetStateAttached) return 0;
    ReceiveUpkeep(s);
    const std::int32_t deadline = qv_Time_GetRealTimeMs() + s.receiveBudgetMs;

    // This machine's own messages first: they never touch the transport.
    if (Holds(s.modeBundles[kQvNetModeLoopback])) qv_DataDist_SendBundle(s.modeBundles[kQvNetModeLoopback]);
    // Only what was queued before this receive: notifications that handlers post now (a closed session's
    // departures) are handled at the next one, and a handler that posts again cannot keep this loop going.
    for (std::size_t queued = s.loopbackQueue.size(); queued > 0 && !s.loopbackQueue.empty(); --queued) {
        qvNetBundle* b = s.loopbackQueue.front();
        s.loopbackQueue.pop_front();
        qvNetAddress loop;
        loop.kind = kQvNetAddrLoopback;
        ProcessBundle(s, b->bytes, b->used, loop, true);
        GiveBack(s, b);
    }

    if (!s.provider.ReadPacket) return 0;
    for (;;) {
        if ((s.receiveFlags & kQvNetReceiveBudget) && qv_Time_GetRealTimeMs() - deadline > 0) break;
        if ((s.receiveFlags & kQvNetReceiveStoppable) && s.stopFlag) break;
        if (s.receiveFlags & kQvNetReceiveBudget) qv_DataDist_Flush(kQvNetFlushEverything);
        qvNetPacket packet;
        const int result = s.provider.ReadPacket(&packet);
        if (result != 0) return result;
        if (packet.length == 0 || !packet.data) {
            if (s.provider.Idle) s.provider.Idle();
            if (s.receiveFlags & kQvNetReceiveBudget) continue;
            qv_DataDist_UpdateRates();
            break;
        }
        if (s.statsMode == 3) {
            s.rates.receivedBytes += packet.length;
            s.rates.receivedWire += (packet.length - 1) / 8 * 8 + 66;
        }
        if (s.threadInvalidBundle.exchange(false)) LimitedLog(s, "Invalid bundle in thread", "Invalid bundle in thread");
        ProcessBundle(s, packet.data, packet.length, packet.address, false);
    }
    return 0;
}

// ---- members ----

int qv_DataDist_AddMember(const qvNetMemberDesc* desc, std::uint32_t flags, int id, qvNetMember** out) {
    qvDataDistState& s = qv_DataDist_State();
    if (out) *out = nullptr;
    if (!desc) return kQvNetErrGeneric;
    const qvNetAddress& address = desc->reported.kind != 0 ? desc->reported : desc->seenFrom;
    for (qvNetMember* m = s.members; m; m = m->next) {
        if (qv_DataDist_SameAddress(&m->address, &address)) {
            if (out) *out = m;
            return 0;
        }
    }
    if (id < 0) {
        for (id = 0; id < kQvLowestFreeIdLimit && qv_DataDist_FindMemberById(id); ++id) {
        }
        if (id >= kQvLowestFreeIdLimit) return kQvNetErrGeneric;
    }
    try {
        auto member = std::make_unique<qvNetMember>();
        member->flags = flags;
        member->id = static_cast<std::uint8_t>(id);
        member->address = address;
        member->desc = *desc;
        member->serial = s.nextMemberSerial++ & kQvNetHandleSerialMask;
        member->next = s.members;
        s.members = member.get();
        s.memberStore.push_back(std::move(member));
    } catch (const std::bad_alloc&) {
        return kQvNetErrOutOfMemory;
    }
    ++s.memberCount;
    CountMembersInSession(s);
    if (out) *out = s.members;
    return 0;
}

qvNetMember* qv_DataDist_FirstMember() { return qv_DataDist_State().members; }
qvNetMember* qv_DataDist_NextMember(qvNetMember* member) { return member ? member->next : nullptr; }

qvNetMember* qv_DataDist_FindMemberById(int id) {
    for (qvNetMember* m = qv_DataDist_State().members; m; m = m->next) {
        if (m->id == id) return m;
    }
    return nullptr;
}

qvNetMember* qv_DataDist_FindMemberByAddress(const qvNetAddress* address) {
    if (!address) return nullptr;
    for (qvNetMember* m = qv_DataDist_State().members; m; m = m->next) {
        if (!(m->flags & kQvNetMemberLeaving) && qv_DataDist_SameAddress(&m->address, address)) return m;
    }
    return nullptr;
}

qvNetMember* qv_DataDist_GetLocalMember() {
    for (qvNetMember* m = qv_DataDist_State().members; m; m = m->next) {
        if (m->flags & kQvNetMemberLocal) return m;
    }
    return nullptr;
}

qvNetMember* qv_DataDist_GetHostMember() {
    for (qvNetMember* m = qv_DataDist_State().members; m; m = m->next) {
        if (IsRemote(m) && (m->flags & kQvNetMemberHost)) return m;
    }
    return nullptr;
}

int qv_DataDist_GetMemberCount() { return qv_DataDist_State().memberCount; }

int qv_DataDist_DropMember(qvNetMember* member) {
    if (!member) return 202;
    const qvDataDistState& s = qv_DataDist_State();
    if (!s.attached || !s.provider.RemoveMember) return kQvNetErrWrongState;
    return s.provider.RemoveMember(member);
}

int qv_DataDist_FindAdapters(std::unique_ptr<qvNetAdapterDesc>* list, std::uint32_t mask) {
    const qvDataDistState& s = qv_DataDist_State();
    if (!s.attached) return kQvNetErrWrongState;
    return s.provider.FindAdapters ? s.provider.FindAdapters(list, mask) : 0;
}

void qv_DataDist_FreeAdapters(std::unique_ptr<qvNetAdapterDesc>* list) {
    const qvDataDistState& s = qv_DataDist_State();
    if (s.attached && s.provider.FreeAdapters) s.provider.FreeAdapters(list);
    else list->reset();
}

int qv_DataDist_RequestPlayer(const qvNalPlayerRecord& description, QV::NetworkPlayer** out) {
    if (out) *out = nullptr;
    const qvDataDistState& s = qv_DataDist_State();
    if (!s.attached) return kQvNetErrWrongState;
    return s.provider.CreatePlayer ? s.provider.CreatePlayer(description, out) : 0;
}

int qv_DataDist_DestroyPlayer(QV::NetworkPlayer* player) {
    const qvDataDistState& s = qv_DataDist_State();
    if (!s.attached) return kQvNetErrWrongState;
    return s.provider.DestroyPlayer ? s.provider.DestroyPlayer(player) : 0;
}

int qv_DataDist_GetInfo(qvUdpBufferQuery* query) {
    const qvDataDistState& s = qv_DataDist_State();
    if (!s.attached) return kQvNetErrWrongState;
    // A missing entry answers "not available" rather than 0: a value of 0 would be taken for a size.
    return s.provider.GetInfo ? s.provider.GetInfo(query) : kQvNetErrUnsupported;
}

int qv_DataDist_TextToAddress(qvNetAddress* address, const char* text) {
    const qvDataDistState& s = qv_DataDist_State();
    if (!s.attached) return kQvNetErrWrongState;
    return s.provider.TextToAddress ? s.provider.TextToAddress(address, text) : 0;
}

int qv_DataDist_StartGamePeriod(std::uint32_t start_ms, bool (*accept)(const qvNetMember* member)) {
    const qvDataDistState& s = qv_DataDist_State();
    if (!s.attached) return kQvNetErrWrongState;
    return s.provider.StartGamePeriod ? s.provider.StartGamePeriod(start_ms, accept) : 0;
}

int qv_DataDist_EndGamePeriod(const std::uint8_t* data, int size) {
    const qvDataDistState& s = qv_DataDist_State();
    if (!s.attached) return kQvNetErrWrongState;
    return s.provider.EndGamePeriod ? s.provider.EndGamePeriod(data, size) : 0;
}

bool qv_DataDist_IsGamePeriodRunning() {
    const qvDataDistState& s = qv_DataDist_State();
    return s.attached && s.provider.IsGamePeriodRunning && s.provider.IsGamePeriodRunning();
}

int qv_DataDist_ReadGamePeriodState() {
    const qvDataDistState& s = qv_DataDist_State();
    return s.attached && s.provider.ReadGamePeriodState ? s.provider.ReadGamePeriodState() : 0;
}

namespace {

// The member out of the list and freed, its players without an owner.
void UnlinkMember(qvDataDistState& s, qvNetMember* member) {
    qv_DataDist_ForgetPlayerOwner(member);
    qvNetMember** link = &s.members;
    while (*link && *link != member) link = &(*link)->next;
    // The count below is of the listed members: a member not listed would leave it one short.
    QV_ASSERT_MSG(member && *link == member, "a member is unlinked from the list it is on");
    QV_ASSERT_MSG(s.memberCount > 0, "the member count covers every listed member");
    if (*link) *link = member->next;
    for (auto it = s.memberStore.begin(); it != s.memberStore.end(); ++it) {
        if (it->get() == member) {
            s.memberStore.erase(it);
            break;
        }
    }
    --s.memberCount;
    CountMembersInSession(s);
}

}  // namespace

int qv_DataDist_RemoveMember(const qvNetAddress* address, bool remove) {
    qvDataDistState& s = qv_DataDist_State();
    qvNetMember* member = nullptr;
    for (qvNetMember* m = s.members; m && address; m = m->next) {
        if (qv_DataDist_SameAddress(&m->address, address)) member = m;
    }
    if (!member) return 193;
    if (Holds(member->bundle)) qv_DataDist_SendBundle(member->bundle);
    if (member->bundle) {
        GiveBack(s, member->bundle);
        member->bundle = nullptr;
    }
    qv_Guarantee_MemberGone(member);
    qv_Guarantee_ForgetMember(member);
    qv_Guarantee_DropPending(member);
    member->flags |= kQvNetMemberLeaving;
    if (remove) UnlinkMember(s, member);
    return 0;
}

int qv_Net_RemoveLeftMembers() {
    qvDataDistState& s = qv_DataDist_State();
    int removed = 0;
    for (qvNetMember* m = s.members; m;) {
        qvNetMember* next = m->next;
        if ((m->flags & kQvNetMemberLeaving) && !(m->flags & kQvNetMemberLocal)) {
            UnlinkMember(s, m);
            ++removed;
        }
        m = next;
    }
    return removed;
}

bool qv_DataDist_CheckTimeouts(std::int32_t limit_ms) {
    qvDataDistState& s = qv_DataDist_State();
    if (!qv_DataDist_IsHost()) return false;
    bool any = false;
    for (qvNetMember* m = s.members; m; m = m->next) {
        if (!IsRemote(m)) continue;
        if (m->silenceMs > limit_ms || (m->flags & kQvNetMemberGone)) {
            m->flags |= kQvNetMemberTimedOut;
            if (s.provider.MemberLost) s.provider.MemberLost(m);
            any = true;
        }
    }
    return any;
}

// The player walk (qv_NetPlayerIterator_First/Next) lives with the player list, qv_NetworkPlayer.cpp.

// ---- settings and readings ----

void qv_DataDist_GetStats(qvNetStats* stats) {
    if (!stats) return;
    const qvDataDistState& s = qv_DataDist_State();
    *stats = s.counters;
    stats->state = s.state;
    stats->options = s.options;
    stats->inSession = s.state == kQvNetStateInSession;
}

void qv_DataDist_ReportInputSent(const QV::NetworkPlayer* /*owner*/, std::int32_t time, std::int32_t /*id*/) {
    qvNetStats& c = qv_DataDist_State().counters;
    if (c.inputsSent == 0 || time - c.latestInputSentMs > 0) c.latestInputSentMs = time;
    ++c.inputsSent;
}

std::uint32_t qv_Net_GuardWordFromName(const char* name) {
    std::uint32_t hash = 2166136261u;
    for (const char* p = name; p && *p; ++p) hash = (hash ^ static_cast<std::uint8_t>(*p)) * 16777619u;
    return hash;
}

void qv_DataDist_SetGuardWord(std::uint32_t guard) {
    qvDataDistState& s = qv_DataDist_State();
    s.guard = guard;
    s.guardForThread.store(guard, std::memory_order_release);
}
std::uint32_t qv_DataDist_GetGuardWord() { return qv_DataDist_State().guardForThread.load(std::memory_order_acquire); }

void qv_DataDist_SetRelayTopology(int topology) {
    if (topology >= 0 && topology <= 2) qv_DataDist_State().topology = topology;
}
int qv_DataDist_GetRelayTopology() { return qv_DataDist_State().topology; }

namespace {

// A machine reaches the members within a quarter of the ring (rounded up) directly, and one further away
// through the last of those on its side of the ring: that one is within a quarter of the target in turn,
// so no route takes more than one relay.
constexpr std::array<qvNetRouteRow, kQvNetRouteRows> MakeRouteTable() {
    std::array<qvNetRouteRow, kQvNetRouteRows> table{};
    for (int count = 0; count < kQvNetRouteRows; ++count) {
        const int reach = (count + 3) / 4;
        for (int position = 0; position < kQvNetRouteRowBytes; ++position) {
            int via = position;
            if (position < count) {
                const int distance = position < count - position ? position : count - position;
                if (distance > reach) via = position * 2 <= count ? reach : count - reach;
            }
            table[count][position] = static_cast<std::uint8_t>(via);
        }
    }
    return table;
}
constexpr std::array<qvNetRouteRow, kQvNetRouteRows> kRouteTable = MakeRouteTable();

// The members in session, ordered by id from the origin's, wrapping round after 127; at most the table's
// width (a larger session routes directly). Returns the count, or 0 when the origin is not among them.
int RingFrom(const qvNetMember* origin, std::array<qvNetMember*, kQvNetRouteRowBytes>& ring) {
    int count = 0;
    bool found = false;
    for (qvNetMember* m = qv_DataDist_State().members; m; m = m->next) {
        if (m->flags & (kQvNetMemberLeaving | kQvNetMemberGone)) continue;
        if (count == kQvNetRouteRowBytes) return 0;
        found = found || m == origin;
        ring[static_cast<std::size_t>(count++)] = m;
    }
    const auto key = [origin](const qvNetMember* m) { return (m->id - origin->id) & 127; };
    std::sort(ring.begin(), ring.begin() + count,
              [&key](const qvNetMember* a, const qvNetMember* b) { return key(a) < key(b); });
    return found ? count : 0;
}

}  // namespace

const std::array<qvNetRouteRow, kQvNetRouteRows>& qv_DataDist_GetRouteTable() { return kRouteTable; }

qvNetMember* qv_DataDist_RouteVia(const qvNetMember* from, qvNetMember* to) {
    if (!from || !to || from == to || qv_DataDist_State().topology != 2) return to;
    std::array<qvNetMember*, kQvNetRouteRowBytes> ring{};
    const int count = RingFrom(from, ring);
    if (count == 0 || count >= kQvNetRouteRows) return to;
    for (int position = 0; position < count; ++position) {
        if (ring[static_cast<std::size_t>(position)] == to) {
            return ring[kRouteTable[static_cast<std::size_t>(count)][static_cast<std::size_t>(position)]];
        }
    }
    return to;
}

void qv_DataDist_SetLargestBundle(std::uint32_t bytes) {
    qvDataDistState& s = qv_DataDist_State();
    // The pool's blocks are made for one size: it changes only while no pool exists.
    if (s.attached || bytes <= kQvNetBundleHeaderBytes || bytes > kQvNetLargestDatagram) return;
    s.largestBundle = bytes;
    s.checkLimit.store(bytes, std::memory_order_relaxed);
}
std::uint32_t qv_DataDist_GetLargestBundle() { return qv_DataDist_State().largestBundle; }

void qv_DataDist_SetRandomSeed(std::uint32_t seed) { qv_DataDist_State().seed = seed; }
std::uint32_t qv_DataDist_NextRandom() {
    qvDataDistState& s = qv_DataDist_State();
    s.seed = s.seed * 214013u + 2531011u;
    return (s.seed >> 16) & 0x7FFFu;
}

int qv_Net_AddressToText(const qvNetAddress* address, char* text, std::size_t size) {
    if (!text || size == 0) return 0;
    text[0] = 0;
    if (!address) return 0;
    const qvDataDistState& s = qv_DataDist_State();
    switch (address->kind) {
        case kQvNetAddrNone: return 0;
        case kQvNetAddrSocket28:
        case kQvNetAddrSocket:
            if (s.provider.AddressText) return s.provider.AddressText(text, size, address);
            std::snprintf(text, size, "Unknown");
            return 0;
        case kQvNetAddrBroadcast: std::snprintf(text, size, "Broadcast"); return 0;
        case kQvNetAddrLoopback: std::snprintf(text, size, "Loopback"); return 0;
        case kQvNetAddrAllBut: std::snprintf(text, size, "Session"); return 0;
        default: std::snprintf(text, size, "Unknown"); return 0;
    }
}

bool qv_DataDist_SameAddress(const qvNetAddress* a, const qvNetAddress* b) {
    if (!a || !b) return false;
    const qvDataDistState& s = qv_DataDist_State();
    if (s.provider.CompareAddress) return s.provider.CompareAddress(a, b);
    return qv_NetAddress_Equal(*a, *b);
}

bool qv_DataDist_CheckBundleShape(const std::uint8_t* data, std::uint32_t length, const qvNetTypeSnapshot* types) {
    if (!data || !types) return false;
    const auto lookup = [types](int number) {
        if (number < 0 || static_cast<std::size_t>(number) >= types->types.size()) return TypeInfo{false, false, 0};
        const qvNetTypeSnapshot::Entry& e = types->types[static_cast<std::size_t>(number)];
        return TypeInfo{true, e.fixed, e.size};
    };
    return WalkBundle(data, length, qv_DataDist_State().checkLimit.load(std::memory_order_relaxed), lookup, nullptr);
}

int qv_DataDist_ListBundle(const std::uint8_t* data, std::uint32_t length, bool loopback) {
    if (!data || !qv_DataDist_CheckBundleShape(data, length, qv_NetMessage_GetSnapshot())) return -1;
    int listed = 0;
    for (std::uint32_t at = kQvNetBundleHeaderBytes; at < length; ++listed) {
        const qvNetMessageTypeDesc* type = qv_NetMessage_GetType(data + at);
        qv_NetTrace("<DB>\"%s\":%ims%s", type && type->name ? type->name : "(unnamed)", qv_Time_GetGameTimeMs(),
                    loopback ? " - L" : "");
        at += static_cast<std::uint32_t>(qv_NetMessage_GetWireLength(data + at));
    }
    return listed;
}

void qv_DataDist_FlagThreadInvalidBundle() { qv_DataDist_State().threadInvalidBundle.store(true); }
void qv_DataDist_CountDroppedDatagram() { qv_DataDist_State().droppedDatagrams.fetch_add(1, std::memory_order_relaxed); }
std::uint32_t qv_DataDist_GetDroppedDatagrams() { return qv_DataDist_State().droppedDatagrams.load(std::memory_order_relaxed); }
