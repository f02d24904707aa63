// Images by name: resolution under the texture folders (TDX over IMG over DDS, the working folder, the
// TDX cache, atlas entries), unusable names, the diagnostics, shared and fresh loads, atlas views and
// the quality profile of the context.
#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/content/async/qv_LoadHandler.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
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
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_ImageRequests.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace image_by_name_test {

using Bytes = std::vector<std::uint8_t>;
using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;
using qv_image_test::TdxBuilder;

// Exercises finding, loading and sharing images by name on small files written into a temporary
// folder. Img, Tdx and AtlasBlob make the file contents, and the ImageByName fixture writes and
// mounts them and shuts the content system down after a test. Most outcomes are read from the
// resolve code, from a size that tells two candidate files apart, and from reference counts. Where
// threads matter, a post-load hook holds a load in place, so the overlap is arranged and not left
// to timing. A returned image is a reference the test owns, kept in an ImageRef or released by
// hand.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One 8888 IMAGEMAP record of w x h pixels of value v.
Bytes Img(int w, int h, std::uint8_t v) {
    // The header starts out zeroed, and the fields not set below stay 0.
    Bytes out(kQvImgShortHeaderSize, 0);
    std::memcpy(out.data(), "IMAGEMAP", 8);
    QV::LittleEndian::WriteU16(out.data() + 8, kQvImgVersionShort);
    out[12] = kQvImgEncoding8888;
    // Four bytes a pixel: Img(4, 2, 1) announces 32 bytes and is followed by 32 bytes of value 1.
    QV::LittleEndian::WriteU32(out.data() + 16, static_cast<std::uint32_t>(w * h * 4));
    QV::LittleEndian::WriteU16(out.data() + 20, static_cast<std::uint16_t>(w));
    QV::LittleEndian::WriteU16(out.data() + 22, static_cast<std::uint16_t>(h));
    out.insert(out.end(), static_cast<std::size_t>(w) * h * 4, v);
    return out;
}

Bytes Tdx(std::uint16_t w, std::uint16_t h, std::uint16_t levels = 1, const Bytes& extra = {}) {
    TdxBuilder tdx;
    tdx.width = w;
    tdx.height = h;
    tdx.levels = levels;
    // An empty extra leaves the flag unset as well, so the file has no extra block at all, which
    // differs from having one that is too short.
    if (!extra.empty()) {
        tdx.flags2 = kQvTdxFlags2_ExtraBlock;
        tdx.extra = extra;
    }
    return tdx.Build();
}

// An atlas description (version 1) with one entry: the name, then x, y, width, height.
Bytes AtlasBlob(const std::string& entry, std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h) {
    Bytes out = {0, 0, 1, 0};
    out.insert(out.end(), entry.begin(), entry.end());
    // The zero byte ends the name. The four numbers follow directly, with no padding to align
    // them.
    out.push_back(0);
    // Each number is written low byte first: 256 becomes 0, 1 and 64 becomes 64, 0.
    for (std::uint16_t value : {x, y, w, h}) {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return out;
}

// Counts hook calls. The hooks are plain functions with no object to write to, so the counts live
// in statics, and they are atomic because loads on several threads raise them.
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
    // Returning null keeps a failed load failed, while the count proves that the fallback was
    // asked.
    static qvImage* NoFallback(const char*) {
        ++Fallbacks();
        return nullptr;
    }
};

// A content source over a temporary folder mounted at the content root, on a headless device.
class ImageByName : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        // The counts last as long as the process, so without this reset a test would start with
        // what earlier ones left.
        Hooks::PostLoads() = 0;
        Hooks::Fallbacks() = 0;
    }
    // Some tests shut the content system down themselves to look at what remains, so the shutdown
    // here can be the second one.
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    std::string Path(const std::string& relative) const { return dir / relative; }
    void Write(const std::string& relative, const Bytes& bytes) { qv_files_test::WriteBytes(Path(relative), Text(bytes)); }
    // A failed assertion in a helper returns from the helper only: the test body carries on and
    // fails at its own checks.
    void Mount() { ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0); }

    // Members go in reverse order after TearDown: first the folder, then the device. Images held
    // by a test body's ImageRefs are released before either, and before TearDown.
    HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
};

