// Loading images: by name, decoding, loading, reloading and pending work.
#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/content/async/qv_LoadHandler.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/debugging/qv_LogManager.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/loading/qv_AsyncImageLoader.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_ImageReload.h"
#include "engine/graphics/data/loading/qv_ImageRequests.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/qv_GraphicsDataState.h"
#include "engine/graphics/data/loading/qv_PostponedQueues.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/objects/qv_ReferenceCount.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Images by name: resolution under the texture folders (TDX over IMG over DDS, the working folder, the
// TDX cache, atlas entries), unusable names, the diagnostics, shared and fresh loads, atlas views and
// the quality profile of the context.
namespace image_by_name_test {

using Bytes = std::vector<std::uint8_t>;
using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;
using qv_image_test::TdxBuilder;

// Built from the iterator pair, so zero bytes inside the data are kept; a conversion through a C
// string would stop at the first one.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One 8888 IMAGEMAP record of w x h pixels of value v.
Bytes Img(int w, int h, std::uint8_t v) {
    // The header starts as zeros and only the fields set below differ, so a field the tests do not
    // care about reads as 0.
    Bytes out(kQvImgShortHeaderSize, 0);
    std::memcpy(out.data(), "IMAGEMAP", 8);
    QV::LittleEndian::WriteU16(out.data() + 8, kQvImgVersionShort);
    out[12] = kQvImgEncoding8888;
    // The size field covers the pixels alone, at 4 bytes each: Img(4, 2, 1) writes 4 * 2 * 4 = 32,
    // and the file is the short header plus those 32 bytes.
    QV::LittleEndian::WriteU32(out.data() + 16, static_cast<std::uint32_t>(w * h * 4));
    QV::LittleEndian::WriteU16(out.data() + 20, static_cast<std::uint16_t>(w));
    QV::LittleEndian::WriteU16(out.data() + 22, static_cast<std::uint16_t>(h));
    out.insert(out.end(), static_cast<std::size_t>(w) * h * 4, v);
    return out;
}

// Makes a TDX file with the given top size and level count. The extra-block flag is set only when
// there are extra bytes, so an empty extra gives a plain texture with no block at all, not one
// with a block of length 0.
Bytes Tdx(std::uint16_t w, std::uint16_t h, std::uint16_t levels = 1, const Bytes& extra = {}) {
    TdxBuilder tdx;
    tdx.width = w;
    tdx.height = h;
    tdx.levels = levels;
    if (!extra.empty()) {
        tdx.flags2 = kQvTdxFlags2_ExtraBlock;
        tdx.extra = extra;
    }
    return tdx.Build();
}

// An atlas description (version 1) with one entry: the name, then x, y, width, height.
Bytes AtlasBlob(const std::string& entry, std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h) {
    // The number in the third and fourth bytes, low byte first, is the version. With the entry
    // star the blob is 4 bytes of head, 5 of name with its end, and 8 of numbers, 17 in all.
    Bytes out = {0, 0, 1, 0};
    out.insert(out.end(), entry.begin(), entry.end());
    // The zero ends the name; the numbers follow directly after it, with no padding.
    out.push_back(0);
    for (std::uint16_t value : {x, y, w, h}) {
        // Each number is stored low byte first whatever the machine's own order: 64 becomes 0x40
        // 0x00 and 256 becomes 0x00 0x01.
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return out;
}

// The counters are atomic because loads, and so their hooks, run on several threads at once in
// some of the tests. They live as long as the process, so SetUp sets them back to 0 before each
// test.
struct Hooks {
    static std::atomic<int>& PostLoads() {
        static std::atomic<int> count{0};
        return count;
    }
    static std::atomic<int>& Fallbacks() {
        static std::atomic<int> count{0};
        return count;
    }
    static void AfterLoad(qvImage*, const char*) { ++PostLoads(); }
    // Gives null on purpose: a failed load stays a failure, while the counter shows that the
    // fallback was asked.
    static qvImage* NoFallback(const char*) {
        ++Fallbacks();
        return nullptr;
    }
};

// A content source over a temporary folder mounted at the content root, on a headless device.
class ImageByName : public ::testing::Test {
protected:
    // The index starts empty here. A test writes its files first and then calls Mount, so that the
    // folder's contents are there when it is added.
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        Hooks::PostLoads() = 0;
        Hooks::Fallbacks() = 0;
    }
    // Runs before the fixture's members are destroyed, so the content system lets go of its files
    // and images while the folder and the device still exist. Some tests have already shut the
    // content system down themselves, so this can be the second call.
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    std::string Path(const std::string& relative) const { return dir / relative; }
    void Write(const std::string& relative, const Bytes& bytes) { qv_files_test::WriteBytes(Path(relative), Text(bytes)); }
    // The empty second argument puts the folder at the content root, so dir/tex/pic.img is asked
    // for as tex\pic. A failed assertion here returns only from this helper: the test is marked as
    // failed, but its body carries on.
    void Mount() { ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0); }

    HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
};

TEST_F(ImageByName, TdxWinsOverImgWhichWinsOverDds) {
    // The two files called body differ in size, 4 x 4 against 8 x 8, so the width of the loaded
    // image tells which one was read.
    Write("cars/body.img", Img(4, 4, 1));
    Write("cars/body.tdx", Tdx(8, 8));
    Write("cars/door.img", Img(4, 2, 1));
    // Four bytes are enough for this file because the test only resolves its name and does not
    // load it.
    Write("cars/hood.dds", Bytes{'D', 'D', 'S', ' '});
    Mount();
    struct Case {
        const char* name;
        int code;
        const char* resolved;
    };
    // The spellings differ on purpose: backslashes, a leading backslash and a forward slash all
    // come out as the same form, backslashes with none in front. A name that is not found comes
    // out empty.
    for (const Case& c : {Case{"cars\\body", kQvImageResolve_Tdx, "cars\\body"}, Case{"\\cars\\door", kQvImageResolve_Img, "cars\\door"},
                          Case{"cars/hood", kQvImageResolve_Dds, "cars\\hood"}, Case{"cars\\none", kQvImageResolve_NotFound, ""}}) {
        std::string name, path;
        QV::ContentFileInfo record;
        EXPECT_EQ(qv_Image_ResolveName(c.name, &name, &path, &record, nullptr), c.code) << c.name;
        EXPECT_EQ(name, c.resolved) << c.name;
    }
    ImageRef body(qv_Image_Load("cars\\body", nullptr));
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->flagsB & kQvImageB_FromTdx) << "the TDX file is the one loaded";
    EXPECT_EQ(body->width, 8);
    EXPECT_STREQ(body->requestedName.load(), "cars\\body") << "the image keeps what the caller asked for";
    ImageRef door(qv_Image_Load("cars\\door", nullptr));
    ASSERT_TRUE(door);
    EXPECT_EQ(door->width, 4);
    EXPECT_EQ(door->height, 2);
    EXPECT_NE(door->texture, nullptr) << "an IMG image gets its texture when loaded";
}

TEST_F(ImageByName, AnImgHeaderIsReadFromTheContentPath) {
    Write("cars/door.img", Img(4, 2, 1));
    Mount();
    qvImgHeader header{};
    // Zero means success. The name carries its .img ending here, unlike the names given to the
    // loads.
    ASSERT_EQ(qv_Img_ReadHeaderFromFile("cars\\door.img", &header), 0) << "the content path resolves to the file";
    EXPECT_EQ(header.width, 4);
    EXPECT_EQ(header.height, 2);
    EXPECT_EQ(qv_Img_ReadHeaderFromFile("cars\\none.img", &header), 20);
}

TEST_F(ImageByName, WorkingFolderAndTdxCacheAndAtlasEntries) {
    Write("tex/body.img", Img(4, 4, 1));
    Write("work/wip.img", Img(4, 4, 2));
    Mount();
    // The working folder has to be named and also entered under the texture section before a bare
    // name such as wip finds the file in it; the tex files are found by their own path below the
    // root.
    qv_Content_SetWorkingTextureFolder(Path("work").c_str());
    qv_Content_AddSectionEntry("#TEXTURE", Path("work").c_str(), kQvWorkingTextureTag);
    std::string name, path;
    EXPECT_EQ(qv_Image_ResolveName("wip", &name, &path, nullptr, nullptr), kQvImageResolve_WorkingImg);

    // A converted copy in the cache wins only when it is newer than the IMG file, and never for a fresh load.
    Write("cache/tex/body.TDX", Tdx(16, 16));
    // The cache copy's time is set relative to the IMG file's own time, one hour before and later
    // one hour after. The result then does not hang on the order or the speed in which the files
    // were written.
    const auto imgTime = std::filesystem::last_write_time(Path("tex/body.img"));
    std::filesystem::last_write_time(Path("cache/tex/body.TDX"), imgTime - std::chrono::hours(1));
    // The cache is reached under a plain alias, searched before the cache folder's own entry.
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("cache").c_str(), "tdxcache", true, 20), 0);
    qv_Content_AddSectionEntry("#TDXCACHE", "tdxcache", "test");
    qv_Content_SetTdxCacheFolder(Path("cache").c_str());
    EXPECT_EQ(qv_Image_ResolveName("tex\\body", &name, &path, nullptr, nullptr), kQvImageResolve_Img) << "an older copy";
    std::filesystem::last_write_time(Path("cache/tex/body.TDX"), imgTime + std::chrono::hours(1));
    // The time was changed after the cache folder had been added, so the trees are rebuilt before
    // the name is resolved again.
    qv_Content_RebuildTrees();
    EXPECT_EQ(qv_Image_ResolveName("tex\\body", &name, &path, nullptr, nullptr), kQvImageResolve_TdxCache);
    EXPECT_EQ(name, "tex\\body");
    const QV::ImageContext fresh(kQvImageLoad_Fresh);
    // The newer copy is still in the cache here, so only the fresh flag can account for the IMG
    // result.
    EXPECT_EQ(qv_Image_ResolveName("tex\\body", &name, &path, nullptr, &fresh), kQvImageResolve_Img);
    ImageRef cached(qv_Image_Load("tex\\body", nullptr));
    ASSERT_TRUE(cached);
    // The IMG file is 4 wide and the cached copy 16, so the width shows which file was read.
    EXPECT_EQ(cached->width, 16) << "the cached TDX file is the one loaded";

    // A name that resolves to a drive path outside the content root never takes a cached copy; the
    // same copy under its place in the cache would otherwise win.
    Write("abs/body.img", Img(4, 4, 1));
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("abs").c_str(), "Q:\\abs", true, 1), 0);
    Write("cache/Q:/abs/body.TDX", Tdx(16, 16));
    std::filesystem::last_write_time(Path("cache/Q:/abs/body.TDX"), imgTime + std::chrono::hours(2));
    qv_Content_RebuildTrees();
    // The cached copy is two hours newer than the first IMG file, so age alone cannot be what
    // keeps it from being chosen.
    EXPECT_EQ(qv_Image_ResolveName("Q:\\abs\\body", &name, &path, nullptr, nullptr), kQvImageResolve_Img) << name;
    EXPECT_EQ(name, "Q:\\abs\\body");
    // Under the content root it is cached by its place below the root.
    Write("cache/abs/body.TDX", Tdx(16, 16));
    std::filesystem::last_write_time(Path("cache/abs/body.TDX"), imgTime + std::chrono::hours(2));
    // The root path may be null, and a std::string must not be built from null. The copy is kept
    // because the root is changed below and has to be put back afterwards.
    const std::string root = qv_Content_GetRootPath() ? qv_Content_GetRootPath() : "";
    qv_Content_SetRootPath("Q:");
    qv_Content_RebuildTrees();
    EXPECT_EQ(qv_Image_ResolveName("Q:\\abs\\body", &name, &path, nullptr, nullptr), kQvImageResolve_TdxCache);
    // With Q: as the root, Q:\abs\body lies at abs\body below it. The path is then the cache
    // alias, that place and the TDX ending.
    EXPECT_EQ(path, "tdxcache\\abs\\body.TDX");
    qv_Content_SetRootPath(root.c_str());

    // An atlas page: its entries resolve as atlas entries and load as views of the page.
    Write("atlas/icons.TDX", Tdx(256, 128, 1, AtlasBlob("star", 64, 32, 64, 32)));
    ASSERT_EQ(qv_Content_AddAtlas(Path("atlas/icons.TDX").c_str(), nullptr, nullptr, 5), 0);
    QV::ContentFileInfo record;
    EXPECT_EQ(qv_Image_ResolveName("star", &name, &path, &record, nullptr), kQvImageResolve_Atlas);
    ImageRef star(qv_Image_Load("star", nullptr));
    ASSERT_TRUE(star);
    EXPECT_EQ(star->width, 64);
    EXPECT_EQ(star->height, 32);
    ASSERT_NE(star->parent, nullptr);
    EXPECT_EQ(star->parent->width, 256);
    // The left edge is (64 + 0.5) / 256. The bottom edge is (32 + 32 - 0.5) / 128, which is 63.5 /
    // 128. The half texel keeps sampling from reaching the neighbouring entries.
    EXPECT_FLOAT_EQ(star->umin, 64.5f / 256);
    EXPECT_FLOAT_EQ(star->vmax, 63.5f / 128);
    EXPECT_EQ(star->parent->GetRefCount(), 1) << "the view holds the page; the load's reference is gone";
}

