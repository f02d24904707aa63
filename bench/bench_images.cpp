// The image list and TDX uploads against their peers.
//   ImageFind: qv_ImageMaps_FindByName over 10,000 listed images (a linear walk under the list's reader
//     lock, comparing hashes then names), against a std::unordered_map under a std::shared_mutex keyed by
//     the upper-cased name. Both find the same image for every name of a fixed random sample.
//   ImageChurn: 4 threads each allocating, finding and releasing images, against the same work on the
//     map (insert, find, erase) under its writer and reader locks. Both end with the list as they found it.
//   TdxUpload: a 2048 x 2048 DXT5 TDX file with 12 levels and a quality profile of 1 (the top level is
//     dropped), deflated; read through the zlib-stream source (inflating straight into the upload block,
//     the dropped level inflated into a discard area), against zlib uncompress of the whole file followed
//     by the memory upload. Both textures are checked level by level against the file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/data/image/qv_DataStream.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/data/texture/qv_TdxFormat.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace {

constexpr int kListedImages = 10000;
constexpr int kLookups = 1000;
constexpr int kChurnThreads = 4;
constexpr int kChurnPerThread = 250;

std::string NameOf(int i) { return "textures\\level\\surface_" + std::to_string(i); }

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The peer: what a registry keyed by name would be.
struct NameMap {
    std::shared_mutex lock;
    std::unordered_map<std::string, qvImage*> byName;
    qvImage* Find(const std::string& name) {
        std::shared_lock<std::shared_mutex> guard(lock);
        const auto it = byName.find(Upper(name));
        return it == byName.end() ? nullptr : it->second;
    }
};

struct Listed {
    std::vector<qvImage*> images;
    NameMap map;
    std::vector<int> sample;
    Listed() {
        qv_ImageMaps_Open();
        for (int i = 0; i < kListedImages; ++i) {
            qvImage* image = qv_Image_Allocate(NameOf(i).c_str());
            images.push_back(image);
            map.byName[Upper(image->name)] = image;
        }
        std::mt19937 random(7);
        for (int i = 0; i < kLookups; ++i) sample.push_back(static_cast<int>(random() % kListedImages));
    }
};

Listed& TheList() {
    static Listed listed;
    return listed;
}

void BM_ImageFind_Engine(benchmark::State& state) {
    Listed& listed = TheList();
    std::vector<std::string> names;
    for (int i : listed.sample) names.push_back(NameOf(i));
    for (auto _ : state)
        for (std::size_t i = 0; i < names.size(); ++i)
            QV_BENCH_CHECK(qv_ImageMaps_FindByName(names[i].c_str()) == listed.images[listed.sample[i]], "found another");
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_ImageFind_Engine)->Unit(benchmark::kMicrosecond);

void BM_ImageFind_SharedMap(benchmark::State& state) {
    Listed& listed = TheList();
    std::vector<std::string> names;
    for (int i : listed.sample) names.push_back(NameOf(i));
    for (auto _ : state)
        for (std::size_t i = 0; i < names.size(); ++i)
            QV_BENCH_CHECK(listed.map.Find(names[i]) == listed.images[listed.sample[i]], "found another");
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_ImageFind_SharedMap)->Unit(benchmark::kMicrosecond);

template <class Work>
void Churn(benchmark::State& state, Work work) {
    TheList();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kChurnThreads; ++t) threads.emplace_back(work, t);
        for (std::thread& thread : threads) thread.join();
    }
    state.SetItemsProcessed(state.iterations() * kChurnThreads * kChurnPerThread);
}

