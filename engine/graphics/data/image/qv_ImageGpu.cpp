// The GPU side of images: views, format information and releases.
#include "engine/graphics/data/image/qv_ImageGpu.h"

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/system/memory/qv_Memory.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"

namespace {


}  // namespace

int qv_Image_CreateGpuTexture(qvImage* image) {
    if (!image || !qv_GraphicSystem_HasDevice()) return kQvImageErrorNoDevice;
    // Textures made from pixels come with the image's locking and upload code; until then only TDX
    // uploads make textures.
    return kQvImageErrorNoDevice;
}

void qv_Image_AfterTextureCreated(qvImage* image) { qv_Image_UpdateFormatInfo(image); }

std::uint8_t qv_HardwareFormat_ToImageFormat(std::uint32_t f) {
    if (f == 9 || (f >= 11 && f <= 14)) return QV_IMAGE_A16B16G16R16;
    if (f == 10) return QV_IMAGE_A16B16G16R16F;
    if (f >= 27 && f <= 29) return QV_IMAGE_A8B8G8R8;
    if (f == 33 || (f >= 35 && f <= 37)) return QV_IMAGE_G16R16;
    if (f == 34) return QV_IMAGE_G16R16F;
    if (f == 49) return QV_IMAGE_R8G8_UNORM;
    if (f == 61 || f == 80) return QV_IMAGE_R8_UNORM;
    if (f == 65) return QV_IMAGE_A8;
    if (f >= 70 && f <= 72) return QV_IMAGE_DXT1;
    if (f >= 73 && f <= 75) return QV_IMAGE_DXT2;
    if (f >= 76 && f <= 78) return QV_IMAGE_DXT5;
    if (f == 82 || f == 83) return QV_IMAGE_NORMALMAP;
    if (f == 85) return QV_IMAGE_R5G6B5;
    if (f == 86) return QV_IMAGE_A1R5G5B5;
    if (f == 87 || f == 90 || f == 91) return QV_IMAGE_A8R8G8B8;
    if (f == 88 || f == 92 || f == 93) return QV_IMAGE_X8R8G8B8;
    return QV_IMAGE_ILLEGAL;
}

std::uint32_t qv_Image_UpdateFormatInfo(qvImage* image) {
    if (!image) return 0;
    const std::uint32_t f = image->hardwareFormat;
    image->hardwareEngineFormat = qv_HardwareFormat_ToImageFormat(f);
    if ((f >= 70 && f <= 84) || (f >= 94 && f <= 99))
        image->flagsA |= kQvImageA_BlockCompressed;
    else
        image->flagsA &= static_cast<std::uint8_t>(~kQvImageA_BlockCompressed);
    image->bytesPerPixel = static_cast<std::uint8_t>(qvDXGI_BitsPerPixel(f) / 8);
    return image->bytesPerPixel;
}