TEST_F(ImageByName, TdxWinsOverImgWhichWinsOverDds) {
    Write("cars/body.img", Img(4, 4, 1));
    Write("cars/body.tdx", Tdx(8, 8));
    Write("cars/door.img", Img(4, 2, 1));
    // Four bytes are enough because this file is only resolved by name and never loaded.
    Write("cars/hood.dds", Bytes{'D', 'D', 'S', ' '});
    Mount();
    struct Case {
        const char* name;
        int code;
        const char* resolved;
    };
    // Forward slashes and a leading backslash are accepted, and the resolved name comes back with
    // backslashes and no leading one. A name that isn't found gives an empty resolved name.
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
    // The IMG file of the same name is 4 wide and the TDX file 8, so the width also tells which
    // was read.
    EXPECT_EQ(body->width, 8);
    EXPECT_STREQ(body->requestedName.load(), "cars\\body") << "the image keeps what the caller asked for";
    ImageRef door(qv_Image_Load("cars\\door", nullptr));
    ASSERT_TRUE(door);
    EXPECT_EQ(door->width, 4);
    EXPECT_EQ(door->height, 2);
    EXPECT_NE(door->texture, nullptr) << "an IMG image gets its texture when loaded";
}

TEST_F(ImageByName, WorkingFolderAndTdxCacheAndAtlasEntries) {
    Write("tex/body.img", Img(4, 4, 1));
    Write("work/wip.img", Img(4, 4, 2));
    Mount();
    // The file lies in the work folder but is asked for as plain "wip". The expected code is the
    // working-folder one, distinct from that of an ordinary IMG file.
    qv_Content_SetWorkingTextureFolder(Path("work").c_str());
    qv_Content_AddSectionEntry("#TEXTURE", Path("work").c_str(), kQvWorkingTextureTag);
    std::string name, path;
    EXPECT_EQ(qv_Image_ResolveName("wip", &name, &path, nullptr, nullptr), kQvImageResolve_WorkingImg);

    // A converted copy in the cache wins only when it is newer than the IMG file, and never for a fresh load.
    Write("cache/tex/body.TDX", Tdx(16, 16));
    // The copy's date is set relative to the IMG file's own, not to the clock, so an hour either
    // way decides the order whatever the time resolution of the file system.
    const auto imgTime = std::filesystem::last_write_time(Path("tex/body.img"));
    std::filesystem::last_write_time(Path("cache/tex/body.TDX"), imgTime - std::chrono::hours(1));
    // The cache is reached under a plain alias, searched before the cache folder's own entry.
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("cache").c_str(), "tdxcache", true, 20), 0);
    qv_Content_AddSectionEntry("#TDXCACHE", "tdxcache", "test");
    qv_Content_SetTdxCacheFolder(Path("cache").c_str());
    EXPECT_EQ(qv_Image_ResolveName("tex\\body", &name, &path, nullptr, nullptr), kQvImageResolve_Img) << "an older copy";
    std::filesystem::last_write_time(Path("cache/tex/body.TDX"), imgTime + std::chrono::hours(1));
    // The date changed on disk after the folders were added, so the trees are rebuilt before the
    // name is resolved again.
    qv_Content_RebuildTrees();
    EXPECT_EQ(qv_Image_ResolveName("tex\\body", &name, &path, nullptr, nullptr), kQvImageResolve_TdxCache);
    // The cached copy changes which file is read, not the name: the cache's alias shows up in the
    // path only.
    EXPECT_EQ(name, "tex\\body");
    const QV::ImageContext fresh(kQvImageLoad_Fresh);
    EXPECT_EQ(qv_Image_ResolveName("tex\\body", &name, &path, nullptr, &fresh), kQvImageResolve_Img);
    ImageRef cached(qv_Image_Load("tex\\body", nullptr));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->width, 16) << "the cached TDX file is the one loaded";

    // A name that resolves to a drive path outside the content root never takes a cached copy; the
    // same copy under its place in the cache would otherwise win.
    Write("abs/body.img", Img(4, 4, 1));
    // "Q:\abs" is an alias given to a folder of the test, so no such drive is needed.
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("abs").c_str(), "Q:\\abs", true, 1), 0);
    Write("cache/Q:/abs/body.TDX", Tdx(16, 16));
    // Two hours past the first IMG file's date is also later than abs/body.img, written a moment
    // ago, so age can't be what rules the copy out.
    std::filesystem::last_write_time(Path("cache/Q:/abs/body.TDX"), imgTime + std::chrono::hours(2));
    qv_Content_RebuildTrees();
    EXPECT_EQ(qv_Image_ResolveName("Q:\\abs\\body", &name, &path, nullptr, nullptr), kQvImageResolve_Img) << name;
    EXPECT_EQ(name, "Q:\\abs\\body");
    // Under the content root it is cached by its place below the root.
    Write("cache/abs/body.TDX", Tdx(16, 16));
    std::filesystem::last_write_time(Path("cache/abs/body.TDX"), imgTime + std::chrono::hours(2));
    // The root is copied into a string before it is replaced, with null taken as empty, and is put
    // back before the atlas part.
    const std::string root = qv_Content_GetRootPath() ? qv_Content_GetRootPath() : "";
    qv_Content_SetRootPath("Q:");
    qv_Content_RebuildTrees();
    EXPECT_EQ(qv_Image_ResolveName("Q:\\abs\\body", &name, &path, nullptr, nullptr), kQvImageResolve_TdxCache);
    // The root "Q:" is cut from the name and the rest put under the cache's alias: "Q:\abs\body"
    // leaves "\abs\body", which becomes "tdxcache\abs\body.TDX".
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
    // The view's edges lie half a texel inside its rectangle, which keeps filtering off the
    // neighbouring entries. The left edge is 64 + 0.5 = 64.5 of 256 and the lower one 32 + 32 -
    // 0.5 = 63.5 of 128.
    EXPECT_FLOAT_EQ(star->umin, 64.5f / 256);
    EXPECT_FLOAT_EQ(star->vmax, 63.5f / 128);
    EXPECT_EQ(star->parent->GetRefCount(), 1) << "the view holds the page; the load's reference is gone";
}

