// Back-buffer read-back and the PNG writer of captured frames.
#include "engine/graphics/device/qv_FrameCapture.h"

#include <png.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/system/diag/qv_Log.h"
#include "platform/d3d11/qvDXGI_SwapChain.h"

namespace {

constexpr int kQvCaptureFailed = 1;

struct CaptureState {
    std::mutex lock;
    std::string path;  // guarded by lock; empty: not armed
};

CaptureState& Capture() {
    static CaptureState state;
    return state;
}

bool WriteRgbPngFile(const char* path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// A capture armed for every frame rewrites one file many times a second: the picture is written beside it and
// renamed over it, so a reader never meets half a picture and a failed write keeps the last whole one.
bool WriteRgbPng(const char* path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
    const std::string part = std::string(path) + ".part";
    if (WriteRgbPngFile(part.c_str(), width, height, rgb) && std::rename(part.c_str(), path) == 0) return true;
    std::remove(part.c_str());
    return false;
}

}  // namespace

void qv_Graphics_SetFrameCapturePath(const char* path) {
    std::lock_guard<std::mutex> guard(Capture().lock);
    Capture().path = path ? path : "";
}

std::string qv_Graphics_GetFrameCapturePath() {
    std::lock_guard<std::mutex> guard(Capture().lock);
    return Capture().path;
}

int qv_Graphics_CaptureBackBuffer(qvDXGISwapChain* swapChain, const char* path) {
    if (!swapChain || !path || !*path) return kQvCaptureFailed;
    qvD3D11Texture2D* back = nullptr;
    if (qvD3D_Failed(swapChain->GetBuffer(0, &back))) return kQvCaptureFailed;
    qvD3D11Texture2DDesc desc{};
    back->GetDesc(&desc);
    const bool bgra = desc.Format == QVDXGI_FORMAT_B8G8R8A8_UNORM || desc.Format == QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB ||
                      desc.Format == QVDXGI_FORMAT_B8G8R8X8_UNORM;
    const bool rgba = desc.Format == QVDXGI_FORMAT_R8G8B8A8_UNORM || desc.Format == QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    if (!bgra && !rgba) {
        back->Release();
        qv_Log("frame capture: the back buffer's format %u is not an 8-bit colour format; %s not written\n", desc.Format, path);
        return kQvCaptureFailed;
    }
    qvD3D11Device* device = swapChain->GetDevice();
    qvD3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    const qvD3D11Texture2DDesc stagingDesc{desc.Width, desc.Height, 1, 1, desc.Format, {1, 0}, QVD3D11_USAGE_STAGING, 0,
                                           QVD3D11_CPU_ACCESS_READ, 0};
    qvD3D11Texture2D* staging = nullptr;
    int result = kQvCaptureFailed;
    std::vector<std::uint8_t> rgb;
    if (desc.SampleDesc.Count == 1 && device->CreateTexture2D(&stagingDesc, nullptr, &staging) == QV_S_OK) {
        staging->SetDebugName("Screenshot Staging");
        context->CopyResource(staging, back);
        qvD3D11MappedSubresource mapped{};
        if (context->Map(staging, 0, QVD3D11_MAP_READ, 0, &mapped) == QV_S_OK) {
            rgb.resize(static_cast<std::size_t>(desc.Width) * desc.Height * 3);
            for (std::uint32_t y = 0; y < desc.Height; ++y) {
                const auto* row = static_cast<const std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(y) * mapped.RowPitch;
                std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * desc.Width * 3;
                for (std::uint32_t x = 0; x < desc.Width; ++x) {
                    out[3 * x + 0] = row[4 * x + (bgra ? 2 : 0)];
                    out[3 * x + 1] = row[4 * x + 1];
                    out[3 * x + 2] = row[4 * x + (bgra ? 0 : 2)];
                }
            }
            context->Unmap(staging, 0);
            result = 0;
        }
        staging->Release();
    }
    context->Release();
    back->Release();
    if (result != 0) {
        qv_Log("frame capture: the back buffer cannot be read back; %s not written\n", path);
        return result;
    }
    if (!WriteRgbPng(path, desc.Width, desc.Height, rgb)) {
        qv_Log("frame capture: %s cannot be written\n", path);
        return kQvCaptureFailed;
    }
    return 0;
}

void qv_Graphics_CaptureIfArmed(qvDXGISwapChain* swapChain) {
    const std::string path = qv_Graphics_GetFrameCapturePath();
    if (!path.empty()) qv_Graphics_CaptureBackBuffer(swapChain, path.c_str());
}
