// Locking images for CPU access.
#include "engine/graphics/data/image/qv_ImageLock.h"

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/system/diag/qv_Log.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "platform/texconv/qvTex_Mips.h"
#include "platform/texconv/qvTex_Texture.h"

namespace {

// Gives the CPU a pointer to an image's pixels and puts the result back at unlock. The public pair
// fetches the immediate context and hands it to the OnDevice pair, which picks a route from the
// image's flags and its staging texture. A CPU-only image without a staging texture needs no
// device call; an image with one has it mapped. Unlock receives no mode and works out the route
// again from the image's state, so the flags must not change in between and both calls need the
// same face.
bool IsReadMode(int mode) { return mode == kQvImageLockRead || mode == kQvImageLockReadNoWait; }

// Drops the pointer because it came from a mapping. The CPU-only route must not use this, as there
// cpuPixels is the image's own buffer.
void ClearLock(qvImage* image) {
    image->flagsA &= static_cast<std::uint8_t>(~kQvImageA_Locked);
    image->cpuPixels = nullptr;
}

// Subresources run mip by mip within a face, so face 2 of a cube with 9 levels starts at 2 x 9 =
// 18; face 0, a negative face or a 2D image gives 0.
std::uint32_t SubresourceOf(const qvImage* image, int face) {
    return qv_Image_IsCube(image) && face > 0 ? static_cast<std::uint32_t>(face) * image->mipCount : 0u;
}

QV::Graphics::RenderDevice* Device() {
    QV::GraphicSystem* system = QV::GraphicSystem::Instance();
    return system && system->IsDeviceReady() ? system->GetRenderDevice() : nullptr;
}

// Rebuilds the staging texture's chain after a write, logging the kit's out-of-memory failure.
int RegenerateMips(qvD3D11DeviceContext* context, qvImage* image) {
    if (image->mipCount <= 1) return 0;
    const int code = qv_Image_GenerateMips(context, image);
    if (code == QV_E_OUTOFMEMORY) qv_Log("Out of memory generating mip maps for %s ", image->name ? image->name : "");
    return code;
}

}  // namespace

int qv_Image_MapStaging(qvImage* image, qvD3D11DeviceContext* context, qvD3D11Texture2D* texture, int mode, int face) {
    if (!image || !context || !texture) return kQvImageErrorNotLocked;
    std::uint32_t type = QVD3D11_MAP_WRITE;
    std::uint32_t flags = 0;
    if (mode == 0) type = QVD3D11_MAP_READ_WRITE;
    if (IsReadMode(mode)) type = QVD3D11_MAP_READ;
    if (mode == kQvImageLockReadNoWait) flags = QVD3D11_MAP_FLAG_DO_NOT_WAIT;
    qvD3D11MappedSubresource mapped{};
    qvGraphicsLockScope lock;
    // With the no-wait flag, Map also fails while the GPU still uses the texture. The image's
    // fields are untouched then, so the caller can try again later.
    if (qvD3D_Failed(context->Map(texture, SubresourceOf(image, face), type, flags, &mapped)))
        return kQvImageErrorNotLocked;
    image->cpuPixels = static_cast<std::uint8_t*>(mapped.pData);
    // The driver may pad rows, so pixel code has to step by this pitch and not by width x bytes
    // per pixel.
    image->pitch = mapped.RowPitch;
    image->bytesPerPixel = static_cast<std::uint8_t>(qvDXGI_BitsPerPixel(image->hardwareFormat) / 8);
    image->flagsA |= kQvImageA_Locked;
    return 0;
}

void qv_Image_UnmapStaging(qvImage* image, qvD3D11DeviceContext* context, qvD3D11Texture2D* texture, int face) {
    if (!image || !context || !texture) return;
    qvGraphicsLockScope lock;
    context->Unmap(texture, SubresourceOf(image, face));
}

int qv_Image_GenerateMips(qvD3D11DeviceContext* context, qvImage* image) {
    QV::Graphics::RenderDevice* device = Device();
    if (!context || !image || !image->staging || !device) return QV_E_INVALIDARG;
    qvGraphicsLockScope lock;
    qvTex::ScratchImage captured;
    qvHRESULT hr = qvTex::CaptureTexture(device->GetDevice(), context, image->staging, captured);
    if (qvD3D_Failed(hr)) return hr;
    qvTex::ScratchImage chain;
    // Asking for the captured level count gives a chain of the same shape as the staging texture,
    // which CopyResource requires; that call returns no error code.
    hr = qvTex::GenerateMipMaps(captured.GetImages(), captured.GetImageCount(), captured.GetMetadata(),
                                qvTex::TEX_FILTER_DEFAULT, captured.GetMetadata().mipLevels, chain);
    if (qvD3D_Failed(hr)) return hr;
    qvD3D11Texture2D* temporary = nullptr;
    hr = qvTex::CreateTexture(device->GetDevice(), chain.GetImages(), chain.GetImageCount(), chain.GetMetadata(),
                              &temporary);
    if (qvD3D_Failed(hr)) return hr;
    context->CopyResource(image->staging, temporary);
    temporary->Release();
    return 0;
}

