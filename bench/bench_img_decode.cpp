// IMG payload decoding against its peers, on one 1024 x 1024 8888 picture (flat cells, smooth ramps and
// a little noise, so every coder has something to work with):
//   ImgDecode_Engine/<method>: qv_Img_ReadBuffer of the picture stored as one record with the payload
//     coded by that method (0 run-length, 1 Huffman, 2 neighbour coding, 3 planar Huffman, 4 planar
//     neighbour coding, 5 as the writer chooses), into a CPU-only image;
//   ImgDecode_Zlib: zlib uncompress of the raw pixels deflated at level 6;
//   ImgDecode_Png: libpng decoding of the picture stored as an RGBA PNG;
//   ImgDecode_Stb: stb_image decoding the same PNG.
// Every side checks its pixels against the picture after its loop; the stored size is the "bytes" counter.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/graphics/data/image/qv_Huffman.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_PixelCoder.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/imgfile/qv_ImgRle.h"
#include "engine/system/platform/qv_LittleEndian.h"

#if defined(QV_HAVE_STB)
#include <stb_image.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// The side is written into the record header as a 16-bit width and height, so it can't go above
// 65535. It is 32 cells of 32 pixels across.
constexpr int kSide = 1024;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;

// The picture as the IMG payload holds it: alpha, red, green, blue per pixel.
const Bytes& Picture() {
    // Built on the first call and then shared, because the library may enter a benchmark function
    // several times while it settles the iteration count. The fixed seed and the plain modulo
    // below give the same pixels on every run, so stored sizes can be compared between runs.
    static const Bytes picture = [] {
        Bytes out(kPixels * 4);
        std::mt19937 random(1024);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                std::uint8_t* p = &out[(static_cast<std::size_t>(y) * kSide + x) * 4];
                // Diagonal bands of 32-pixel cells: pixel (40, 70) gives (1 + 2) % 4 = 3, a noisy
                // cell. Values 2 and 3 both take the last branch, so half of the picture is noisy,
                // a quarter flat and a quarter ramps.
                const int cell = (x / 32 + y / 32) % 4;
                p[0] = 255;
                if (cell == 0) {  // flat cells
                    p[1] = 40; p[2] = 90; p[3] = 160;
                } else if (cell == 1) {  // ramps
                    // The casts wrap at 256, so the ramps are sawteeth: x = 300 stores 44.
                    p[1] = static_cast<std::uint8_t>(x); p[2] = static_cast<std::uint8_t>(y); p[3] = static_cast<std::uint8_t>(x + y);
                } else {  // ramps with noise
                    // n runs from -3 to 3 and is shared by red and blue. Red can wrap below zero:
                    // x = 0 with n = -3 stores 253.
                    const int n = static_cast<int>(random() % 7) - 3;
                    p[1] = static_cast<std::uint8_t>(x / 4 + n); p[2] = static_cast<std::uint8_t>(y / 4); p[3] = static_cast<std::uint8_t>(128 + n);
                }
            }
        return out;
    }();
    return picture;
}