TEST_F(ImageByName, UnusableNamesGiveNothingAndOpenNothing) {
    Mount();
    qv_test::LogCapture log;
    QV::ImageContext context;
    context.imageHookC = &Hooks::NoFallback;
    // The cast gives the list one element type: a bare nullptr beside string literals would leave
    // it impossible to deduce.
    for (const char* name : {static_cast<const char*>(nullptr), "", "textures\\", "textures/"}) {
        std::string resolved = "x";
        // A made-up pointer that is never followed. Together with the "x" above it shows that a
        // refusal overwrites both outputs and doesn't just leave them alone.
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
    // 100 is not a power of two while 64 is, so one odd side is enough for the message expected
    // below. The image still loads.
    Write("odd.img", Img(100, 64, 3));
    // These 40 bytes don't begin with IMAGEMAP, so the file is found by name but can't be read as
    // an image.
    Write("bad.img", Bytes(40, 0x5A));
    Mount();
    LogManager manager;
    manager.SetLogFolder(Path("logs"));
    std::filesystem::create_directories(Path("logs"));
    ASSERT_NE(manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, kQvImagePotLogName, 2), nullptr);
    qv_test::LogCapture log;
    QV::ImageContext context;
    context.imageHookC = &Hooks::NoFallback;

    ImageRef odd(qv_Image_Load("odd", &context));
    ASSERT_TRUE(odd);
    EXPECT_EQ(qv_Image_Load("missing", &context), nullptr);
    EXPECT_EQ(Hooks::Fallbacks(), 1) << "the fallback loader is asked before the failure is reported";
    EXPECT_EQ(qv_Image_Load("bad", &context), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("Failed to load bad (resolved as bad) "), 1);
    // The logs are closed before the file is read, so that text still buffered is in it.
    manager.CloseAllLogs();

    const std::string potLog = qv_files_test::ReadBytes(Path("logs/pot_log.txt"));
    EXPECT_NE(potLog.find("Non POT odd - 100, 64 "), std::string::npos) << potLog;
    // The two failures differ in the resolved part: it is empty when no file was found, and names
    // the file when one was found but couldn't be loaded.
    EXPECT_NE(potLog.find("IMG: Failed to load \"missing\" resolved to \"\" "), std::string::npos) << potLog;
    EXPECT_NE(potLog.find("IMG: Failed to load \"bad\" resolved to \"bad.img\" "), std::string::npos) << potLog;

    // Without the output the text goes nowhere.
    qv_Image_PotLog("Non POT %s - %d, %d ", "x", 1, 3);
}

