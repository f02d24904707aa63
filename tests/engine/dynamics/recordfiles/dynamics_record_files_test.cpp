// Dynamics record files: the header loop (other names, bad headers), every record kind read from text and
// written back, the engine's tables and volume trees and a jointed hierarchy saved and loaded again,
// golden text and binary output, the collection's order and callback, and malformed, truncated and
// corrupted files refused with nothing left behind.
#include "engine/dynamics/dynamics_TestSupport.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/descriptions/qv_DynBinaryBlocks.h"
#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/dynamics/recordfiles/qv_DynRecordFiles.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Error.h"
#include "support/byte_builder.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {
using namespace qv_dynamics_test;

// Deleter for the smart pointer below. The first flag gives up the collection itself and the
// second destroys the objects its items refer to, so a test that ends early at a failed assertion
// still gives back its substances, pools and trees.
struct CollectionFree {
    void operator()(qvDynRecordCollection* c) const { qv_DynIO_FreeCollection(c, true, true); }
};
using CollectionPtr = std::unique_ptr<qvDynRecordCollection, CollectionFree>;

// What the engine's tables hold, to show that a failed read leaves them as they were.
struct TableCounts {
    // Used slots, unlike the next field, which counts the free ones: a leaked substance raises
    // this number, a leaked tree lowers that one.
    int substances = 0;
    int freeTrees = 0;
    int pools = 0;
    // Compares all three counts, so one EXPECT_EQ against an earlier snapshot shows a leak in any
    // of the tables.
    bool operator==(const TableCounts&) const = default;
};

// Brings up files, volumes and the record pool around each test. The static helpers turn text into
// a collection and back; the tests compare Counts() before and after to see that nothing stays in
// the tables.
class RecordFilesTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        qv_File_Init();
        ASSERT_EQ(qv_DynVolume_Init(), 0);
        // Each record read takes an item from this pool. Without it qv_DynIO_AddRecord returns
        // null, so no test here could read a record.
        ASSERT_EQ(qv_DynIO_CreateRecordPool(), 0);
    }
    // A test's CollectionPtr locals are gone by now, since they end with the test body. Their
    // destroying deleter therefore runs while the volumes, body pools and record pool are still
    // up, which it needs to release what the collection holds.
    void TearDown() override {
        qv_DynPool_Shutdown();
        qv_DynVolume_Shutdown();
        qv_DynIO_DestroyRecordPool();
        qv_DynLabel_ClearUser();
        qv_File_Shutdown();
        DynamicsTest::TearDown();
    }

    // Takes a snapshot of the tables. Call it with no collection alive, or with the same ones
    // alive both times, because a loaded collection's substances, trees and pools count too.
    static TableCounts Counts() {
        TableCounts c;
        for (int slot = 0; slot < kQvSubstanceSlots; ++slot) c.substances += qv_Substance_IsUsed(slot) ? 1 : 0;
        c.freeTrees = qv_DynVolume_CountFreeTrees();
        // The whole condition comes before the ?: operator, so a pool adds 1 if it has a capacity
        // or merely exists. A pool left behind with no bodies is still noticed.
        for (int n = 1; n <= kQvBodyPools; ++n) c.pools += qv_DynPool_GetCapacity(n) > 0 || PoolInUse(n) ? 1 : 0;
        return c;
    }
    // Pool numbers start at 1 and the array at 0: pool 1 is bodyPools[0].
    static bool PoolInUse(int n) { return qv_Dynamics_State().pool.bodyPools[static_cast<std::size_t>(n - 1)] != nullptr; }

    // Reads the text; the code, and the collection on success.
    static int Read(const std::string& text, CollectionPtr* out, qvDynRecordCallBack callback = nullptr) {
        // The script is closed whether or not the read succeeds, and the collection outlives it:
        // callers look at names and labels after this function has returned.
        qvScript* script = qv_Scripting_FromString(text);
        qvDynRecordCollection* collection = nullptr;
        const int code = qv_DynIO_ReadRecords(script, &collection, callback);
        qv_Scripting_Close(script);
        // A failed read must hand out no collection. As this check sits in the helper, every
        // malformed, cut or corrupted text below goes through it.
        if (code != 0) {
            EXPECT_EQ(collection, nullptr);
        }
        // Frees whatever the pointer held, but only after the new text has been read. Two
        // collections can thus hold table slots at once, so a test that counts slots resets the
        // pointer itself first.
        out->reset(collection);
        return code;
    }
    // The collection's records as a file's text.
    std::string Written(const qvDynRecordCollection* collection, int flags = kQvDynIOText) {
        const std::string path = folder / "written.txt";
        // Opened as binary so that the file keeps the writer's exact bytes: the expected texts
        // tell \n after a header from \r\n after a value. Each call overwrites the same file.
        qvFileHandle* file = qv_FOpen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(qv_DynIO_WriteRecords(file, collection, flags), 0);
        qv_FClose(file);
        return qv_test::ReadAll(path);
    }
    std::string Save(const std::string& text, const char* name) {
        const std::string path = folder / name;
        qv_test::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        return path;
    }
    // Record kinds start at 1 and the arrays at 0, hence the kind - 1 here and in First.
    static int Count(const qvDynRecordCollection* c, int kind) { return c->counts[kind - 1]; }
    template <class T>
    static T* First(const qvDynRecordCollection* c, int kind) {
        // The front item is the record of this kind read last; an empty list gives null. The cast
        // is unchecked, so T must match the kind. Substances and pools are found through the
        // item's number instead, as the round-trip test does.
        return c->lists[kind - 1] ? static_cast<T*>(c->lists[kind - 1]->object) : nullptr;
    }

    // Each test gets a fixture of its own and so a folder of its own, which lets several tests use
    // the same file names.
    qv_test::TempFolder folder{"qv_records"};
};

