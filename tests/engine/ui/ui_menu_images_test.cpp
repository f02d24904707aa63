// The menu image list: entries shared by name and counted, loaded in the background from a content folder,
// and unloaded, reloaded and deleted by the end-of-draw passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/scripting/stack/qv_LuaTypes.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

namespace {

using qv_image_test::HeadlessGraphics;

// Waits for an entry's load to complete: the loader's thread stores the status last.
void WaitLoaded(const CZorvImageEntry* entry) {
    while (entry->IsLoading()) std::this_thread::yield();
}

// Counts its draws: a masked part is drawn only once its mask has arrived.
class CountingPart : public CZorvMenuItemPart {
public:
    void Draw(const CZorvDrawState&) override { ++draws; }
    int draws = 0;
};

}  // namespace

// Fixture for the list's tests. The list exists while creations outnumber destroys: SetUp creates
// it once and TearDown destroys it once, so a test that ends the list itself has to create it
// again before it returns.
class MenuImages : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        // A default thread id belongs to no running thread, so the pending work starts without one
        // of the test's threads named as its own.
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        // Width and height differ here, 4 by 2, so a mix-up of the two would show in the size
        // checks.
        qv_files_test::WriteBytes(dir / "ui/foo.img", qv_image_test::ImgFile(4, 2));
        qv_files_test::WriteBytes(dir / "ui/bar.img", qv_image_test::ImgFile(2, 2));
        // What patterns list: two image files beside one that is no image, and one a folder further down.
        qv_files_test::WriteBytes(dir / "hud/icons/a.TDX", "tdx");
        qv_files_test::WriteBytes(dir / "hud/icons/b.IMG", qv_image_test::ImgFile(2, 2));
        qv_files_test::WriteBytes(dir / "hud/icons/notes.txt", "text");
        // This file guards the depth of a pattern: "hud\\icons\\*" must give two entries, A and B,
        // and a walk into subfolders would add C as a third.
        qv_files_test::WriteBytes(dir / "hud/icons/deeper/c.IMG", qv_image_test::ImgFile(2, 2));
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        CZorvGFXInterface::Create();
    }
    // The list goes first because its last destroy hands the images on for release; the queue is
    // emptied next, and the content system stops after both. The temporary folder and the graphics
    // are members, so they are still there throughout.
    void TearDown() override {
        CZorvGFXInterface::Destroy();
        CZorvImageReleaseQueue::Get().Drain();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }

    HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
};

TEST_F(MenuImages, OneEntryPerNormalisedNameCountedAndDeletedAtZero) {
    // The name is the key, upper-cased and without its extension: "UI\\Foo.img" becomes "UI\\FOO".
    // That is why "ui\\foo" finds the same entry below and raises its count to 2 where a second
    // load might have been expected.
    CZorvImageEntry* first = CZorvGFXInterface::AcquireImage("UI\\Foo.img");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "UI\\FOO");
    EXPECT_EQ(CZorvGFXInterface::AcquireImage("ui\\foo"), first);
    EXPECT_EQ(first->referenceCount.load(), 2);
    EXPECT_EQ(CZorvGFXInterface::GetEntryCount(), 1);
    // Size and image are written by the loader's thread, so they may be read only after the status
    // says the load is over.
    WaitLoaded(first);
    EXPECT_EQ(first->loadStatus.load(), QV::AsyncStatus_OK);
    EXPECT_EQ(first->width.load(), 4);
    EXPECT_EQ(first->height.load(), 2);
    ASSERT_NE(first->image.load(), nullptr);
    // Our own reference shows the entry's being dropped.
    qvImage* watched = qv_Image_TryAddRef(first->image.load());
    ASSERT_NE(watched, nullptr);
    const int references = watched->GetRefCount();

    EXPECT_EQ(CZorvGFXInterface::AcquireImage(""), nullptr) << "an empty name makes no entry";
    CZorvGFXInterface::ReleaseImage("ui\\never");  // unknown: nothing happens
    CZorvGFXInterface::ReleaseImage("ui\\foo");
    CZorvGFXInterface::EndOfDraw();
    EXPECT_EQ(CZorvGFXInterface::GetEntryCount(), 1) << "still held once";
    // The count goes from 1 to 0 and the surplus release leaves it at 0. The entry can still be
    // read here because reaching 0 does not delete it; the end-of-draw pass does.
    CZorvGFXInterface::ReleaseImage("ui\\foo");
    CZorvGFXInterface::ReleaseImage("ui\\foo");
    EXPECT_EQ(first->referenceCount.load(), 0) << "counts stop at 0";
    // This pass deletes the entry, so the pointer in first is dead from here on and the next check
    // asks by name.
    CZorvGFXInterface::EndOfDraw();
    EXPECT_EQ(CZorvGFXInterface::FindEntry("ui\\foo"), nullptr);
    CZorvImageReleaseQueue::Get().Drain();
    // Other holders (the upload's pending work) may let go meanwhile, so only the drop is certain.
    EXPECT_LT(watched->GetRefCount(), references) << "its image went to the release queue";
    qv_Image_Release(watched);
}

