// QV::ThreadTask: one job record of the job system, and QV::IDelegateForwarder, the object that knows
// the type of the callable a record carries.
//
// A record holds its callable inline, so submitting a job allocates nothing. Layout (128 bytes, two
// cache lines, aligned to a line):
//
//   offset  size  field
//   0       64    callable storage: the callable's bytes (at most 64, trivially copyable)
//   64      16    completion storage: the completion callable's bytes (a task group's is (group, slot))
//   80      8     forwarder: the job kind's forwarder, null in an empty record
//   88      4     ticket: 30 bits, never 0
//   92      4     state: phase in bits 30-31 (0 empty or claimed, 1 queued, 2 running, 3 done), the
//                 ticket in bits 0-29
//   96      8     name: static text naming the job kind (the job timeline's key)
//   104     8     dependency: the graphics fence the job waits for, or null
//
// The state word decides who runs a job: every transition is a compare-exchange, so a job runs at most
// once even when a queue pop and a claim by ticket (RunByTicket) race for it. Moving a record out of a
// queue slot claims the job in the slot; a claimed slot, popped later, yields an empty record.
//
// A claim by ticket copies a queue slot that a producer or consumer may be writing at the same moment.
// Every field is therefore an atomic word (relaxed: the state word orders them), and the copy is
// trusted only once the compare-exchange of the slot's state from "queued with this ticket" to 0 has
// succeeded: a slot that moved on meanwhile has left that state for good.
//
// Threads: a record in a queue slot may be read by any thread; records outside queues belong to one.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace QV {

class GraphicsFence;
class TaskGroup;
class ThreadTask;

// Inline storage of a fixed number of bytes, kept as atomic 64-bit words.
template <std::size_t Bytes>
struct TaskStorage {
    static_assert(Bytes % 8 == 0);
    static constexpr std::size_t kBytes = Bytes;
    static constexpr std::size_t kWords = Bytes / 8;

    std::atomic<std::uint64_t> words[kWords];

    TaskStorage() noexcept { Clear(); }
    TaskStorage(const TaskStorage&) = delete;
    TaskStorage& operator=(const TaskStorage&) = delete;