bool qv_Image_CreateViews(qvImage* image) {
    if (!image || !image->texture) return false;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return false;
    QV::Graphics::RenderDevice* device = use->GetRenderDevice();
    qvGraphicsLockScope lock;
    const bool shaderViews = (image->flagsD & kQvImageD_ShaderView) != 0;
    const bool renderTarget = (image->flagsA & kQvImageA_RenderTarget) != 0;
    const bool array = (image->flagsE & kQvImageE_Array) != 0;
    const bool cube = image->kind == kQvImageKindCube;
    const bool multisampled = image->sampleCount > 1;
    qvD3D11Texture2DDesc t{};
    image->texture->GetDesc(&t);
    bool all = true;

    if (shaderViews) {
        qvD3D11ViewDesc desc{};
        desc.Format = image->viewFormat;
        if (cube) {
            desc.ViewDimension = array ? QVD3D11_SRV_DIMENSION_TEXTURECUBEARRAY : QVD3D11_SRV_DIMENSION_TEXTURECUBE;
            desc.ArraySize = array ? image->arraySize : 1;
        } else if (image->kind == kQvImageKind2D) {
            desc.ViewDimension = multisampled ? (array ? QVD3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : QVD3D11_SRV_DIMENSION_TEXTURE2DMS)
                                              : (array ? QVD3D11_SRV_DIMENSION_TEXTURE2DARRAY : QVD3D11_SRV_DIMENSION_TEXTURE2D);
            desc.ArraySize = array ? image->arraySize : 1;
        } else {
            return false;
        }
        desc.MostDetailedMip = 0;
        desc.MipLevels = t.MipLevels;
        qvD3D11ShaderResourceView* view = device->CreateShaderResourceView(image->texture, &desc);
        if (!view) return false;
        image->SetView(view);
        view->Release();  // the image's own reference stays
    }
    if (renderTarget) {
        const std::uint32_t slices = array ? image->arraySize : 1;
        for (std::uint32_t slice = 0; slice < slices; ++slice) {
            for (std::uint32_t mip = 0; mip < t.MipLevels; ++mip) {
                qvD3D11ViewDesc desc{};
                desc.Format = t.Format;
                desc.ViewDimension = multisampled ? (array ? QVD3D11_RTV_DIMENSION_TEXTURE2DMSARRAY : QVD3D11_RTV_DIMENSION_TEXTURE2DMS)
                                                  : (array ? QVD3D11_RTV_DIMENSION_TEXTURE2DARRAY : QVD3D11_RTV_DIMENSION_TEXTURE2D);
                desc.MostDetailedMip = mip;
                desc.MipLevels = 1;
                desc.FirstArraySlice = slice;
                desc.ArraySize = 1;
                qvD3D11RenderTargetView* view = device->CreateRenderTargetView(image->texture, &desc);
                all &= view != nullptr;
                image->renderTargetViews.push_back(view);
            }
        }
    }
    if (shaderViews && renderTarget) {
        const std::uint32_t slices = array ? image->arraySize : 1;
        for (std::uint32_t slice = 0; slice < slices; ++slice) {
            for (std::uint32_t mip = 0; mip < t.MipLevels; ++mip) {
                qvD3D11ViewDesc desc{};
                desc.Format = image->viewFormat;
                desc.MostDetailedMip = mip;
                desc.MipLevels = 1;
                if (cube) {
                    desc.ViewDimension = QVD3D11_SRV_DIMENSION_TEXTURECUBE;
                } else if (array) {
                    desc.ViewDimension = multisampled ? QVD3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : QVD3D11_SRV_DIMENSION_TEXTURE2DARRAY;
                    desc.FirstArraySlice = slice;
                    desc.ArraySize = 1;
                } else {
                    desc.ViewDimension = multisampled ? QVD3D11_SRV_DIMENSION_TEXTURE2DMS : QVD3D11_SRV_DIMENSION_TEXTURE2D;
                }
                qvD3D11ShaderResourceView* view = device->CreateShaderResourceView(image->texture, &desc);
                all &= view != nullptr;
                image->subresourceViews.push_back(new QV::Graphics::GpuResource(view));
                if (view) view->Release();
            }
        }
    }
    return all;
}

void qv_Image_ReleaseGpu(qvImage* image) {
    if (!image) return;
    {
        qvGraphicsLockScope lock;
        image->SetView(nullptr);
        for (QV::Graphics::GpuResource* view : image->subresourceViews) view->Release();
        image->subresourceViews.clear();
    }
    qv_Image_ReleaseGpuResources(image);
}

void qv_Image_ReleaseGpuResources(qvImage* image) {
    if (!image) return;
    qvGraphicsLockScope lock;
    // Unbinding from the command processor joins this step with the renderer.
    qv_GraphicSystem_ReleaseTexture(image->texture, image->name);
    qv_GraphicSystem_ReleaseTexture(image->staging, image->name);
    image->texture = nullptr;
    image->staging = nullptr;
    qv_Mem_Free(image->palette);
    image->palette = nullptr;
    for (qvD3D11RenderTargetView* view : image->renderTargetViews)
        if (view) view->Release();
    image->renderTargetViews.clear();
}

void qv_Image_ReleaseStagingTexture(qvImage* image) {
    if (!image || !image->staging) return;
    qvGraphicsLockScope lock;
    qv_GraphicSystem_ReleaseTexture(image->staging, image->name);
    image->staging = nullptr;
}