// A failed load leaves a negative status, the failure flag and no image. The entry itself stays,
// so the failure alone does not make the end of draw try again; it needs the released flag as
// well.
TEST_F(MenuImages, AMissingFileFailsAndIsRetriedOnlyOnceReleased) {
    CZorvImageEntry* entry = CZorvGFXInterface::AcquireImage("ui\\missing");
    ASSERT_NE(entry, nullptr);
    WaitLoaded(entry);
    EXPECT_LT(entry->loadStatus.load(), 0);
    EXPECT_TRUE(entry->loadFailed.load());
    EXPECT_EQ(entry->image.load(), nullptr);
    CZorvGFXInterface::EndOfDraw();
    EXPECT_FALSE(entry->IsLoading()) << "not released: no retry";
    entry->released = true;
    CZorvGFXInterface::EndOfDraw();
    // The retry runs on another thread and may have failed again before this line looks, so both
    // "still loading" and "failed once more" count as proof.
    EXPECT_TRUE(entry->IsLoading() || entry->loadStatus.load() < 0) << "released and failed: loaded again";
    // The second load must be over before the fixture takes down the list and the content system
    // it works with.
    WaitLoaded(entry);
}

TEST_F(MenuImages, UnloadPassesSpareKeptAndDrawnEntriesAndReloadBringsImagesBack) {
    CZorvImageEntry* foo = CZorvGFXInterface::AcquireImage("ui\\foo");
    // The kept mark is what tells the two entries apart in the first unload: both are loaded and
    // referenced, yet only foo loses its image.
    CZorvImageEntry* kept = CZorvGFXInterface::AcquireImageKept("ui\\bar");
    WaitLoaded(foo);
    WaitLoaded(kept);
    ASSERT_EQ(foo->loadStatus.load(), QV::AsyncStatus_OK);

    // Unload: everything not kept.
    CZorvGFXInterface::RequestUnload();
    CZorvGFXInterface::EndOfDraw();
    EXPECT_TRUE(foo->released.load());
    EXPECT_EQ(foo->image.load(), nullptr);
    EXPECT_FALSE(kept->released.load());
    EXPECT_NE(kept->image.load(), nullptr);

    // Reload: released entries load again.
    CZorvGFXInterface::RequestReload();
    CZorvGFXInterface::EndOfDraw();
    WaitLoaded(foo);
    EXPECT_FALSE(foo->released.load());
    EXPECT_NE(foo->image.load(), nullptr);

    // Unload unused: only entries nobody drew since the flags were cleared.
    CZorvGFXInterface::ClearUsedFlags();
    foo->usedThisFrame = true;
    // Holding a reference is no protection from unloading. The entry is acquired once more here
    // and is still released by the pass below, because references decide deletion while the kept
    // and used marks decide unloading.
    CZorvImageEntry* bar = CZorvGFXInterface::AcquireImage("ui\\bar");  // same entry as kept
    EXPECT_EQ(bar, kept);
    // Both marks are taken off so that nothing shields this entry, while foo, with its used mark
    // set by hand, stands for an image that was drawn.
    kept->keep = false;
    kept->usedThisFrame = false;
    CZorvGFXInterface::RequestUnloadUnused();
    CZorvGFXInterface::EndOfDraw();
    EXPECT_FALSE(foo->released.load());
    EXPECT_TRUE(kept->released.load());

    // Automatic reload: a released entry that is drawn comes back at the end of that draw.
    CZorvGFXInterface::SetAutoReload(true);
    // Setting the mark by hand stands in for a draw of the released entry. With automatic reload
    // on, this mark together with the released flag brings the image back without a reload
    // request.
    kept->usedThisFrame = true;
    CZorvGFXInterface::EndOfDraw();
    WaitLoaded(kept);
    EXPECT_FALSE(kept->released.load());
    EXPECT_NE(kept->image.load(), nullptr);

    // Acquiring a released entry starts its load at once.
    CZorvGFXInterface::SetAutoReload(false);
    CZorvGFXInterface::RequestUnload();
    CZorvGFXInterface::EndOfDraw();
    ASSERT_TRUE(foo->released.load());
    EXPECT_EQ(CZorvGFXInterface::AcquireImage("ui\\foo"), foo);
    WaitLoaded(foo);
    EXPECT_NE(foo->image.load(), nullptr);
}