// One sphere in the writer's own layout. It starts with a newline, so it can be put after any
// other text and its header still begins a line.
const char* const kFormRecord = "\n[QVDForm]\nSphere\r\n1.000000,2.000000,3.000000\r\n0.500000\r\n";

TEST_F(RecordFilesTest, HeadersOfOtherNamesArePassedOverAndABadHeaderEndsTheFile) {
    struct Case {
        const char* what;
        std::string text;
        int forms;
    };
    // Each text with a bad header has a well-formed form after it, so the count tells the two
    // outcomes apart. With a form on both sides of the header, 1 means that reading stopped there.
    // After the 63-character name, 1 means that the name was skipped and the form behind it was
    // read. 63 characters is the longest name accepted.
    const Case cases[] = {
        {"another name first", std::string("[Something]\nvalue\n1,2,3\n") + kFormRecord, 1},
        {"names in any case", "[qvdform]\nSphere\n0,0,0\n1\n[QVDFORM]\nSphere\n0,0,0\n2\n", 2},
        {"a hyphen ends it", std::string(kFormRecord) + "[QVD-Form]\nSphere\n0,0,0\n1\n" + kFormRecord, 1},
        {"a space ends it", std::string(kFormRecord) + "[QVD Form]\n" + kFormRecord, 1},
        {"a name of 64 characters ends it", std::string(kFormRecord) + "[" + std::string(64, 'Q') + "]\n" + kFormRecord, 1},
        {"a name of 63 characters is passed over", "[" + std::string(63, 'Q') + "]\n" + kFormRecord, 1},
        {"comments and blank lines", "// saved\n\n[QVDForm]\n// a sphere\nSphere\n\n0,0,0\n1\n", 1},
        {"nothing at all", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollectionPtr collection;
        // A bad header ends the reading without an error: the code is still 0 and the records
        // before it are kept.
        ASSERT_EQ(Read(c.text, &collection), 0);
        EXPECT_EQ(Count(collection.get(), kQvRecordForm), c.forms);
    }
}

TEST_F(RecordFilesTest, FormsAndShapesComeBackNewestFirstAndAreWrittenInThatOrder) {
    std::vector<int> told;
    // The callback is passed as a plain function pointer, so the lambda can't capture told. It
    // reaches the vector through this static pointer instead, which has to be set before the read.
    static std::vector<int>* s_told;
    s_told = &told;
    CollectionPtr collection;
    ASSERT_EQ(Read("[QVDForm]\nSphere\n0,0,0\n1\n"
                   "[QVDShape]\nSteel\n1\nAlignedCuboid\n0,0,0\n1,2,3\n"
                   "[QVDForm]\nTicTac\n0,0,0\n0,1,0\n0.5\n",
                   &collection, [](int kind, qvDynRecordItem*) { s_told->push_back(kind); }),
              0);
    // The callback hears of the records in file order, while the lists below hold the newest
    // first.
    EXPECT_EQ(told, (std::vector<int>{kQvRecordForm, kQvRecordShape, kQvRecordForm}));
    ASSERT_EQ(Count(collection.get(), kQvRecordForm), 2);
    EXPECT_EQ(First<qvForm>(collection.get(), kQvRecordForm)->type, QV_FORM_TICTAC);
    // 12 is the label of the name Steel, here and in the other tests.
    EXPECT_EQ(First<qvShape>(collection.get(), kQvRecordShape)->label, 12);
    // The writer goes kind by kind, not in file order: both forms come before the shape that stood
    // between them, and TicTac, read last, comes first. It also writes a form_collision_groups
    // entry for each record, though the text read had none.
    EXPECT_EQ(Written(collection.get()),
              "\n[QVDForm]\nTicTac\r\n0.000000,0.000000,0.000000\r\n0.000000,1.000000,0.000000\r\n0.500000\r\n"
              "\r\nform_collision_groups\r\n1\r\n"
              "\n[QVDForm]\nSphere\r\n0.000000,0.000000,0.000000\r\n1.000000\r\n"
              "\r\nform_collision_groups\r\n1\r\n"
              "\n[QVDShape]\nSteel\r\n1\r\nAlignedCuboid\r\n0.000000,0.000000,0.000000\r\n1.000000,2.000000,3.000000\r\n"
              "\r\nform_collision_groups\r\n1\r\n");
}

// Only the record's body turns binary. The header stays text, so the loop that looks for headers
// can still find the record.
TEST_F(RecordFilesTest, WithoutTheTextFlagShapesAndFormsAreWrittenInTheirBinaryForm) {
    CollectionPtr collection;
    ASSERT_EQ(Read("[QVDShape]\nSteel\n1\nSphere\n1,2,3\n0.5\n", &collection), 0);
    const std::string written = Written(collection.get(), 0);
    qv_test::Bytes expected;
    // After the header come the label as zero-ended text, the number of forms (1), the form's
    // type, its centre and its radius.
    expected.Text("\n[QVDShape]\n").Text("Steel").U8(0).U32(1).U32(QV_FORM_SPHERE).V3(1, 2, 3).F32(0.5f);
    expected.U32(0).U16(1).U16(0).U8(0);
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), expected.b);
}