    void Clear() noexcept {
        for (auto& w : words) w.store(0, std::memory_order_relaxed);
    }
    void CopyFrom(const TaskStorage& other) noexcept {
        for (std::size_t i = 0; i < kWords; ++i) words[i].store(other.words[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }

    // Whether a value of type T can live here.
    template <class T>
    static constexpr bool Fits = sizeof(T) <= Bytes && std::is_trivially_copyable_v<T>;

    // Stores the bytes of a value (the rest of the storage is zeroed).
    template <class T>
    void Store(const T& value) noexcept {
        static_assert(Fits<T>, "the value must be trivially copyable and fit the inline storage");
        const auto bytes = std::bit_cast<std::array<unsigned char, sizeof(T)>>(value);
        for (std::size_t i = 0; i < kWords; ++i) {
            std::uint64_t word = 0;
            const std::size_t at = i * 8;
            if (at < sizeof(T)) std::memcpy(&word, bytes.data() + at, sizeof(T) - at < 8 ? sizeof(T) - at : 8);
            words[i].store(word, std::memory_order_relaxed);
        }
    }
    // A copy of the value stored as T.
    template <class T>
    T Load() const noexcept {
        static_assert(Fits<T>, "the value must be trivially copyable and fit the inline storage");
        std::uint64_t local[kWords];
        for (std::size_t i = 0; i < kWords; ++i) local[i] = words[i].load(std::memory_order_relaxed);
        std::array<unsigned char, sizeof(T)> bytes;
        std::memcpy(bytes.data(), local, sizeof(T));
        return std::bit_cast<T>(bytes);
    }
};

inline constexpr std::size_t kQvTaskCallableBytes = 64;
inline constexpr std::size_t kQvTaskCompletionBytes = 16;
using TaskCallableStorage = TaskStorage<kQvTaskCallableBytes>;
using TaskCompletionStorage = TaskStorage<kQvTaskCompletionBytes>;

// What a record knows of its callable's type. One static instance per job kind; all jobs of the kind
// share it. An instance is never destroyed (its destructor is trivial, and no one deletes through this
// interface): a record still queued when the jobs shut down from an exit handler, after the statics made
// later were destroyed, still destroys its callable through its forwarder.
class IDelegateForwarder {
public:
    IDelegateForwarder() = default;
    IDelegateForwarder(const IDelegateForwarder&) = delete;
    IDelegateForwarder& operator=(const IDelegateForwarder&) = delete;

    // Runs after the task with the completion storage; true when a completion ran.
    virtual bool Complete(TaskCompletionStorage& completion, ThreadTask& record) = 0;
    // Runs the task callable held in the record's callable storage; its result (true for void callables).
    virtual bool Invoke(ThreadTask& record) = 0;
    // Copies callable and completion into another record; a null destination is skipped.
    virtual void Clone(TaskCallableStorage* destination, const TaskCallableStorage* source,
                       TaskCompletionStorage* destination_completion, const TaskCompletionStorage* source_completion) = 0;
    // Copies the callable alone.
    virtual void CopyStorage(TaskCallableStorage& destination, const TaskCallableStorage& source) = 0;
    // Destroys the stored values.
    virtual void DestroyStorage(ThreadTask& record, TaskCompletionStorage& completion) = 0;
    // The task group a completion counts down, or null when the job's completion is not a group's.
    virtual TaskGroup* GetGroup(const TaskCompletionStorage& completion) const {
        static_cast<void>(completion);
        return nullptr;
    }

protected:
    ~IDelegateForwarder() = default;
};

// Where a submitted job sits: the queue slot holding it and its ticket.
struct TaskHandle {
    ThreadTask* task = nullptr;
    std::uint32_t ticket = 0;
};

class alignas(64) ThreadTask {
public:
    static constexpr std::uint32_t kTicketMask = 0x3FFFFFFF;
    static constexpr std::uint32_t kPhaseMask = 0xC0000000;
    static constexpr std::uint32_t kPhaseQueued = 0x40000000;
    static constexpr std::uint32_t kPhaseRunning = 0x80000000;
    static constexpr std::uint32_t kPhaseDone = 0xC0000000;

    // An empty record: no forwarder, state 0; it never runs.
    ThreadTask() noexcept = default;
    // A new job of the kind the forwarder stands for: a fresh ticket, state queued, the dependency and
    // the name. The caller then stores the callable (and completion) through the storage accessors.
    ThreadTask(IDelegateForwarder* forwarder, const char* name, GraphicsFence* dependency) noexcept;
    // Moving claims the source's job (see MoveFrom).
    ThreadTask(ThreadTask&& other) noexcept { MoveFrom(other); }
    ThreadTask& operator=(ThreadTask&& other) noexcept {
        MoveFrom(other);
        return *this;
    }
    ThreadTask(const ThreadTask&) = delete;
    ThreadTask& operator=(const ThreadTask&) = delete;
    ~ThreadTask() { DestroyCallable(); }

    // Construction by move into a record that holds nothing yet: forgets any forwarder without destroying
    // through it, then MoveFrom.
    void MoveConstruct(ThreadTask& source) noexcept {
        m_forwarder.store(nullptr, std::memory_order_relaxed);
        MoveFrom(source);
    }
    // The task group the job counts down on completion, or null.
    TaskGroup* GetGroup() const noexcept;
    // Lets the forwarder destroy the stored callable and forgets it (what unwinding does for a record).
    void ReleaseForwarder() noexcept { DestroyCallable(); }

    // Moves queued to running, invokes the callable, marks the job done, runs the completion and destroys
    // the stored values. False (and nothing done) when the record is not queued: empty, or claimed.
    bool Run();
    // Takes the source's job when the compare-exchange of the source's state to 0 succeeds (the source
    // then no longer runs anywhere); otherwise this record becomes empty and only the name is copied.
    // Moving a record into itself does nothing.
    void MoveFrom(ThreadTask& source) noexcept;
    // Copies another record without claiming it: forwarder and state, and, for a record holding a job,
    // dependency, ticket, callable and completion; then the name.
    void CopyFrom(const ThreadTask& source) noexcept;
    // Compare-exchanges the state from `expected` to 0; true when that succeeded.
    bool TryClaim(std::uint32_t expected) noexcept;
    // Claims the job a handle designates and runs it here. False when the handle is empty or stale or
    // the job was taken (popped or claimed) first.
    static bool RunByTicket(const TaskHandle& handle);

    // A fresh ticket from the process-wide counter: 30 bits, never 0, wrapping after 2^30 - 1 jobs.
    static std::uint32_t NextTicket() noexcept;

    IDelegateForwarder* GetForwarder() const noexcept { return m_forwarder.load(std::memory_order_relaxed); }
    std::uint32_t GetTicket() const noexcept { return m_ticket.load(std::memory_order_relaxed); }
    std::uint32_t GetState() const noexcept { return m_state.load(std::memory_order_acquire); }
    const char* GetName() const noexcept { return m_name.load(std::memory_order_relaxed); }
    GraphicsFence* GetDependency() const noexcept { return m_dependency.load(std::memory_order_relaxed); }
    void SetDependency(GraphicsFence* fence) noexcept { m_dependency.store(fence, std::memory_order_relaxed); }
    // Whether the record holds a job that may still run.
    bool IsQueued() const noexcept { return (GetState() & kPhaseMask) == kPhaseQueued; }

    TaskCallableStorage& CallableStorage() noexcept { return m_callable; }
    const TaskCallableStorage& CallableStorage() const noexcept { return m_callable; }
    TaskCompletionStorage& CompletionStorage() noexcept { return m_completion; }
    const TaskCompletionStorage& CompletionStorage() const noexcept { return m_completion; }

private:
    // Destroys this record's callable through its forwarder, if it holds one, and forgets the forwarder.
    void DestroyCallable() noexcept;

    TaskCallableStorage m_callable;
    TaskCompletionStorage m_completion;
    std::atomic<IDelegateForwarder*> m_forwarder{nullptr};
    std::atomic<std::uint32_t> m_ticket{0};
    std::atomic<std::uint32_t> m_state{0};
    std::atomic<const char*> m_name{nullptr};
    std::atomic<GraphicsFence*> m_dependency{nullptr};
};

static_assert(sizeof(ThreadTask) == 128, "a job record fills two cache lines");
static_assert(alignof(ThreadTask) == 64, "a job record starts on a cache line");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<void*>::is_always_lock_free,
              "job record words are plain machine words");

}  // namespace QV