// SetUp's creation and the one here make two. The first destroy leaves one, so the list and its
// entry survive; the second reaches zero and ends the list with everything in it.
TEST_F(MenuImages, CreationsAreCountedAndTheLastDestroyHandsEveryImageOn) {
    // The number of images is taken before foo is loaded, so the checks measure a difference: one
    // more while the entry lives, and back to this number after the last destroy.
    const int images = qv_Image_GetCount();
    CZorvGFXInterface::Create();
    CZorvImageEntry* foo = CZorvGFXInterface::AcquireImage("ui\\foo");
    WaitLoaded(foo);
    CZorvGFXInterface::Destroy();
    EXPECT_TRUE(CZorvGFXInterface::Exists());
    EXPECT_EQ(CZorvGFXInterface::FindEntry("ui\\foo"), foo);
    EXPECT_EQ(qv_Image_GetCount(), images + 1);
    CZorvGFXInterface::Destroy();
    EXPECT_FALSE(CZorvGFXInterface::Exists());
    EXPECT_EQ(CZorvImageReleaseQueue::Get().GetPending(), 0);
    EXPECT_EQ(qv_Image_GetCount(), images) << "every image was handed to the release queue";
    CZorvGFXInterface::Create();  // for TearDown
}

TEST_F(MenuImages, AnEngineImageIsHeldOnceByItsEntryAndHandedOnWhenTheEntryGoes) {
    // The image starts with one reference, ours. The entry adds its own, which gives the 2 checked
    // below and means the test must still release its own at the end.
    qvImage* image = qv_Image_Allocate("hud\\Engine.img");
    ASSERT_NE(image, nullptr);
    // The size is set before the entry is made because the entry takes its size from the image;
    // there is no load that could fill it in later.
    image->width = 8;
    image->height = 4;
    CZorvImageEntry* entry = CZorvGFXInterface::AcquireImageFor(image);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "HUD\\ENGINE");
    EXPECT_EQ(entry->image.load(), image);
    EXPECT_EQ(entry->width.load(), 8);
    EXPECT_EQ(entry->loadStatus.load(), QV::AsyncStatus_None) << "nothing to load";
    EXPECT_EQ(image->GetRefCount(), 2) << "the entry's reference beside ours";
    // The same image again, and its name: one entry, and the image gains no second reference.
    EXPECT_EQ(CZorvGFXInterface::AcquireImageFor(image), entry);
    // Asking by name finds the entry made from the image, so no file is looked for. The entry's
    // count rises to 3, but the image's stays at 2: users are counted on the entry, which holds
    // its image once.
    EXPECT_EQ(CZorvGFXInterface::AcquireImage("HUD\\engine"), entry);
    EXPECT_EQ(entry->referenceCount.load(), 3);
    EXPECT_EQ(image->GetRefCount(), 2);
    // Three acquires need three releases before the pass may delete the entry.
    for (int i = 0; i < 3; ++i) CZorvGFXInterface::ReleaseImage("hud\\engine");
    CZorvGFXInterface::EndOfDraw();
    EXPECT_EQ(CZorvGFXInterface::FindEntry("hud\\engine"), nullptr);
    // Deleting the entry only queues its image reference. The count is sure to be back at 1 once
    // the queue has been drained.
    CZorvImageReleaseQueue::Get().Drain();
    EXPECT_EQ(image->GetRefCount(), 1) << "the entry's reference went through the release queue";
    qv_Image_Release(image);
}