TEST_F(ImageByName, ThreadsAskingForOneNameShareOneLoad) {
    Write("shared.img", Img(8, 8, 4));
    Mount();
    // The first load stops in its post-load hook until the others have been started.
    static std::mutex lock;
    // These are static because the hook is a lambda without captures. As they outlive the test
    // body, the flags are set back below for a repeated run.
    static std::condition_variable changed;
    static bool inside = false, release = false;
    inside = release = false;
    QV::ImageContext holding;
    holding.imageAfterLoad = [](qvImage*, const char*) {
        ++Hooks::PostLoads();
        std::unique_lock<std::mutex> hold(lock);
        inside = true;
        changed.notify_all();
        // The wait gives up the lock while it sleeps, so the main thread can set the flag. The
        // predicate covers spurious wake-ups and a release that came before the wait.
        changed.wait(hold, [] { return release; });
    };
    constexpr int kThreads = 8;
    std::vector<qvImage*> images(kThreads, nullptr);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { images[0] = qv_Image_Load("shared", &holding); });
    {
        std::unique_lock<std::mutex> hold(lock);
        // Waits until the first thread is inside its hook, so that it is certain to own the load
        // before the others start.
        changed.wait(hold, [] { return inside; });
    }
    QV::ImageContext counting;
    counting.imageAfterLoad = &Hooks::AfterLoad;
    for (int i = 1; i < kThreads; ++i) threads.emplace_back([&, i] { images[i] = qv_Image_Load("shared", &counting); });
    {
        std::lock_guard<std::mutex> hold(lock);
        // The other threads have been started by now but needn't have reached the load. One that
        // comes late finds the finished image and one that comes early waits for it; either way no
        // second read takes place.
        release = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(images[0], nullptr);
    for (qvImage* image : images) EXPECT_EQ(image, images[0]);
    // The single count comes from the holding hook. The seven other callers pass a counting hook
    // that must never run.
    EXPECT_EQ(Hooks::PostLoads(), 1) << "one load read the file";
    EXPECT_EQ(images[0]->GetRefCount(), kThreads) << "one reference per caller";

    const QV::ImageContext fresh(kQvImageLoad_Fresh);
    ImageRef separate(qv_Image_Load("shared", &fresh));
    ASSERT_TRUE(separate);
    EXPECT_NE(separate.Get(), images[0]) << "a fresh load takes nothing over";
    // The eight entries are the same pointer, so this gives up eight references to one image.
    for (qvImage* image : images) qv_Image_Release(image);
}

TEST_F(ImageByName, AFailedLoadIsSharedAsNothing) {
    Write("broken.img", Bytes(40, 0x5A));
    Mount();
    QV::ImageContext context;
    context.imageHookC = &Hooks::NoFallback;
    std::vector<std::thread> threads;
    // Each slot starts as a made-up pointer, so the nulls below must come from the loads. Each
    // thread writes its own slot, and the joins come before the reads, so no lock is needed.
    std::vector<qvImage*> images(4, reinterpret_cast<qvImage*>(1));
    // Nothing holds these loads in place: they may overlap or follow one another, and the result
    // must be the same.
    for (std::size_t i = 0; i < images.size(); ++i) threads.emplace_back([&, i] { images[i] = qv_Image_Load("broken", &context); });
    for (std::thread& thread : threads) thread.join();
    for (qvImage* image : images) EXPECT_EQ(image, nullptr);
    EXPECT_EQ(Hooks::Fallbacks(), 4) << "every caller's fallback is asked";
}

