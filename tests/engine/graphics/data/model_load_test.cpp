// Loading models by name while another load of the same file runs, saving the models of a hierarchy,
// resaving, and the "MODL" chunk reader.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/model_file_test_support.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/platform/qv_ByteCursor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using QV::Material;
using QV::Model;

namespace qv_modelload_test {

// A folder with one saved model "crate.MDL" whose part names a material, and the content system on.
class ModelLoad : public testing::Test {
protected:
    // The file is written first and its folder registered afterwards, so the tests can load it by
    // the bare name "crate". The test drops its own references to the material and the source
    // model, which means that a later load has to build the model from the file.
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        Material* paint = new Material("paint");
        Model* source = qv_modelfile_test::RenderQuad("crate", paint);
        paint->Release();
        ASSERT_EQ(qv_Model_Save(source, (dir / "crate").c_str(), false, true), 0);
        source->Release();
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
    }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // Members are destroyed after TearDown has run, so the folder outlives the content system that
    // was pointed at it.
    qv_files_test::TempFolder dir;
    const std::string path = "crate";
};

TEST_F(ModelLoad, ASecondLoadOfTheSameFileSharesTheFirstLoadsModel) {
    // The first load stops inside the reader (at its material look-up) until the second has started.
    std::mutex lock;
    std::condition_variable changed;
    // Both flags are read and written only under the mutex. One condition variable serves both, so
    // each side waits with a predicate and the notifications use notify_all.
    bool inside = false, release = false;
    QV::ModelContext holding;
    // Runs on the loader thread, in the middle of the read. The wait gives up the mutex while it
    // sleeps, which lets the main thread see inside and later set release. Returning false reports
    // that no material was found, and the load continues.
    holding.materialLookup = [&](const char*, Material**) {
        std::unique_lock<std::mutex> hold(lock);
        inside = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
        return false;
    };
    Model* first = nullptr;
    std::thread loader([&] { first = qv_Model_Load(path.c_str(), &holding); });
    {
        std::unique_lock<std::mutex> hold(lock);
        // Once this returns, the first load is known to be in the middle of its read, so the
        // second cannot start ahead of it.
        changed.wait(hold, [&] { return inside; });
    }
    Model* second = nullptr;
    // The follower may reach the load while the first is still held, or only after it has
    // finished. Both timings must give the same model, because the first reference is not dropped
    // until both threads are joined.
    std::thread follower([&] { second = qv_Model_Load(path.c_str(), nullptr); });
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    changed.notify_all();
    loader.join();
    follower.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 2) << "each load holds a reference of its own";
    first->Release();
    second->Release();
}