TEST_F(MenuImages, TheTextureReportListsHeldImagesInNumberedFiles) {
    // The report goes to the current directory under a relative name, so the test moves into a
    // folder of its own and moves back before that folder is removed.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::create_directories(dir / "reports");
    std::filesystem::current_path(dir / "reports");

    qvImage* big = qv_Image_Allocate("hud\\big");
    big->width = 256;
    big->height = 128;
    big->mipCount = 1;
    // 131072 bytes divided by 1048576 is exactly 0.125 MB, a tie at two decimals, which is printed
    // as 0.12. Another byte count here would lose that rounding case.
    big->textureBytes = 131072;
    big->hardwareFormat = 28;
    ASSERT_NE(CZorvGFXInterface::AcquireImageFor(big), nullptr);
    qv_Image_Release(big);  // the entry holds its own reference
    CZorvImageEntry* foo = CZorvGFXInterface::AcquireImage("ui\\foo");
    WaitLoaded(foo);
    // The unload takes the image of foo, which came from a file, but leaves the one handed in as
    // an image: the report below still lists big.
    CZorvGFXInterface::RequestUnload();
    CZorvGFXInterface::EndOfDraw();
    ASSERT_TRUE(foo->released.load());

    // Two calls in a row show the numbering: the first writes file 000000 and the second 000001,
    // leaving the first one's text to be compared.
    CZorvGFXInterface::WriteTextureReport();
    CZorvGFXInterface::WriteTextureReport();
    std::filesystem::current_path(previous);
    const std::string first = qv_files_test::ReadBytes(dir / "reports/ZorvTextureReport000000.csv");
    EXPECT_EQ(first, std::string("Size (MB), Name, Width, Height, Mips, Texture Format\n") +
                         "0.12, " + big->name + ", 256, 128, 1, DXGI_FORMAT_R8G8B8A8_UNORM\n")
        << "0.125 rounds to even; the released entry is not listed";
    EXPECT_TRUE(std::filesystem::exists(dir / "reports/ZorvTextureReport000001.csv"));
}

TEST_F(MenuImages, TheListingGoesThroughTheScriptsPrint) {
    qvImage* big = qv_Image_Allocate("hud\\big");
    big->width = 256;
    big->height = 128;
    big->textureBytes = 131072;
    ASSERT_NE(CZorvGFXInterface::AcquireImageFor(big), nullptr);
    qv_Image_Release(big);
    CZorvImageEntry* gone = CZorvGFXInterface::AcquireImage("ui\\missing");
    WaitLoaded(gone);
    // The flag is set by hand so that this entry is left out of the listing. The next one has
    // failed as well but is not released, so it is listed, by its name alone.
    gone->released = true;
    CZorvImageEntry* failed = CZorvGFXInterface::AcquireImage("ui\\absent");
    WaitLoaded(failed);

    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    // The replacement must follow the opening of the standard libraries, which define print
    // themselves. It joins the arguments of one call with "|", so the comparison shows where one
    // argument ends and the next begins.
    ASSERT_EQ(luaL_dostring(state, "lines = {} function print(...) lines[#lines + 1] = table.concat({...}, '|') end"),
              0);
    CZorvGFXInterface::PrintToScript(state);
    ASSERT_EQ(luaL_dostring(state, "return table.concat(lines, '/')"), 0);
    // The calls are joined with "/", and the title carries a line break of its own. Entries come
    // in name order, HUD before UI, and the total repeats the bytes of the single image held:
    // 131072, or 0.12 MB.
    EXPECT_EQ(std::string(lua_tostring(state, -1)), std::string("## Zorv images in use\n/") + "HUD\\BIG|256|128|131072/" +
                                                        "UI\\ABSENT/## End of Zorv images in use/" +
                                                        "Total memory used : |0.12MB [131072]");
    lua_close(state);
}

// The expansion works on a list passed in, so it needs neither the fixture nor any files.
TEST(MenuImagePatterns, ListedNamesLoseThePrefixUnlessTheFullNamesAreAskedFor) {
    const std::vector<std::string> listed{"[#TEXTURE]\\hud\\icons\\a.TDX", "[#TEXTURE]\\hud\\icons\\b.IMG"};
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"hud\\icons\\*", {"a.TDX", "b.IMG"}},
        {"hud\\icons\\*..", {"hud\\icons\\a.TDX", "hud\\icons\\b.IMG"}},
        {"*", {"[#TEXTURE]\\hud\\icons\\a.TDX", "[#TEXTURE]\\hud\\icons\\b.IMG"}},
    };
    // With the prefix "hud\\icons\\", a listed name shrinks to "a.TDX"; the ending ".." keeps the
    // folders and drops only "[#TEXTURE]\\". A bare "*" has an empty prefix, and then the names
    // stay exactly as listed.
    for (const Case& c : cases) EXPECT_EQ(CZorvGFXInterface::ExpandPattern(c.pattern, listed), c.names) << c.pattern;
}