// Builds a whole IMG record in memory, a short header followed by the already coded payload, so
// that a chosen method can be forced. The encoding says how the payload is laid out (interleaved
// or planar), the method how it was coded; both must match what the caller produced.
Bytes Record(std::uint8_t encoding, int method, const Bytes& payload) {
    // Bytes that are not set below stay zero. The last field ends at offset 24, so the header size
    // must be at least that.
    Bytes out(kQvImgShortHeaderSize, 0);
    std::memcpy(out.data(), "IMAGEMAP", 8);
    QV::LittleEndian::WriteU16(out.data() + 8, kQvImgVersionShort);
    // Only a scratch structure: qv_Img_SetMethod puts the method into its flags, and the fields
    // are then written one by one at their file offsets, independent of the structure's own
    // layout.
    qvImgHeader header{};
    qv_Img_SetMethod(method, &header, static_cast<std::uint32_t>(payload.size()));
    out[10] = header.flagsA;
    out[11] = header.flagsB;
    out[12] = encoding;
    QV::LittleEndian::WriteU32(out.data() + 16, header.payloadSize);
    QV::LittleEndian::WriteU16(out.data() + 20, kSide);
    QV::LittleEndian::WriteU16(out.data() + 22, kSide);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The picture coded interleaved with one method (1 run-length, 2 Huffman, 3 neighbour coding).
Bytes Interleaved(int method) {
    const Bytes& raw = Picture();
    Bytes coded(raw.size());
    std::size_t size = 0;
    // The coder returns the method it really used. Any other answer gives an empty result, which
    // the benchmark reports as skipped instead of timing a different method under this name. The
    // row length is 4096 bytes here, against 1024 for a single plane.
    if (qv_Img_CompressPlane(raw.data(), raw.size(), coded.data(), &size, method, true, kSide * 4) != method) return {};
    coded.resize(size);
    return Record(kQvImgEncoding8888, method, coded);
}

// The picture as four planes coded with one method.
Bytes Planar(int method) {
    const Bytes& raw = Picture();
    // The payload opens with four 32-bit little-endian coded sizes, then the planes follow in
    // alpha, red, green, blue order. The size of green (k = 2) is at offset 8.
    Bytes sizes(16);
    Bytes body;
    for (int k = 0; k < 4; ++k) {
        Bytes plane(kPixels);
        for (std::size_t i = 0; i < kPixels; ++i) plane[i] = raw[4 * i + static_cast<std::size_t>(k)];
        Bytes coded(kPixels);
        std::size_t size = 0;
        // One plane that the method does not code drops the whole record, since a single method is
        // stored for all four.
        if (qv_Img_CompressPlane(plane.data(), plane.size(), coded.data(), &size, method, false, kSide) != method) return {};
        QV::LittleEndian::WriteU32(sizes.data() + 4 * k, static_cast<std::uint32_t>(size));
        body.insert(body.end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(size));
    }
    sizes.insert(sizes.end(), body.begin(), body.end());
    return Record(kQvImgEncodingPlanar8888, method, sizes);
}

// Takes the route through the engine's own writer: the picture becomes a CPU-only image and
// qv_Img_SerialiseImage picks the coding, so neither Record nor a forced method is involved.
Bytes Written() {
    qvImage* image = qv_Image_Create(kSide, kSide, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "bench", nullptr);
    const Bytes& raw = Picture();
    for (std::size_t i = 0; i < kPixels; ++i) {
        // In memory a pixel is one 32-bit word with alpha in the top byte, unlike the byte order
        // of the payload. A flat pixel 255, 40, 90, 160 becomes 0xFF285AA0.
        const std::uint32_t word = std::uint32_t{raw[4 * i]} << 24 | std::uint32_t{raw[4 * i + 1]} << 16 |
                                   std::uint32_t{raw[4 * i + 2]} << 8 | raw[4 * i + 3];
        std::memcpy(image->cpuPixels + 4 * i, &word, 4);
    }
    Bytes out = qv_Img_SerialiseImage(image);
    qv_Image_Release(image);
    return out;
}

// Compares whole words built the same way as in Written. It reads cpuPixels as tightly packed
// rows, so it needs an image that keeps its pixels on the CPU side.
void CheckImage(const qvImage* image) {
    if (!image) qv_bench::Mismatch(__FILE__, __LINE__, "no image");
    const Bytes& raw = Picture();
    for (std::size_t i = 0; i < kPixels; ++i) {
        std::uint32_t word;
        std::memcpy(&word, image->cpuPixels + 4 * i, 4);
        const std::uint32_t expected = std::uint32_t{raw[4 * i]} << 24 | std::uint32_t{raw[4 * i + 1]} << 16 |
                                       std::uint32_t{raw[4 * i + 2]} << 8 | raw[4 * i + 3];
        if (word != expected) qv_bench::Mismatch(__FILE__, __LINE__, "pixel " + std::to_string(i));
    }
}

void BM_ImgDecode_Engine(benchmark::State& state) {
    qv_ImageMaps_Open();
    Bytes file;
    switch (state.range(0)) {
        case 0: file = Interleaved(kQvImgMethodRle); break;
        case 1: file = Interleaved(kQvImgMethodHuffman); break;
        case 2: file = Interleaved(kQvImgMethodNeighbour); break;
        case 3: file = Planar(kQvImgMethodHuffman); break;
        case 4: file = Planar(kQvImgMethodNeighbour); break;
        default: file = Written(); break;
    }
    // Must come before the timing loop: a skipped benchmark has to return without running it.
    if (file.empty()) {
        state.SkipWithError("the method does not code this picture");
        return;
    }
    QV::ImageContext context(kQvImgLoad_CpuOnly);
    for (auto _ : state) {
        // The image is created and released inside the loop, so its allocation is part of the
        // engine's time, whereas the zlib and PNG loops decode into one reused buffer.
        qvImage* image = qv_Img_ReadBuffer("bench", file.data(), file.size(), &context, nullptr, false);
        benchmark::DoNotOptimize(image);
        qv_Image_Release(image);
    }
    // The loop has released all its images, so one more decode outside the timing supplies the
    // pixels to check.
    qvImage* image = qv_Img_ReadBuffer("bench", file.data(), file.size(), &context, nullptr, false);
    CheckImage(image);
    qv_Image_Release(image);
    state.counters["bytes"] = static_cast<double>(file.size());
    // Throughput counts decoded bytes, 4194304 per iteration, not stored ones, so the rates of all
    // coders compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * 4));
}
BENCHMARK(BM_ImgDecode_Engine)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_ImgDecode_Zlib(benchmark::State& state) {
    const Bytes& raw = Picture();
    // compressBound gives the worst-case size, so compress2 cannot run out of room. packedSize
    // goes in as the capacity and comes back as the real length, hence the resize.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6);
    packed.resize(packedSize);
    Bytes out(raw.size());
    for (auto _ : state) {
        // Set again for each pass, because uncompress overwrites it with the length it produced.
        uLongf outSize = static_cast<uLongf>(out.size());
        uncompress(out.data(), &outSize, packed.data(), static_cast<uLong>(packed.size()));
        benchmark::DoNotOptimize(out.data());
    }
    if (out != raw) qv_bench::Mismatch(__FILE__, __LINE__, "zlib pixels");
    state.counters["bytes"] = static_cast<double>(packed.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * 4));
}
BENCHMARK(BM_ImgDecode_Zlib)->Unit(benchmark::kMillisecond);