TEST_F(ImageByName, UnusableNamesGiveNothingAndOpenNothing) {
    Mount();
    qv_test::LogCapture log;
    QV::ImageContext context;
    context.imageHookC = &Hooks::NoFallback;
    // The cast is needed because the elements of a braced list must share one type, and a bare
    // nullptr has a type of its own. The last two names end in a separator, so they name a folder
    // and no image.
    for (const char* name : {static_cast<const char*>(nullptr), "", "textures\\", "textures/"}) {
        std::string resolved = "x";
        // Both results start with something in them, so null and empty afterwards prove that the
        // call wrote to them. The pointer value is a mark only and is not followed.
        qvImage* image = reinterpret_cast<qvImage*>(1);
        EXPECT_EQ(qv_Image_PrepareLoad(&context, name, &resolved, nullptr, &image, nullptr), kQvImageResolve_Unusable);
        EXPECT_EQ(image, nullptr);
        EXPECT_TRUE(resolved.empty());
        EXPECT_EQ(qv_Image_Load(name, &context), nullptr);
    }
    EXPECT_EQ(Hooks::Fallbacks(), 0) << "an unusable name is refused before anything is tried";
    EXPECT_EQ(qv_test::LogCapture::Lines(), "") << "the refusals are debug prints, which write nothing";
}

TEST_F(ImageByName, DiagnosticsGoToThePotLog) {
    // A width of 100 is not a power of two, which is what brings this image into the log; the
    // bytes of bad.img do not start with IMAGEMAP and give no image at all.
    Write("odd.img", Img(100, 64, 3));
    Write("bad.img", Bytes(40, 0x5A));
    Mount();
    LogManager manager;
    manager.SetLogFolder(Path("logs"));
    std::filesystem::create_directories(Path("logs"));
    // Switched off, nothing reaches the output; switched on, the output opened before is used.
    qv_Image_SetPotLog(false);
    // Written while the switch is off, with the word off in it, so that the last search of the log
    // can show it did not get through.
    qv_Image_PotLog("Non POT %s - %d, %d ", "off", 1, 3);
    ASSERT_NE(manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, kQvImagePotLogName, 2), nullptr);
    qv_Image_SetPotLog(true);
    qv_test::LogCapture log;
    QV::ImageContext context;
    context.imageHookC = &Hooks::NoFallback;

    ImageRef odd(qv_Image_Load("odd", &context));
    ASSERT_TRUE(odd);
    // This name has no file, so it fails at resolving and its log line shows an empty file name.
    // The name bad does resolve, so its line shows bad.img and the failure comes from the
    // contents.
    EXPECT_EQ(qv_Image_Load("missing", &context), nullptr);
    EXPECT_EQ(Hooks::Fallbacks(), 1) << "the fallback loader is asked before the failure is reported";
    EXPECT_EQ(qv_Image_Load("bad", &context), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("Failed to load bad (resolved as bad) "), 1);
    // The logs are closed before the file is read back, so the text still held for writing has
    // reached the disk.
    manager.CloseAllLogs();

    const std::string potLog = qv_files_test::ReadBytes(Path("logs/pot_log.txt"));
    EXPECT_NE(potLog.find("Non POT odd - 100, 64 "), std::string::npos) << potLog;
    EXPECT_NE(potLog.find("IMG: Failed to load \"missing\" resolved to \"\" "), std::string::npos) << potLog;
    EXPECT_NE(potLog.find("IMG: Failed to load \"bad\" resolved to \"bad.img\" "), std::string::npos) << potLog;
    EXPECT_EQ(potLog.find("Non POT off"), std::string::npos) << "written while switched off";

    // Without the output the text goes nowhere.
    qv_Image_PotLog("Non POT %s - %d, %d ", "x", 1, 3);
    qv_Image_SetPotLog(false);
}

// Switching the diagnostics on opens their output when nobody has.
TEST_F(ImageByName, SwitchingTheDiagnosticsOnOpensThePotLog) {
    LogManager manager;
    manager.SetLogFolder(Path("logs"));
    std::filesystem::create_directories(Path("logs"));
    // Nothing has opened the output yet, so the log found after the switch can only have been
    // opened by the switch itself.
    ASSERT_EQ(manager.GetDebugLog(kQvImagePotLogName), nullptr);
    qv_Image_SetPotLog(true);
    EXPECT_TRUE(qv_Image_IsPotLogOn());
    ASSERT_NE(manager.GetDebugLog(kQvImagePotLogName), nullptr);
    qv_Image_PotLog("Non POT %s - %d, %d ", "y", 3, 5);
    qv_Image_SetPotLog(false);
    manager.CloseAllLogs();
    EXPECT_NE(qv_files_test::ReadBytes(Path("logs/pot_log.txt")).find("Non POT y - 3, 5 "), std::string::npos);
}

TEST_F(ImageByName, ThreadsAskingForOneNameShareOneLoad) {
    Write("shared.img", Img(8, 8, 4));
    Mount();
    // The first load stops in its post-load hook until the others have been started.
    static std::mutex lock;
    static std::condition_variable changed;
    static bool inside = false, release = false;
    inside = release = false;
    QV::ImageContext holding;
    // This hook counts as the shared one does and then blocks, which keeps the first load
    // unfinished for as long as the test needs. The wait gives the lock up, so the test thread can
    // take it to set release.
    holding.imageAfterLoad = [](qvImage*, const char*) {
        ++Hooks::PostLoads();
        std::unique_lock<std::mutex> hold(lock);
        inside = true;
        changed.notify_all();
        changed.wait(hold, [] { return release; });
    };
    constexpr int kThreads = 8;
    std::vector<qvImage*> images(kThreads, nullptr);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { images[0] = qv_Image_Load("shared", &holding); });
    {
        std::unique_lock<std::mutex> hold(lock);
        // The other threads start only after the first load is known to be inside its hook.
        // Otherwise one of them could come first and load the file with its own context.
        changed.wait(hold, [] { return inside; });
    }
    QV::ImageContext counting;
    counting.imageAfterLoad = &Hooks::AfterLoad;
    // The index is captured by value, because the loop changes it while the threads run. Each
    // thread writes its own element of a vector that is not resized, so the writes need no lock.
    for (int i = 1; i < kThreads; ++i) threads.emplace_back([&, i] { images[i] = qv_Image_Load("shared", &counting); });
    {
        // The flag changes under the lock, so a waiter cannot test it, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(images[0], nullptr);
    for (qvImage* image : images) EXPECT_EQ(image, images[0]);
    // The first load's hook and the hook of the other seven add to the same counter, so a second
    // read of the file by any of them would make it 2.
    EXPECT_EQ(Hooks::PostLoads(), 1) << "one load read the file";
    // All eight entries hold the same pointer, but each call handed out a reference of its own.
    // The loop at the end therefore releases the image once per entry.
    EXPECT_EQ(images[0]->GetRefCount(), kThreads) << "one reference per caller";

    const QV::ImageContext fresh(kQvImageLoad_Fresh);
    ImageRef separate(qv_Image_Load("shared", &fresh));
    ASSERT_TRUE(separate);
    EXPECT_NE(separate.Get(), images[0]) << "a fresh load takes nothing over";
    for (qvImage* image : images) qv_Image_Release(image);
}

TEST_F(ImageByName, AFailedLoadIsSharedAsNothing) {
    Write("broken.img", Bytes(40, 0x5A));
    Mount();
    QV::ImageContext context;
    context.imageHookC = &Hooks::NoFallback;
    std::vector<std::thread> threads;
    // The entries start as a non-null mark, so null afterwards shows that each thread stored the
    // result of its load.
    std::vector<qvImage*> images(4, reinterpret_cast<qvImage*>(1));
    for (std::size_t i = 0; i < images.size(); ++i) threads.emplace_back([&, i] { images[i] = qv_Image_Load("broken", &context); });
    for (std::thread& thread : threads) thread.join();
    for (qvImage* image : images) EXPECT_EQ(image, nullptr);
    // Each caller asks its fallback whether it ran the failed load itself or waited for another's,
    // so four calls give four whatever the timing.
    EXPECT_EQ(Hooks::Fallbacks(), 4) << "every caller's fallback is asked";
}

TEST_F(ImageByName, MetaImagesByAtlasKind) {
    Mount();
    // The record is put together by hand, without mounting an atlas, so that the page file can be
    // changed from case to case. Mount, node and record point to one another and stay alive for
    // the whole test.
    QV::ContentMount mount;
    mount.kind = QV::kMountKind_Atlas;
    QV::ContentNode node;
    node.kind = QV::kNodeKind_File;
    node.mount = &mount;
    node.offset = 0u << 16 | 0u;    // x, y
    // The width goes in the upper 16 bits and the height in the lower 16: 64 and 32 give
    // 0x00400020. The offset above packs x and y in the same way.
    node.storedSize = 64u << 16 | 32u;  // width, height
    QV::ContentFileInfo record;
    record.found = true;
    record.source = &node;

    struct Case {
        const char* page;
        Bytes extra;
        bool view;
    };
    // Only the first page can give a view: the second has 5 where the first has 1, the third has
    // one byte too few for that field, and the last has no extra block.
    const Case cases[] = {
        {"kind1.TDX", Bytes{0, 0, 1, 0}, true},
        {"kind5.TDX", Bytes{0, 0, 5, 0}, false},
        {"short.TDX", Bytes{0, 0, 1}, false},
        {"plain.TDX", Bytes{}, false},
    };
    for (const Case& c : cases) {
        Write(c.page, Tdx(256, 128, 1, c.extra));
        // The record reaches its page through the mount's path, so changing the path is enough to
        // point the same record at the next file.
        mount.archivePath = Path(c.page);
        ImageRef view(qv_Image_LoadMetaImage(record, nullptr, "meta"));
        EXPECT_EQ(static_cast<bool>(view), c.view) << c.page;
        if (c.view) {
            ASSERT_NE(view->parent, nullptr);
            EXPECT_EQ(view->parent->GetRefCount(), 1) << "one page reference, the view's";
            // The entry is 64 x 32 at the page's corner, so its right edge is (0 + 64 - 0.5) / 256
            // and its top edge is 0.5 / 128.
            EXPECT_FLOAT_EQ(view->umax, 63.5f / 256);
            EXPECT_FLOAT_EQ(view->vmin, 0.5f / 128);
        }
    }
    QV::ContentFileInfo notAtlas;
    EXPECT_EQ(qv_Image_LoadMetaImage(notAtlas, nullptr, "meta"), nullptr);

    ImageRef page(qv_Image_Create(256, 128, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "page", nullptr));
    // Unlike the views above, this one takes no reference on the page: its parent stays null and
    // the page's count is still 1 at the end.
    ImageRef atlas(qv_Image_CreateAtlasView(page.Get(), 2, 0, 0, 64, 32, "tile"));
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->width, 64);
    EXPECT_EQ(atlas->format, QV_IMAGE_8888);
    EXPECT_TRUE(atlas->flagsD & kQvImageD_Flag20);
    EXPECT_EQ(atlas->parent, nullptr) << "no virtual-texturing manager, no parent";
    ASSERT_NE(atlas->atlasRect, nullptr);
    EXPECT_FLOAT_EQ(atlas->atlasRect->du, 1.0f);
    EXPECT_FLOAT_EQ(atlas->atlasRect->dv, 1.0f);
    EXPECT_EQ(page->GetRefCount(), 1);
}

TEST_F(ImageByName, PathsAndTheQualityProfile) {
    // Three levels, 16, 8 and 4 texels wide. With profile 1 the largest is left out, so the
    // texture on the device is 8 wide.
    Write("tex/big.tdx", Tdx(16, 16, 3));
    Write("tex/pic.img", Img(4, 4, 1));
    Write("tex/readme.txt", Bytes{'x'});
    Mount();
    QV::ImageContext context;
    context.qualityProfile = 1;
    ImageRef big(qv_Image_Load("tex\\big", &context));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->qualityProfile, 1);
    EXPECT_EQ(qv_image_test::DescOf(big->texture).Width, 8u) << "the profile drops the top level";
    ImageRef pic(qv_Image_Load("tex\\pic", &context));
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->qualityProfile, 1);

    ImageRef byPath(qv_Image_LoadByPath("tex\\pic.img", nullptr));
    ASSERT_TRUE(byPath);
    // The path with its ending and the name without it lead to the same image, not to a second
    // copy of the file.
    EXPECT_EQ(byPath.Get(), pic.Get()) << "the same file by its path is the same load";
    ImageRef tdxByPath(qv_Image_LoadByPath(Path("tex/big.tdx").c_str(), nullptr));
    EXPECT_TRUE(tdxByPath) << "a disk path outside the index is read as it stands";
    // A file that exists but is of no image type gives null, as does a null path.
    EXPECT_EQ(qv_Image_LoadByPath("tex\\readme.txt", nullptr), nullptr);
    EXPECT_EQ(qv_Image_LoadByPath(nullptr, nullptr), nullptr);
}