TEST_F(MenuImages, PatternsActOnTheImageFilesListedUnderTheirPrefix) {
    struct Case {
        const char* pattern;
        std::vector<std::string> entries;  // the entries made, in name order
    } cases[] = {
        {"hud\\icons\\*", {"A", "B"}},
        {"hud\\icons\\*..", {"HUD\\ICONS\\A", "HUD\\ICONS\\B"}},
        {"hud\\none\\*", {}},
    };
    for (const Case& c : cases) {
        // A pattern may stand for several entries or none, so it returns null even when it has
        // made some. The entries have to be looked up by name.
        EXPECT_EQ(CZorvGFXInterface::AcquireImageOrImages(c.pattern), nullptr) << c.pattern;
        for (const std::string& name : c.entries) {
            const CZorvImageEntry* entry = CZorvGFXInterface::FindEntry(name.c_str());
            ASSERT_NE(entry, nullptr) << c.pattern << ": " << name;
            EXPECT_EQ(entry->referenceCount.load(), 1) << c.pattern << ": " << name;
            // Whether the load succeeded is not asked, only that it is over before the entry is
            // released and deleted further down.
            WaitLoaded(entry);
        }
        // The total catches what the names cannot: notes.txt or the deeper image would raise it
        // above 2.
        EXPECT_EQ(CZorvGFXInterface::GetEntryCount(), static_cast<int>(c.entries.size())) << c.pattern;
        // The same pattern releases what it acquired.
        CZorvGFXInterface::ReleaseImages(c.pattern);
        // Each case has to end with an empty list, because the next one checks the total again
        // from zero.
        CZorvGFXInterface::EndOfDraw();
        EXPECT_EQ(CZorvGFXInterface::GetEntryCount(), 0) << c.pattern;
    }
}