TEST_F(RecordFilesTest, AVolumeKeepsItsValuesAndItsChildrenComeBackReversed) {
    // A volume is a label, flags, a name or number, three axis rows, a position, a shape and a
    // child count, followed by the children in the same layout. Bit 8 of the flags says that the
    // third entry is a name: 9 is 8 + 1, so TheHall is one, while C1 has flags 0 and keeps 17 as a
    // number.
    const std::string text =
        "[QVDVolume]\nSteel\n9\nTheHall\n"
        "1,0,0\n0,1,0\n0,0,1\n4,5,6\n"
        "Default\n1\nAlignedCuboid\n-1,-1,-1\n1,1,1\n"
        "2\n"
        "C1\n0\n17\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n0\n"
        "C2\n65544\n7\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n0\n";
    CollectionPtr collection;
    ASSERT_EQ(Read(text, &collection), 0);
    const qvDynVolume* volume = First<qvDynVolume>(collection.get(), kQvRecordVolume);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->label, 12);
    // Only the low 16 bits are compared, because the volume may carry internal flags above them.
    EXPECT_EQ(volume->flags & 0xFFFFu, 9u);
    ASSERT_NE(volume->userName, nullptr);
    EXPECT_STREQ(volume->userName, "TheHall");
    // Row 3 of the placement is the position, so [3][2] is the z of 4,5,6.
    EXPECT_FLOAT_EQ(volume->placement.m[3][2], 6.0f);
    ASSERT_NE(volume->shape, nullptr);
    EXPECT_FLOAT_EQ(volume->shape->bounds.max.x, 1.0f);
    // Each child read goes to the front of the list, so C2, the last in the file, is the first
    // child.
    const qvDynVolume* first = qv_DynVolume_FirstChild(volume);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(qv_DynLabel_GetName(first->label), "C2");
    // The internal bit 0x10000 of the file is not taken; the named-value bit 8 is, so "7" is its name.
    EXPECT_EQ(first->flags & kQvVolumeBorrowedMemory, 0u);
    ASSERT_NE(first->userName, nullptr);
    EXPECT_STREQ(first->userName, "7");
    const qvDynVolume* second = qv_DynVolume_NextSibling(first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(qv_DynLabel_GetName(second->label), "C1");
    EXPECT_EQ(second->userValue, 17u);
    EXPECT_EQ(second->parent, volume);

    // Written back, the children are in list order (C2, C1), so a second read flips them again.
    const std::string written = Written(collection.get());
    // C2 was read with flags 65544, which is 0x10000 + 8. Only the 8 was kept, so 8 is what is
    // written.
    EXPECT_NE(written.find("C2\r\n8\r\n7\r\n"), std::string::npos) << written;
    CollectionPtr again;
    ASSERT_EQ(Read(written, &again), 0);
    const qvDynVolume* back = First<qvDynVolume>(again.get(), kQvRecordVolume);
    EXPECT_STREQ(qv_DynLabel_GetName(qv_DynVolume_FirstChild(back)->label), "C1");
}

