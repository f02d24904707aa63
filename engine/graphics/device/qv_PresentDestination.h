// QV::PresentDestination: a second window that can show the rendered frame beside the game's: a swap
// chain of its own on the same device, into whose buffer present copies a rectangle of the main back
// buffer. QV::DX11_PresentDestination is the device's implementation; destinations are shared objects
// made by qv_Graphics_CreatePresentDestination.
//
// qv_Graphics_Present is the engine's present, for the main display (no destination: the display
// target's limiter and present) and for destinations.
//
// Threads: initialise, resize and present run under the graphics-device lock (taken here); a destination
// may be made on any thread that may take it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/graphics/device/qv_DisplayDesc.h"

class qvDXGISwapChain;
class qvD3D11Texture2D;
class qvD3D11RenderTargetView;

namespace QV {

class PresentDestination {
public:
    virtual ~PresentDestination() = default;
    // New buffers of the size; false (and no swap chain left) when they cannot be had.
    virtual bool Resize(std::uint32_t width, std::uint32_t height) = 0;
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }

protected:
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

class DX11_PresentDestination : public PresentDestination {
public:
    DX11_PresentDestination() = default;
    ~DX11_PresentDestination() override;
    DX11_PresentDestination(const DX11_PresentDestination&) = delete;
    DX11_PresentDestination& operator=(const DX11_PresentDestination&) = delete;

    // A swap chain of one buffer for the description's window, mode size and multisampling on the graphics
    // system's device, its buffer and view; false (nothing kept) without a device or when any step fails.
    bool Initialise(const Graphics::DisplayDesc& desc);
    bool Resize(std::uint32_t width, std::uint32_t height) override;

    qvDXGISwapChain* GetSwapChain() const { return m_swapChain; }
    qvD3D11Texture2D* GetTexture() const { return m_texture; }

private:
    void ReleaseBuffers();
    bool TakeBuffer();

    qvDXGISwapChain* m_swapChain = nullptr;     // one reference
    qvD3D11Texture2D* m_texture = nullptr;      // one reference
    qvD3D11RenderTargetView* m_view = nullptr;  // one reference
};

}  // namespace QV

// A rectangle of pixels: left, top inclusive; right, bottom exclusive.
struct qvPresentRect {
    std::int32_t left, top, right, bottom;
};

// A new destination initialised for the description's window, or an empty pointer.
std::shared_ptr<QV::PresentDestination> qv_Graphics_CreatePresentDestination(const QV::Graphics::DisplayDesc& desc);
// Presents the frame: with no destination the main display; with one, the box of the main back buffer
// from the source origin (the source's left and top, or 0, 0) of the destination rectangle's size
// (clipped to the destination's buffer and to the back buffer) copied into the destination's buffer,
// then its swap chain presented. Sync interval 1, or 0 with display flag 0x80. 0; 30 for an inverted
// destination rectangle. Nothing while graphics are not ready or are disabled.
int qv_Graphics_Present(const qvPresentRect* source, const qvPresentRect* destination, QV::PresentDestination* target);