TEST_F(ImageByName, MetaImagesByAtlasKind) {
    Mount();
    // The mount, node and record are built by hand, so the page can be changed without adding an
    // atlas to the content system. They refer to each other by address and must outlive the loads
    // below.
    QV::ContentMount mount;
    mount.kind = QV::kMountKind_Atlas;
    QV::ContentNode node;
    node.kind = QV::kNodeKind_File;
    node.mount = &mount;
    // For an atlas entry the offset and stored size hold its rectangle, two 16-bit numbers in
    // each. 64 and 32 pack to 0x00400020.
    node.offset = 0u << 16 | 0u;    // x, y
    node.storedSize = 64u << 16 | 32u;  // width, height
    QV::ContentFileInfo record;
    record.found = true;
    record.source = &node;

    struct Case {
        const char* page;
        Bytes extra;
        bool view;
    };
    // The pages differ only in their extra block, so that block alone decides whether a view is
    // made. A wrong third byte, a block of three bytes and no block are each refused.
    const Case cases[] = {
        {"kind1.TDX", Bytes{0, 0, 1, 0}, true},
        {"kind5.TDX", Bytes{0, 0, 5, 0}, false},
        {"short.TDX", Bytes{0, 0, 1}, false},
        {"plain.TDX", Bytes{}, false},
    };
    for (const Case& c : cases) {
        Write(c.page, Tdx(256, 128, 1, c.extra));
        // The record reaches the page through its node and mount, so a new path here redirects the
        // next load.
        mount.archivePath = Path(c.page);
        ImageRef view(qv_Image_LoadMetaImage(record, nullptr, "meta"));
        EXPECT_EQ(static_cast<bool>(view), c.view) << c.page;
        if (c.view) {
            ASSERT_NE(view->parent, nullptr);
            EXPECT_EQ(view->parent->GetRefCount(), 1) << "one page reference, the view's";
            // The entry starts at 0 and is 64 wide, which puts its inset right edge at 64 - 0.5 =
            // 63.5 of 256. The top edge is 0.5 of 128.
            EXPECT_FLOAT_EQ(view->umax, 63.5f / 256);
            EXPECT_FLOAT_EQ(view->vmin, 0.5f / 128);
        }
    }
    QV::ContentFileInfo notAtlas;
    EXPECT_EQ(qv_Image_LoadMetaImage(notAtlas, nullptr, "meta"), nullptr);

    ImageRef page(qv_Image_Create(256, 128, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "page", nullptr));
    ImageRef atlas(qv_Image_CreateAtlasView(page.Get(), 2, 0, 0, 64, 32, "tile"));
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->width, 64);
    EXPECT_EQ(atlas->format, QV_IMAGE_8888);
    EXPECT_TRUE(atlas->flagsD & kQvImageD_Flag20);
    EXPECT_EQ(atlas->parent, nullptr) << "no virtual-texturing manager, no parent";
    ASSERT_NE(atlas->atlasRect, nullptr);
    EXPECT_FLOAT_EQ(atlas->atlasRect->du, 1.0f);
    EXPECT_FLOAT_EQ(atlas->atlasRect->dv, 1.0f);
    // Unlike the views above, this one took no reference to the page: the single reference is the
    // test's own.
    EXPECT_EQ(page->GetRefCount(), 1);
}

TEST_F(ImageByName, PathsAndTheQualityProfile) {
    // Three levels measure 16, 8 and 4, so dropping the top one leaves a texture 8 wide.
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

    // The first load used the name without extension and a context with a profile, and this one
    // uses the file name and no context. Sharing depends on neither difference.
    ImageRef byPath(qv_Image_LoadByPath("tex\\pic.img", nullptr));
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath.Get(), pic.Get()) << "the same file by its path is the same load";
    ImageRef tdxByPath(qv_Image_LoadByPath(Path("tex/big.tdx").c_str(), nullptr));
    EXPECT_TRUE(tdxByPath) << "a disk path outside the index is read as it stands";
    // The file exists and is mounted, so null here means that its type isn't one the loader takes.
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

    // The callable keeps a pointer to this object, so a Heard must stay alive until its request
    // has completed.
    QV::ImageCompletion Callable() {
        return [this](const char* n, QV::AsyncStatus s, qvImage* i, std::uint32_t u) {
            std::lock_guard<std::mutex> hold(lock);
            name = n;
            status = s;
            image = i;
            user = u;
            done = true;
            // Notifying under the lock keeps a waiter from returning, and so from destroying this
            // object, while the notification is still being made.
            changed.notify_all();
        };
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(lock);
        // Once this returns, the fields are read without the lock: the callback wrote them before
        // it set done.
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
        // The handle ends with this block. The image lives on through the reference handed to the
        // callback, which pic takes over below.
        QV::AsyncLoadHandler<qvImage> handle;
        qv_Image_LoadAsync(handle, "tex\\pic", context, heard.Callable(), 7);
        heard.Wait();
        EXPECT_EQ(heard.status, QV::AsyncStatus_OK);
        // The caller's number, 7, comes back with the completion as it was passed in.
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
    EXPECT_TRUE(big->flagsB & kQvImageB_FromTdx);
    ImageRef bigAgain(qv_Image_LoadAndWait("tex\\big", context));
    EXPECT_EQ(bigAgain.Get(), big.Get()) << "an image already loaded is answered at once";

    // The raw-path flag takes the name as the file.
    ImageRef raw(qv_Image_LoadAndWait("tex\\pic.img", QV::ImageContext(kQvImageLoad_RawPath)));
    EXPECT_EQ(raw.Get(), pic.Get());

    // Once the callers let go and the loader has dropped its requests, nothing is left.
    for (ImageRef* held : {&pic, &again, &big, &bigAgain, &raw}) held->Reset();
    qv_Content_Shutdown();
    // The lookup finds images that are still alive, so null means the last reference has gone. One
    // reference too many anywhere above would show up here.
    EXPECT_EQ(qv_ImageMaps_FindByName("tex\\pic"), nullptr);
    EXPECT_EQ(qv_ImageMaps_FindByName("tex\\big"), nullptr);
}