namespace {

// Publishes the list's script object as the global name in the context's state (the caller holds the
// context's lock) and gives the state.
lua_State* PublishGraphics(QV::CLua& context, const char* global = "graphics") {
    lua_State* state = context.GetLuaState();
    // The class has to be known to the state before an object is pushed. A test may call this
    // twice on one state, so registering and pushing again must leave the earlier wrapper as it
    // was.
    CZorvGFXInterface::RegisterClass(state);
    CZorvGFXInterface::Push(state, CZorvGFXInterface::GetScriptObject());
    lua_setglobal(state, global);
    return state;
}

// Runs a chunk in the state; the error text, or "" when it ran.
std::string ErrorOf(lua_State* state, const char* chunk) {
    std::string error;
    // An error value that is neither a string nor a number has no text, and "?" stands for it so
    // that a failure is never taken for success.
    if (luaL_dostring(state, chunk) != 0) error = lua_tostring(state, -1) ? lua_tostring(state, -1) : "?";
    // The text has been copied by now, so the stack can be emptied; this also drops whatever a
    // successful chunk returned and lets calls follow each other without the stack growing.
    lua_settop(state, 0);
    return error;
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(MenuImages, ScriptsRequireANameForAnEntryAndAPatternForNone) {
    QV::CLua context;
    // The lock is declared after the context, so it is let go before the context is destroyed. It
    // is held for the whole test because the state is used directly down to the end.
    std::lock_guard<QV::CLuaLock> lock(*context.GetLuaLock());
    lua_State* state = PublishGraphics(context);
    // Lua adjusts the first call in this list to one value, so index -2 belongs to the pattern
    // even if it returns nothing, and -1 to the plain name.
    ASSERT_EQ(luaL_dostring(state, "return graphics:require('hud\\\\icons\\\\*'), graphics:require('x')"), 0)
        << lua_tostring(state, -1);
    EXPECT_FALSE(lua_toboolean(state, -2)) << "a pattern returns no entry";
    EXPECT_TRUE(lua_toboolean(state, -1));
    EXPECT_EQ(CZorvGFXInterface::GetEntryCount(), 3) << "the pattern's two images and x";
    for (const char* name : {"a", "b", "x"}) WaitLoaded(CZorvGFXInterface::FindEntry(name));
}

TEST_F(MenuImages, AScriptsPrintMayAcquireImagesWhileTheListIsPrinted) {
    QV::CLua context;
    std::lock_guard<QV::CLuaLock> lock(*context.GetLuaLock());
    lua_State* state = PublishGraphics(context);
    CZorvGFXInterface::AcquireImage("ui\\foo");
    // This print changes the list while it is being listed. A listing that walked the live entries
    // could meet the new one or lose its place, so print must be called with the list free to
    // change.
    ASSERT_EQ(ErrorOf(state, "printed = 0 function print(...) printed = printed + 1 graphics:require('from_print') end"),
              "");
    CZorvGFXInterface::PrintToScript(state);
    ASSERT_EQ(ErrorOf(state, "assert(printed == 4, printed)"), "") << "title, one entry, end and total";
    const CZorvImageEntry* made = CZorvGFXInterface::FindEntry("from_print");
    ASSERT_NE(made, nullptr);
    // The entry is created by the first print and found again by the other three, one reference
    // for each call. The four calls also show that the new entry was not listed itself.
    EXPECT_EQ(made->referenceCount.load(), 4);
    for (const char* name : {"ui\\foo", "from_print"}) WaitLoaded(CZorvGFXInterface::FindEntry(name));
}

TEST_F(MenuImages, TheScriptObjectKeepsOneWrapperChecksItsCallsAndOutlivesNoList) {
    QV::CLua context;
    std::lock_guard<QV::CLuaLock> lock(*context.GetLuaLock());
    lua_State* state = PublishGraphics(context);
    ASSERT_EQ(ErrorOf(state, "graphics.mine = 7"), "");
    // Pushing the object a second time must give the wrapper that scripts already hold. A new one
    // would compare unequal and would lack the field mine stored a moment ago.
    PublishGraphics(context, "again");
    EXPECT_EQ(ErrorOf(state, "assert(rawequal(graphics, again)) assert(again.mine == 7)"), "")
        << "one wrapper per object, and a field stored on it stays";
    // The arguments are counted before the method runs, so one too many raises an error and
    // nothing is released.
    const std::string surplus = ErrorOf(state, "graphics:release('ui\\\\foo', 'surplus')");
    EXPECT_TRUE(Holds(surplus, "call parameter mismatch - too many or too few a parameter count declared, method "
                               "release in class QV_CZorvGFXInterface"))
        << surplus;
    // With a dot, the empty table takes the place of the object. It carries none, so the call is
    // refused by name before an entry for "x" can be made.
    const std::string dotted = ErrorOf(state, "graphics.require({}, 'x')");
    EXPECT_TRUE(Holds(dotted, "Attempt to call null object (did you type '.' instead of ':') method require in class "
                              "QV_CZorvGFXInterface?"))
        << dotted;
    EXPECT_EQ(CZorvGFXInterface::GetEntryCount(), 0) << "neither call reached the list";

    // Once the list is gone its script object is gone too; the wrapper a script kept reaches nothing.
    CZorvGFXInterface::Destroy();
    const std::string stale = ErrorOf(state, "graphics:require('x')");
    EXPECT_TRUE(Holds(stale, "Attempt to call null object (did you type '.' instead of ':') method require in class "
                             "QV_CZorvGFXInterface?"))
        << stale;
    CZorvGFXInterface::Create();  // for the fixture's own destruction
}

TEST_F(MenuImages, AMaskHoldsOneReferenceAndKeepsThePartUndrawnUntilItsImageArrives) {
    CZorvDrawTarget screen{640, 480};
    CZorvDrawState root;
    root.target = &screen;
    auto part = std::make_unique<CountingPart>();
    auto* child = new CountingPart;
    part->AddSubPart(child);

    part->SetMask("ui\\missing");
    CZorvImageEntry* missing = part->GetMask();
    ASSERT_NE(missing, nullptr);
    WaitLoaded(missing);
    // The part is not drawn, but rendering still marks the mask as used, so an entry that is
    // waiting for its image counts as wanted in this frame.
    part->Render(root, false);
    EXPECT_EQ(part->draws + child->draws, 0) << "a mask that never loads keeps the part and its sub-parts undrawn";
    EXPECT_TRUE(missing->usedThisFrame.load());

    // A new mask gives the old one's reference back; the loaded one lets the tree draw.
    part->SetMask("ui\\foo.img");
    // The old entry can be read at count 0 because no end of draw has run since the mask was
    // changed.
    EXPECT_EQ(missing->referenceCount.load(), 0);
    CZorvImageEntry* mask = part->GetMask();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->referenceCount.load(), 1);
    WaitLoaded(mask);
    part->Render(root, false);
    EXPECT_EQ(part->draws, 1);
    EXPECT_EQ(child->draws, 1);

    // The release walk asks for the mask's release; the end of draw unloads it and the restore walk
    // loads it again.
    part->ReleaseImagesInTree();
    EXPECT_TRUE(mask->releaseRequested.load());
    CZorvGFXInterface::EndOfDraw();
    ASSERT_TRUE(mask->released.load());
    part->RestoreImagesInTree();
    WaitLoaded(mask);
    EXPECT_NE(mask->image.load(), nullptr);

    // A pattern preloads and sets no mask; the part's end gives every reference back.
    part->SetMask("hud\\icons\\*");
    EXPECT_EQ(part->GetMask(), nullptr);
    EXPECT_EQ(mask->referenceCount.load(), 0);
    part->SetMask("ui\\bar");
    CZorvImageEntry* bar = part->GetMask();
    ASSERT_NE(bar, nullptr);
    WaitLoaded(bar);
    // The part gives the reference back as it is destroyed. The entry outlives it until the next
    // end-of-draw pass, which is why its count can still be checked.
    part.reset();
    EXPECT_EQ(bar->referenceCount.load(), 0);
    CZorvGFXInterface::EndOfDraw();
    EXPECT_EQ(CZorvGFXInterface::FindEntry("ui\\bar"), nullptr);
}

// ---- The mask pass ----------------------------------------------------------------------------------------

namespace {

// Records the offscreen target each draw was handed.
class TargetPart : public CZorvMenuItemPart {
public:
    // A null target is recorded too: it means the part drew straight to its normal target, without
    // the mask pass.
    void Draw(const CZorvDrawState& state) override { seen.push_back(state.offscreenTarget); }
    std::vector<qvImage*> seen;
};

}  // namespace

// The graphics system makes a renderer, whose compositor lends the mask pass its targets; the 2D commands
// are kept for reading.
class MaskPass : public MenuImages {
protected:
    // This runs before the first fixture object exists, so the maker is in place when the graphics
    // member is constructed. It is taken away after the last test so that other suites do not get
    // a renderer from it.
    static void SetUpTestSuite() { qv_Renderer_InstallMaker(); }
    static void TearDownTestSuite() { qv_GraphicSystem_SetRendererMaker(nullptr); }
    void SetUp() override {
        MenuImages::SetUp();
        // The pools set here belong to the fixture object, so the former ones are remembered and
        // put back before that object is destroyed.
        previousPools = qv_DynamicVertices_GetPools();
        qv_DynamicVertices_SetPools(&pools);
        qv_2D_Reset();
        qv_Display_SetBackBufferSize(640, 480);
        qv_Display_SetOpen(true);
        qv_2D_GetThreadState() = qv2DThreadState{};
        ASSERT_NE(qv_GetRenderer(), nullptr);
        compositor = &qv_GetRenderer()->GetCompositor();
        screen = CZorvDrawTarget{640, 480};
        root.target = &screen;
    }
    void TearDown() override {
        // Queued commands are dropped while the pools holding their vertices are still installed;
        // the base class then takes down the list and the content system.
        qv_2D_Reset();
        qv_Display_SetOpen(false);
        qv_DynamicVertices_SetPools(previousPools);
        MenuImages::TearDown();
    }
    // Reading empties the queue, so a command is reported once. The lists are joined in the order
    // they come, which lets a test check the order of drawing by index.
    std::vector<qv2DCommand> Drawn() {
        std::vector<qv2DCommand> all;
        for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists())
            for (const qv2DCommand& c : list.commands) all.push_back(c);
        return all;
    }