// What a completion callable heard, and a wait for it.
struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::string name;
    QV::AsyncStatus status = QV::AsyncStatus_None;
    qvImage* image = nullptr;
    std::uint32_t user = 0;

    // The callable keeps a pointer to this object, so the object must outlive the request it is
    // given to. A test therefore waits before it lets a Heard go out of scope.
    QV::ImageCompletion Callable() {
        return [this](const char* n, QV::AsyncStatus s, qvImage* i, std::uint32_t u) {
            std::lock_guard<std::mutex> hold(lock);
            name = n;
            status = s;
            image = i;
            user = u;
            done = true;
            // The notification is sent with the lock still held. The waiter cannot return from
            // Wait, and so cannot destroy this object, until the callable has finished with the
            // condition variable.
            changed.notify_all();
        };
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate covers a completion that came before the wait began, and wake-ups without
        // cause.
        changed.wait(hold, [this] { return done; });
    }
};

TEST_F(ImageByName, RequestsAreReadAndBuiltByTheContentLoader) {
    Write("tex/pic.img", Img(4, 4, 1));
    Write("tex/big.tdx", Tdx(16, 16));
    Mount();
    const QV::ImageContext context;
    Heard heard;
    {
        // The handle goes at the end of this block while the image stays: the pointer passed to
        // the completion carries a reference of its own, which pic takes over below.
        QV::AsyncLoadHandler<qvImage> handle;
        qv_Image_LoadAsync(handle, "tex\\pic", context, heard.Callable(), 7);
        heard.Wait();
        EXPECT_EQ(heard.status, QV::AsyncStatus_OK);
        EXPECT_EQ(heard.user, 7u);
        ASSERT_NE(heard.image, nullptr);
        EXPECT_EQ(heard.image, handle.GetObject());
        EXPECT_EQ(heard.image->width, 4);
        EXPECT_NE(heard.image->texture, nullptr) << "built into a texture on the I/O thread";
    }
    ImageRef pic(heard.image);  // the caller's reference

    // A load by name of the same file shares the image the request made.
    ImageRef again(qv_Image_Load("tex\\pic", nullptr));
    EXPECT_EQ(again.Get(), pic.Get());

    ImageRef big(qv_Image_LoadAndWait("tex\\big", context));
    ASSERT_TRUE(big);
    // The load can return while a TDX image is still being filled, so the image is waited for
    // before its flags are read.
    ASSERT_TRUE(qv_Image_WaitUntilLoaded(big.Get()));
    EXPECT_TRUE(big->flagsB & kQvImageB_FromTdx);
    ImageRef bigAgain(qv_Image_LoadAndWait("tex\\big", context));
    EXPECT_EQ(bigAgain.Get(), big.Get()) << "an image already loaded is answered at once";

    // The raw-path flag takes the name as the file.
    ImageRef raw(qv_Image_LoadAndWait("tex\\pic.img", QV::ImageContext(kQvImageLoad_RawPath)));
    EXPECT_EQ(raw.Get(), pic.Get());

    // Once the callers let go and the loader has dropped its requests, nothing is left.
    for (ImageRef* held : {&pic, &again, &big, &bigAgain, &raw}) held->Reset();
    // Called ahead of TearDown so that the loader's requests, and the references they hold, are
    // gone before the register is searched.
    qv_Content_Shutdown();
    EXPECT_EQ(qv_ImageMaps_FindByName("tex\\pic"), nullptr);
    EXPECT_EQ(qv_ImageMaps_FindByName("tex\\big"), nullptr);
}

// Members of image atlases are cut out of their page by the page's request; the handle holds the member's.
TEST_F(ImageByName, AtlasMemberRequestsShareTheirPage) {
    // Two pages: icons holds star and moon, hud holds left and right; the ghost's page is gone.
    const auto page = [](std::initializer_list<std::pair<const char*, std::uint16_t>> members) {
        Bytes blob = {0, 0, 1, 0};
        for (const auto& [name, x] : members) {
            // AtlasBlob puts its four-byte head before each entry, so those bytes are skipped here
            // and the page's blob carries one head in front of all its entries. The members lie at
            // y 32 and are 64 x 32 each.
            const Bytes one = AtlasBlob(name, x, 32, 64, 32);
            blob.insert(blob.end(), one.begin() + 4, one.end());
        }
        return Tdx(256, 128, 1, blob);
    };
    Write("atlas/icons.TDX", page({{"star", 0}, {"moon", 64}}));
    Write("atlas/hud.TDX", page({{"left", 0}, {"right", 128}}));
    Write("atlas/gone.TDX", page({{"ghost", 0}}));
    Mount();
    for (const char* atlas : {"atlas/icons.TDX", "atlas/hud.TDX", "atlas/gone.TDX"})
        ASSERT_EQ(qv_Content_AddAtlas(Path(atlas).c_str(), nullptr, nullptr, 5), 0) << atlas;
    // Removed after the atlas was added: ghost is still in the index and resolves, but its page
    // can no longer be opened.
    std::filesystem::remove(Path("atlas/gone.TDX"));
    // Taken before the first request, as the base for the count at the end of the test.
    const int imagesBefore = qv_Image_GetCount();
    {
        const QV::ImageContext context;
        // The handle's type alone does not show which kind of request it holds, so the cast tests
        // the request itself. A null result means that it is not a member request.
        const auto isMemberRequest = [](const QV::AsyncLoadHandler<qvImage>& handle) {
            return dynamic_cast<QV::AsyncContextMetaImage*>(handle.GetRequest()) != nullptr;
        };

        // A page not loaded yet: the member arrives with the page's read.
        Heard star;
        QV::AsyncLoadHandler<qvImage> starHandle;
        qv_Image_LoadAsync(starHandle, "star", context, star.Callable(), 3);
        EXPECT_TRUE(isMemberRequest(starHandle));
        star.Wait();
        ASSERT_EQ(star.status, QV::AsyncStatus_OK);
        EXPECT_EQ(star.user, 3u);
        ImageRef starView(star.image);
        ASSERT_TRUE(starView);
        EXPECT_EQ(starHandle.GetObject(), starView.Get()) << "the handle's object is the member, not its page";
        EXPECT_EQ(starView->width, 64);
        EXPECT_EQ(starView->height, 32);
        // A plain pointer with no reference of its own; it stays valid because starView, which
        // holds the page, lives until the end of this block.
        qvImage* icons = starView->parent;
        ASSERT_NE(icons, nullptr);
        EXPECT_EQ(icons->width, 256);
        // The member begins at y 32 on a page 128 high, so its top edge is (32 + 0.5) / 128.
        EXPECT_FLOAT_EQ(starView->vmin, 32.5f / 128);
        std::string resolved, file;
        QV::ContentFileInfo record;
        ASSERT_EQ(qv_Image_ResolveName("star", &resolved, &file, &record, nullptr), kQvImageResolve_Atlas);
        EXPECT_TRUE(record.source->HasState(QV::kNodeState_Requested)) << "the atlas entry is marked as asked for";

        // Its page loaded: another member is cut at once, from the same page (no second read).
        Heard moon;
        QV::AsyncLoadHandler<qvImage> moonHandle;
        qv_Image_LoadAsync(moonHandle, "moon", context, moon.Callable(), 0);
        // The flag is read here without a wait. If the request went to the I/O thread instead,
        // done could still be false at this point.
        ASSERT_TRUE(moon.done) << "a loaded page answers inside the request";
        EXPECT_TRUE(isMemberRequest(moonHandle));
        ImageRef moonView(moon.image);
        ASSERT_TRUE(moonView);
        EXPECT_EQ(moonHandle.GetObject(), moonView.Get());
        EXPECT_EQ(moonView->parent, icons);
        // The moon begins at x 64, so its left edge is (64 + 0.5) / 256. The page pointer is the
        // same as the star's.
        EXPECT_FLOAT_EQ(moonView->umin, 64.5f / 256);
        // A member already made is shared, as any image of the register.
        ImageRef starAgain(qv_Image_LoadAndWait("star", context));
        EXPECT_EQ(starAgain.Get(), starView.Get());

        // Two members of a page not loaded yet, asked for together: one page read serves both.
        Heard left, right;
        {
            QV::AsyncLoadHandler<qvImage> leftHandle, rightHandle;
            qv_Image_LoadAsync(leftHandle, "left", context, left.Callable(), 0);
            qv_Image_LoadAsync(rightHandle, "right", context, right.Callable(), 0);
            left.Wait();
            right.Wait();
        }
        // Each completion handed over a reference of its own, which these take over even though
        // the two handles no longer exist.
        ImageRef leftView(left.image), rightView(right.image);
        ASSERT_TRUE(leftView && rightView);
        EXPECT_EQ(leftView->parent, rightView->parent);
        EXPECT_NE(leftView->parent, icons);

        // A page that is gone: not found, and nothing to wait for.
        Heard ghost;
        QV::AsyncLoadHandler<qvImage> ghostHandle;
        qv_Image_LoadAsync(ghostHandle, "ghost", context, ghost.Callable(), 0);
        ghost.Wait();
        EXPECT_EQ(ghost.status, QV::AsyncStatus_ErrorNotFound);
        EXPECT_EQ(ghost.image, nullptr);
        // The blocking call gives null for the same member, so a missing page cannot leave its
        // caller waiting.
        EXPECT_EQ(qv_Image_LoadAndWait("ghost", context), nullptr);

    }
    // Once the callers let go and the loader has dropped its requests, no page or member is left: the
    // page requests, which have no caller, kept no reference.
    qv_Content_Shutdown();
    EXPECT_EQ(qv_Image_GetCount(), imagesBefore);
}

TEST_F(ImageByName, RequestsThatNeedNoRead) {
    Mount();
    QV::ImageContext context;
    Heard refused;
    QV::AsyncLoadHandler<qvImage> handle;
    qv_Image_LoadAsync(handle, "textures\\", context, refused.Callable(), 0);
    ASSERT_TRUE(refused.done) << "a refused name completes at once";
    // A refused name is not an error status: the request completes as OK with a null image, so a
    // caller has to test the image as well. The missing file further down reports not found
    // instead.
    EXPECT_EQ(refused.status, QV::AsyncStatus_OK);
    EXPECT_EQ(refused.image, nullptr);
    EXPECT_EQ(qv_Image_LoadAndWait(nullptr, context), nullptr);
    EXPECT_EQ(qv_Image_LoadAndWait("", context), nullptr);

    Heard missing;
    QV::AsyncLoadHandler<qvImage> missingHandle;
    qv_Image_LoadAsync(missingHandle, "nowhere", context, missing.Callable(), 0);
    missing.Wait();
    EXPECT_EQ(missing.status, QV::AsyncStatus_ErrorNotFound);
    EXPECT_EQ(qv_Image_LoadAndWait("nowhere", context), nullptr);

    // Static because the hook below captures nothing. It is set on a line of its own so that a
    // repeated run makes a new image instead of keeping the released one.
    static qvImage* s_supplied = nullptr;
    s_supplied = qv_Image_Create(2, 2, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "supplied", nullptr);
    context.imageLookup = [](char*, qvImage** out) {
        *out = s_supplied;
        return true;
    };
    ImageRef supplied(qv_Image_LoadAndWait("anything", context));
    // The image's one reference came from its creation and is now owned by supplied. A count of 1
    // shows that the hook's answer was passed on without adding another.
    EXPECT_EQ(supplied.Get(), s_supplied) << "the name-override hook answers without a read";
    EXPECT_EQ(s_supplied->GetRefCount(), 1);
}