// The picture as an RGBA PNG (the same pixels, channels in PNG order).
Bytes PngOfPicture(Bytes* rgba) {
    const Bytes& raw = Picture();
    rgba->resize(raw.size());
    // Alpha moves from first to last: 255, 40, 90, 160 becomes 40, 90, 160, 255.
    for (std::size_t i = 0; i < kPixels; ++i) {
        (*rgba)[4 * i] = raw[4 * i + 1];
        (*rgba)[4 * i + 1] = raw[4 * i + 2];
        (*rgba)[4 * i + 2] = raw[4 * i + 3];
        (*rgba)[4 * i + 3] = raw[4 * i];
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call writes the file. A
    // row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba->data(), 0, nullptr);
    Bytes png(size);
    png_image_write_to_memory(&image, png.data(), &size, 0, rgba->data(), 0, nullptr);
    png.resize(size);
    return png;
}

void BM_ImgDecode_Png(benchmark::State& state) {
    Bytes rgba;
    const Bytes png = PngOfPicture(&rgba);
    Bytes out(rgba.size());
    for (auto _ : state) {
        // A fresh structure for each pass, since it carries the state of one read from begin to
        // finish.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, png.data(), png.size());
        // Has to stand between the two calls: the begin call fills in the file's own format, and
        // the finish call converts to whatever is set here.
        image.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != rgba) qv_bench::Mismatch(__FILE__, __LINE__, "PNG pixels");
    state.counters["bytes"] = static_cast<double>(png.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * 4));
}
BENCHMARK(BM_ImgDecode_Png)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_STB)
void BM_ImgDecode_Stb(benchmark::State& state) {
    Bytes rgba;
    const Bytes png = PngOfPicture(&rgba);
    stbi_uc* last = nullptr;  // the last picture decoded, kept for the check (each one freed as the next comes)
    for (auto _ : state) {
        int width = 0, height = 0, channels = 0;
        // The final 4 asks for RGBA whatever the file holds. stb_image allocates the result
        // itself, so each one must be freed with stbi_image_free.
        stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
        QV_BENCH_CHECK(pixels != nullptr && width == kSide && height == kSide, "stb_image decodes the PNG");
        benchmark::DoNotOptimize(pixels);
        if (last) stbi_image_free(last);
        last = pixels;
    }
    // Compared before the buffer is freed; the null test covers a loop that never ran.
    const bool same = last && std::memcmp(last, rgba.data(), rgba.size()) == 0;
    if (last) stbi_image_free(last);
    if (!same) qv_bench::Mismatch(__FILE__, __LINE__, "stb_image pixels");
    state.counters["bytes"] = static_cast<double>(png.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * 4));
}
BENCHMARK(BM_ImgDecode_Stb)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
