// Fuzzes the JPEG reader with arbitrary bytes. An image that decodes is encoded again and decoded back.
// Properties checked: a refused image hands out nothing; a decoded one is no larger than a texture may be
// nor than the file's bytes can code, and has the components it says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_Jpeg.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

std::string QvFuzzJpegEncoded(std::uint32_t width, std::uint32_t height, std::uint32_t components, int quality) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * components);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
    const qvJpegImage image{pixels.data(), width, height, components};
    std::uint8_t* coded = nullptr;
    std::size_t size = 0;
    if (!qv_Jpeg_Encode(&image, quality, &coded, &size, nullptr)) return std::string();
    std::string out(reinterpret_cast<const char*>(coded), size);
    qv_Jpeg_Free(coded);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked({QvFuzzJpegEncoded(64, 48, 3, 90), QvFuzzJpegEncoded(40, 40, 1, 30),
                                QvFuzzJpegEncoded(17, 9, 3, 100)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qvJpegImage image{};
    char message[kQvJpegMessageChars];
    if (!qv_Jpeg_Decode(data, size, &image, message)) {
        if (image.pixels) qv_fuzz::Fail("a refused image handed out pixels");
        return 0;
    }
    if (image.width > kQvJpegMaxSide || image.height > kQvJpegMaxSide) qv_fuzz::Fail("a side past the largest texture");
    if (std::uint64_t{image.width} * image.height / kQvJpegMaxPixelsPerByte > size)
        qv_fuzz::Fail("more pixels than the bytes can code");
    if (image.components != 1 && image.components != 3) qv_fuzz::Fail("an image of neither 1 nor 3 components");
    std::uint8_t* coded = nullptr;
    std::size_t coded_size = 0;
    if (std::uint64_t{image.width} * image.height <= (1u << 20) && qv_Jpeg_Encode(&image, 75, &coded, &coded_size, message)) {
        qvJpegImage again{};
        if (!qv_Jpeg_Decode(coded, coded_size, &again, message)) qv_fuzz::Fail("an image encoded here does not decode");
        if (again.width != image.width || again.height != image.height) qv_fuzz::Fail("an image comes back another size");
        qv_Jpeg_Free(again.pixels);
        qv_Jpeg_Free(coded);
    }
    qv_Jpeg_Free(image.pixels);
    return 0;
}