TEST_F(RecordFilesTest, VolumeTreesAreSavedWithoutTheDefaultTreeAndLoadIntoFreeSlots) {
    // This tree is made first and set as the default one, so that the save has something to leave
    // out. Its label, 42, names the text that the file is searched for below.
    qvDynVolumeTree* default_tree = qv_DynVolume_CreateTree(nullptr, true, nullptr, nullptr, nullptr, 42);
    qv_DynVolume_SetDefaultTree(default_tree);
    qvDynVolumeTree* a = qv_DynVolume_CreateTree(nullptr, true, nullptr, nullptr, nullptr, 12);
    qvM34 at{};
    qv_M34_SetIdentity(&at);
    at.m[3][0] = 3.0f;
    qvDynVolume* child = qv_DynVolume_CreateVolume(nullptr, &at, nullptr);
    child->label = 13;
    qv_DynVolume_AddChild(a->root, child);
    qvDynVolumeTree* b = qv_DynVolume_CreateTree(nullptr, true, nullptr, nullptr, nullptr, qv_DynLabel_Register("Tree B"));
    const std::string path = folder / "trees.txt";
    ASSERT_EQ(qv_DynIO_SaveVolumeTrees(path.c_str()), 0);
    const std::string text = qv_test::ReadAll(path);
    // The highest slot first; the default tree is not saved.
    EXPECT_EQ(text.find("\n[QVDVolumeTree]\nTree B\r\n"), 0u) << text;
    EXPECT_NE(text.find("\n[QVDVolumeTree]\nSteel\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Default medium volume tree"), std::string::npos);

    // Both trees go before the load, so the two loaded ones need free slots and the count that
    // follows can show exactly how many they took.
    qv_DynVolume_DestroyTree(a);
    qv_DynVolume_DestroyTree(b);
    const int free_before = qv_DynVolume_CountFreeTrees();
    qvDynRecordCollection* loaded = nullptr;
    ASSERT_EQ(qv_DynIO_LoadRecordFile(path.c_str(), &loaded, nullptr), 0);
    CollectionPtr collection(loaded);
    EXPECT_EQ(qv_DynVolume_CountFreeTrees(), free_before - 2);
    ASSERT_EQ(Count(loaded, kQvRecordVolumeTree), 2);
    // The file holds Tree B and then Steel, and the list is newest first.
    const auto* steel = First<qvDynVolumeTree>(loaded, kQvRecordVolumeTree);  // read last: at the front
    EXPECT_EQ(steel->label, 12);
    ASSERT_NE(steel->root, nullptr);
    const qvDynVolume* read_child = qv_DynVolume_FirstChild(steel->root);
    ASSERT_NE(read_child, nullptr);
    EXPECT_EQ(read_child->label, 13);
    // The tree pointer has to be right below the root as well: a child read from the file belongs
    // to the loaded tree, not to the one it was saved from.
    EXPECT_EQ(read_child->tree, steel);
    EXPECT_FLOAT_EQ(read_child->placement.m[3][0], 3.0f);
    collection.reset();  // with destruction: the trees go and their slots are free again
    EXPECT_EQ(qv_DynVolume_CountFreeTrees(), free_before);
}

// There are 32 tree slots. The first 32 records succeed and the last finds no slot, so the load
// must destroy 32 finished trees before it reports the error.
TEST_F(RecordFilesTest, AThirtyThirdTreeFailsAndTheTreesReadBeforeAreDestroyed) {
    std::string text;
    for (int i = 0; i < 33; ++i) text += "[QVDVolumeTree]\nSteel\nSteel\n0\n0\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n0\n";
    const TableCounts before = Counts();
    // All slots are free because the fixture makes no default tree. With one in place, an earlier
    // record would already fail.
    ASSERT_EQ(before.freeTrees, 32);
    const std::string path = Save(text, "many.txt");
    // Starts as a pointer that is not null, to show that a failed load sets it to null itself. It
    // is never followed.
    qvDynRecordCollection* loaded = reinterpret_cast<qvDynRecordCollection*>(0x1);
    EXPECT_EQ(qv_DynIO_LoadRecordFile(path.c_str(), &loaded, nullptr), kQvRecordErrNoMemory);
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(Counts(), before);
}

TEST_F(RecordFilesTest, PhysicsTablesOfAFreshEngineAreAnEmptyFileThatLoadsEmpty) {
    const std::string path = folder / "tables.txt";
    ASSERT_EQ(qv_DynIO_SavePhysicsTables(path.c_str()), 0);
    EXPECT_EQ(qv_test::ReadAll(path), "");
    qvDynRecordCollection* loaded = nullptr;
    // An empty file is no error: the load succeeds and gives a collection whose lists are all
    // empty.
    ASSERT_EQ(qv_DynIO_LoadRecordFile(path.c_str(), &loaded, nullptr), 0);
    CollectionPtr collection(loaded);
    for (int kind = 1; kind <= kQvRecordKinds; ++kind) EXPECT_EQ(Count(loaded, kind), 0);
}