TEST_F(ImageByName, AsynchronousLoadsByNameHandOutAPlaceholderFilledLater) {
    Write("tex/late.img", Img(8, 4, 1));
    Mount();
    // The build on the I/O thread stops in the post-load hook until the load by name has returned.
    static std::mutex lock;
    static std::condition_variable changed;
    static bool release = false;
    release = false;
    QV::ImageContext async(kQvImageLoad_Async);
    async.imageAfterLoad = [](qvImage*, const char*) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [] { return release; });
    };
    // The load returns although the build has not finished. With the hook holding the I/O thread,
    // the checks for not ready and width 0 cannot be overtaken by a fast read.
    ImageRef placeholder(qv_Image_Load("tex\\late", &async));
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->flagsE & kQvImageE_AsyncPlaceholder);
    EXPECT_FALSE(placeholder->flagsC & kQvImageC_Ready);
    EXPECT_EQ(placeholder->width, 0);
    {
        // From here on the build may finish. The test must not touch the size of the placeholder
        // again until the wait below has returned.
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(qv_Image_WaitUntilLoaded(placeholder.Get()));
    EXPECT_EQ(placeholder->width, 8);
    EXPECT_EQ(placeholder->height, 4);
    ASSERT_NE(placeholder->parent, nullptr) << "the placeholder shows the loaded image";
    EXPECT_NE(placeholder->parent->texture, nullptr);
    // Borrowed: the placeholder holds its parent, so the pointer is good until the placeholder is
    // reset.
    qvImage* loaded = placeholder->parent;

    // Once loaded, the same request is answered at once with the image itself.
    ImageRef direct(qv_Image_Load("tex\\late", &async));
    EXPECT_EQ(direct.Get(), loaded);
    // Both references go before the shutdown, so what the register still finds afterwards would be
    // something the loading code itself had kept.
    direct.Reset();
    placeholder.Reset();
    qv_Content_Shutdown();
    EXPECT_EQ(qv_ImageMaps_FindByName("tex\\late"), nullptr) << "the placeholder gave its references back";
}

// A load and wait makes the image the file is read into before it asks: that image is the caller's at once
// when a read starts, and is filled by the I/O thread; a load already done or in progress answers with
// its image; a file that is missing, or cannot be opened, gives null and leaves no image behind.
TEST_F(ImageByName, LoadAndWaitReadsIntoTheImageItMade) {
    Write("tex/slow.img", Img(8, 4, 1));
    Write("tex/gone.img", Img(2, 2, 1));
    Mount();
    std::filesystem::remove(Path("tex/gone.img"));  // in the index, no longer on disk
    static std::mutex lock;
    static std::condition_variable changed;
    static bool release = false;
    release = false;
    // Only the first load uses this context. The later ones pass a plain context without the hook,
    // so nothing but the first build can be held.
    QV::ImageContext held;
    held.imageAfterLoad = [](qvImage*, const char*) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [] { return release; });
    };
    // Opens the hook for good: release stays true, so a build that reaches the hook later passes
    // straight through.
    const auto letGo = [] {
        {
            std::lock_guard<std::mutex> hold(lock);
            release = true;
        }
        changed.notify_all();
    };
    const int imagesBefore = qv_Image_GetCount();
    {
        // A read in flight: the image comes back at once, named, and not ready while the I/O thread
        // builds into it (held in the post-load hook here).
        ImageRef slow(qv_Image_LoadAndWait("tex\\slow", held));
        ASSERT_TRUE(slow);
        EXPECT_STREQ(qv_Image_GetName(slow.Get()), "tex\\slow");
        EXPECT_FALSE(slow->flagsC & kQvImageC_Ready);

        // Asked for again while that read is held: chained behind it, the wait ends with the same image.
        qvImage* chained = nullptr;
        // This call blocks until the held read is done, so it needs a thread of its own; on the
        // test thread it would keep letGo from being reached.
        std::thread second([&] { chained = qv_Image_LoadAndWait("tex\\slow", QV::ImageContext()); });
        // The pause gives the second load time to join the read in progress. The checks do not
        // depend on it: a load that comes later finds the finished image and gets the same
        // pointer.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        letGo();
        second.join();
        ImageRef chainedRef(chained);
        ASSERT_TRUE(qv_Image_WaitUntilLoaded(slow.Get()));
        EXPECT_EQ(slow->width, 8);
        EXPECT_EQ(slow->height, 4);
        EXPECT_EQ(slow->kind, kQvImageKind2D) << "the file's kind replaces the one it was made with";
        EXPECT_NE(slow->texture, nullptr);
        EXPECT_EQ(chainedRef.Get(), slow.Get());

        // Already loaded: answered at once with that image, one more reference for the caller.
        const std::int32_t refs = slow->GetRefCount();
        ImageRef again(qv_Image_LoadAndWait("tex\\slow", QV::ImageContext()));
        EXPECT_EQ(again.Get(), slow.Get());
        EXPECT_EQ(slow->GetRefCount(), refs + 1);

        // Missing, or not there to open: null.
        EXPECT_EQ(qv_Image_LoadAndWait("tex\\nothing", QV::ImageContext()), nullptr);
        // The index still knows this file, so the name resolves and the failure comes only when
        // the file is opened.
        EXPECT_EQ(qv_Image_LoadAndWait("tex\\gone", QV::ImageContext()), nullptr);
    }
    // Every image made for a wait that did not read into it was let go, and the read one with its callers.
    qv_Content_Shutdown();
    EXPECT_EQ(qv_Image_GetCount(), imagesBefore);
}

// The request says how its bytes are built, whatever its path: a virtual-texture request builds a TDX
// image, any other an image file, under the request's image name.
TEST_F(ImageByName, ImageRequestsBuildAsTheirFieldsSay) {
    Write("tex/pic.img", Img(4, 4, 1));
    Write("tex/big.tdx", Tdx(16, 16));
    Mount();
    // Private requests: each case reads its file, none is answered with an image an earlier case built.
    QV::ImageContext raw(kQvImageLoad_RawPath | kQvImageLoad_Fresh | QV::kImageFlag_Unbuffered);
    struct Case {
        const char* path;
        bool virtualTexture;
        bool built;
        int width;
    };
    const Case cases[] = {
        {"tex\\pic.img", false, true, 4},
        {"tex\\big.tdx", true, true, 16},
        {"tex\\big.tdx", false, false, 0},  // nor TDX bytes an image file
    };
    for (const Case& c : cases) {
        Heard heard;
        // The request is created with one reference, which belongs to the test. The handle takes
        // its own, so after the submit the test can release the first and the request stays alive
        // while heard waits.
        auto* request = new QV::AsyncContextImage(c.path, "asked\\as", c.virtualTexture, 9, raw, nullptr,
                                                  heard.Callable());
        EXPECT_TRUE(request->unbuffered) << "the unbuffered image flag reads the file unbuffered";
        QV::AsyncLoadHandler<qvImage> handle(request);
        QV::AsyncContentLoader::Instance().Submit(request, true);
        request->Release();
        heard.Wait();
        ImageRef image(heard.image);
        EXPECT_EQ(heard.status, QV::AsyncStatus_OK) << c.path;
        ASSERT_EQ(image.Get() != nullptr, c.built) << c.path << " " << c.virtualTexture;
        if (!image) continue;
        EXPECT_EQ(image->width, c.width);
        EXPECT_STREQ(qv_Image_GetName(image.Get()), "asked\\as") << "a new image takes the request's image name";
    }
}

// The image loader thread: builds are watched through the post-load hook, which runs on the I/O thread
// while the loader's one request is in flight.
struct LoaderWatch {
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::condition_variable& Changed() {
        static std::condition_variable changed;
        return changed;
    }
    static int& Active() {
        static int active = 0;
        return active;
    }
    static int& MostActive() {
        static int most = 0;
        return most;
    }
    static bool& Hold() {
        static bool hold = false;
        return hold;
    }
    static bool& Inside() {
        static bool inside = false;
        return inside;
    }
    static std::vector<std::string>& Built() {
        static std::vector<std::string> built;
        return built;
    }
    static void AfterLoad(qvImage*, const char* name) {
        std::unique_lock<std::mutex> hold(Lock());
        Built().push_back(name);
        Inside() = true;
        // Active rises on entry and falls on exit, and the maximum keeps its highest value. One
        // build after another gives 1; two builds inside at the same time would give 2.
        MostActive() = std::max(MostActive(), ++Active());
        Changed().notify_all();
        // Waiting gives the lock up, so a second build could enter and be counted while the first
        // is held. Holding the lock here would hide the very overlap the test looks for.
        Changed().wait(hold, [] { return !Hold(); });
        --Active();
    }
    // The hold is set in the same step as the counters are cleared. It has to be called before the
    // first item is queued, otherwise an early build could pass through unheld.
    static void Reset(bool hold) {
        std::lock_guard<std::mutex> guard(Lock());
        Active() = MostActive() = 0;
        Built().clear();
        Hold() = hold;
        Inside() = false;
    }
    // Clears the hold for all later builds too, so the rest of the queue runs through without
    // stopping.
    static void Release() {
        std::lock_guard<std::mutex> guard(Lock());
        Hold() = false;
        Changed().notify_all();
    }
    // Returns once a build has reached the hook since the last Reset. Inside is not cleared when
    // that build leaves, so this does not mean that it is still there.
    static void WaitInside() {
        std::unique_lock<std::mutex> hold(Lock());
        Changed().wait(hold, [] { return Inside(); });
    }
};

TEST_F(ImageByName, TheImageLoaderRunsOneRequestAtATimeInQueueOrder) {
    for (const char* name : {"a", "b", "c", "d"}) Write(std::string("q/") + name + ".img", Img(2, 2, 1));
    Mount();
    ASSERT_TRUE(qv_AsyncImageLoader_Create());
    QV::ImageContext context;
    context.imageAfterLoad = &LoaderWatch::AfterLoad;
    // The first build is held, so the other three items are certain to be waiting in the queue
    // behind it when they are added.
    LoaderWatch::Reset(true);

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> heard;
    bool busyAtLast = true;
    auto record = [&](const char* name, QV::AsyncStatus status, qvImage* image, std::uint32_t) {
        EXPECT_EQ(status, QV::AsyncStatus_OK) << name;
        // The completion owns the reference it is given, so it has to release it; the check on
        // null covers a load that gave no image.
        if (image) qv_Image_Release(image);
        // Asked before the lock is taken, while the completion is still running and its request
        // has not yet let the loader go.
        const bool busy = qv_AsyncImageLoader_IsBusy();
        std::lock_guard<std::mutex> hold(lock);
        heard.push_back(name);
        // The completion hears the file's name with its ending, whereas the build hook hears the
        // name that was asked for. Only the answer from the last item of the queue is kept.
        if (std::string(name) == "q\\d.img") busyAtLast = busy;
        changed.notify_all();
    };
    EXPECT_FALSE(qv_AsyncImageLoader_IsBusy());
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\a", context, record, 0));
    EXPECT_TRUE(qv_AsyncImageLoader_IsBusy()) << "busy from the first queued item";
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\b", context, nullptr, 0)) << "an item without callback";
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\c", context, record, 0));
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\d", context, record, 0));
    LoaderWatch::Release();
    {
        std::unique_lock<std::mutex> hold(lock);
        // Three and not four, because b was queued without a callback. The builds follow queue
        // order, so once d has been heard, b has been built as well.
        changed.wait(hold, [&] { return heard.size() == 3; });
    }
    // The requests start in queue order, one after another; their callbacks run on whichever I/O thread
    // completed them, so they may be heard in another order.
    // Each image is built under the name it was asked for, not its file's.
    EXPECT_EQ(LoaderWatch::Built(), (std::vector<std::string>{"q\\a", "q\\b", "q\\c", "q\\d"}));
    EXPECT_EQ(LoaderWatch::MostActive(), 1) << "never two requests of the loader at once";
    // Sorted because only the order of the builds is promised, not that of the callbacks.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"q\\a.img", "q\\c.img", "q\\d.img"}));
    // A completion runs while its request still counts as busy (the loader's destroyer waits for it), and
    // the loader is idle once the last one has returned.
    EXPECT_TRUE(busyAtLast) << "the completion ran before its request let the loader go";
    // The last callback has been heard, but its request may need a moment to let go. The loop
    // polls for about two seconds and then leaves the verdict to the check below, so a loader that
    // stays busy fails the test instead of hanging it.
    for (int i = 0; i < 2000 && qv_AsyncImageLoader_IsBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(qv_AsyncImageLoader_IsBusy()) << "the last completion leaves the loader idle";
    // A name of 300 characters is refused and nothing is queued for it.
    EXPECT_FALSE(qv_AsyncImageLoader_Load(std::string(300, 'x').c_str(), context, nullptr, 0));
    qv_AsyncImageLoader_Destroy();
    EXPECT_FALSE(qv_AsyncImageLoader_Load("q\\a", context, record, 0)) << "no instance, nothing queued";
}

TEST_F(ImageByName, DestroyingTheImageLoaderDiscardsWhatIsQueued) {
    for (const char* name : {"a", "b"}) Write(std::string("q/") + name + ".img", Img(2, 2, 1));
    Mount();
    ASSERT_TRUE(qv_AsyncImageLoader_Create());
    QV::ImageContext context;
    context.imageAfterLoad = &LoaderWatch::AfterLoad;
    LoaderWatch::Reset(true);
    std::atomic<int> heard{0};
    auto count = [&](const char*, QV::AsyncStatus, qvImage* image, std::uint32_t) {
        if (image) qv_Image_Release(image);
        ++heard;
    };
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\a", context, count, 0));
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\b", context, count, 0));
    // The destroyer may start only when the first item is known to be in flight. Started sooner,
    // it could discard both items and no completion would ever be heard.
    LoaderWatch::WaitInside();
    // The destroyer waits for the request in flight; it takes the instance out of reach first.
    std::thread destroyer([] { qv_AsyncImageLoader_Destroy(); });
    while (qv_AsyncImageLoader_IsBusy()) std::this_thread::yield();
    // Released only after the loader has stopped reporting busy, which shows that the instance is
    // out of reach. Released sooner, the loader could go on to start the second item.
    LoaderWatch::Release();
    destroyer.join();
    // The request in flight hands its result on after it let the destroyer go: wait for that call. The
    // loader's thread has ended, so the queued item can no longer be heard.
    while (heard.load() < 1) std::this_thread::yield();
    // Both callbacks would have raised the count to 2. The value is read after the destroyer has
    // been joined.
    EXPECT_EQ(heard.load(), 1) << "the request in flight completed; the queued item went unheard";
}

// The request still holds its own reference on the image while its completion runs: the loader counts
// as busy until that reference has gone, so an idle or destroyed loader leaves the caller's alone.
TEST_F(ImageByName, TheImageLoaderIsBusyUntilItsRequestHasLetTheImageGo) {
    Write("q/a.img", Img(2, 2, 1));
    Mount();
    ASSERT_TRUE(qv_AsyncImageLoader_Create());
    const QV::ImageContext context;
    // Carries the pointer from the I/O thread to the test thread. Null means not delivered yet, so
    // it has to be null again before each round begins.
    std::atomic<qvImage*> delivered{nullptr};
    auto keep = [&](const char*, QV::AsyncStatus status, qvImage* image, std::uint32_t) {
        EXPECT_EQ(status, QV::AsyncStatus_OK);
        delivered.store(image);
    };
    const int images = qv_Image_GetCount();
    // The request's last release follows its completion closely: many rounds give a late one its chance.
    for (int round = 0; round < 200; ++round) {
        // The rounds take turns: even ones wait until the loader is idle, odd ones destroy it as
        // soon as the image has arrived. Both ways must leave the caller with the only reference.
        const bool destroy = round % 2 == 1;
        ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\a", context, keep, 0));
        if (destroy) {
            while (!delivered.load()) std::this_thread::yield();
            qv_AsyncImageLoader_Destroy();
        } else {
            while (qv_AsyncImageLoader_IsBusy()) std::this_thread::yield();
        }
        // Takes the pointer and puts null back in one step, ready for the next round's wait.
        qvImage* image = delivered.exchange(nullptr);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetRefCount(), 1) << "round " << round << (destroy ? ": destroyed" : ": idle")
                                           << ", and the request still holds the image";
        qv_Image_Release(image);
        // Back at the count from before the loop, so the round has left neither an image nor a
        // reference behind.
        ASSERT_EQ(qv_Image_GetCount(), images) << "round " << round;
        if (destroy) {
            // The odd rounds have destroyed the loader, so the next round needs a new one.
            ASSERT_TRUE(qv_AsyncImageLoader_Create());
        }
    }
    qv_AsyncImageLoader_Destroy();
}

}  // namespace image_by_name_test