void BM_ImageChurn_Engine(benchmark::State& state) {
    // The listed images first: counted after them, the check holds whichever benchmark runs first.
    TheList();
    const int before = qv_ImageMaps_GetCount();
    Churn(state, [](int t) {
        for (int i = 0; i < kChurnPerThread; ++i) {
            const std::string name = "churn\\" + std::to_string(t) + "_" + std::to_string(i);
            qvImage* image = qv_Image_Allocate(name.c_str());
            QV_BENCH_CHECK(qv_ImageMaps_FindByName(name.c_str()) == image, "lost an image");
            qv_Image_Release(image);
        }
    });
    QV_BENCH_CHECK_EQ(qv_ImageMaps_GetCount(), before, "images left behind");
}
BENCHMARK(BM_ImageChurn_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageChurn_SharedMap(benchmark::State& state) {
    NameMap& map = TheList().map;
    const std::size_t before = map.byName.size();
    Churn(state, [&map](int t) {
        for (int i = 0; i < kChurnPerThread; ++i) {
            const std::string name = "churn\\" + std::to_string(t) + "_" + std::to_string(i);
            auto* image = new qvImage();
            {
                std::unique_lock<std::shared_mutex> guard(map.lock);
                map.byName[Upper(name)] = image;
            }
            QV_BENCH_CHECK(map.Find(name) == image, "lost an image");
            {
                std::unique_lock<std::shared_mutex> guard(map.lock);
                map.byName.erase(Upper(name));
            }
            image->Release();
        }
    });
    QV_BENCH_CHECK_EQ(map.byName.size(), before, "entries left behind");
}
BENCHMARK(BM_ImageChurn_SharedMap)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- TDX uploads ---------------------------------------------------------------------------------

constexpr std::uint16_t kTdxSide = 2048;
constexpr std::uint16_t kTdxLevels = 12;

struct TdxFile {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> zlib;     // with its zlib wrapper, for uncompress
    std::vector<std::uint8_t> deflate;  // raw, for the stream source
    std::vector<std::size_t> levelOffsets;
    TdxFile() {
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        bytes.resize(kQvTdxHeaderSize);
        const qvTextureHeader header{kQvTdxVersion, kTdxSide, kTdxSide, kTdxLevels, 0, 0, 0, kQvTdxFormatDXT5};
        qv_Tdx_WriteHeader(header, bytes.data());
        std::mt19937 random(3);
        for (std::uint32_t level = 0, side = kTdxSide; level < kTdxLevels; ++level, side = std::max(1u, side / 2)) {
            levelOffsets.push_back(bytes.size());
            const auto size = static_cast<std::size_t>(qv_TdxFormat_LevelSize(kQvTdxFormatDXT5, side, side));
            // Blocks with repeated endpoints, as real colour data give: deflate finds some of it.
            for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 16 < 8 ? (i / 64) & 0xFF : random()));
        }
        zlib.resize(compressBound(static_cast<uLong>(bytes.size())));
        uLongf zlibSize = static_cast<uLongf>(zlib.size());
        compress2(zlib.data(), &zlibSize, bytes.data(), static_cast<uLong>(bytes.size()), 6);
        zlib.resize(zlibSize);
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        deflate.resize(deflateBound(&z, static_cast<uLong>(bytes.size())));
        z.next_in = bytes.data();
        z.avail_in = static_cast<uInt>(bytes.size());
        z.next_out = deflate.data();
        z.avail_out = static_cast<uInt>(deflate.size());
        ::deflate(&z, Z_FINISH);
        deflate.resize(z.total_out);
        deflateEnd(&z);
    }
};

TdxFile& TheTdx() {
    static TdxFile file;
    return file;
}

// Every kept level of the texture holds the file's level one below it (the top one was dropped).
void CheckUpload(qvImage* image) {
    QV_BENCH_CHECK(image && image->texture, "no texture");
    qvD3D11Texture2DDesc desc{};
    image->texture->GetDesc(&desc);
    QV_BENCH_CHECK_EQ(desc.MipLevels, kTdxLevels - 1u, "levels kept");
    desc.Usage = QVD3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = QVD3D11_CPU_ACCESS_READ;
    QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();
    qvGraphicsLockScope lock;
    qvD3D11Texture2D* staging = nullptr;
    QV_BENCH_CHECK(!qvD3D_Failed(device->GetDevice()->CreateTexture2D(&desc, nullptr, &staging)), "no staging copy");
    device->GetImmediateContext()->CopyResource(staging, image->texture);
    const TdxFile& file = TheTdx();
    for (std::uint32_t level = 0; level < desc.MipLevels; ++level) {
        qvD3D11MappedSubresource mapped{};
        device->GetImmediateContext()->Map(staging, level, QVD3D11_MAP_READ, 0, &mapped);
        QV_BENCH_CHECK(std::memcmp(mapped.pData, file.bytes.data() + file.levelOffsets[level + 1], mapped.DepthPitch) == 0,
                       "a level differs from the file");
        device->GetImmediateContext()->Unmap(staging, level);
    }
    staging->Release();
}

void BM_TdxUpload_Engine(benchmark::State& state) {
    TdxFile& file = TheTdx();
    qvImage* image = nullptr;
    for (auto _ : state) {
        if (image) qv_Image_Release(image);
        image = qv_Image_Allocate("stream");
        image->qualityProfile = 1;
        auto stream = QV::DataStream::Create(file.deflate.data(), file.deflate.size(), file.bytes.size());
        QV_BENCH_CHECK(stream && qv_Tdx_ReadFromStream(image, *stream, 0), "the stream upload failed");
    }
    CheckUpload(image);
    qv_Image_Release(image);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes.size()));
}
BENCHMARK(BM_TdxUpload_Engine)->Unit(benchmark::kMillisecond);

void BM_TdxUpload_Uncompress(benchmark::State& state) {
    TdxFile& file = TheTdx();
    std::vector<std::uint8_t> whole(file.bytes.size());
    qvImage* image = nullptr;
    for (auto _ : state) {
        if (image) qv_Image_Release(image);
        uLongf size = static_cast<uLongf>(whole.size());
        QV_BENCH_CHECK(uncompress(whole.data(), &size, file.zlib.data(), static_cast<uLong>(file.zlib.size())) == Z_OK,
                       "uncompress failed");
        image = qv_Image_Allocate("memory");
        image->qualityProfile = 1;
        QV_BENCH_CHECK(qv_Tdx_ReadFromMemory(image, whole.data(), size, 0), "the memory upload failed");
    }
    CheckUpload(image);
    qv_Image_Release(image);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes.size()));
}
BENCHMARK(BM_TdxUpload_Uncompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
