// Back-buffer read-back and the PNG writer of captured frames.
#include "engine/graphics/device/qv_FrameCapture.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_SwapChain.h"
#include "platform/d3d11/qvGL_Backend.h"

namespace {

constexpr int kQvCaptureFailed = 1;
// Frames drawn before the one kept, when unseen frames are skipped: what a frame draws from the frames
// before it (exposure, the history of smoothing and reflections) has settled by then.
constexpr std::uint64_t kQvCaptureLeadFrames = 8;

// A frame read back: its RGB rows, top to bottom.
struct HeldFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

// All guarded by lock.
struct CaptureState {
    std::mutex lock;
    std::string path;             // empty: not armed
    std::uint64_t frame = 0;      // the presented frame to write (1 the first); 0: the last one
    std::uint64_t presented = 0;  // frames with a picture presented since the capture was armed
    bool picture = false;         // the frame being built has a picture (set by the renderer, cleared by a present)
    bool done = false;            // the file was written (or given up): nothing more is read back
    HeldFrame held;               // the last frame presented, while frame is 0
    bool skipUnseen = false;      // nobody sees the frames: only those kept need drawing
    bool skippable = false;       // the run says its frames from now on draw nothing a later one needs
    bool drawing = true;          // the frame being built is drawn
};

// Whether the frame after the one just presented must be drawn: always, unless the run skips unseen
// frames; then only the frames leading up to the one kept (the named frame, or the last before a close
// the window has been told of).
bool DrawsNextFrame(const CaptureState& state) {
    if (!state.skipUnseen || !state.skippable || state.path.empty()) return true;
    if (state.done) return false;
    if (state.frame != 0) return state.presented + kQvCaptureLeadFrames + 1 >= state.frame;
    return qv_Window_FramesUntilClose(qv_System_GetFrameCount()) <= kQvCaptureLeadFrames;
}

void ApplyDrawing(CaptureState& state, qvDXGISwapChain* swapChain) {
    state.drawing = DrawsNextFrame(state);
    qvD3D11Device* device = swapChain ? swapChain->GetDevice() : nullptr;
    if (qvGLBackend* gl = device ? device->GetGLBackend() : nullptr) gl->SetDrawsPaused(!state.drawing);
}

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

// The picture is written beside the file and renamed over it, so a reader never meets half a picture and a
// failed write keeps what was there.
bool WriteRgbPng(const char* path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
    const std::string part = std::string(path) + ".part";
    if (WriteRgbPngFile(part.c_str(), width, height, rgb) && std::rename(part.c_str(), path) == 0) return true;
    std::remove(part.c_str());
    return false;
}

// The back buffer's pixels as RGB rows: true, or false with one log line naming path (the file it was for).
bool ReadBackBuffer(qvDXGISwapChain* swapChain, const char* path, HeldFrame& out) {
    qvD3D11Texture2D* back = nullptr;
    if (qvD3D_Failed(swapChain->GetBuffer(0, &back))) return false;
    qvD3D11Texture2DDesc desc{};
    back->GetDesc(&desc);
    const bool bgra = desc.Format == QVDXGI_FORMAT_B8G8R8A8_UNORM || desc.Format == QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB ||
                      desc.Format == QVDXGI_FORMAT_B8G8R8X8_UNORM;
    const bool rgba = desc.Format == QVDXGI_FORMAT_R8G8B8A8_UNORM || desc.Format == QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    if (!bgra && !rgba) {
        back->Release();
        qv_Log("frame capture: the back buffer's format %u is not an 8-bit colour format; %s not written\n", desc.Format, path);
        return false;
    }
    qvD3D11Device* device = swapChain->GetDevice();
    qvD3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    const qvD3D11Texture2DDesc stagingDesc{desc.Width, desc.Height, 1, 1, desc.Format, {1, 0}, QVD3D11_USAGE_STAGING, 0,
                                           QVD3D11_CPU_ACCESS_READ, 0};
    qvD3D11Texture2D* staging = nullptr;
    bool read = false;
    if (desc.SampleDesc.Count == 1 && device->CreateTexture2D(&stagingDesc, nullptr, &staging) == QV_S_OK) {
        staging->SetDebugName("Screenshot Staging");
        context->CopyResource(staging, back);
        qvD3D11MappedSubresource mapped{};
        if (context->Map(staging, 0, QVD3D11_MAP_READ, 0, &mapped) == QV_S_OK) {
            out.width = desc.Width;
            out.height = desc.Height;
            out.rgb.resize(static_cast<std::size_t>(desc.Width) * desc.Height * 3);
            for (std::uint32_t y = 0; y < desc.Height; ++y) {
                const auto* row = static_cast<const std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(y) * mapped.RowPitch;
                std::uint8_t* rgb = out.rgb.data() + static_cast<std::size_t>(y) * desc.Width * 3;
                for (std::uint32_t x = 0; x < desc.Width; ++x) {
                    rgb[3 * x + 0] = row[4 * x + (bgra ? 2 : 0)];
                    rgb[3 * x + 1] = row[4 * x + 1];
                    rgb[3 * x + 2] = row[4 * x + (bgra ? 0 : 2)];
                }
            }
            context->Unmap(staging, 0);
            read = true;
        }
        staging->Release();
    }
    context->Release();
    back->Release();
    if (!read) qv_Log("frame capture: the back buffer cannot be read back; %s not written\n", path);
    return read;
}

int WriteFrame(const HeldFrame& frame, const char* path) {
    if (!WriteRgbPng(path, frame.width, frame.height, frame.rgb)) {
        qv_Log("frame capture: %s cannot be written\n", path);
        return kQvCaptureFailed;
    }
    return 0;
}

}  // namespace