// The image decode thread: TDX files queued while decoding is asynchronous, synchronous loads while it is
// suspended, releases that wait for the decodes queued before them, and placeholder textures.
namespace image_decode_test {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;

// The temporary file has 8 x 4 texels, so the loads have a known size to show. The shutdown in
// TearDown comes before the members go, and the decode thread therefore ends while its device
// still exists.
class ImageDecode : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_PendingWork_Reset(std::thread::id());
        qv_image_test::TdxBuilder tdx;
        tdx.width = 8;
        tdx.height = 4;
        const std::vector<std::uint8_t> bytes = tdx.Build();
        m_path = m_folder.Path() + "/body.tdx";
        qv_files_test::WriteBytes(m_path, std::string(bytes.begin(), bytes.end()));
    }
    void TearDown() override { qv_ImageDecode_Shutdown(); }

    HeadlessGraphics m_graphics;
    qv_files_test::TempFolder m_folder;
    std::string m_path;
};

// Records, when the decode thread drops the last reference, whether the watched images were ready.
class Watcher : public QV::ThreadedReferenceCount {
public:
    Watcher(qvImage* a, qvImage* b, std::atomic<int>* seen) : m_a(a), m_b(b), m_seen(seen) {}
    // Conditional binds tighter than assignment, so the stored value is 1 or -1. A caller that
    // starts with 0 can tell from it whether the destructor has run; the two images are not
    // referenced and must live longer.
    ~Watcher() override { *m_seen = (m_a->flagsC & kQvImageC_Ready) && (m_b->flagsC & kQvImageC_Ready) ? 1 : -1; }

private:
    qvImage* m_a;
    qvImage* m_b;
    std::atomic<int>* m_seen;
};

TEST_F(ImageDecode, AsynchronousLoadsAreReadyOnceDecoded) {
    qv_ImageDecode_EnableAsync();
    ASSERT_TRUE(qv_ImageDecode_IsAsync());
    ImageRef image(qv_Image_LoadTdxFile("body", m_path.c_str(), 0, nullptr));
    ASSERT_TRUE(image);
    // Size, texture and flags are filled in by the decode, which runs on another thread here, so
    // they may be read only after this wait.
    EXPECT_TRUE(qv_Image_WaitUntilLoaded(image.Get()));
    EXPECT_TRUE(image->flagsC & kQvImageC_Ready);
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 4);
    EXPECT_NE(image->texture, nullptr);
    EXPECT_EQ(image->extra, nullptr) << "the file data went with the decode";

    // Suspended, the same load decodes before it returns.
    qv_ImageDecode_Suspend();
    EXPECT_FALSE(qv_ImageDecode_IsAsync());
    // No wait follows this load. With decoding suspended, the image must already be ready and
    // sized when the call returns.
    ImageRef direct(qv_Image_LoadTdxFile("body", m_path.c_str(), 0, nullptr));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->width, 8);
    EXPECT_TRUE(direct->flagsC & kQvImageC_Ready);
    qv_ImageDecode_Resume();

    qv_ImageDecode_DisableAsync();
    EXPECT_FALSE(qv_ImageDecode_IsBusy());
    EXPECT_EQ(qv_ImageDecode_GetState(), kQvDecodeSync);
    // The state is synchronous again here, so the missing file shows up directly as a null result.
    EXPECT_EQ(qv_Image_LoadTdxFile("none", (m_folder.Path() + "/none.tdx").c_str(), 0, nullptr), nullptr);
}

TEST_F(ImageDecode, ClosingTheImageLibraryStopsTheThread) {
    qv_ImageDecode_EnableAsync();
    {
        // The block ends the image's life before the library is closed, so no reference is left
        // over from this load.
        ImageRef image(qv_Image_LoadTdxFile("body", m_path.c_str(), 0, nullptr));
        ASSERT_TRUE(image);
        EXPECT_TRUE(qv_Image_WaitUntilLoaded(image.Get()));
    }
    qv_ImageMaps_Close();
    // The thread ends in its own time, so its state is polled for at least five seconds, 5000
    // times one millisecond, before the check decides.
    for (int tries = 0; tries < 5000 && qv_ImageDecode_GetState() != kQvDecodeStopped; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(qv_ImageDecode_GetState(), kQvDecodeStopped) << "the thread left its wait for work";
    // The library belongs to the whole process and this fixture's SetUp does not open it, so it is
    // opened again for the tests that follow.
    qv_ImageMaps_Open();
}

TEST_F(ImageDecode, ReleasesRunAfterTheDecodesBeforeThem) {
    qv_ImageDecode_EnableAsync();
    ImageRef first(qv_Image_LoadTdxFile("one", m_path.c_str(), 0, nullptr));
    ImageRef second(qv_Image_LoadTdxFile("two", m_path.c_str(), 0, nullptr));
    ASSERT_TRUE(first && second);
    std::atomic<int> seen{0};
    // Made with a reference that belongs to the test; the queue takes a second one. The test's
    // goes first, so the destructor runs when the queue gets to its entry.
    auto* watcher = new Watcher(first.Get(), second.Get(), &seen);
    qv_ImageDecode_EnqueueRelease(watcher);
    watcher->Release();  // the queue's reference is the last
    // The second image is moved up after the release has been queued. The release must still wait
    // for both decodes, or seen would become -1.
    qv_Image_PrioritiseLoad(second.Get());
    qv_ImageDecode_WaitIdle();
    EXPECT_EQ(seen.load(), 1) << "released after both decodes";
}

TEST_F(ImageDecode, PlaceholdersStandInForSpecularAndNormalMaps) {
    // From the checks in this test, the first switch turns placeholders on, the second covers
    // normal maps and the third specular maps: with true, false, true the car_N load fails for
    // lack of a file.
    qv_Image_SetPlaceholderSwitches(true, true, true);
    const struct {
        const char* name;
        std::uint8_t bytes[4];
    } cases[] = {{"car_S", {0x55, 0x55, 0x55, 0xFF}}, {"car_N", {0x80, 0x80, 0xFF, 0x00}}};
    for (const auto& c : cases) {
        // The path leads to no file, so the image and its texels can only come from the
        // placeholder.
        ImageRef image(qv_Image_LoadTdxFile(c.name, "no such file", 0, nullptr));
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->width, 4);
        EXPECT_TRUE(image->flagsB & kQvImageB_FromTdx);
        const std::vector<std::uint8_t> texels = qv_image_test::ReadBack(image->texture);
        ASSERT_GE(texels.size(), 4u);
        // One texel of four bytes is compared, the first of the 4 x 4 image.
        EXPECT_EQ(std::vector<std::uint8_t>(texels.begin(), texels.begin() + 4),
                  std::vector<std::uint8_t>(c.bytes, c.bytes + 4)) << c.name;
    }
    qv_Image_SetPlaceholderSwitches(true, false, true);
    EXPECT_EQ(qv_Image_LoadTdxFile("car_N", "no such file", 0, nullptr), nullptr) << "normal maps load for real";
    qv_Image_SetPlaceholderSwitches(false, false, false);
}

TEST_F(ImageDecode, TdxFromMemory) {
    qv_image_test::TdxBuilder tdx;
    const std::vector<std::uint8_t> bytes = tdx.Build();
    ImageRef image(qv_Tdx_LoadFromMemory(bytes.data(), bytes.size(), "mem", kQvTdxLoad_FullResolution, nullptr));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->flagsB & kQvImageB_NonPowerOfTwoOk);
    EXPECT_TRUE(image->flagsC & kQvImageC_Ready);
    // Two lengths are tried, 16 and 20 bytes. The count is taken between them, so it checks that
    // the longer of the two, which gets as far as making an image, leaves nothing in the register.
    EXPECT_EQ(qv_Tdx_LoadFromMemory(bytes.data(), 16, "short", 0, nullptr), nullptr);
    const int listed = qv_ImageMaps_GetCount();
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 20);
    EXPECT_EQ(qv_Tdx_LoadFromMemory(cut.data(), cut.size(), "cut", 0, nullptr), nullptr);
    EXPECT_EQ(qv_ImageMaps_GetCount(), listed) << "the image made for it is released";
}

}  // namespace image_decode_test

// Images from file data: TDX and IMG data by name, textures made for GPU images, the context's hooks
// (name override, post-load, fallback), files by name, and views of pages.
namespace image_load_test {

using Bytes = std::vector<std::uint8_t>;
using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;

// The fields lie at fixed places in the short header: the text at 0, version at 8, encoding at 12,
// pixel size at 16, width at 20 and height at 22. For 8 x 8 the size is 8 * 8 * 4 = 256.
Bytes Record8888(int w, int h, std::uint8_t v) {
    Bytes out(kQvImgShortHeaderSize, 0);
    std::memcpy(out.data(), "IMAGEMAP", 8);
    QV::LittleEndian::WriteU16(out.data() + 8, kQvImgVersionShort);
    out[12] = kQvImgEncoding8888;
    QV::LittleEndian::WriteU32(out.data() + 16, static_cast<std::uint32_t>(w * h * 4));
    QV::LittleEndian::WriteU16(out.data() + 20, static_cast<std::uint16_t>(w));
    QV::LittleEndian::WriteU16(out.data() + 22, static_cast<std::uint16_t>(h));
    out.insert(out.end(), static_cast<std::size_t>(w) * h * 4, v);
    return out;
}

// The state is kept in statics, because the hooks get no pointer to the test. Accessors that
// return references let a test read and set the values directly.
struct Hooks {
    static int& PostLoads() {
        static int count = 0;
        return count;
    }
    static qvImage*& Supplied() {
        static qvImage* image = nullptr;
        return image;
    }
    static void AfterLoad(qvImage*, const char*) { ++PostLoads(); }
    static qvImage* Fallback(const char* name) { return qv_Image_Create(1, 1, QV_IMAGE_ALPHA, kQvImageCreate_CpuOnly, name, nullptr); }
    // Lends the supplied image and adds no reference; the test that set it keeps it alive. With
    // none set, the result is false and the output null.
    static bool Override(char*, qvImage** out) {
        *out = Supplied();
        return Supplied() != nullptr;
    }
};

class ImageLoad : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        Hooks::PostLoads() = 0;
        // The image of an earlier test is gone by now, so the pointer to it must not stay where
        // the override hook could hand it out.
        Hooks::Supplied() = nullptr;
    }
};

