// engine/system/services: process-wide objects and how they are made and shared. The service template
// and table, the active-data service, the class factory, reference counts, counted byte buffers and the
// named callback registry.
//
// qv_Service: the engine's process-wide services and the bracket around every use of one.
//
// A service type T derives from QV::Service<T>. Per type there is one instance pointer (null until the
// service exists), a use count and a use flag (0 gone, 1 in use, 2 live). Every use is bracketed:
//
//     qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
//     if (guard) { ... guard-> ... }
//
// Opening the bracket sets the use flag to 1, raises the use count and calls the service's BeginUse;
// closing it lowers the count and calls EndUse. A service that does not exist is not bracketed at all.
//
// Services are made on first use by their getter (Get) or by whoever owns them, take an id from the
// process-wide service counter, and are entered in the id-to-instance table by Register. Engine
// shut-down clears the flag and count of a service, then destroys it.
//
// Threads: the use count changes only atomically, so brackets may be opened on any thread; the use flag
// is a plain (atomic) store. Creating, registering and destroying a service happen on the main thread
// during start-up and shut-down.
#pragma once

#include <atomic>
#include <cstdint>

namespace QV {

// What every service shares, whatever its type.
class ServiceBase {
public:
    ServiceBase() = default;
    ServiceBase(const ServiceBase&) = delete;
    ServiceBase& operator=(const ServiceBase&) = delete;
    virtual ~ServiceBase() = default;
    // Called when a use bracket opens and closes, on the thread that uses the service.
    virtual void BeginUse() {}
    virtual void EndUse() {}

    std::uint32_t GetServiceId() const { return m_service_id; }
    void SetServiceId(std::uint32_t id) { m_service_id = id; }

private:
    std::uint32_t m_service_id = 0;
};

}  // namespace QV

// The next number of the process-wide service counter (the first is 1).
std::uint32_t qv_Service_NextId();
// The id-to-instance table: Enter stores (replacing any entry under the id), Remove forgets the id,
// Find answers the instance or null.
void qv_Service_TableEnter(std::uint32_t id, QV::ServiceBase* service);
void qv_Service_TableRemove(std::uint32_t id);
QV::ServiceBase* qv_Service_TableFind(std::uint32_t id);

namespace QV {

template <class T>
class Service : public ServiceBase {
public:
    static constexpr std::int32_t kUseFlagGone = 0;
    static constexpr std::int32_t kUseFlagInUse = 1;
    static constexpr std::int32_t kUseFlagLive = 2;

    // The instance, or null while the service does not exist.
    static T* Instance() { return s_instance.load(std::memory_order_acquire); }

    // The getter: makes the service on first use (id from the counter, flag live, count 0).
    static T* Get() {
        if (T* existing = Instance()) return existing;
        T* made = new T();
        T* expected = nullptr;
        if (!s_instance.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
            delete made;  // another thread made it first
            return expected;
        }
        made->SetServiceId(qv_Service_NextId());
        s_use_flag.store(kUseFlagLive, std::memory_order_relaxed);
        s_use_count.store(0, std::memory_order_relaxed);
        return made;
    }

    // Takes an instance made elsewhere as the service's instance (it must be null or of this type).
    static void Adopt(T* instance) {
        if (instance && instance->GetServiceId() == 0) instance->SetServiceId(qv_Service_NextId());
        s_instance.store(instance, std::memory_order_release);
    }

    // Enters the instance in the service table under its id; flag live, count 0. Returns whether the
    // instance exists.
    static bool Register() {
        T* instance = Instance();
        if (instance) qv_Service_TableEnter(instance->GetServiceId(), instance);
        s_use_flag.store(kUseFlagLive, std::memory_order_relaxed);
        s_use_count.store(0, std::memory_order_relaxed);
        return instance != nullptr;
    }

    // Removes the service from the table, deletes it and forgets it; the flag reads 0 afterwards.
    static void Destroy() {
        T* instance = s_instance.exchange(nullptr, std::memory_order_acq_rel);
        if (!instance) return;
        qv_Service_TableRemove(instance->GetServiceId());
        s_use_flag.store(kUseFlagGone, std::memory_order_relaxed);
        delete instance;
    }

    // Engine shut-down's step before destroying a service: flag and count back to 0.
    static void ClearUse() {
        s_use_flag.store(kUseFlagGone, std::memory_order_relaxed);
        s_use_count.store(0, std::memory_order_relaxed);
    }

    // Opens the use bracket on the service's instance (when it exists) and returns it.
    static T* OpenUse() { return OpenUseOf(Instance()); }
    // Opens the use bracket on the given instance of this service; null opens nothing.
    static T* OpenUseOf(T* instance) {
        if (!instance) return nullptr;
        s_use_flag.store(kUseFlagInUse, std::memory_order_relaxed);
        s_use_count.fetch_add(1, std::memory_order_acq_rel);
        static_cast<ServiceBase*>(instance)->BeginUse();
        return instance;
    }
    // Closes a bracket that OpenUse opened on this instance.
    static void CloseUse(T* instance) {
        if (!instance) return;
        s_use_count.fetch_sub(1, std::memory_order_acq_rel);
        static_cast<ServiceBase*>(instance)->EndUse();
    }

    static std::int32_t GetUseCount() { return s_use_count.load(std::memory_order_acquire); }
    static std::int32_t GetUseFlag() { return s_use_flag.load(std::memory_order_relaxed); }

private:
    // One set per service class T, so they stay here rather than in a library's record.
    static inline std::atomic<T*> s_instance{nullptr};
    static inline std::atomic<std::int32_t> s_use_count{0};
    static inline std::atomic<std::int32_t> s_use_flag{0};
};

}  // namespace QV

// A scope guard around one use of a service: constructed with the service's instance pointer (null:
// it holds nothing and changes nothing), it opens the use bracket; Release or the destructor closes it.
template <class T>
class qvServiceUseGuard {
public:
    explicit qvServiceUseGuard(T* instance) : m_service(QV::Service<T>::OpenUseOf(instance)) {}
    qvServiceUseGuard(const qvServiceUseGuard&) = delete;
    qvServiceUseGuard& operator=(const qvServiceUseGuard&) = delete;
    ~qvServiceUseGuard() { Release(); }

    // Closes the bracket once; an empty guard does nothing.
    void Release() {
        if (!m_service) return;
        T* service = m_service;
        m_service = nullptr;
        QV::Service<T>::CloseUse(service);
    }

    T* Get() const { return m_service; }
    T* operator->() const { return m_service; }
    explicit operator bool() const { return m_service != nullptr; }

private:
    T* m_service;
};