TEST_F(RecordFilesTest, SubstancesAndPoolsRoundTripThroughTheTables) {
    qvSubstanceDesc soft{};
    soft.density = 250.0f;
    soft.staticFriction = 0.5f;
    soft.dynamicFriction = 0.25f;
    soft.restitution = 0.125f;
    soft.bumpMagnitude = 1.0f;
    soft.bumpWavelength = 2.0f;
    soft.bumpIrregularity = 3.0f;
    soft.id = 12;
    const int with_extra = qv_Substance_Add(soft);
    // The surface has five values, but the file's extra data holds only the first four. The 9 is
    // there to show that: after loading, the fifth value is 0.
    qv_Substance_SetSurface(with_extra, qvSubstanceSurface{{0.1f, 0.2f, 0.3f, 0.4f, 9.0f}});
    // The descriptor is used again with only the label changed, so the two records differ in their
    // name and in their extra data.
    soft.id = qv_DynLabel_Register("Sponge");
    const int plain = qv_Substance_Add(soft);
    QV::Lump* templ = BodyLump();
    templ->SetName("crate");
    templ->physicsObject->mass = 7.0f;
    const int pool = qv_DynPool_CreateBodyPool(templ, 3, 1, static_cast<std::int16_t>(qv_DynLabel_Register("Crates")));
    ASSERT_EQ(pool, 1);

    const std::string path = folder / "tables.txt";
    ASSERT_EQ(qv_DynIO_SavePhysicsTables(path.c_str()), 0);
    const std::string text = qv_test::ReadAll(path);
    // rfind with position 0 matches only at the start of the text, so this checks how the file
    // begins. Sponge was added second and is written first: the tables are saved from the highest
    // slot down.
    EXPECT_EQ(text.rfind("\n[QVDSubstance]\nSponge\r\n250.000000\r\n0.500000\r\n0.250000\r\n0.125000\r\n"
                         "1.000000\r\n2.000000\r\n3.000000\r\nno_extra_data\r\n"
                         "\n[QVDSubstance]\nSteel\r\n250.000000\r\n0.500000\r\n0.250000\r\n0.125000\r\n"
                         "1.000000\r\n2.000000\r\n3.000000\r\nextra_data\r\n0.100000\r\n0.200000\r\n0.300000\r\n0.400000\r\n"
                         "\n[QVDPool]\nCrates\r\ncrate\r\n7.000000\r\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("(no_joint)\r\n(no_joint)\r\n3\r\n1\r\n"), std::string::npos) << text;

    // The pool and both substances are removed before the snapshot. The load then fills empty
    // tables, and the final comparison shows that freeing the collection removes all it added. The
    // pool takes its template with it, so templ must not be used from here on.
    qv_DynPool_ReleaseBodyPool(pool);
    qv_Substance_Remove(with_extra);
    qv_Substance_Remove(plain);
    const TableCounts before = Counts();
    qvDynRecordCollection* loaded = nullptr;
    ASSERT_EQ(qv_DynIO_LoadRecordFile(path.c_str(), &loaded, nullptr), 0);
    CollectionPtr collection(loaded);
    ASSERT_EQ(Count(loaded, kQvRecordSubstance), 2);
    // For a substance the item's number is its slot in the table. Steel is last in the file and so
    // at the front of the list; Sponge, without a surface, is the item after it.
    const int steel = loaded->lists[kQvRecordSubstance - 1]->number;  // read last
    const qvSubstance* s = qv_Substance_Get(steel);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, 12);
    EXPECT_FLOAT_EQ(s->dynamicFriction, 0.25f);
    EXPECT_FLOAT_EQ(s->bumpIrregularity, 3.0f);
    ASSERT_NE(s->surface, nullptr);
    EXPECT_FLOAT_EQ(s->surface->values[3], 0.4f);
    EXPECT_FLOAT_EQ(s->surface->values[4], 0.0f);
    EXPECT_EQ(qv_Substance_Get(loaded->lists[kQvRecordSubstance - 1]->next->number)->surface, nullptr);
    ASSERT_EQ(Count(loaded, kQvRecordPool), 1);
    const int read_pool = loaded->lists[kQvRecordPool - 1]->number;
    EXPECT_EQ(qv_DynPool_GetCapacity(read_pool), 3);
    const qvDynBodyPool* p = qv_Dynamics_State().pool.bodyPools[static_cast<std::size_t>(read_pool - 1)].get();
    // The pool keeps its label as a signed 16-bit value. The cast back to unsigned keeps a label
    // above 32767 from turning negative.
    EXPECT_STREQ(qv_DynLabel_GetName(static_cast<std::uint16_t>(p->value)), "Crates");
    EXPECT_EQ(p->cloneOptions, 1u);
    EXPECT_STREQ(p->templateLump->GetName(), "crate");
    EXPECT_FLOAT_EQ(p->templateLump->physicsObject->mass, 7.0f);
    collection.reset();  // destruction removes the substances and releases the pool with its template
    EXPECT_EQ(Counts(), before);
}

TEST_F(RecordFilesTest, AJointedHierarchyIsSavedInReverseAndReadBack) {
    auto root = std::make_unique<QV::Lump>("root");
    QV::Lump* arm = new QV::Lump("arm");
    QV::Lump* hand = new QV::Lump("hand");
    root->AppendChild(arm);
    arm->AppendChild(hand);
    // A lump without a physics object has nothing to save: four lumps go in and three records come
    // out.
    root->AppendChild(new QV::Lump("no body"));
    float mass = 1.0f;
    for (QV::Lump* lump : {root.get(), arm, hand}) {
        qv_Lump_CreatePhysicsForShape(lump, nullptr);
        lump->physicsObject->mass = mass;
        lump->physicsObject->centreOfMass = {mass, 0, 0};
        mass *= 2.0f;
        // The root gets no joint. The mass has already been doubled here, so the anchors below use
        // the next value: the arm has mass 2 and anchor 4, the hand mass 4 and anchor 8.
        if (lump == root.get()) continue;
        qvPhysicsJoint* joint = qv_PhysicsJoint_New();
        joint->type = 0x0303;
        joint->anchorA = {0, mass, 0};
        lump->physicsObject->joint = joint;
    }
    const std::string path = folder / "objects.txt";
    qvFileHandle* file = qv_FOpen(path.c_str(), "wb");
    ASSERT_EQ(qv_DynIO_SaveHierarchyObjects(root.get(), file, kQvDynIOText), 0);
    qv_FClose(file);
    const std::string text = qv_test::ReadAll(path);
    EXPECT_EQ(text.rfind("\n[QVDObject]\nhand\r\n4.000000\r\n0.000000\r\n4.000000,0.000000,0.000000\r\n", 0), 0u) << text;

    qvDynRecordCollection* loaded = nullptr;
    ASSERT_EQ(qv_DynIO_LoadRecordFile(path.c_str(), &loaded, nullptr), 0);
    CollectionPtr collection(loaded);
    ASSERT_EQ(Count(loaded, kQvRecordObject), 3);
    // Saving in reverse and listing the newest first cancel out: the file holds hand, arm, root,
    // and the list reads root, arm, hand.
    std::vector<std::string> names;
    for (const qvDynRecordItem* item = loaded->lists[kQvRecordObject - 1]; item; item = item->next) {
        names.push_back(static_cast<QV::Lump*>(item->object)->GetName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"root", "arm", "hand"}));
    const QV::Lump* read_hand = static_cast<QV::Lump*>(loaded->lists[kQvRecordObject - 1]->next->next->object);
    ASSERT_NE(read_hand->physicsObject, nullptr);
    EXPECT_FLOAT_EQ(read_hand->physicsObject->mass, 4.0f);
    ASSERT_NE(read_hand->physicsObject->joint, nullptr);
    EXPECT_EQ(static_cast<std::uint16_t>(read_hand->physicsObject->joint->type), 0x0303);
    EXPECT_FLOAT_EQ(read_hand->physicsObject->joint->anchorA.y, 8.0f);
    EXPECT_EQ(read_hand->physicsObject->storedJoint, nullptr);
    EXPECT_EQ(static_cast<QV::Lump*>(loaded->lists[kQvRecordObject - 1]->object)->physicsObject->joint, nullptr);
    // Read back, the list is in hierarchy order again: the same records, the other way round.
    std::vector<std::string> records;
    const std::string header = "\n[QVDObject]\n";
    // Cuts the text at each header. The search starts at + 1 so that it doesn't find the current
    // header again, and the last record runs to the end of the text. Putting each piece at the
    // front reverses them, so records[0] is the root's.
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t next = text.find(header, at + 1);
        records.insert(records.begin(), text.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    EXPECT_EQ(Written(loaded), records[0] + records[1] + records[2]);
}

TEST_F(RecordFilesTest, TemplatesNameTheirPoolByItsLabelAndPairsAreKeptButNeverWritten) {
    const std::string text =
        "[QVDPool]\nCrates\ncrate\n5\n0\n0,0,0\n1,1,1\n(no_shape)\n(no_joint)\n(no_joint)\n2\n1\n"
        "[QVDTemplate]\nbox\n1\n0\n0,0,0\n1,1,1\n(no_shape)\n(no_joint)\n(no_joint)\nCrates\n4\n5\n6\n"
        "[QVDSubstancePair]\nSteel\n1\n2\n3\n4\n5\n6\n7\n";
    CollectionPtr collection;
    ASSERT_EQ(Read(text, &collection), 0);
    const auto* templ = First<qvDynPoolTemplateRecord>(collection.get(), kQvRecordTemplate);
    ASSERT_NE(templ, nullptr);
    // The template names Crates, and reading turns that into the pool's number. The pool has to
    // stand earlier in the file, since a name that matches no pool is refused.
    EXPECT_EQ(templ->pool, collection->lists[kQvRecordPool - 1]->number);
    EXPECT_EQ(templ->values[2], 6u);
    EXPECT_STREQ(templ->object->GetName(), "box");
    const auto* pair = First<qvDynSubstancePairRecord>(collection.get(), kQvRecordSubstancePair);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->label, 12);
    EXPECT_FLOAT_EQ(pair->values[6], 7.0f);
    const std::string written = Written(collection.get());
    EXPECT_EQ(written.find("QVDSubstancePair"), std::string::npos);
    EXPECT_NE(written.find("\n[QVDTemplate]\nbox\r\n1.000000\r\n"), std::string::npos) << written;
    // On writing, the pool's number becomes its label again, followed by the template's three
    // values.
    EXPECT_NE(written.find("Crates\r\n4\r\n5\r\n6\r\n"), std::string::npos) << written;
}

