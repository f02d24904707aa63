/*
 * Turns text lines stored on static volumes into named bindings, and calls a binding's subscribers
 * when a tested pair of positions straddles one of its volumes. BindStaticVolumes passes volume
 * texts through ParseLine into records; a step then sets pending flags in Test and reads them in
 * FirePending, so matching and calling stay separate passes. Subscribers live in shared slots that
 * the binding owns and handles only watch. An empty call in a slot means removed, which lets a
 * handle be released at any moment, even during firing, while Purge drops the slot later.
 */
#include "game/levels/data/CTriggerMessageRegistry.h"

#include <utility>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringUtil.h"

namespace {

// These words must stay in upper case, since ParseLine upper-cases the text before comparing.
constexpr const char* kQvMessageKeyword = "MESSAGE";
constexpr const char* kQvCarTarget = "CAR";
constexpr const char* kQvOnEntry = "ONENTRY";
constexpr const char* kQvOnExit = "ONEXIT";
// The tokens a message line needs: keyword, target, event and name.
constexpr std::size_t kQvMessageTokens = 4;

// The split cuts only at blanks and tabs, so a text ending in a line break leaves it on the last
// token: "DOOR_OPEN\r\n" must still give DOOR_OPEN.
bool IsTrailingBlank(char c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }

}  // namespace

// ---- Subscribers ----------------------------------------------------------------------------------------

struct CTriggerMessageBinding::SubscriberHandle::Slot {
    Subscriber call;
};

CTriggerMessageBinding::SubscriberHandle& CTriggerMessageBinding::SubscriberHandle::operator=(
    SubscriberHandle&& other) noexcept {
    // The old subscriber is released before the new slot is taken; overwriting the weak pointer
    // alone would leave it subscribed with no handle to remove it. The self check keeps a handle
    // from releasing its own subscriber.
    if (this != &other) {
        Release();
        m_slot = std::move(other.m_slot);
    }
    return *this;
}

void CTriggerMessageBinding::SubscriberHandle::Release() {
    if (std::shared_ptr<Slot> slot = m_slot.lock()) {
        // What the subscriber captured goes now; its binding drops the empty slot when it next can.
        Subscriber gone = std::move(slot->call);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly. This
        // happens before the captures die at the end of the block, so code they run on destruction
        // already sees the subscriber as removed.
        slot->call = nullptr;
    }
    m_slot.reset();
}

bool CTriggerMessageBinding::SubscriberHandle::IsActive() const {
    const std::shared_ptr<Slot> slot = m_slot.lock();
    return slot && slot->call;
}

// ---- Bindings ------------------------------------------------------------------------------------------

CTriggerMessageBinding::~CTriggerMessageBinding() {
    // The recorded volumes must still exist here, as each one is called to take its count back.
    ClearVolumes();
    ClearSubscribers();
}

void CTriggerMessageBinding::AddVolume(QV::CStaticVolume* volume, std::uint32_t targetFlag, std::uint32_t eventKind) {
    if (!volume) return;
    volume->AddBinding();
    m_volumes.push_back({volume, targetFlag, eventKind});
}

CTriggerMessageBinding::SubscriberHandle CTriggerMessageBinding::AddSubscriber(Subscriber subscriber) {
    // Slots emptied by released handles leave the list here, so repeated subscribing and releasing
    // does not make it grow without a firing.
    Purge();
    auto slot = std::make_shared<SubscriberHandle::Slot>();
    slot->call = std::move(subscriber);
    m_subscribers.push_back(slot);
    return SubscriberHandle(slot);
}

void CTriggerMessageBinding::ClearSubscribers() {
    // Moved out first: a subscriber's captures may reach this binding while they are destroyed.
    std::vector<std::shared_ptr<SubscriberHandle::Slot>> gone;
    gone.swap(m_subscribers);
    for (const auto& slot : gone) slot->call = nullptr;
}

void CTriggerMessageBinding::ClearVolumes() {
    for (const VolumeRecord& record : m_volumes) record.volume->RemoveBinding();
    m_volumes.clear();
}

bool CTriggerMessageBinding::Test(const qvV3& a, const qvV3& b) {
    if (m_pending) return true;
    // Example: with A outside and B inside, insideA is false and insideB true, so a kind 1 record
    // matches and a kind 2 record does not. A car wholly inside or wholly outside is skipped, and
    // kind 0 passes the side check but fits neither event.
    for (const VolumeRecord& record : m_volumes) {
        if (record.targetFlag != 1) continue;
        const bool insideA = record.volume->IsPointInside(a);
        const bool insideB = record.volume->IsPointInside(b);
        if (insideA == insideB) continue;
        if ((record.eventKind == kTriggerMessageEnter && insideB) || (record.eventKind == kTriggerMessageExit && insideA)) {
            m_pending = true;
            return true;
        }
    }
    return false;
}

void CTriggerMessageBinding::CallSubscribers() {
    // By index over the list as it stands: a subscriber added meanwhile waits for the next firing, one
    // removed meanwhile has an empty call.
    const bool outer = !m_calling;
    // The flag holds off Purge while indices are in use. If a subscriber fires this binding again,
    // the inner call finds the flag set and leaves both the reset and the purge to the outermost
    // call.
    m_calling = true;
    const std::size_t count = m_subscribers.size();
    // The size is checked again each round because a subscriber may clear the list: with a count
    // of 3, clearing it at index 0 leaves size 0 and the loop ends.
    for (std::size_t i = 0; i < count && i < m_subscribers.size(); ++i) {
        // A copy runs: the subscriber may release its own handle (or clear the list) while it runs.
        const Subscriber call = m_subscribers[i]->call;
        if (call) call();
    }
    if (outer) {
        m_calling = false;
        Purge();
    }
}