TEST_F(ImageLoad, FileDataByNameBecomesTextures) {
    HeadlessGraphics graphics;
    QV::ImageContext context;
    context.imageAfterLoad = &Hooks::AfterLoad;
    const Bytes img = Record8888(8, 8, 0x40);
    ImageRef fromImg(qv_Image_LoadFromMemory("pic.img", img.data(), img.size(), &context, nullptr));
    ASSERT_TRUE(fromImg);
    // The context asks for no CPU-only image, and so the device made at the top of the test is
    // needed here.
    EXPECT_NE(fromImg->texture, nullptr) << "an IMG image that keeps no CPU pixels gets its texture at once";
    EXPECT_EQ(Hooks::PostLoads(), 1);

    qv_image_test::TdxBuilder tdx;
    const Bytes tdxBytes = tdx.Build();
    QV::ImageContext full(kQvTdxLoad_FullResolution);
    // The ending alone selects the TDX reader, and TdX in mixed case still does.
    ImageRef fromTdx(qv_Image_LoadFromMemory("pic.TdX", tdxBytes.data(), tdxBytes.size(), &full, nullptr));
    ASSERT_TRUE(fromTdx);
    EXPECT_TRUE(fromTdx->flagsB & kQvImageB_FromTdx);
    EXPECT_TRUE(fromTdx->flagsB & kQvImageB_NonPowerOfTwoOk);
    EXPECT_TRUE(fromTdx->flagsC & kQvImageC_Ready);

    EXPECT_EQ(qv_Image_LoadFromMemory(nullptr, img.data(), img.size(), &context, nullptr), nullptr);
    EXPECT_EQ(qv_Image_LoadFromMemory("x.img", nullptr, 4, &context, nullptr), nullptr);
}

TEST_F(ImageLoad, HooksSupplyOrStandIn) {
    QV::ImageContext context(kQvImgLoad_CpuOnly);
    context.imageHookC = &Hooks::Fallback;
    context.imageAfterLoad = &Hooks::AfterLoad;
    const Bytes junk(40, 0x5A);
    ImageRef standIn(qv_Image_LoadFromMemory("junk.img", junk.data(), junk.size(), &context, nullptr));
    ASSERT_TRUE(standIn) << "the fallback loader stands in for data that give no image";
    EXPECT_EQ(standIn->width, 1);
    // Counted once for this load, although the image came from the fallback and not from the data.
    EXPECT_EQ(Hooks::PostLoads(), 1) << "the post-load hook runs on the stand-in";

    ImageRef supplied(qv_Image_Allocate("supplied"));
    Hooks::Supplied() = supplied.Get();
    context.imageLookup = &Hooks::Override;
    const Bytes img = Record8888(2, 2, 1);
    // The returned pointer is compared and dropped. It is the reference that supplied already
    // holds, and wrapping it again would release it twice.
    EXPECT_EQ(qv_Image_LoadFromMemory("pic.img", img.data(), img.size(), &context, nullptr), supplied.Get());
    // A context that switches its hooks off loads the data itself.
    QV::ImageContext plain(kQvImgLoad_CpuOnly | QV::kImageFlag_NoImageLookup);
    plain.imageLookup = &Hooks::Override;
    ImageRef own(qv_Image_LoadFromMemory("pic.img", img.data(), img.size(), &plain, nullptr));
    ASSERT_TRUE(own);
    // The hook is set in this context too and would have given supplied; a different image shows
    // that the flag kept it from being asked.
    EXPECT_NE(own.Get(), supplied.Get());
}

TEST_F(ImageLoad, FilesByName) {
    qv_files_test::TempFolder folder;
    const Bytes img = Record8888(4, 2, 7);
    qv_files_test::WriteBytes(folder.Path() + "/pic.img", std::string(img.begin(), img.end()));
    QV::ImageContext context(kQvImgLoad_CpuOnly);
    // The same file is loaded with its ending and without, and both loads must see its width of 4.
    for (const std::string& name : {folder.Path() + "/pic", folder.Path() + "/pic.img"}) {
        ImageRef image(qv_Img_LoadFile(name.c_str(), &context));
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->width, 4);
        EXPECT_TRUE(image->flagsC & kQvImageC_Ready);
    }
    EXPECT_EQ(qv_Img_LoadFile((folder.Path() + "/missing").c_str(), &context), nullptr);
    // A file that exists but has no bytes counts as a failure, like one that is missing.
    qv_files_test::WriteBytes(folder.Path() + "/empty.img", "");
    EXPECT_EQ(qv_Img_LoadFile((folder.Path() + "/empty").c_str(), &context), nullptr);
    EXPECT_EQ(qv_Img_LoadDdsFile((folder.Path() + "/pic").c_str(), &context), nullptr) << "no pic.dds";
}

TEST_F(ImageLoad, ViewsInsetByHalfATexel) {
    ImageRef page(qv_Image_Create(256, 128, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "page", nullptr));
    ASSERT_TRUE(page);
    ImageRef view(qv_Image_CreateView(page.Get(), "view", 0, 0, 64, 32));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width, 64);
    EXPECT_EQ(view->height, 32);
    EXPECT_EQ(view->format, QV_IMAGE_8888);
    EXPECT_EQ(view->parent, page.Get());
    // The rectangle starts at 0 and is 64 x 32 on a page of 256 x 128. Half a texel off each side
    // gives u from 0.5 / 256 to 63.5 / 256 and v from 0.5 / 128 to 31.5 / 128.
    EXPECT_FLOAT_EQ(view->umin, 0.5f / 256);
    EXPECT_FLOAT_EQ(view->umax, 63.5f / 256);
    EXPECT_FLOAT_EQ(view->vmin, 0.5f / 128);
    EXPECT_FLOAT_EQ(view->vmax, 31.5f / 128);
    EXPECT_EQ(page->GetRefCount(), 2) << "the view holds its page";
    // The view gives the page's reference back when it goes, which leaves the page with the test's
    // own.
    view.Reset();
    EXPECT_EQ(page->GetRefCount(), 1);

    // A page whose load failed is ready with no size: no view, and no wait for ever.
    ImageRef failed(qv_Image_Allocate("failed"));
    // Sets ready by hand on an image that was only allocated, which is how a waiter sees a load
    // that failed. The refused view must not have kept a reference.
    qv_Image_SetReady(failed.Get(), true);
    EXPECT_EQ(qv_Image_CreateView(failed.Get(), "v", 0, 0, 1, 1), nullptr);
    EXPECT_EQ(failed->GetRefCount(), 1);
}

}  // namespace image_load_test

// Reloading images and materials in place: chains of different lengths, images without a file, the
// image-list counts, and materials that see new pixels through the same objects.
namespace image_reload_test {

using qv_image_test::ImageRef;
using qv_image_test::ImgFile;

// Images of a content root over a temporary folder, on a headless device.
class ImageReload : public ::testing::Test {
protected:
    // Only the content system is set up here. Each test writes its files and then mounts the
    // folder itself.
    void SetUp() override {
        qv_File_Init();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
    }
    void TearDown() override {
        // The name is global and would otherwise be taken up by a later test, whose images are
        // different.
        qv_Image_SetReloadName(nullptr);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    void Write(const std::string& relative, const std::string& bytes) { qv_files_test::WriteBytes(dir / relative, bytes); }
    void Mount() { ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0); }
    // The first byte of the image's texture, read back from the device.
    static int FirstByte(qvImage* image) {
        const std::vector<std::uint8_t> bytes = qv_image_test::ReadBack(image->texture);
        // An empty read gives -1, which no byte can equal, so it cannot pass for a texture that
        // begins with 0.
        return bytes.empty() ? -1 : bytes[0];
    }

    qv_image_test::HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
};

TEST_F(ImageReload, AShorterChainExchangesWhatBothHave) {
    // Three records one after another in a single file load as a chain of three images, here 4 x
    // 4, 4 x 4 and 8 x 8.
    Write("tex/frames.img", ImgFile(4, 4, 7) + ImgFile(4, 4, 7) + ImgFile(8, 8, 7));
    Mount();
    ImageRef frames(qv_Image_Load("tex\\frames", nullptr));
    ASSERT_TRUE(frames);
    qvImage* first = frames->next;
    ASSERT_TRUE(first && first->next);
    qvImage* second = first->next;
    qvD3D11Texture2D* secondTexture = second->texture;
    const char* name = frames->name;  // compared as a pointer only: it goes with the old contents
    // The text is copied now, because the reload replaces the name and the old pointer may not be
    // read afterwards.
    const std::string nameText = name;
    ASSERT_EQ(FirstByte(frames.Get()), 7);

    // Two records this time, against a chain of three: the first two images take the new 2 x 2
    // contents, and the third has no counterpart and must stay as it was.
    Write("tex/frames.img", ImgFile(2, 2, 9) + ImgFile(2, 2, 9));
    ASSERT_TRUE(qv_Image_Reload(frames.Get(), false));
    EXPECT_EQ(frames->next, first) << "the objects stay";
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(frames->width, 2);
    EXPECT_EQ(first->height, 2);
    EXPECT_EQ(FirstByte(frames.Get()), 9) << "holders see the new pixels";
    EXPECT_EQ(FirstByte(first), 9);
    EXPECT_EQ(second->texture, secondTexture) << "the second follower keeps its contents";
    // Still 8 from the first file; with the new contents it would be 2.
    EXPECT_EQ(second->width, 8);
    EXPECT_EQ(nameText, frames->name) << "the same name, from the fresh copy";
    EXPECT_NE(frames->name, name);
    EXPECT_TRUE(qv_Image_IsReady(frames.Get()));
}

TEST_F(ImageReload, ALongerChainIsTakenOver) {
    Write("tex/one.img", ImgFile(4, 4, 7));
    Mount();
    ImageRef one(qv_Image_Load("tex\\one", nullptr));
    ASSERT_TRUE(one);
    ASSERT_EQ(one->next, nullptr);
    // The file now has one record more than the loaded chain, so there is a new follower with no
    // old object to put it into. It is linked behind the image the caller already holds.
    Write("tex/one.img", ImgFile(4, 4, 5) + ImgFile(2, 2, 5));
    ASSERT_TRUE(qv_Image_Reload(one.Get(), true));
    ASSERT_NE(one->next, nullptr);
    EXPECT_EQ(one->next->previous, one.Get());
    EXPECT_EQ(one->next->width, 2);
    EXPECT_EQ(FirstByte(one->next), 5);
}

TEST_F(ImageReload, ImagesWithoutFileAreMadeAgainAndMissingFilesChangeNothing) {
    Mount();
    ImageRef made(qv_Image_Create(8, 4, QV_IMAGE_8888, kQvImageCreate_GpuOnly, "nowhere\\made", nullptr));
    ASSERT_TRUE(made);
    qvD3D11Texture2D* texture = made->texture;
    const char* name = made->name;
    // There is no file of this name, so the reload has nothing to read and makes the texture again
    // from the image's own description. The old and new texture pointers must differ.
    ASSERT_TRUE(qv_Image_Reload(made.Get(), true));
    EXPECT_NE(made->texture, texture) << "a blank texture of the same description";
    EXPECT_EQ(made->width, 8);
    EXPECT_EQ(made->height, 4);
    EXPECT_EQ(made->name, name) << "kept with keepSecondName";

    EXPECT_FALSE(qv_Image_Reload(nullptr, false));
    qvImage* view = qv_Image_CreateEmpty(2, 2, QV_IMAGE_8888, "view");
    // The parent is set by hand to make the image look like a view, and no reference is taken for
    // it. It is cleared before the release, so that the release cannot give back a reference that
    // was never added.
    view->parent = made.Get();
    EXPECT_FALSE(qv_Image_Reload(view, false)) << "views are not reloaded";
    view->parent = nullptr;
    qv_Image_Release(view);
}

TEST_F(ImageReload, TheNamedImageIsReloadedWhenImagesAreGpuOnly) {
    Write("tex/named.img", ImgFile(4, 4, 7));
    Mount();
    ImageRef named(qv_Image_Load("tex\\named", nullptr));
    ASSERT_TRUE(named);
    // The count covers images made elsewhere too, so the test compares with this starting value
    // instead of a fixed number.
    const int gpuOnly = qv_Image_CountGpuOnly();
    ImageRef extra(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_GpuOnly, "extra", nullptr));
    EXPECT_EQ(qv_Image_CountGpuOnly(), gpuOnly + 1);
    EXPECT_FALSE(qv_Image_ReloadNamedIfGpuOnly()) << "no name set";
    Write("tex/named.img", ImgFile(4, 4, 3));
    // The name must match the one the image was loaded under. Before it is set, the call above
    // returns false and reloads nothing.
    qv_Image_SetReloadName("tex\\named");
    EXPECT_TRUE(qv_Image_ReloadNamedIfGpuOnly());
    EXPECT_EQ(FirstByte(named.Get()), 3);
}