TEST_F(RecordFilesTest, MalformedRecordsAreRefusedWithNothingLeftBehind) {
    // A substance and a tree read first, so that a failure has something to undo.
    const std::string good =
        "[QVDSubstance]\nSponge\n1\n2\n3\n4\n5\n6\n7\nextra_data\n1\n2\n3\n4\n"
        "[QVDVolumeTree]\nSteel\nSteel\n0\n0\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n0\n"
        "[QVDPool]\nCrates\ncrate\n5\n0\n0,0,0\n1,1,1\n(no_shape)\n(no_joint)\n(no_joint)\n2\n1\n";
    // The part that object, pool and template records share. The cases add the lines that follow
    // it, or leave some out.
    const std::string object = "crate\n1\n0\n0,0,0\n1,1,1\n(no_shape)\n(no_joint)\n(no_joint)\n";
    struct Case {
        const char* what;
        std::string record;
        int code;
    };
    // A pool's count, or a template's pool or values, that is absent or unusable gives
    // kQvRecordErrMissingValue. So does a count of -2, whereas 70000 bodies is
    // kQvRecordErrBadFormat. The other cases here give kQvRecordErrBadFormat.
    const Case cases[] = {
        {"a form that makes none", "[QVDForm]\nNull\n", kQvRecordErrBadFormat},
        {"an unknown form kind", "[QVDForm]\nBlob\n1\n", kQvRecordErrBadFormat},
        {"a shape short of a form", "[QVDShape]\nSteel\n2\nSphere\n0,0,0\n1\n", kQvRecordErrBadFormat},
        {"no shape at all", "[QVDShape]\n(no_shape)\n", kQvRecordErrBadFormat},
        {"no joint", "[QVDJoint]\n(no_joint)\n", kQvRecordErrBadFormat},
        {"a substance short of a value", "[QVDSubstance]\nSteel\n1\n2\n3\n", kQvRecordErrBadFormat},
        {"extra data short of a value", "[QVDSubstance]\nSteel\n1\n2\n3\n4\n5\n6\n7\nextra_data\n1\n", kQvRecordErrBadFormat},
        {"a pool without its count", "[QVDPool]\nCrates\n" + object, kQvRecordErrMissingValue},
        {"a pool with a negative count", "[QVDPool]\nCrates\n" + object + "-2\n1\n", kQvRecordErrMissingValue},
        {"a pool of too many bodies", "[QVDPool]\nCrates\n" + object + "70000\n1\n", kQvRecordErrBadFormat},
        {"a template of no pool", "[QVDTemplate]\n" + object + "Nobody\n1\n2\n3\n", kQvRecordErrMissingValue},
        {"a template short of a value", "[QVDTemplate]\n" + object + "Crates\n1\n2\n", kQvRecordErrMissingValue},
        {"a malformed object shape", "[QVDObject]\nthing\n1\n0\n0,0,0\n1,1,1\nSteel\n-1\n", kQvRecordErrBadFormat},
        {"a volume with a negative child count",
         "[QVDVolume]\nSteel\n0\n0\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n-1\n", kQvRecordErrBadFormat},
        {"a volume missing its child", "[QVDVolume]\nSteel\n0\n0\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n1\n",
         kQvRecordErrBadFormat},
        {"a volume short of a row", "[QVDVolume]\nSteel\n0\n0\n1,0,0\n0,1,0\n0,0,1\n(no_shape)\n0\n", kQvRecordErrBadFormat},
        {"a volume label out of range", "[QVDVolume]\n70000\n0\n0\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n0\n",
         kQvRecordErrBadFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TableCounts before = Counts();
        CollectionPtr collection;
        // The good records are read first and take a substance, a tree and a pool. The failure in
        // the last record must undo all three for the counts to match.
        EXPECT_EQ(Read(good + c.record, &collection), c.code);
        EXPECT_EQ(Counts(), before);
    }
    // Volumes nested deeper than the bound.
    std::string deep = "[QVDVolume]\n";
    for (int i = 0; i <= kQvRecordMaxVolumeDepth + 1; ++i) deep += "Steel\n0\n0\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n1\n";
    CollectionPtr collection;
    EXPECT_EQ(Read(deep, &collection), kQvRecordErrBadFormat);
    const std::string missing = folder / "missing.txt";
    qvDynRecordCollection* loaded = nullptr;
    EXPECT_EQ(qv_DynIO_LoadRecordFile(missing.c_str(), &loaded, nullptr), kQvRecordErrFile);
    // This variant gives no code, only null when the file can't be loaded.
    EXPECT_EQ(qv_DynIO_LoadRecordCollection(missing.c_str(), nullptr), nullptr);
}

TEST_F(RecordFilesTest, TruncatedAndCorruptedFilesNeverCrashAndLeaveTheTablesAsTheyWere) {
    const std::string text =
        "[QVDSubstance]\nSponge\n1\n2\n3\n4\n5\n6\n7\nextra_data\n1\n2\n3\n4\n"
        "[QVDVolumeTree]\nSteel\nSteel\n8\nhall\n1,0,0\n0,1,0\n0,0,1\n0,0,0\nDefault\n1\nSphere\n0,0,0\n1\n"
        "1\nC1\n0\n3\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n0\n"
        "[QVDPool]\nCrates\ncrate\n5\n0\n0,0,0\n1,1,1\n(no_shape)\n(no_joint)\n(no_joint)\n2\n1\n"
        "[QVDObject]\nthing\n1\n0\n0,0,0\n1,1,1\nSteel\n1\nWireFrame\n2\n0,0,0\n1,0,0\n1\n0,1\n"
        "joint\n771\n0\n0,0,0\n0,0,0\n1,0,0\n0,1,0\n1,0,0\n0,1,0\n0,0,1\n0,0,1\n0\n(no_weakness)\n(no_joint)\n"
        "[QVDTemplate]\nbox\n1\n0\n0,0,0\n1,1,1\n(no_shape)\n(no_joint)\n(no_joint)\nCrates\n4\n5\n6\n";
    const TableCounts before = Counts();
    {
        // Reads the whole text once, to show that it is valid and holds one record of each kind
        // listed, so the cuts below do reach every reader. The block frees the collection before
        // the counts are compared.
        CollectionPtr whole;
        ASSERT_EQ(Read(text, &whole), 0);
        for (int kind : {kQvRecordSubstance, kQvRecordVolumeTree, kQvRecordPool, kQvRecordObject, kQvRecordTemplate}) {
            EXPECT_EQ(Count(whole.get(), kind), 1) << kind;
        }
    }
    EXPECT_EQ(Counts(), before);
    // Bytes that matter to the reader: a sign, a letter, the start of a header, a bracket, a
    // digit, a line end and a zero. The position picks one by its remainder by 7, so position 9
    // gets '['.
    const char replacements[] = {'-', 'x', '[', '<', '9', '\n', '\0'};
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        SCOPED_TRACE(cut);
        CollectionPtr collection;
        // The code is ignored, because a text cut right after a complete record reads well. What
        // counts is that Read finds no collection after a failure and that the tables end as they
        // began.
        Read(text.substr(0, cut), &collection);
        // A read that succeeded still holds its substances, trees and pools, so the collection has
        // to go before the counts are compared.
        collection.reset();
        // Stops at the first difference: a leak would make every later position fail too and hide
        // the one that caused it.
        ASSERT_EQ(Counts(), before);
        std::string corrupted = text;
        corrupted[cut] = replacements[cut % sizeof replacements];
        Read(corrupted, &collection);
        collection.reset();
        ASSERT_EQ(Counts(), before);
    }
}