TEST_F(ImageByName, RequestsThatNeedNoRead) {
    Mount();
    QV::ImageContext context;
    Heard refused;
    QV::AsyncLoadHandler<qvImage> handle;
    qv_Image_LoadAsync(handle, "textures\\", context, refused.Callable(), 0);
    // Read without waiting or locking, because the completion has already run by the time the call
    // returns.
    ASSERT_TRUE(refused.done) << "a refused name completes at once";
    // A refused name reports OK with no image, while a missing file further down reports
    // ErrorNotFound. A caller must therefore check the image as well as the status.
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

    // Static so that the lookup hook, a lambda without captures, can reach it.
    static qvImage* s_supplied = nullptr;
    s_supplied = qv_Image_Create(2, 2, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "supplied", nullptr);
    context.imageLookup = [](char*, qvImage** out) {
        *out = s_supplied;
        return true;
    };
    ImageRef supplied(qv_Image_LoadAndWait("anything", context));
    EXPECT_EQ(supplied.Get(), s_supplied) << "the name-override hook answers without a read";
    // Creating the image gave one reference, and the ImageRef now holds that one. The count of 1
    // shows that the load added none for an image supplied by the hook.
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
    ImageRef placeholder(qv_Image_Load("tex\\late", &async));
    ASSERT_TRUE(placeholder);
    // With the build still held in the hook, these checks can't race with it. An unfilled
    // placeholder carries the async flag, isn't ready and has no size.
    EXPECT_TRUE(placeholder->flagsE & kQvImageE_AsyncPlaceholder);
    EXPECT_FALSE(placeholder->flagsC & kQvImageC_Ready);
    EXPECT_EQ(placeholder->width, 0);
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    changed.notify_all();
    // This must come after the release: while the hook is held the build can't finish and the wait
    // would not end.
    ASSERT_TRUE(qv_Image_WaitUntilLoaded(placeholder.Get()));
    EXPECT_EQ(placeholder->width, 8);
    EXPECT_EQ(placeholder->height, 4);
    ASSERT_NE(placeholder->parent, nullptr) << "the placeholder shows the loaded image";
    EXPECT_NE(placeholder->parent->texture, nullptr);
    // A plain pointer with no reference of its own, kept for the comparison below. It stays valid
    // because the placeholder still holds its parent.
    qvImage* loaded = placeholder->parent;

    // Once loaded, the same request is answered at once with the image itself.
    ImageRef direct(qv_Image_Load("tex\\late", &async));
    EXPECT_EQ(direct.Get(), loaded);
    direct.Reset();
    placeholder.Reset();
    qv_Content_Shutdown();
    EXPECT_EQ(qv_ImageMaps_FindByName("tex\\late"), nullptr) << "the placeholder gave its references back";
}

// The image loader thread: builds are watched through the post-load hook, which runs on the I/O thread
// while the loader's one request is in flight.
struct LoaderWatch {
    // The state sits behind functions because the hook is a plain function pointer with nothing
    // passed in to hold it. This lock guards all of it.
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
        // A build counts itself before it waits, so two builds inside at the same time would push
        // the maximum to 2.
        MostActive() = std::max(MostActive(), ++Active());
        Changed().notify_all();
        // Waiting frees the lock, which lets the test release the hold and would let an
        // overlapping build in to be counted. It is held again for the decrement.
        Changed().wait(hold, [] { return !Hold(); });
        --Active();
    }
    // Call this before the first load of a test, since no build may be inside while the counts go
    // back to zero. Passing true makes the first build stop in the hook.
    static void Reset(bool hold) {
        std::lock_guard<std::mutex> guard(Lock());
        Active() = MostActive() = 0;
        Built().clear();
        Hold() = hold;
        Inside() = false;
    }
    // The hold stays off afterwards, so later builds pass through the hook without stopping.
    static void Release() {
        std::lock_guard<std::mutex> guard(Lock());
        Hold() = false;
        Changed().notify_all();
    }
    static void WaitInside() {
        std::unique_lock<std::mutex> hold(Lock());
        // Inside stays true from the first build until the next Reset, so this returns at once if
        // that build has already arrived.
        Changed().wait(hold, [] { return Inside(); });
    }
};