TEST_F(ModelLoad, AModelThatIsNeverSharedIsCopiedForTheNextLoad) {
    Model* first = qv_Model_Load(path.c_str(), nullptr);
    ASSERT_NE(first, nullptr);
    Model* shared = qv_Model_Load(path.c_str(), nullptr);
    EXPECT_EQ(shared, first);
    EXPECT_EQ(first->GetRefCount(), 2) << "a shared load hands out one more reference";
    shared->Release();
    // The flag is set on a model that is already loaded, and first stays referenced through the
    // next load. The new model therefore cannot reuse its address, and the pointer comparison
    // means what it says.
    first->modelFlags |= QV::kModelFlag_NotShared;
    Model* second = qv_Model_Load(path.c_str(), nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_STREQ(second->name, "crate");
    first->Release();
    second->Release();
}

TEST_F(ModelLoad, ALoadOfItsOwnFileFromInsideTheReadFailsInsteadOfWaitingForItself) {
    // A dummy value that is not null and is not dereferenced. Finding null afterwards proves that
    // the nested load ran and failed, not that the callback was skipped.
    Model* inner = reinterpret_cast<Model*>(1);
    QV::ModelContext reentrant;
    // The nested call runs on the thread that is doing the outer read. Waiting for that read to
    // finish, as a second thread does, would deadlock.
    reentrant.materialLookup = [&](const char*, Material**) {
        inner = qv_Model_Load(path.c_str(), nullptr);
        return false;
    };
    Model* outer = qv_Model_Load(path.c_str(), &reentrant);
    EXPECT_EQ(inner, nullptr);
    ASSERT_NE(outer, nullptr) << "the outer load goes on";
    outer->Release();
}

TEST_F(ModelLoad, AFindCallbackEndsTheLoadBeforeTheFileIsOpened) {
    // Static storage lets the lambda below reach the pointer without capturing it.
    static Model* supplied = nullptr;
    supplied = qv_Model_Create(0, 0, nullptr, "supplied", 0);
    QV::ModelContext finder;
    // The comma expression stores the model first and then returns true, which tells the loader
    // that the name is resolved.
    finder.modelNameHook = [](const char*, Model** out) { return *out = supplied, true; };
    // The saved part names a material, so reading the file would get here. A call therefore means
    // that the hook did not stop the load.
    finder.materialLookup = [](const char*, Material**) -> bool { ADD_FAILURE() << "the file was read"; return false; };
    EXPECT_EQ(qv_Model_Load(path.c_str(), &finder), supplied);
    supplied->Release();
}

TEST_F(ModelLoad, ResavingWritesTheModelBackUnderItsName) {
    // Outside the content system a name is a path, and the model is written back where it was read.
    qv_Content_SetEnabled(false);
    // A name with no file behind it makes the resave report failure.
    EXPECT_FALSE(qv_Model_Resave((dir / "absent").c_str()));
    EXPECT_TRUE(qv_Model_Resave((dir / "crate").c_str()));
    Model* again = qv_Model_Load((dir / "crate").c_str(), nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->geometry->VertexCount(), 4u);
    again->Release();
}

TEST(ModelSave, AHierarchySavesEachNamedModelWithTheLumpsMaterialLentToBareFaces) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    Material* lent = new Material("lent");
    QV::Lump root("root");
    auto* holder = new QV::Lump("holder");
    root.AppendChild(holder);
    holder->SetMaterial(lent);
    Model* box = qv_Model_CreateBox("boxy", {{0, 0, 0}, {1, 1, 1}}, 0, nullptr);
    holder->SetObject(box);
    // The lump keeps the box alive from here on, and the pointer is used below on the strength of
    // that.
    box->Release();
    ASSERT_EQ(qv_Model_SaveLumpTree(&root, dir.Path().c_str(), true, false), 0);
    EXPECT_TRUE(qv_files_test::Exists(dir / "boxy.MDL"));
    EXPECT_EQ(box->appData->faces[0].material, nullptr) << "the lent material is taken back";
    EXPECT_FALSE(qv_Model_UsesMaterial(box, lent));

    // The box in memory has lost the material again, so finding its name in the file shows that it
    // was lent during the write.
    const std::string text = qv_files_test::ReadBytes(dir / "boxy.MDL");
    EXPECT_NE(text.find("lent"), std::string::npos) << "the faces were saved with the lump's material";

    const std::string longFolder(512, 'a');
    EXPECT_EQ(qv_Model_SaveLumpTree(&root, longFolder.c_str(), true, false), 30) << "refused, never cut";
    // The lump lets go of the material before the test drops its own reference, so the pointer is
    // still valid when it is detached.
    holder->SetMaterial(nullptr);
    lent->Release();
}

// The body of a "MODL" chunk as it follows the tag.
std::vector<std::uint8_t> ChunkOf(std::uint32_t length, const std::string& name) {
    // The length is a little-endian word passed separately from the name, which lets a test
    // declare a length that the data does not have.
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    // The name has no terminator and is padded with zeros to a multiple of four: 4 + 5 bytes
    // become 12, while a total that already divides by four gets none.
    bytes.insert(bytes.end(), name.begin(), name.end());
    while (bytes.size() % 4) bytes.push_back(0);
    return bytes;
}