TEST_F(ImageReload, MaterialsReloadTheirTexturesAndDefinitions) {
    Write("tex/skin.img", ImgFile(4, 4, 7));
    Write("mat/paint.MT2", "<Material><Effect Value=\"car\"/><Texture Alias=\"DiffuseMap\" FileName=\"tex\\skin\"/></Material>");
    Mount();
    QV::Material* paint = qv_Material_Load("mat\\paint", nullptr, 0, nullptr);
    ASSERT_NE(paint, nullptr);
    auto* skin = dynamic_cast<qvImage*>(paint->GetTexture(0));
    ASSERT_NE(skin, nullptr);
    // A reference of the test's own: the image must outlive the material, since it is used again
    // for the second material below.
    ImageRef keep(qv_Image_TryAddRef(skin));
    auto* link = new QV::Material("link");
    // The material owns the link from here on and releases it when it is released itself, so the
    // test does not release it.
    paint->mSourceKey = link;

    Write("tex/skin.img", ImgFile(4, 4, 1));
    // Both the effect and the texture's pixels change, so the reload has to take up the new
    // definition and the new image file alike.
    Write("mat/paint.MT2", "<Material><Effect Value=\"glass\"/><Texture Alias=\"DiffuseMap\" FileName=\"tex\\skin\"/></Material>");
    EXPECT_EQ(qv_Material_Reload(paint, false), 0);
    EXPECT_EQ(paint->GetEffectName(), "glass");
    EXPECT_EQ(paint->mSourceKey, link) << "the link stays";
    auto* now = dynamic_cast<qvImage*>(paint->GetTexture(0));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(FirstByte(now), 1);
    EXPECT_EQ(FirstByte(skin), 1) << "the image held before sees the new pixels too";
    qv_Material_Release(paint);  // releases the link

    // There is no definition file for this name. The call then does not return 0 as above, but the
    // image on the layer is reloaded all the same, from 1 to 2.
    QV::Material* old = new QV::Material("old");
    old->SetLayerCount(2);
    old->GetLayers()[0].SetImage(skin);
    Write("tex/skin.img", ImgFile(4, 4, 2));
    EXPECT_EQ(qv_Material_Reload(old, false), 2);
    EXPECT_EQ(FirstByte(skin), 2);
    qv_Material_Release(old);
}

}  // namespace image_reload_test

namespace image_reload_test {

// Works on bare images, with neither a fixture nor a device: allocation is enough for links, names
// and counts.
TEST(ImageList, AppendingCountingRenamingAndTheSwitches) {
    qvImage* first = qv_Image_Allocate("first");
    qvImage* second = qv_Image_Allocate("second");
    qvImage* third = qv_Image_Allocate("third");
    EXPECT_EQ(qv_List_Count(first), 1);
    EXPECT_EQ(qv_Image_AppendToChain(first, second), 0);
    // Appending goes to the end of the chain, not directly behind the image passed in: third is
    // given with first but ends up after second.
    EXPECT_EQ(qv_Image_AppendToChain(first, third), 0);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->next, third);
    EXPECT_EQ(third->previous, second);
    EXPECT_EQ(third->next, nullptr);
    EXPECT_TRUE(first->flagsB & kQvImageB_Chained);
    EXPECT_EQ(qv_List_Count(first), 3);
    // The cast gives the null a type, since a bare nullptr does not say which kind of list is
    // meant. An empty list counts 0.
    EXPECT_EQ(qv_List_Count(static_cast<qvImage*>(nullptr)), 0);
    EXPECT_EQ(qv_Image_GetRoot(third), first);

    // The ending is dropped and the folder kept, so Folder\renamed.tga is stored as
    // Folder\renamed.
    qv_Image_Rename(second, "Folder\\renamed.tga");
    EXPECT_STREQ(second->name, "Folder\\renamed");
    // The chain goes with its root: the root releases its followers.
    qv_Image_Release(first);

    qv_Image_SetCreationFlag8Switch(true);
    EXPECT_TRUE(qv_Image_GetAddFlag8ToAll());
    qv_Image_SetCreationFlag8Switch(false);
    EXPECT_FALSE(qv_Image_GetAddFlag8ToAll());

    // Both start as true, so false afterwards shows that the call writes to them even when it
    // returns false itself.
    bool normal = true, specular = true;
    EXPECT_FALSE(qv_GetFastLoadFlags(&normal, &specular));
    EXPECT_FALSE(normal);
    EXPECT_FALSE(specular);
    // The result follows the first switch, normal the second and specular the third. Either output
    // may be null, as the last call shows.
    qv_Image_SetPlaceholderSwitches(true, false, true);
    EXPECT_TRUE(qv_GetFastLoadFlags(&normal, &specular));
    EXPECT_FALSE(normal);
    EXPECT_TRUE(specular);
    EXPECT_TRUE(qv_GetFastLoadFlags(nullptr, nullptr));
    qv_Image_SetPlaceholderSwitches(false, false, false);
}

}  // namespace image_reload_test

// The deferred graphics work: the upload budget per call and per queue, uploads that fail, font set-ups
// that wait for their image, texture holders and handles, and waits on the device thread that run the
// queue they wait for.
namespace pending_work_test {

using Bytes = std::vector<std::uint8_t>;
using qv_image_test::ImageRef;

// One raw ALPHA record of w x h pixels of value v.
Bytes AlphaRecord(int w, int h, std::uint8_t v) {
    // One byte per pixel here, so the size field is just w * h: 1024 x 384 gives 393216, which is
    // 0x60000.
    Bytes out(kQvImgShortHeaderSize, 0);
    std::memcpy(out.data(), "IMAGEMAP", 8);
    QV::LittleEndian::WriteU16(out.data() + 8, kQvImgVersionShort);
    out[12] = kQvImgEncodingAlpha;
    QV::LittleEndian::WriteU32(out.data() + 16, static_cast<std::uint32_t>(w * h));
    QV::LittleEndian::WriteU16(out.data() + 20, static_cast<std::uint16_t>(w));
    QV::LittleEndian::WriteU16(out.data() + 22, static_cast<std::uint16_t>(h));
    out.insert(out.end(), static_cast<std::size_t>(w) * h, v);
    return out;
}

// Loads here are CPU-only, so no device is needed and the results can be read from the image's own
// pixels. The queues are shared by the whole process and are reset before and after each test.
class PendingWork : public ::testing::Test {
protected:
    void SetUp() override {
        qv_ImageMaps_Open();
        // No device thread: the test thread may queue uploads.
        qv_PendingWork_Reset(std::thread::id());
    }
    void TearDown() override { qv_PendingWork_Reset(std::thread::id()); }

    // An image that is only allocated: it has no size or pixels yet and is not ready, until an
    // upload fills it.
    static ImageRef Placeholder(const char* name) { return ImageRef(qv_Image_Allocate(name)); }
    QV::ImageContext m_cpu{kQvImgLoad_CpuOnly};
};

TEST_F(PendingWork, TheFramesPresentRunsItThroughTheDevicesHook) {
    qv_GraphicsData_Startup();
    // The pointer is taken from the device state and called through it below, so the test covers
    // the way a present reaches the queue and not only the function behind it.
    void (*work)() = qv_GraphicsDevice_State().postponedWork.load();
    ASSERT_EQ(work, &qv_Graphics_ProcessPendingWork) << "installed with the image library";
    ImageRef image = Placeholder("hooked");
    Bytes data = AlphaRecord(4, 4, 9);
    ASSERT_TRUE(qv_Image_QueueUpload("hooked.img", "hooked", image.Get(), data, &m_cpu));
    work();
    EXPECT_TRUE(image->flagsC & kQvImageC_Ready);
}

TEST_F(PendingWork, UploadsRunWithinTheBudgetPerCall) {
    ImageRef images[3] = {Placeholder("textures\\tex"), Placeholder("b"), Placeholder("c")};
    std::uint64_t size = 0;
    for (int i = 0; i < 3; ++i) {
        // Each upload has its own value, 1 to 3, so the pixels show later that the right data
        // reached the right image.
        Bytes data = AlphaRecord(1024, 384, static_cast<std::uint8_t>(i + 1));  // 0x60000 bytes of pixels
        size = data.size();
        ASSERT_TRUE(qv_Image_QueueUpload("tex.img", "tex", images[i].Get(), data, &m_cpu));
        EXPECT_TRUE(data.empty()) << "the queue took the data";
        EXPECT_TRUE(images[i]->flagsE & kQvImageE_UploadPending);
        EXPECT_FALSE(images[i]->flagsC & kQvImageC_Ready);
        EXPECT_EQ(images[i]->width, 1024) << "the size is known while the upload waits";
        EXPECT_EQ(images[i]->height, 384);
    }
    // The counter adds up the whole data blocks, headers included, as size is taken from the
    // vector and not from the pixels.
    EXPECT_EQ(qv_PendingWork_GetCounters().queuedBytes, 3 * size);

    // One call has room for two of these uploads but not for a third. The third stays pending with
    // its bytes still counted, and the next call takes it.
    qv_Graphics_ProcessPendingWork();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(images[i]->flagsC & kQvImageC_Ready) << i;
        EXPECT_FALSE(images[i]->flagsE & kQvImageE_UploadPending) << i;
        ASSERT_NE(images[i]->cpuPixels, nullptr);
        EXPECT_EQ(images[i]->cpuPixels[0], i + 1);
    }
    EXPECT_TRUE(images[2]->flagsE & kQvImageE_UploadPending) << "the budget ran out after the second";
    EXPECT_EQ(qv_PendingWork_GetCounters().queuedBytes, size);

    qv_Graphics_ProcessPendingWork();
    EXPECT_TRUE(images[2]->flagsC & kQvImageC_Ready);
    const qvPendingWorkCounters counters = qv_PendingWork_GetCounters();
    EXPECT_EQ(counters.queuedBytes, 0u);
    EXPECT_EQ(counters.uploadsProcessed, 3);
    EXPECT_EQ(counters.largestUpload, size);
    EXPECT_STREQ(images[0]->requestedName, "tex");
}

TEST_F(PendingWork, ALargeUploadWaitsForAnEmptyQueueAndFailuresAreDroppedOnce) {
    qv_test::LogCapture log;
    ImageRef first = Placeholder("first"), second = Placeholder("second");
    // 0x900000 is 9 MiB, and the bytes hold no image record. An empty queue accepts even a block
    // of this size, or it could never be uploaded at all.
    Bytes junk(0x900000, 0xAB);
    EXPECT_TRUE(qv_Image_CanQueueUpload(junk.size()));
    ASSERT_TRUE(qv_Image_QueueUpload("junk.img", "junk", first.Get(), junk, &m_cpu));
    EXPECT_FALSE(qv_Image_CanQueueUpload(0x900000));
    EXPECT_FALSE(qv_Image_CanQueueUpload(1)) << "a queue over its limit takes nothing more";

    std::atomic<bool> queued{false};
    // This call waits for room in the queue, so it has to run on a thread of its own while the
    // test thread does the work that makes the room.
    std::thread other([&] {
        Bytes more(0x900000, 0xCD);
        EXPECT_TRUE(qv_Image_QueueUpload("more.img", "more", second.Get(), more, &m_cpu));
        queued = true;
    });
    // True whatever the thread has done so far: until the queue is processed there is no room for
    // the second block, so only the first is counted.
    EXPECT_EQ(qv_PendingWork_GetCounters().queuedBytes, 0x900000u) << "the second waits for room";
    // The junk never becomes an image: one attempt, then it is dropped, which lets the second in.
    qv_Graphics_ProcessPendingWork();
    other.join();
    EXPECT_TRUE(queued);
    // Ready means here that the wait is over, not that there is an image: the texture is null.
    EXPECT_TRUE(first->flagsC & kQvImageC_Ready) << "a failed upload leaves no waiter hanging";
    EXPECT_FALSE(first->flagsE & kQvImageE_UploadPending);
    EXPECT_EQ(first->texture, nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("IMG: Failed to load \"junk\""), 1) << "logged once";
    EXPECT_EQ(qv_PendingWork_GetCounters().queuedBytes, 0x900000u);
    qv_Graphics_ProcessPendingWork();
    EXPECT_EQ(qv_PendingWork_GetCounters().queuedBytes, 0u);
    // Only uploads that gave an image are counted, and neither of the two did.
    EXPECT_EQ(qv_PendingWork_GetCounters().uploadsProcessed, 0);
}