int qv_Image_LockOnDevice(qvD3D11DeviceContext* context, qvImage* image, int mode, int face) {
    if (mode == 0) return kQvImageErrorInvalid;
    if (!image) return kQvImageErrorNoImage;
    if (image->format == QV_IMAGE_INVALID) return kQvImageErrorInvalid;
    const bool cube = qv_Image_IsCube(image);
    if (cube && face == -1) return kQvImageErrorInvalid;
    if (image->flagsA & kQvImageA_Locked) return kQvImageErrorLocked;
    const bool gpuOnly = (image->flagsA & kQvImageA_GpuOnly) != 0;

    // A GPU-only image written by the CPU gets a staging texture for the lock.
    if (gpuOnly && image->texture && !IsReadMode(mode)) {
        // Held from creation to mapping. qv_Image_MapStaging takes the same lock again, so it must
        // stay re-entrant.
        qvGraphicsLockScope lock;
        // A new staging texture holds none of the image's pixels, and unlock copies it over the
        // final texture, so the caller must write each pixel it wants to keep.
        if (qv_Image_CreateStagingCopy(image) != 0) return kQvImageErrorNotLocked;
        return qv_Image_MapStaging(image, context, image->staging, mode, face);
    }
    if ((image->flagsC & kQvImageC_CpuOnly) && !image->staging) {
        image->flagsA |= kQvImageA_Locked;
        // Faces lie one after another without row padding: face 2 of a 64 x 64 cube with 4 bytes
        // per pixel starts at 64 x 4 x 64 x 2 = 32768. Face 0 leaves cpuPixelsBase null, so unlock
        // has nothing to restore.
        if (cube && face > 0 && face < 6 && image->cpuPixels) {
            image->cpuPixelsBase = image->cpuPixels;
            image->cpuPixels += static_cast<std::size_t>(image->height) * image->bytesPerPixel * image->width * face;
        }
        return 0;
    }
    if (image->staging) return qv_Image_MapStaging(image, context, image->staging, mode, face);
    if (gpuOnly && IsReadMode(mode) && !(image->flagsC & kQvImageC_Flag20)) return kQvImageErrorInvalid;
    return 0;
}

int qv_Image_UnlockOnDevice(qvD3D11DeviceContext* context, qvImage* image, int face) {
    if (!image) return kQvImageErrorNoImage;
    if (!(image->flagsA & kQvImageA_Locked)) return kQvImageErrorNotLocked;
    if ((image->flagsC & kQvImageC_CpuOnly) && !image->staging) {
        image->flagsA &= static_cast<std::uint8_t>(~kQvImageA_Locked);
        if (image->cpuPixelsBase) {
            image->cpuPixels = image->cpuPixelsBase;
            image->cpuPixelsBase = nullptr;
        }
        return 0;
    }
    if (!image->staging) {
        ClearLock(image);
        return 0;
    }
    qvGraphicsLockScope lock;
    // The unmap comes first because D3D11 cannot copy from or to a mapped subresource, which the
    // mip rebuild and the copy below both need.
    qv_Image_UnmapStaging(image, context, image->staging, face);
    // A failed rebuild still ends the lock: an image left marked locked could never be locked again.
    const int mips = RegenerateMips(context, image);
    ClearLock(image);
    if (image->flagsA & kQvImageA_GpuOnly) {
        // After a failed rebuild the final texture keeps its earlier pixels. The staging texture
        // goes either way, so the next write lock makes a new one.
        if (mips == 0 && context && image->texture) context->CopyResource(image->texture, image->staging);
        qv_Image_ReleaseStagingTexture(image);
    }
    return mips == 0 ? 0 : kQvImageErrorOutOfMemory;
}

int qv_Image_Lock(qvImage* image, int mode, int face) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    // Without a ready device the context is null: CPU-only images still lock, while mapping a
    // staging texture answers 12.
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
