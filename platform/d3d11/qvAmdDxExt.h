// The AMD driver extension of the headless device: the least of it the renderer calls, its creation for
// a device and its depth-bounds interface.
//
// Whether the vendor's library is loaded, and whether its extension offers the depth-bounds interface
// (id 11), comes from the virtual hardware profile (qvDXGI_SetProfile), so tests can model a machine with
// the library and with or without the interface. The interface keeps its last call, for tests.
//
// Ownership: the extension is counted (Release); its interfaces belong to it and die with it.
// Threads: the profile is read under its own lock; an extension is used by its creator's thread.
#pragma once

#include <cstdint>

#include "platform/d3d11/qvD3D_Types.h"

class qvD3D11Device;

inline constexpr std::uint32_t kQvAmdDxExtDepthBoundsId = 11;

class qvAmdDxExtDepthBounds {
public:
    struct Call {
        bool enable = false;
        float minDepth = 0.0f;
        float maxDepth = 0.0f;
        int count = 0;  // calls so far
    };
    // Always accepted: the driver has no way to refuse.
    qvHRESULT SetDepthBounds(bool enable, float minDepth, float maxDepth);
    const Call& GetLastCall() const { return m_last; }

private:
    Call m_last;
};

class qvAmdDxExt {
public:
    // The interface of that id: the depth-bounds one (11) when the profile offers it, else null.
    void* GetExtInterface(std::uint32_t id);
    qvAmdDxExtDepthBounds* GetDepthBoundsInterface() {
        return static_cast<qvAmdDxExtDepthBounds*>(GetExtInterface(kQvAmdDxExtDepthBoundsId));
    }
    std::uint32_t AddRef() { return ++m_refs; }
    std::uint32_t Release();

private:
    friend qvHRESULT qvAmdDxExtCreate11(qvD3D11Device* device, qvAmdDxExt** out);
    explicit qvAmdDxExt(bool depthBounds) : m_offersDepthBounds(depthBounds) {}
    ~qvAmdDxExt() = default;

    std::uint32_t m_refs = 1;
    bool m_offersDepthBounds;
    qvAmdDxExtDepthBounds m_depthBounds;
};

// Whether the vendor's extension library is loaded and exports its creation entry.
bool qvAmdDxExt_IsLibraryLoaded();
// The extension for a device (one reference): QV_E_INVALIDARG for null arguments, QV_E_FAIL without the
// library.
qvHRESULT qvAmdDxExtCreate11(qvD3D11Device* device, qvAmdDxExt** out);
