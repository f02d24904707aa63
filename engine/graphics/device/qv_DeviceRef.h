// QV::Graphics::DeviceRef: the renderer's shared handle on a device object (a shader, a state, a view).
//
// It holds one reference on the object: a handle made from a fresh object adopts the creation
// reference, a copy adds one, and the last handle to let go releases the object. An empty handle (no
// object) is what a failed creation hands out.
//
// Threads: the object's count is atomic, so handles on one object may be copied and dropped on any
// thread; one handle is not itself shared between threads while it changes.
#pragma once

#include <utility>

namespace QV::Graphics {

template <class T>
class DeviceRef {
public:
    DeviceRef() = default;
    // Takes over the reference the caller holds (null gives an empty handle).
    static DeviceRef Adopt(T* object) {
        DeviceRef ref;
        ref.m_object = object;
        return ref;
    }
    DeviceRef(const DeviceRef& other) : m_object(other.m_object) {
        if (m_object) m_object->AddRef();
    }
    DeviceRef(DeviceRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    DeviceRef& operator=(DeviceRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~DeviceRef() { Reset(); }

    // Lets go of the object (the handle becomes empty).
    void Reset() {
        if (T* object = std::exchange(m_object, nullptr)) object->Release();
    }
    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

}  // namespace QV::Graphics
