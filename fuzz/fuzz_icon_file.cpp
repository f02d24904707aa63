// Fuzzes the icon file reader with arbitrary bytes: an image read at any size, written as an icon file of
// its own, must read back with the same pixels, and the reader never reads outside the bytes it is given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "platform/win32/qvWin_Icon.h"

namespace {

std::vector<std::string> QvFuzzIconSeeds() {
    std::vector<std::string> seeds;
    // The window icon's size, and a small odd one whose mask rows need padding.
    for (const std::int32_t side : {32, 5}) {
        qvWinIconImage image;
        image.width = side;
        image.height = side;
        for (std::int32_t i = 0; i < side * side; ++i)
            image.pixels.push_back(i % 3 == 0 ? 0u : 0xFF000000u | static_cast<std::uint32_t>(i * 0x010203));
        const std::vector<std::uint8_t> bytes = qvWin_WriteIconFile(image);
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzIconSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input, so that a read past its end is seen by the address checker.
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (const std::int32_t side : {32, 16, 48}) {
        qvWinIconImage image;
        std::string why;
        if (!qvWin_ReadIconFile(bytes.data(), bytes.size(), side, side, &image, &why)) continue;
        if (image.width != side || image.height != side || image.pixels.size() != static_cast<std::size_t>(side * side))
            qv_fuzz::Fail("a read image is not of the size asked for");
        const std::vector<std::uint8_t> again = qvWin_WriteIconFile(image);
        qvWinIconImage reread;
        if (!qvWin_ReadIconFile(again.data(), again.size(), side, side, &reread, &why)) qv_fuzz::Fail("a written icon does not read");
        // Pixels with no alpha at all read back through the mask as they were written.
        if (reread.pixels != image.pixels) qv_fuzz::Fail("a written icon reads back with other pixels");
    }
    return 0;
}
