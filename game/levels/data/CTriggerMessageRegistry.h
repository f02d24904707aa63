// CTriggerMessageRegistry: the race's trigger messages, which connect the level's static trigger volumes
// to scripted level behaviour without code.
//
// A static volume whose text (its "userdata") reads "MESSAGE CAR ONENTRY DOOR_OPEN" makes the message
// DOOR_OPEN fire whenever a car's centre of mass crosses into the volume, and everything that subscribed
// to DOOR_OPEN (a rigid-body animation set to be message-triggered, for one) is called. The text is
// upper-cased byte by byte and split at blanks and tabs (empty pieces dropped):
//
//   token 1  "MESSAGE"; any other first token: no message
//   token 2  target: "CAR" sets the target flag, any other word is kept with the flag clear
//   token 3  event: "ONENTRY" (kind 1), "ONEXIT" (kind 2), any other word kind 0
//   token 4  the message name, trailing line feeds, carriage returns, tabs and blanks removed
//
// Tokens after the fourth are ignored; a text of fewer than four binds nothing, nor does a name that is
// empty once trimmed. Records whose flag is clear or whose kind is 0 never match.
//
// Each mechanics step the race runs ClearPending, TestVehicle for every car, then FirePending, so a
// binding fires at most once a step, however many cars and volumes matched, and only after every car has
// been tested. A record matches when the two positions of a car (A through its body's dynamics matrix, B
// through its lump's) lie on different sides of the volume: an entry when B is inside, an exit when A is.
//
// Ownership: the registry owns its bindings (ordered by name byte by byte), a binding its subscribers.
// Volume records do not own their volumes: each counts itself into its volume as a binding, and the
// volumes must not go while one is counted (ClearVolumes, which the track runs before it clears the
// static volumes, takes them all out). Bindings are made on first mention (a volume or a subscriber) and
// live until Destroy; ClearVolumes runs between races, so the next level's volumes bind afresh while the
// subscribers of accessory types stay.
//
// Subscribers capture their owners: AddSubscriber answers a handle that removes the subscriber when it
// is released or destroyed, so an owner that dies takes its subscriber with it; the handle stays safe
// after the binding (or the whole registry) went first.
//
// Threads: the thread that runs the race's dynamics update; no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class CStaticVolume;
}
struct qvPhysicsObject;

// The event kinds of a volume record.
enum TriggerMessageEvent : std::uint32_t {
    kTriggerMessageAny = 0,    // never matches
    kTriggerMessageEnter = 1,  // "ONENTRY"
    kTriggerMessageExit = 2,   // "ONEXIT"
};

class CTriggerMessageBinding {
public:
    struct VolumeRecord {
        QV::CStaticVolume* volume;  // not owned (counted into it as a binding)
        std::uint32_t targetFlag;   // 1 for "CAR"
        std::uint32_t eventKind;    // a TriggerMessageEvent
    };
    using Subscriber = std::function<void()>;

    // Removes its subscriber when released or destroyed (nothing when the binding or its subscriber has
    // gone already). Move-only.
    class SubscriberHandle {
    public:
        SubscriberHandle() = default;
        SubscriberHandle(SubscriberHandle&& other) noexcept = default;
        SubscriberHandle& operator=(SubscriberHandle&& other) noexcept;
        SubscriberHandle(const SubscriberHandle&) = delete;
        SubscriberHandle& operator=(const SubscriberHandle&) = delete;
        ~SubscriberHandle() { Release(); }
        void Release();
        // The subscriber is still called by its binding.
        bool IsActive() const;

    private:
        friend class CTriggerMessageBinding;
        struct Slot;
        explicit SubscriberHandle(std::weak_ptr<Slot> slot) : m_slot(std::move(slot)) {}
        std::weak_ptr<Slot> m_slot;
    };

    CTriggerMessageBinding() = default;
    CTriggerMessageBinding(const CTriggerMessageBinding&) = delete;
    CTriggerMessageBinding& operator=(const CTriggerMessageBinding&) = delete;
    // Takes its records out of their volumes and destroys its subscribers.
    ~CTriggerMessageBinding();

    void AddVolume(QV::CStaticVolume* volume, std::uint32_t targetFlag, std::uint32_t eventKind);
    // Appended at the end; called in order when the binding fires.
    SubscriberHandle AddSubscriber(Subscriber subscriber);
    // Destroys every subscriber and empties the list (their handles go idle).
    void ClearSubscribers();
    // Empties the volume records.
    void ClearVolumes();

    // Tests the records with a car's two positions (nothing while pending): the first match sets the
    // pending byte. True when the binding is pending afterwards.
    bool Test(const qvV3& a, const qvV3& b);
    // Calls each subscriber in order (a subscriber may add or remove subscribers of this binding).
    void CallSubscribers();

    bool IsPending() const { return m_pending; }
    void SetPending(bool pending) { m_pending = pending; }
    const std::vector<VolumeRecord>& GetVolumes() const { return m_volumes; }
    // The subscribers still called.
    std::size_t GetSubscriberCount() const;

private:
    // Drops the slots of removed subscribers (not while the subscribers are being called).
    void Purge();

    std::vector<VolumeRecord> m_volumes;
    std::vector<std::shared_ptr<SubscriberHandle::Slot>> m_subscribers;
    bool m_pending = false;
    bool m_calling = false;
};

class CTriggerMessageRegistry {
public:
    // The four tokens of a message line.
    struct MessageLine {
        std::string name;
        std::uint32_t targetFlag;
        std::uint32_t eventKind;
    };
    // The message line of a volume text, or false when the text carries none (fewer than four tokens, a
    // first token that is not "MESSAGE", or a name that is empty once trimmed).
    static bool ParseLine(const std::string& text, MessageLine* out);

    CTriggerMessageRegistry() = default;
    CTriggerMessageRegistry(const CTriggerMessageRegistry&) = delete;
    CTriggerMessageRegistry& operator=(const CTriggerMessageRegistry&) = delete;
    ~CTriggerMessageRegistry() { Destroy(); }

    // The binding of the name (upper-cased), made empty when the name is new; never fails.
    CTriggerMessageBinding& GetBinding(const std::string& name);
    // The binding of the name, or null (nothing is made).
    CTriggerMessageBinding* FindBinding(const std::string& name);
    // A message line in the volume's text appends the volume to its binding; true when it did.
    bool BindVolume(QV::CStaticVolume* volume);
    // Binds every volume the static volume manager holds, group by group, skipping the volumes that
    // already have an owner (a meta volume's children). The number bound.
    int BindStaticVolumes();

    // ---- One mechanics step ----
    void ClearPending();
    // The car body's centre of mass through the body's world matrix (A) and through its lump's (B).
    void TestVehicle(const qvPhysicsObject* body);
    void TestPositions(const qvV3& a, const qvV3& b);
    // For every binding in name order whose pending byte is set: its subscribers in order.
    void FirePending();

    // Empties every binding's volume records (bindings and subscribers stay).
    void ClearVolumes();
    // Deletes every binding with its subscribers and records.
    void Destroy();

    std::size_t GetBindingCount() const { return m_bindings.size(); }
    const std::map<std::string, std::unique_ptr<CTriggerMessageBinding>>& GetBindings() const { return m_bindings; }

private:
    // std::string orders byte by byte, a shorter name before a longer one that it begins.
    std::map<std::string, std::unique_ptr<CTriggerMessageBinding>> m_bindings;
};