    qv_2d_test::KeepingPools pools;
    IDynamicVertexPools* previousPools = nullptr;
    QV::Compositor* compositor = nullptr;
    CZorvDrawTarget screen;
    CZorvDrawState root;
};

// A masked part and its sub-parts draw into a pooled target of the part's size, cleared first; the
// target is then drawn through the mask where the part stands, and rejoins the pool only after the frame.
TEST_F(MaskPass, APartAndItsSubPartsDrawIntoAPooledTargetShownThroughTheMask) {
    // The target is larger than the part, 64 by 64 against 40 by 30, to show that a fitting one is
    // reused and that only part of it is then displayed.
    qvImage* pooled = qv_Image_Create(64, 64, QV_IMAGE_8888, QV::kQvDynamicRenderTargetFlags, "pooled", nullptr);
    ASSERT_NE(pooled, nullptr);
    compositor->ReturnRenderTarget(pooled);
    auto part = std::make_unique<TargetPart>();
    part->SetSize(40.0f, 30.0f, 0, 0);
    part->SetPosition(100.0f, 50.0f, 0, 0);
    auto* child = new TargetPart;
    child->SetSize(10.0f, 10.0f, 0, 0);
    part->AddSubPart(child);
    // This sub-part is here for its quad: the recording parts queue nothing, so without it no
    // command would show that drawing inside the part really goes to the target.
    auto* graphic = new CZorvMIPGraphic;
    graphic->SetSize(8.0f, 8.0f, 0, 0);
    part->AddSubPart(graphic);
    part->SetMask("ui\\foo.img");
    ASSERT_NE(part->GetMask(), nullptr);
    // Until the mask has arrived the part is not drawn at all, so rendering earlier would leave
    // nothing to check.
    WaitLoaded(part->GetMask());
    qvImage* mask = part->GetMask()->image.load();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(compositor->GetPooledTargetCount(), 1u) << "setting the mask only looks at a fitting target";
    EXPECT_EQ(QV::Compositor::GetPendingRequestCount(), 0);

    part->Render(root, false);
    EXPECT_EQ(part->seen, std::vector<qvImage*>{pooled});
    EXPECT_EQ(child->seen, std::vector<qvImage*>{pooled}) << "sub-parts draw into the same target";
    EXPECT_EQ(compositor->GetPooledTargetCount(), 0u) << "held while its queued draws wait";
    EXPECT_EQ(compositor->GetTargetsReturningAfterFrame(), 1u);

    const std::vector<qv2DCommand> commands = Drawn();
    // Three commands in this order: the clear, the graphic's quad, and the quad that shows the
    // target. Showing it before the others would display old contents.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].destination, pooled) << "the clear of the used area";
    EXPECT_EQ(commands[0].blend, static_cast<std::uint32_t>(kQvZorvBlendNone));
    EXPECT_EQ(commands[1].destination, pooled) << "the graphic's quad goes into the target";
    const qv2DCommand& shown = commands[2];
    EXPECT_EQ(shown.destination, nullptr) << "the part's own target: the screen";
    EXPECT_EQ(shown.textureImage, pooled);
    EXPECT_EQ(shown.maskImage, mask);
    EXPECT_EQ(shown.blend, static_cast<std::uint32_t>(kQvZorvBlendMask));
    const std::vector<qv2DVertexTwoTextures> corners = qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(shown.vertexData);
    ASSERT_EQ(corners.size(), 4u);
    // The limits start beyond any corner, so the first one replaces them. The results follow from
    // position plus size: 100 + 40 = 140 across and 50 + 30 = 80 down.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f, maxU = 0.0f, maxV = 0.0f;
    for (const qv2DVertexTwoTextures& v : corners) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
        maxU = std::max(maxU, v.u0);
        maxV = std::max(maxV, v.v0);
    }
    EXPECT_FLOAT_EQ(minX, 100.0f);
    EXPECT_FLOAT_EQ(maxX, 140.0f);
    EXPECT_FLOAT_EQ(minY, 50.0f);
    EXPECT_FLOAT_EQ(maxY, 80.0f);
    // The part fills 40 of 64 columns and 30 of 64 rows, so the coordinates end at 0.625 and
    // 0.46875. Going on to 1 would squeeze the unused rest of the target into the quad.
    EXPECT_FLOAT_EQ(maxU, 40.0f / 64.0f) << "only the used corner of the target is shown";
    EXPECT_FLOAT_EQ(maxV, 30.0f / 64.0f);

    compositor->Maintain();
    EXPECT_EQ(compositor->GetPooledTargetCount(), 1u) << "back in the pool after the frame";
    EXPECT_EQ(compositor->GetTargetsReturningAfterFrame(), 0u);
}

