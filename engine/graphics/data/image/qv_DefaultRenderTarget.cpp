// The image that follows the display's back buffer.
#include "engine/graphics/data/image/qv_DefaultRenderTarget.h"

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImagesState.h"
#include "engine/graphics/device/qv_DisplayTarget.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace {

constexpr const char* kQvDefaultRenderTargetName = "Default render target";

// Gives back the references that Follow took on the texture and the views, but leaves the image
// record alive and in its slot.
void Detach(qvImage* image) {
    if (image->texture) image->texture->Release();
    image->texture = nullptr;
    for (qvD3D11RenderTargetView* view : image->renderTargetViews)
        if (view) view->Release();
    image->renderTargetViews.clear();
}

// A null texture or view means that the back buffer is gone. The image is then emptied rather than
// destroyed, and the next back buffer is attached to the same record, so a pointer from
// qv_Image_GetDefaultRenderTarget outlasts a change of back buffer.
void Follow(qvD3D11Texture2D* texture, qvD3D11RenderTargetView* view, std::uint32_t width, std::uint32_t height) {
    std::atomic<qvImage*>& slot = qv_GraphicsData_ImagesState().defaultRenderTarget;
    qvImage* image = slot.load(std::memory_order_acquire);
    if (!texture || !view) {
        if (image) Detach(image);
        return;
    }
    if (!image) {
        image = qv_Image_Allocate(kQvDefaultRenderTargetName);
        image->kind = kQvImageKind2D;
        image->format = QV_IMAGE_R8G8B8A8;
        image->hardwareFormat = QVDXGI_FORMAT_R8G8B8A8_UNORM;
        image->flagsA |= kQvImageA_RenderTarget;
        slot.store(image, std::memory_order_release);
    }
    Detach(image);
    // The image holds its own references, which Detach gives back at the next call or at release.
    texture->AddRef();
    view->AddRef();
    image->texture = texture;
    image->renderTargetViews.push_back(view);
    image->width.store(static_cast<std::int16_t>(width), std::memory_order_relaxed);
    image->height.store(static_cast<std::int16_t>(height), std::memory_order_relaxed);
}

}  // namespace

void qv_DefaultRenderTarget_Install() { qv_DisplayTarget_SetBackBufferHook(Follow); }

void qv_DefaultRenderTarget_Release() {
    // The hook goes first, so that no later back buffer can make a new image. The exchange empties
    // the slot, so a second call finds null and does nothing.
    qv_DisplayTarget_SetBackBufferHook(nullptr);
    if (qvImage* image = qv_GraphicsData_ImagesState().defaultRenderTarget.exchange(nullptr, std::memory_order_acq_rel)) {
        Detach(image);
        qv_Image_Release(image);
    }
}

qvImage* qv_Image_GetDefaultRenderTarget() {
    return qv_GraphicsData_ImagesState().defaultRenderTarget.load(std::memory_order_acquire);
}