void qv_Graphics_SetFrameCapture(const char* path, std::uint64_t frame) {
    std::lock_guard<std::mutex> guard(Capture().lock);
    CaptureState& state = Capture();
    state.path = path ? path : "";
    state.frame = frame;
    state.presented = 0;
    state.done = false;
    state.held = HeldFrame{};
}

void qv_Graphics_SetFrameCapturePath(const char* path) { qv_Graphics_SetFrameCapture(path, 0); }

std::string qv_Graphics_GetFrameCapturePath() {
    std::lock_guard<std::mutex> guard(Capture().lock);
    return Capture().path;
}

int qv_Graphics_CaptureBackBuffer(qvDXGISwapChain* swapChain, const char* path) {
    if (!swapChain || !path || !*path) return kQvCaptureFailed;
    HeldFrame frame;
    if (!ReadBackBuffer(swapChain, path, frame)) return kQvCaptureFailed;
    return WriteFrame(frame, path);
}

void qv_Graphics_NoteFramePicture() {
    std::lock_guard<std::mutex> guard(Capture().lock);
    Capture().picture = true;
}

void qv_Graphics_CaptureIfArmed(qvDXGISwapChain* swapChain) {
    std::lock_guard<std::mutex> guard(Capture().lock);
    CaptureState& state = Capture();
    const bool picture = std::exchange(state.picture, false);
    if (!state.path.empty() && !state.done && swapChain && picture) {
        ++state.presented;
        if (state.frame == 0) {
            // The last frame is not known until the run ends: each one drawn is kept (read back, not
            // encoded) until the next replaces it, and only the one kept at the end becomes the file.
            HeldFrame frame;
            if (state.drawing && ReadBackBuffer(swapChain, state.path.c_str(), frame)) state.held = std::move(frame);
        } else if (state.presented == state.frame) {
            qv_Graphics_CaptureBackBuffer(swapChain, state.path.c_str());
            state.done = true;
        }
    }
    ApplyDrawing(state, swapChain);
}

void qv_Graphics_SetFrameCaptureSkipsUnseen(bool skip) {
    std::lock_guard<std::mutex> guard(Capture().lock);
    Capture().skipUnseen = skip;
}

void qv_Graphics_SetUnseenFramesSkippable(bool skippable) {
    std::lock_guard<std::mutex> guard(Capture().lock);
    Capture().skippable = skippable;
}

int qv_Graphics_WriteHeldFrameCapture() {
    std::lock_guard<std::mutex> guard(Capture().lock);
    CaptureState& state = Capture();
    if (state.path.empty() || state.done) return 0;
    state.done = true;
    if (state.frame != 0) {
        qv_Log("frame capture: the run presented %llu frames with a picture, not frame %llu; %s not written\n",
               static_cast<unsigned long long>(state.presented), static_cast<unsigned long long>(state.frame),
               state.path.c_str());
        return kQvCaptureFailed;
    }
    if (state.held.rgb.empty()) {
        qv_Log("frame capture: no frame with a picture was presented; %s not written\n", state.path.c_str());
        return kQvCaptureFailed;
    }
    const int result = WriteFrame(state.held, state.path.c_str());
    state.held = HeldFrame{};
    return result;
}