// Setting a mask makes sure a target of the part's size exists, so the first frame is already masked; a
// part without an area asks for none and draws unmasked.
TEST_F(MaskPass, SettingTheMaskReadiesATargetOfThePartsSize) {
    struct Case {
        float width, height;
        bool masked;
    };
    // The case without an area comes first because it expects an empty pool; the target made for
    // the second case would stay there and spoil that check.
    const Case cases[] = {{0.0f, 12.0f, false}, {24.0f, 12.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        auto part = std::make_unique<TargetPart>();
        part->SetSize(c.width, c.height, 0, 0);
        part->SetMask("ui\\foo.img");
        ASSERT_NE(part->GetMask(), nullptr);
        WaitLoaded(part->GetMask());
        // The sizes are read before rendering, which takes the target out of the pool.
        const std::vector<std::pair<int, int>> made = compositor->GetPooledTargetSizes();
        part->Render(root, false);
        // One draw is expected in both cases: having no target drops the mask, not the part.
        ASSERT_EQ(part->seen.size(), 1u);
        if (c.masked) {
            EXPECT_EQ(made, (std::vector<std::pair<int, int>>{{24, 12}})) << "made and waiting in the pool";
            EXPECT_NE(part->seen[0], nullptr);
        } else {
            EXPECT_TRUE(made.empty());
            EXPECT_EQ(part->seen[0], nullptr);
            EXPECT_TRUE(Drawn().empty()) << "no clear and no masked quad";
        }
        Drawn();
        compositor->Maintain();
    }
}
