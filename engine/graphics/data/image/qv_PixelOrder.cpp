/*
 * Rewrites the byte order of tightly packed pixels of two, three or four bytes. The public
 * converters share one loop and differ only in the pixel size and the index table they hand it.
 * They keep no state, and a null buffer turns a call into a no-op.
 */
#include "engine/graphics/data/image/qv_PixelOrder.h"

#include <cstring>

namespace {

// Moves each pixel of Size bytes through a copy, so that source and destination may be one buffer.
template <std::size_t Size, typename Order>
void Convert(std::uint8_t* destination, const std::uint8_t* source, std::size_t count, Order order) {
    if (!destination || !source) return;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t pixel[Size];
        std::memcpy(pixel, source + i * Size, Size);
        // order[k] is the source position of the byte stored at k: with {3, 0, 1, 2} the bytes 10
        // 20 30 40 become 40 10 20 30. A table needs Size entries, each below Size.
        for (std::size_t k = 0; k < Size; ++k) destination[i * Size + k] = pixel[order[k]];
    }
}

constexpr std::size_t kSwap2[] = {1, 0};
constexpr std::size_t kReverse3[] = {2, 1, 0};
constexpr std::size_t kSwapFirstThird4[] = {2, 1, 0, 3};
constexpr std::size_t kReverse4[] = {3, 2, 1, 0};
constexpr std::size_t kRotate4[] = {3, 0, 1, 2};
constexpr std::size_t kCopy3[] = {0, 1, 2};

}  // namespace

void qv_PixelOrder_Swap2(std::uint8_t* d, const std::uint8_t* s, std::size_t n) { Convert<2>(d, s, n, kSwap2); }
void qv_PixelOrder_Reverse3(std::uint8_t* d, const std::uint8_t* s, std::size_t n) { Convert<3>(d, s, n, kReverse3); }
void qv_PixelOrder_SwapFirstAndThird4(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
    Convert<4>(d, s, n, kSwapFirstThird4);
}
void qv_PixelOrder_Reverse4(std::uint8_t* d, const std::uint8_t* s, std::size_t n) { Convert<4>(d, s, n, kReverse4); }
void qv_PixelOrder_RotateLastFirst4(std::uint8_t* d, const std::uint8_t* s, std::size_t n) { Convert<4>(d, s, n, kRotate4); }
void qv_PixelOrder_Copy3(std::uint8_t* d, const std::uint8_t* s, std::size_t n) { Convert<3>(d, s, n, kCopy3); }