TEST_F(PendingWork, RefusedUploads) {
    ImageRef image = Placeholder("x");
    Bytes data = AlphaRecord(2, 2, 1);
    Bytes empty;
    EXPECT_FALSE(qv_Image_QueueUpload("x.img", "x", image.Get(), empty, &m_cpu));
    EXPECT_FALSE(qv_Image_QueueUpload("x.img", "x", nullptr, data, &m_cpu));
    // From here on the test thread counts as the device thread. The same call with the same data
    // is now refused.
    qv_PendingWork_Reset(std::this_thread::get_id());
    EXPECT_FALSE(qv_Image_QueueUpload("x.img", "x", image.Get(), data, &m_cpu)) << "the device thread would wait on itself";
    EXPECT_FALSE(data.empty()) << "a refused upload leaves the caller its data";
}

TEST_F(PendingWork, WaitingOnTheDeviceThreadRunsTheQueue) {
    qv_PendingWork_Reset(std::this_thread::get_id());
    ImageRef image = Placeholder("waited");
    // The upload is queued from a second thread, because the device thread, which the test thread
    // plays here, would be refused.
    std::thread loader([&] {
        Bytes data = AlphaRecord(8, 4, 9);
        EXPECT_TRUE(qv_Image_QueueUpload("waited.img", "waited", image.Get(), data, &m_cpu));
    });
    loader.join();
    // Nobody calls the pending work in this test, so the wait can only end if it runs the queue
    // itself.
    EXPECT_TRUE(qv_Image_WaitUntilLoaded(image.Get()));
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->cpuPixels[0], 9);
}

struct Built {
    static std::vector<int>& Fonts() {
        static std::vector<int> fonts;
        return fonts;
    }
    // The font is an opaque pointer to the queue. In these tests it points to an int, which is
    // read back here to record which entry was built and in what order.
    static void Build(void* font, qvImage*, const char*, std::uint32_t) { Fonts().push_back(*static_cast<int*>(font)); }
};

TEST_F(PendingWork, FontSetUpsSkipImagesStillUploading) {
    // The list is a static and may still hold entries from an earlier run.
    Built::Fonts().clear();
    int fontA = 1, fontB = 2;
    ImageRef uploading = Placeholder("uploading"), ready = Placeholder("ready");
    // Set by hand to make the image look as if its upload were still under way; nothing is queued
    // that would clear it.
    uploading->flagsE |= kQvImageE_UploadPending;
    EXPECT_TRUE(qv_Font_QueueSetup(&fontA, uploading.Get(), "a", 0));
    EXPECT_TRUE(qv_Font_QueueSetup(&fontB, ready.Get(), nullptr, 0));
    qv_Graphics_ProcessPendingWork();
    EXPECT_TRUE(Built::Fonts().empty()) << "without the fonts' builder the entries wait";
    qv_Font_SetSetupBuilder(&Built::Build);
    qv_Graphics_ProcessPendingWork();
    // Only the second font is built: the first one's image is still pending. It was queued earlier
    // but does not hold up the entry behind it.
    EXPECT_EQ(Built::Fonts(), std::vector<int>{2});
    EXPECT_TRUE(qv_Font_IsSetupQueued(&fontA));
    EXPECT_FALSE(qv_Font_IsSetupQueued(&fontB));
    // The complement is computed as an int, so the cast brings the mask back to the width of the
    // flags.
    uploading->flagsE &= static_cast<std::uint8_t>(~kQvImageE_UploadPending);
    qv_Graphics_ProcessPendingWork();
    EXPECT_EQ(Built::Fonts(), (std::vector<int>{2, 1}));
}

// Counts references without deleting itself, so it can live on the stack and its count can be
// read. It refuses a new reference at 0, as an object that is already on its way out must.
class Holder : public qvITextureHolder {
public:
    bool TryAddHolderRef() override {
        if (count == 0) return false;
        ++count;
        return true;
    }
    void ReleaseHolderRef() override { --count; }
    int GetTextureSlotCount() const override { return 2; }
    qvImage* GetTextureSlot(int slot) const override { return slots[slot]; }
    int count = 1;
    qvImage* slots[2] = {};
};

TEST_F(PendingWork, TextureHoldersStayUntilTheirTexturesAreUp) {
    ImageRef image = Placeholder("slot");
    Holder holder;
    // The pending image is in the second slot and the first stays null, so the check must pass
    // over an empty slot and look at all of them.
    holder.slots[1] = image.Get();
    image->flagsE |= kQvImageE_UploadPending;
    EXPECT_TRUE(qv_Graphics_QueueTextureHolder(&holder));
    EXPECT_TRUE(qv_Graphics_QueueTextureHolder(&holder));
    EXPECT_EQ(holder.count, 2) << "queued twice: one entry, one reference";
    {
        // The guard is in a block of its own, so the lock is given back before the pending work
        // needs it.
        qvRWSpinLockWriteGuard guard;
        EXPECT_EQ(qv_Postponed_LockImageWaits(guard).items.count(&holder), 1u) << "waiting in its holder";
    }
    EXPECT_FALSE(qv_TextureHolder_HasNoPendingTextures(&holder));
    qv_Graphics_ProcessPendingWork();
    // Still 2 after a pass, because the slot's image is pending; the entry is kept for the next
    // one.
    EXPECT_EQ(holder.count, 2);
    image->flagsE &= static_cast<std::uint8_t>(~kQvImageE_UploadPending);
    qv_Graphics_ProcessPendingWork();
    EXPECT_EQ(holder.count, 1) << "the queue's reference is given back";
    Holder gone;
    // A count of 0 makes the holder refuse the queue's reference, and the queue must then not take
    // the object in.
    gone.count = 0;
    EXPECT_FALSE(qv_Graphics_QueueTextureHolder(&gone));
    EXPECT_FALSE(qv_Graphics_QueueTextureHolder(nullptr));
}

// Objects queued from several threads while the pending work drains them are each let go once, with the
// reference the queue took; none is lost or given back twice.
TEST_F(PendingWork, TextureHoldersQueuedFromSeveralThreadsAreEachLetGoOnce) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 64;
    // It has no texture slots, so nothing can keep it waiting and a pass may let it go at once.
    // The count is atomic because the queueing threads and the draining one change it at the same
    // time.
    struct Counted : qvITextureHolder {
        bool TryAddHolderRef() override {
            count.fetch_add(1);
            return true;
        }
        void ReleaseHolderRef() override { count.fetch_sub(1); }
        int GetTextureSlotCount() const override { return 0; }
        qvImage* GetTextureSlot(int) const override { return nullptr; }
        std::atomic<int> count{1};
    };
    // Built at its full size and not resized, since atomics cannot be copied or moved. The index t
    // * kPerThread + i gives each of the 256 holders to one thread only.
    std::vector<Counted> holders(kThreads * kPerThread);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) qv_Graphics_QueueTextureHolder(&holders[t * kPerThread + i]);
            // The last thing the thread does, so once running reaches 0 all holders have been
            // queued.
            running.fetch_sub(1);
        });
    }
    while (running.load() > 0) qv_Graphics_ProcessPendingWork();
    for (std::thread& thread : threads) thread.join();
    // Draining goes on until the queue is empty, with as many passes at most as there are holders,
    // 256. A holder that was never let go then fails the count below instead of looping for ever.
    for (int pass = 0; pass < kThreads * kPerThread; ++pass) {
        qvRWSpinLockWriteGuard guard;
        if (qv_Postponed_LockImageWaits(guard).items.empty()) break;
        // Given back by hand before the pending work runs, because that needs the same lock.
        qv_RWSpinLock_ScopedWriteRelease(guard);
        qv_Graphics_ProcessPendingWork();
    }
    // Each started at 1: a 2 would mean a reference that was lost in the queue, a 0 one that was
    // given back twice.
    for (const Counted& holder : holders) EXPECT_EQ(holder.count.load(), 1);
}

TEST_F(PendingWork, HandlesAreEmptiedAndReleasesKeepOneReference) {
    const std::uint32_t values[] = {1, 2, 3};
    qv_Graphics_QueueHandles(3, values);
    {
        qvRWSpinLockWriteGuard guard;
        EXPECT_EQ(qv_Postponed_LockValues(guard).items.size(), 3u);
    }
    qv_Graphics_ProcessPendingWork();
    {
        qvRWSpinLockWriteGuard guard;
        EXPECT_TRUE(qv_Postponed_LockValues(guard).items.empty());
    }
    ImageRef image = Placeholder("later");
    EXPECT_TRUE(qv_Image_QueueRelease(image.Get()));
    // The same image is queued again, but the set holds it once, so the count is 2 and not 3.
    EXPECT_TRUE(qv_Image_QueueRelease(image.Get()));
    EXPECT_EQ(image->GetRefCount(), 2);
    qv_PendingWork_Reset(std::thread::id());
    EXPECT_EQ(image->GetRefCount(), 1) << "the reset gives the set's reference back";
}

TEST_F(PendingWork, ReleasesGoBackAThousandAndTwentyFourPerCall) {
    std::deque<ImageRef> images;  // the refs stay where they are made
    // The loop includes the limit itself and so makes one image more than a single call gives
    // back, 1025 against 1024.
    for (int i = 0; i <= kQvPostponedReleasesPerCall; ++i) images.emplace_back(qv_Image_Allocate(("r" + std::to_string(i)).c_str()));
    for (ImageRef& image : images) ASSERT_TRUE(qv_Image_QueueRelease(image.Get()));
    ASSERT_TRUE(qv_Image_QueueRelease(images[0].Get())) << "queued again: still held once";
    qv_Graphics_ProcessPendingWork();
    int stillHeld = 0;
    // A count of 2 means that the queue still holds its reference next to the test's own. Which
    // image is left over is not fixed, so they are only counted.
    for (ImageRef& image : images) stillHeld += image->GetRefCount() == 2 ? 1 : 0;
    EXPECT_EQ(stillHeld, 1) << "one call gives back 1024 of the 1025";
    qv_Graphics_ProcessPendingWork();
    for (ImageRef& image : images) EXPECT_EQ(image->GetRefCount(), 1);
}

TEST_F(PendingWork, TheExclusiveBracketKeepsOtherThreadsOutAndEmptiesReleasesAndValues) {
    // One release and two values are queued beforehand, so there is something in both queues for
    // the bracket to empty.
    ImageRef image = Placeholder("bracketed");
    ASSERT_TRUE(qv_Image_QueueRelease(image.Get()));
    const std::uint32_t values[] = {7, 8};
    qv_Graphics_QueueHandles(2, values);

    qv_Graphics_BeginExclusivePostponedWork();
    EXPECT_EQ(image->GetRefCount(), 1) << "the bracket gives queued releases back at once";
    {
        qvRWSpinLockWriteGuard guard;  // the holder is re-entrant for the bracket's own thread
        EXPECT_TRUE(qv_Postponed_LockValues(guard).items.empty());
    }
    qvPostponedQueues& holders = qv_GraphicsData_State().postponed;
    // Tries each lock from a second thread, since the bracket's own thread would get in. The
    // attempt does not block: a guard left without a lock means that it was held, and a lock that
    // was obtained goes back when the guard does.
    const auto heldElsewhere = [](qvRWSpinLock& lock) {
        bool held = false;
        std::thread other([&] {
            qvRWSpinLockReadGuard guard;
            qv_RWSpinLock_TryAcquireReadGuard(&lock, guard);
            held = guard.GetLock() == nullptr;
        });
        other.join();
        return held;
    };
    EXPECT_TRUE(heldElsewhere(holders.images.lock));
    EXPECT_TRUE(heldElsewhere(holders.vertexBuffers.lock));
    EXPECT_TRUE(heldElsewhere(holders.values.lock));
    // Ends what the begin call started. The checks after it show that another thread can take the
    // locks again.
    qv_Graphics_EndExclusivePostponedWork();
    EXPECT_FALSE(heldElsewhere(holders.images.lock));
    EXPECT_FALSE(heldElsewhere(holders.values.lock));
}

}  // namespace pending_work_test