std::size_t CTriggerMessageBinding::GetSubscriberCount() const {
    std::size_t count = 0;
    for (const auto& slot : m_subscribers) {
        if (slot->call) ++count;
    }
    return count;
}

void CTriggerMessageBinding::Purge() {
    // Erasing now would shift later slots down under the loop in CallSubscribers and make it skip
    // some.
    if (m_calling) return;
    std::erase_if(m_subscribers, [](const std::shared_ptr<SubscriberHandle::Slot>& slot) { return !slot->call; });
}

// ---- The registry ---------------------------------------------------------------------------------------

bool CTriggerMessageRegistry::ParseLine(const std::string& text, MessageLine* out) {
    QV_ASSERT_MSG(out, "ParseLine needs its message line");
    std::string upper = text;
    qv_String_ToUpper(upper);
    std::vector<std::string> tokens;
    qv_String_Split(upper, " \t", tokens);
    // On failure the output is left untouched, so callers may read it only after a true result.
    if (tokens.size() < kQvMessageTokens || tokens[0] != kQvMessageKeyword) return false;
    std::string name = tokens[3];
    while (!name.empty() && IsTrailingBlank(name.back())) name.pop_back();
    // A line without a name has nothing to fire.
    if (name.empty()) return false;
    out->name = std::move(name);
    out->targetFlag = tokens[1] == kQvCarTarget ? 1u : 0u;
    out->eventKind = tokens[2] == kQvOnEntry ? kTriggerMessageEnter
                     : tokens[2] == kQvOnExit ? kTriggerMessageExit
                                              : kTriggerMessageAny;
    return true;
}

CTriggerMessageBinding& CTriggerMessageRegistry::GetBinding(const std::string& name) {
    std::string key = name;
    qv_String_ToUpper(key);
    // Indexing inserts a null entry for a new key, which the next line fills. The binding sits
    // behind a pointer, so the returned reference holds until Destroy.
    std::unique_ptr<CTriggerMessageBinding>& binding = m_bindings[key];
    if (!binding) binding = std::make_unique<CTriggerMessageBinding>();
    return *binding;
}

CTriggerMessageBinding* CTriggerMessageRegistry::FindBinding(const std::string& name) {
    std::string key = name;
    // Keys are stored in upper case, so "door_open" and "DOOR_OPEN" reach the same binding.
    qv_String_ToUpper(key);
    const auto found = m_bindings.find(key);
    return found == m_bindings.end() ? nullptr : found->second.get();
}

bool CTriggerMessageRegistry::BindVolume(QV::CStaticVolume* volume) {
    if (!volume) return false;
    MessageLine line;
    if (!ParseLine(volume->GetUserData(), &line)) return false;
    GetBinding(line.name).AddVolume(volume, line.targetFlag, line.eventKind);
    return true;
}

int CTriggerMessageRegistry::BindStaticVolumes() {
    int bound = 0;
    for (const auto& group : qv_StaticVolumes_Get()->groups) {
        for (QV::CStaticVolume* volume : group->Volumes()) {
            // A volume that already has an owner (a meta volume holding it, or a binding) is left to it.
            if (volume->GetParent() || volume->GetBindingCount() > 0) continue;
            if (BindVolume(volume)) ++bound;
        }
    }
    return bound;
}

void CTriggerMessageRegistry::ClearPending() {
    // Firing does not reset the flag. Without this pass a binding that matched once would skip its
    // tests and fire again in each later step.
    for (auto& [name, binding] : m_bindings) binding->SetPending(false);
}

void CTriggerMessageRegistry::TestVehicle(const qvPhysicsObject* body) {
    if (!body) return;
    qvV3 a{};
    qv_V3_MulM34To(&a, body->centreOfMass, body->worldMatrix);
    // Without a lump both positions are equal, so they lie on the same side of any volume and
    // nothing matches.
    qvV3 b = a;
    if (body->lump) {
        qvM34 lumpMatrix;
        body->lump->GetWorldMatrix(&lumpMatrix);
        qv_V3_MulM34To(&b, body->centreOfMass, lumpMatrix);
    }
    TestPositions(a, b);
}

void CTriggerMessageRegistry::TestPositions(const qvV3& a, const qvV3& b) {
    for (auto& [name, binding] : m_bindings) binding->Test(a, b);
}

void CTriggerMessageRegistry::FirePending() {
    // Subscribers may make new bindings (a script that subscribes to another message): the map's nodes do
    // not move, and a binding made now is not pending.
    for (auto it = m_bindings.begin(); it != m_bindings.end(); ++it) {
        // The flag stays set after the call. A subscriber must not call Destroy, which would free
        // the map node this loop stands on.
        if (it->second->IsPending()) it->second->CallSubscribers();
    }
}

void CTriggerMessageRegistry::ClearVolumes() {
    for (auto& [name, binding] : m_bindings) binding->ClearVolumes();
}

void CTriggerMessageRegistry::Destroy() {
    std::map<std::string, std::unique_ptr<CTriggerMessageBinding>> gone;
    // Destroying subscribers can run code that comes back to this registry; after the swap it
    // finds an empty map, not one half torn down.
    gone.swap(m_bindings);
    gone.clear();
}
