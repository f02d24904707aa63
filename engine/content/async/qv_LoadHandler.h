// Load handlers: what the caller of a content load keeps. A handler holds one reference on its request
// (qv_LoadRequest.h) and answers its status and object; the object stays valid while the handler holds
// the request.
//
// QV::AsyncLoadHandler<T> holds an asynchronous request. QV::ManualLoadHandler<T> holds a synchronous one
// that its own thread loads: Finalise(object) completes the request with OK and the object (or with
// ErrorFinalisingManually, -15, for null), which wakes every request chained behind it, so the file is
// read once however many threads asked. A manual handler destroyed without Finalise completes its request
// with -15 (requests chained behind it would otherwise wait for ever).
//
// Threads: a handler belongs to one thread; the request's status is read under the request's lock.
#pragma once

#include "engine/content/async/qv_LoadRequest.h"

#include <cstdint>
#include <type_traits>

namespace QV {

template <typename T>
class LoadHandler {
public:
    LoadHandler() = default;
    LoadHandler(LoadHandler&& other) noexcept : request(other.request) { other.request = nullptr; }
    LoadHandler(const LoadHandler&) = delete;
    LoadHandler& operator=(const LoadHandler&) = delete;
    // Drops the held request, then takes the other's.
    LoadHandler& operator=(LoadHandler&& other) noexcept {
        if (this != &other) {
            Release();
            request = other.request;
            other.request = nullptr;
        }
        return *this;
    }
    virtual ~LoadHandler() { Release(); }

    // True when this dropped the last reference and the request was deleted.
    bool Release() {
        if (!request) return false;
        ContextBase* held = request;
        request = nullptr;
        return held->Release();
    }
    LoadHandler& AddRequestRef() {
        if (request) request->AddRef();
        return *this;
    }
    bool IsValid() const { return request != nullptr; }
    AsyncStatus GetStatus() const { return request ? request->GetStatus() : AsyncStatus_None; }
    T* GetObject() const { return request ? static_cast<T*>(request->GetObject()) : nullptr; }
    ContextBase* GetRequest() const { return request; }

protected:
    ContextBase* request = nullptr;
};

template <typename T>
class AsyncLoadHandler : public LoadHandler<T> {
public:
    AsyncLoadHandler() = default;
    // Takes one reference on the request (nothing for null).
    explicit AsyncLoadHandler(ContextBase* held) {
        this->request = held;
        if (held) held->AddRef();
    }
    AsyncLoadHandler(AsyncLoadHandler&& other) noexcept = default;
    AsyncLoadHandler& operator=(AsyncLoadHandler&& other) noexcept = default;
};

template <typename T>
class ManualLoadHandler : public LoadHandler<T> {
public:
    explicit ManualLoadHandler(ContextBase* held) {
        this->request = held;
        if (held) held->AddRef();
    }
    ManualLoadHandler(ManualLoadHandler&& other) noexcept : LoadHandler<T>(std::move(other)), completed(other.completed) {
        other.completed = false;
    }
    ~ManualLoadHandler() override {
        if (!completed && this->request) Finalise(nullptr);
    }

    // Completes the request once (OK with object, or -15 without); the completion consumes the
    // handler's reference.
    void Finalise(T* object) {
        if (completed) return;
        completed = true;
        ContextBase* held = this->request;
        this->request = nullptr;
        if (!held) return;
        held->Complete(object ? AsyncStatus_OK : AsyncStatus_ErrorFinalisingManually, object, 0);
    }
    bool IsCompleted() const { return completed; }

private:
    bool completed = false;
};

}  // namespace QV

// Completes a synchronous load handle once (its Finalise): OK with the object, -15 without.
template <typename T>
void qv_LoadHandle_Finish(QV::ManualLoadHandler<T>& handle, std::type_identity_t<T>* object) {
    handle.Finalise(object);
}