TEST(ModelChunk, TheChunkNamesTheModelAndTheCallbackSeesItFirst) {
    // Static so that the callback needs no capture. It also outlives the test, hence the clear
    // before use.
    static std::vector<std::string> seen;
    seen.clear();
    QV::LumpContext context;
    context.perLumpCallback = [](QV::Lump*, const char* full, const char* name, QV::LumpContext&) { seen.push_back(std::string(full) + "|" + name); };
    qv_files_test::LogCapture log;

    const std::vector<std::uint8_t> named = ChunkOf(5, "abcde");
    QV::ByteCursor cursor(named.data(), named.data() + named.size());
    EXPECT_EQ(qv_Model_ReadChunk(cursor, "folder\\", nullptr, 0x400, context), nullptr) << "no such model";
    EXPECT_EQ(cursor.Left(), 0u) << "the name and its padding were read";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "folder\\abcde|abcde");

    // Only the folder is cut. The name is appended whole, so the full string has 255 + 5 = 260
    // characters.
    const std::string longFolder(300, 'f');
    QV::ByteCursor again(named.data(), named.data() + named.size());
    qv_Model_ReadChunk(again, longFolder.c_str(), nullptr, 0x400, context);
    EXPECT_EQ(seen.back(), std::string(255, 'f') + "abcde|abcde") << "the folder is cut at 255 characters";

    // In this layout no length word comes first. The name ends at the first zero, but all 32 bytes
    // are consumed.
    std::vector<std::uint8_t> fixed(32, 0);
    std::memcpy(fixed.data(), "oldname", 7);
    QV::ByteCursor old(fixed.data(), fixed.data() + fixed.size());
    qv_Model_ReadChunk(old, "", nullptr, 0x3FF, context);
    EXPECT_EQ(seen.back(), "oldname|oldname") << "before 0x400 the name is a fixed 32-byte field";
    EXPECT_EQ(old.Left(), 0u);

    const std::size_t calls = seen.size();
    // These bytes are complete, so it is the length of 255 itself that gets refused. The next
    // chunk has an acceptable length of 40 but only eight bytes behind it.
    const std::vector<std::uint8_t> tooLong = ChunkOf(255, std::string(255, 'n'));
    QV::ByteCursor refused(tooLong.data(), tooLong.data() + tooLong.size());
    EXPECT_EQ(qv_Model_ReadChunk(refused, "", nullptr, 0x400, context), nullptr);
    const std::vector<std::uint8_t> truncated = ChunkOf(40, "short");
    QV::ByteCursor cut(truncated.data(), truncated.data() + truncated.size());
    EXPECT_EQ(qv_Model_ReadChunk(cut, "", nullptr, 0x400, context), nullptr);
    EXPECT_EQ(seen.size(), calls) << "malformed chunks load nothing";
}

TEST_F(ModelLoad, ASkinChunkBindsANewSkinnedModelToTheLoadedMesh) {
    qv_GraphicsData_Startup();
    QV::LumpContext context;
    const std::vector<std::uint8_t> chunk = ChunkOf(5, "crate");
    QV::ByteCursor cursor(chunk.data(), chunk.data() + chunk.size());
    // Read the way object files read it: through the reader registered for the save type.
    const qvLumpObjectResult read = AllocateUsingSaveType(cursor, "", qv_SaveType("SKIN"), nullptr, 0x400, context);
    ASSERT_NE(read.object, nullptr);
    QV::SkinnedModel* skinned = read.object->AsSkinnedModel();
    ASSERT_NE(skinned, nullptr);
    ASSERT_NE(skinned->mesh, nullptr);
    EXPECT_STREQ(skinned->mesh->name, "crate");
    // The reader has handed its own load reference over to the instance, so releasing the instance
    // also gives up the mesh.
    EXPECT_EQ(skinned->mesh->GetRefCount(), 1) << "the instance holds the only reference";
    EXPECT_EQ(skinned->frame, -1);
    skinned->Release();

    // Taken after the first instance is gone. A model or an instance left over from the failed
    // read below would raise the count.
    const std::size_t before = qv_Model_GetLoadedCount();
    const std::vector<std::uint8_t> absent = ChunkOf(6, "absent");
    QV::ByteCursor missing(absent.data(), absent.data() + absent.size());
    qv_files_test::LogCapture log;
    EXPECT_EQ(qv_SkinnedModel_ReadChunk(missing, "", nullptr, 0x400, context), nullptr);
    EXPECT_EQ(qv_Model_GetLoadedCount(), before) << "nothing is left behind";
}

}  // namespace qv_modelload_test
