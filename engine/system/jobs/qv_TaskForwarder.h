// QV::TaskForwarder and QV::TaskCompletionForwarder: the forwarders that let any small callable run as
// a job, and the helpers that build job records from callables.
//
// A job's callable lives inside its record (QV::ThreadTask): at most 64 bytes, trivially copyable (so
// records copy and move as plain words and nothing needs destroying). A lambda capturing a few pointers
// or values fits; one capturing a std::string or std::function does not and is refused at compile time:
// capture a pointer to such state instead.
//
// A task callable returns bool (its result) or nothing (counted as true). A completion callable runs
// after the task, on the same thread; a task group's completion counts the group down, and
// QV::onCompletionDelegate signals a graphics fence.
//
// Every forwarder is a function-local static built on first use; all jobs of one kind share it.
#pragma once

#include "engine/system/jobs/qv_ThreadTask.h"

#include <concepts>
#include <type_traits>

namespace QV {

namespace qv_taskforwarder_internal {

template <class T>
bool InvokeStored(const TaskCallableStorage& storage) {
    T callable = storage.Load<T>();
    if constexpr (std::is_void_v<std::invoke_result_t<T&>>) {
        callable();
        return true;
    } else {
        return static_cast<bool>(callable());
    }
}

template <class T>
constexpr void CheckCallable() {
    static_assert(sizeof(T) <= kQvTaskCallableBytes, "a job's callable must fit the record's 64 bytes of inline storage");
    static_assert(std::is_trivially_copyable_v<T>, "a job's callable must be trivially copyable (capture pointers, not owners)");
    static_assert(std::is_invocable_v<T&>, "a job's callable takes no arguments");
}

template <class C>
constexpr void CheckCompletion() {
    static_assert(sizeof(C) <= kQvTaskCompletionBytes, "a completion must fit the record's 16 bytes of completion storage");
    static_assert(std::is_trivially_copyable_v<C>, "a completion must be trivially copyable");
    static_assert(std::is_invocable_v<C&>, "a completion takes no arguments");
}

}  // namespace qv_taskforwarder_internal

// The forwarder of a job with one callable.
template <class T>
class TaskForwarder final : public IDelegateForwarder {
public:
    static TaskForwarder& Instance() {
        // One per callable type and without fields (a table of functions): a constant, not state, and
        // never destroyed.
        static_assert(std::is_trivially_destructible_v<TaskForwarder>, "a forwarder outlives every record");
        static TaskForwarder forwarder;
        return forwarder;
    }

    bool Complete(TaskCompletionStorage&, ThreadTask&) override { return false; }
    bool Invoke(ThreadTask& record) override { return qv_taskforwarder_internal::InvokeStored<T>(record.CallableStorage()); }
    void Clone(TaskCallableStorage* destination, const TaskCallableStorage* source, TaskCompletionStorage*,
               const TaskCompletionStorage*) override {
        if (destination && source) CopyStorage(*destination, *source);
    }
    void CopyStorage(TaskCallableStorage& destination, const TaskCallableStorage& source) override {
        destination.CopyFrom(source);
    }
    // Trivially copyable callables have nothing to destroy.
    void DestroyStorage(ThreadTask&, TaskCompletionStorage&) override {}

private:
    TaskForwarder() { qv_taskforwarder_internal::CheckCallable<T>(); }
};

// The forwarder of a job with a task callable T and a completion callable C.
template <class T, class C, class Record = ThreadTask>
class TaskCompletionForwarder final : public IDelegateForwarder {
public:
    static TaskCompletionForwarder& Instance() {
        // One per pair of callable types and without fields (a table of functions): a constant, not state,
        // and never destroyed.
        static_assert(std::is_trivially_destructible_v<TaskCompletionForwarder>, "a forwarder outlives every record");
        static TaskCompletionForwarder forwarder;
        return forwarder;
    }

    bool Complete(TaskCompletionStorage& completion, ThreadTask&) override {
        C call = completion.Load<C>();
        call();
        return true;
    }
    bool Invoke(ThreadTask& record) override { return qv_taskforwarder_internal::InvokeStored<T>(record.CallableStorage()); }
    void Clone(TaskCallableStorage* destination, const TaskCallableStorage* source,
               TaskCompletionStorage* destination_completion, const TaskCompletionStorage* source_completion) override {
        if (destination && source) destination->CopyFrom(*source);
        if (destination_completion && source_completion) destination_completion->CopyFrom(*source_completion);
    }
    // The record's own moves copy the words; nothing to do here.
    void CopyStorage(TaskCallableStorage&, const TaskCallableStorage&) override {}
    void DestroyStorage(ThreadTask&, TaskCompletionStorage&) override {}
    // A completion that names a group (a task group's) gives it.
    TaskGroup* GetGroup(const TaskCompletionStorage& completion) const override {
        if constexpr (requires(const C& c) { { c.group } -> std::convertible_to<TaskGroup*>; }) {
            return completion.Load<C>().group;
        } else {
            static_cast<void>(completion);
            return nullptr;
        }
    }

private:
    TaskCompletionForwarder() {
        static_assert(std::is_same_v<Record, ThreadTask>, "completion forwarders serve job records");
        qv_taskforwarder_internal::CheckCallable<T>();
        qv_taskforwarder_internal::CheckCompletion<C>();
    }
};

// Builds a queued job record holding a copy of the callable.
template <class T>
ThreadTask MakeThreadTask(const T& task, const char* name, GraphicsFence* dependency = nullptr) {
    qv_taskforwarder_internal::CheckCallable<T>();
    ThreadTask record(&TaskForwarder<T>::Instance(), name, dependency);
    record.CallableStorage().Store(task);
    return record;
}

// Builds a queued job record holding a copy of the task and of its completion.
template <class T, class C>
ThreadTask MakeThreadTask(const T& task, const C& completion, const char* name, GraphicsFence* dependency = nullptr) {
    qv_taskforwarder_internal::CheckCallable<T>();
    qv_taskforwarder_internal::CheckCompletion<C>();
    ThreadTask record(&TaskCompletionForwarder<T, C, ThreadTask>::Instance(), name, dependency);
    record.CallableStorage().Store(task);
    record.CompletionStorage().Store(completion);
    return record;
}

// The completion that signals a graphics fence once its job has run.
struct onCompletionDelegate {
    GraphicsFence* fence;
    void operator()() const;
};

}  // namespace QV