TEST_F(RecordFilesTest, AddingNeedsThePoolAndFreeingWithoutDestructionHandsTheObjectsOver) {
    qvDynRecordCollection* collection = qv_DynIO_NewCollection();
    qvForm* form = qv_Form_CreateBoxFromBounds({{0, 0, 0}, {1, 1, 1}});
    ASSERT_NE(qv_DynIO_AddRecord(collection, form, 0, kQvRecordForm), nullptr);
    // Kind 11 is refused with null, and the next line shows that the refused call left the list of
    // forms alone.
    EXPECT_EQ(qv_DynIO_AddRecord(collection, form, 0, 11), nullptr);
    EXPECT_EQ(collection->counts[kQvRecordForm - 1], 1);
    // With both flags false the items go but the collection stays, empty and usable, and the form
    // is untouched. That is why the collection can be read on the next line and the form released
    // at the end.
    qv_DynIO_FreeCollection(collection, false, false);
    EXPECT_EQ(collection->lists[kQvRecordForm - 1], nullptr);
    // TearDown destroys the record pool again after this, so destroying it twice has to be
    // harmless.
    qv_DynIO_DestroyRecordPool();
    EXPECT_EQ(qv_DynIO_AddRecord(collection, form, 0, kQvRecordForm), nullptr);
    EXPECT_EQ(qv_Error_GetLast(), kQvRecordErrNoMemory);
    // The first flag now gives up the collection itself. This works without the record pool, as
    // the collection has no items left.
    qv_DynIO_FreeCollection(collection, true, false);
    form->Release();  // still the caller's
}

TEST(DynamicsRecordStartUp, StartUpMakesTheRecordPoolAndShutDownDestroysIt) {
    // Runs in a child process because it starts and shuts down the whole dynamics system, whose
    // state is global to the process. Reading a record shows that start-up made the record pool;
    // after shut-down, adding one must fail, though an empty collection can still be made and
    // freed.
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        qvScript* script = qv_Scripting_FromText("[QVDForm]\nSphere\n0,0,0\n1\n");
        qvDynRecordCollection* collection = nullptr;
        QV_CHILD_CHECK(qv_DynIO_ReadRecords(script, &collection) == 0);
        qv_Scripting_Close(script);
        QV_CHILD_CHECK(collection && collection->counts[kQvRecordForm - 1] == 1);
        qv_DynIO_FreeCollection(collection, true, true);
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        qvDynRecordCollection* empty = qv_DynIO_NewCollection();
        QV_CHILD_CHECK(qv_DynIO_AddRecord(empty, nullptr, 1, kQvRecordSubstance) == nullptr);
        qv_DynIO_FreeCollection(empty, true, false);
    });
}

}  // namespace
