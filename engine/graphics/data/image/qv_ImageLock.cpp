// Locking images for CPU access.
#include "engine/graphics/data/image/qv_ImageLock.h"

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/device/qv_GraphicSystem.h"

namespace {


}  // namespace

int qv_Image_LockOnDevice(qvD3D11DeviceContext* /*context*/, qvImage* image, int mode, int face) {
    if (mode == 0) return kQvImageErrorInvalid;
    if (!image) return kQvImageErrorNoImage;
    if (image->format == QV_IMAGE_INVALID) return kQvImageErrorInvalid;
    const bool cube = image->kind == kQvImageKindCube;
    if (cube && face == -1) return kQvImageErrorInvalid;
    if (image->flagsA & kQvImageA_Locked) return kQvImageErrorLocked;
    if ((image->flagsC & kQvImageC_CpuOnly) && !image->staging) {
        image->flagsA |= kQvImageA_Locked;
        if (cube && face > 0 && face < 6 && image->cpuPixels) {
            image->cpuPixelsBase = image->cpuPixels;
            image->cpuPixels += static_cast<std::size_t>(image->height) * image->bytesPerPixel * image->width * face;
        }
        return 0;
    }
    const bool readMode = mode == kQvImageLockRead || mode == kQvImageLockReadNoWait;
    if ((image->flagsA & kQvImageA_GpuOnly) && readMode && !(image->flagsC & kQvImageC_Flag20)) return kQvImageErrorInvalid;
    return 0;
}

int qv_Image_UnlockOnDevice(qvD3D11DeviceContext* /*context*/, qvImage* image, int /*face*/) {
    if (!image) return kQvImageErrorNoImage;
    if (!(image->flagsA & kQvImageA_Locked)) return kQvImageErrorNotLocked;
    image->flagsA &= static_cast<std::uint8_t>(~kQvImageA_Locked);
    if (image->flagsC & kQvImageC_CpuOnly) {
        if (image->cpuPixelsBase) {
            image->cpuPixels = image->cpuPixelsBase;
            image->cpuPixelsBase = nullptr;
        }
        return 0;
    }
    image->cpuPixels = nullptr;
    return 0;
}

int qv_Image_Lock(qvImage* image, int mode, int face) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    qvD3D11DeviceContext* context = use && use->IsDeviceReady() ? use->GetRenderDevice()->GetImmediateContext() : nullptr;
    return qv_Image_LockOnDevice(context, image, mode, face);
}

int qv_Image_Unlock(qvImage* image, int face) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    qvD3D11DeviceContext* context = use && use->IsDeviceReady() ? use->GetRenderDevice()->GetImmediateContext() : nullptr;
    return qv_Image_UnlockOnDevice(context, image, face);
}

int qv_Image_LockWhole(qvImage* image, int mode) { return qv_Image_Lock(image, mode, -1); }
int qv_Image_UnlockWhole(qvImage* image) { return qv_Image_Unlock(image, -1); }