TEST_F(ImageByName, TheImageLoaderRunsOneRequestAtATimeInQueueOrder) {
    for (const char* name : {"a", "b", "c", "d"}) Write(std::string("q/") + name + ".img", Img(2, 2, 1));
    Mount();
    ASSERT_TRUE(qv_AsyncImageLoader_Create());
    QV::ImageContext context;
    context.imageAfterLoad = &LoaderWatch::AfterLoad;
    LoaderWatch::Reset(true);

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> heard;
    // Starts as true, so the check at the end also fails if the completion of the last item never
    // set it.
    bool busyAtLast = true;
    // Runs on I/O threads, hence the lock around the list. It also gives back the reference that
    // comes with the image.
    auto record = [&](const char* name, QV::AsyncStatus status, qvImage* image, std::uint32_t) {
        EXPECT_EQ(status, QV::AsyncStatus_OK) << name;
        if (image) qv_Image_Release(image);
        const bool busy = qv_AsyncImageLoader_IsBusy();
        std::lock_guard<std::mutex> hold(lock);
        heard.push_back(name);
        // The completion names the file that was read, "q\d.img", and not the name that was asked
        // for, "q\d".
        if (std::string(name) == "q\\d.img") busyAtLast = busy;
        changed.notify_all();
    };
    EXPECT_FALSE(qv_AsyncImageLoader_IsBusy());
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\a", context, record, 0));
    // The first build stops in the hook, so the loader can't have gone idle again before this
    // check.
    EXPECT_TRUE(qv_AsyncImageLoader_IsBusy()) << "busy from the first queued item";
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\b", context, nullptr, 0)) << "an item without callback";
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\c", context, record, 0));
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\d", context, record, 0));
    LoaderWatch::Release();
    {
        std::unique_lock<std::mutex> hold(lock);
        // Three and not four, because the second item has no callback. Its build is seen only in
        // the list kept by the hook.
        changed.wait(hold, [&] { return heard.size() == 3; });
    }
    // The requests start in queue order, one after another; their callbacks run on whichever I/O thread
    // completed them, so they may be heard in another order.
    EXPECT_EQ(LoaderWatch::Built(), (std::vector<std::string>{"q\\a.img", "q\\b.img", "q\\c.img", "q\\d.img"}));
    EXPECT_EQ(LoaderWatch::MostActive(), 1) << "never two requests of the loader at once";
    // Sorted because the order of the callbacks isn't fixed; only the order of the builds is.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"q\\a.img", "q\\c.img", "q\\d.img"}));
    // The state was read inside the last callback, so the loader must mark itself idle before it
    // calls back.
    EXPECT_FALSE(busyAtLast) << "the last completion leaves the loader idle";
    // A name of 300 characters is turned down through the return value, and nothing is queued for
    // it.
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
    // The callback writes to a local of this test, so the test must not end before the one
    // expected call has come.
    auto count = [&](const char*, QV::AsyncStatus, qvImage* image, std::uint32_t) {
        if (image) qv_Image_Release(image);
        ++heard;
    };
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\a", context, count, 0));
    ASSERT_TRUE(qv_AsyncImageLoader_Load("q\\b", context, count, 0));
    // Makes sure the first item is being built and not merely queued. Otherwise the destroyer
    // could discard both and no callback would come.
    LoaderWatch::WaitInside();
    // The destroyer waits for the request in flight; it takes the instance out of reach first.
    std::thread destroyer([] { qv_AsyncImageLoader_Destroy(); });
    while (qv_AsyncImageLoader_IsBusy()) std::this_thread::yield();
    // The hold is released only once the loader reports idle, which means its instance is out of
    // reach. Released earlier, the first item could finish and the second start before the
    // destroyer got there.
    LoaderWatch::Release();
    destroyer.join();
    // The request in flight hands its result on after it let the destroyer go: wait for that call. The
    // loader's thread has ended, so the queued item can no longer be heard.
    while (heard.load() < 1) std::this_thread::yield();
    EXPECT_EQ(heard.load(), 1) << "the request in flight completed; the queued item went unheard";
}

}  // namespace image_by_name_test
