// Frames written to PNG files: the back buffer read back through a staging copy, its channels in the
// picture's order whatever the buffer's byte order, and a clean refusal for buffers no PNG is made from.
#include "engine/graphics/device/qv_FrameCapture.h"
#include "platform/d3d11/qvDXGI_SwapChain.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace frame_capture_test {

struct Chain {
    explicit Chain(std::uint32_t format) {
        qvDXGISwapChainDesc desc{};
        desc.BufferDesc = {8, 4, 60, 1, format, 0, 0};
        desc.SampleDesc = {1, 0};
        desc.BufferUsage = QVDXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 1;
        desc.Windowed = true;
        EXPECT_EQ(qvD3D11_CreateDeviceAndSwapChain(-1, QVD3D_DRIVER_TYPE_HARDWARE, 0, nullptr, 0, QVD3D11_SDK_VERSION, &desc,
                                                   &chain, &device, nullptr, &context),
                  QV_S_OK);
    }
    ~Chain() {
        context->Release();
        chain->Release();
        device->Release();
    }
    void Clear(const float colour[4]) {
        qvD3D11Texture2D* back = nullptr;
        ASSERT_EQ(chain->GetBuffer(0, &back), QV_S_OK);
        qvD3D11RenderTargetView* view = nullptr;
        ASSERT_EQ(device->CreateRenderTargetView(back, nullptr, &view), QV_S_OK);
        context->ClearRenderTargetView(view, colour);
        view->Release();
        back->Release();
    }
    qvDXGISwapChain* chain = nullptr;
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
};

std::string TempPath(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

TEST(FrameCapture, BackBuffersOfEitherByteOrderBecomeRgbPictures) {
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    for (const std::uint32_t format : {QVDXGI_FORMAT_R8G8B8A8_UNORM, QVDXGI_FORMAT_B8G8R8A8_UNORM}) {
        Chain chain(format);
        chain.Clear(colour);
        const std::string path = TempPath("qv_frame_capture_test.png");
        ASSERT_EQ(qv_Graphics_CaptureBackBuffer(chain.chain, path.c_str()), 0) << format;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << format;
        EXPECT_EQ(image.width, 8u);
        EXPECT_EQ(image.height, 4u);
        image.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        EXPECT_EQ(rgb[0], 255) << format;
        EXPECT_EQ(rgb[1], 128) << format;
        EXPECT_EQ(rgb[2], 0) << format;
        EXPECT_FALSE(std::filesystem::exists(path + ".part")) << "the picture is renamed into place";
        std::filesystem::remove(path);
        // The capture leaves nothing behind on the device: the chain can still be resized.
        EXPECT_EQ(chain.chain->ResizeBuffers(0, 16, 8, 0, 0), QV_S_OK);
    }
}

TEST(FrameCapture, RefusesWhatItCannotWrite) {
    Chain wide(QVDXGI_FORMAT_R16G16B16A16_FLOAT);
    const std::string path = TempPath("qv_frame_capture_refused.png");
    std::filesystem::remove(path);
    EXPECT_NE(qv_Graphics_CaptureBackBuffer(wide.chain, path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    Chain plain(QVDXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_NE(qv_Graphics_CaptureBackBuffer(plain.chain, "/nonexistent-folder/frame.png"), 0);
    EXPECT_NE(qv_Graphics_CaptureBackBuffer(nullptr, path.c_str()), 0);
    // A picture that cannot take the place of what is there leaves that alone and nothing beside it.
    std::filesystem::create_directory(path);
    EXPECT_NE(qv_Graphics_CaptureBackBuffer(plain.chain, path.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    std::filesystem::remove(path);
}

// The red channel of the picture's first pixel, or -1 when there is no readable picture.
int FirstRed(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return -1;
    return rgb[0];
}

// One file per run: frames with a picture presented one after another in red 10, 20, 30, 40, each followed
// by a black frame presented with nothing drawn (as a loading step presents), then the run ends; which one
// the file holds (the black frames neither count nor are kept), and whether it exists while the run is
// still presenting.
TEST(FrameCapture, AnArmedRunWritesOneFrameTheLastOrTheNamedOne) {
    struct Case {
        std::uint64_t frame;   // 0: the last
        int redAfterFrame2;    // the file after the second present (-1: none yet)
        int redAtEnd;          // the file once the run has ended (-1: none)
        int endResult;         // what the end-of-run write answers (0 or not)
    };
    const Case cases[] = {
        {0, -1, 40, 0},   // the last presented frame, written only at the end
        {2, 20, 20, 0},   // the second, written as it is presented; the later frames leave it alone
        {1, 10, 10, 0},
        {9, -1, -1, 1},   // a frame the run never reaches: nothing written, and the end says so
    };
    const std::string path = TempPath("qv_frame_capture_armed.png");
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        Chain chain(QVDXGI_FORMAT_B8G8R8A8_UNORM);
        qv_Graphics_SetFrameCapture(path.c_str(), c.frame);
        EXPECT_EQ(qv_Graphics_GetFrameCapturePath(), path);
        for (int red = 10; red <= 40; red += 10) {
            const float colour[4] = {static_cast<float>(red) / 255.0f, 0.0f, 0.0f, 1.0f};
            chain.Clear(colour);
            qv_Graphics_NoteFramePicture();
            qv_Graphics_CaptureIfArmed(chain.chain);
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            chain.Clear(black);
            qv_Graphics_CaptureIfArmed(chain.chain);
            if (red == 20) {
                EXPECT_EQ(FirstRed(path), c.redAfterFrame2) << "frame " << c.frame;
            }
        }
        EXPECT_EQ(qv_Graphics_WriteHeldFrameCapture() == 0, c.endResult == 0) << "frame " << c.frame;
        EXPECT_EQ(FirstRed(path), c.redAtEnd) << "frame " << c.frame;
        // Written once: a second end (the display closing after the game's own end) changes nothing.
        std::filesystem::remove(path);
        EXPECT_EQ(qv_Graphics_WriteHeldFrameCapture(), 0);
        EXPECT_FALSE(std::filesystem::exists(path)) << "frame " << c.frame;
    }
    // A run that presents nothing writes nothing and says so; disarmed, nothing is read back or written.
    qv_Graphics_SetFrameCapturePath(path.c_str());
    EXPECT_NE(qv_Graphics_WriteHeldFrameCapture(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    qv_Graphics_SetFrameCapturePath(nullptr);
    EXPECT_TRUE(qv_Graphics_GetFrameCapturePath().empty());
    Chain chain(QVDXGI_FORMAT_R8G8B8A8_UNORM);
    qv_Graphics_NoteFramePicture();
    qv_Graphics_CaptureIfArmed(chain.chain);
    EXPECT_EQ(qv_Graphics_WriteHeldFrameCapture(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace frame_capture_test
