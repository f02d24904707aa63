// Accessory types: loading a template and its description from a folder (pool entries for the described
// bodies, skipped sections, the game objects of "[APP_DATA]" and their replacement), the type list,
// paths that do not fit, invalid joints, a full entry table, and instances under the pool root.
#include "engine/dynamics/dynamics_TestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/breakables/qv_DynCreation.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/dynamics/descriptions/qv_DynLabels.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

namespace {
using namespace qv_dynamics_test;

// Shared between TestCustom objects and the test bodies. They sit at file scope because the class
// factory builds the objects from a name alone, leaving a test nothing to hand them. SetUp zeroes
// the three counters for each test; g_customParameters is not reset, so it holds the text of the
// last Initialise call.
int g_customsMade = 0;
int g_customsDeleted = 0;
std::string g_customParameters;
int g_instancesCreated = 0;

// Registered with the class factory under its own name, so that a description's
// "<CustomAccessoryType>" tag or SetCustomType can make it. It only records what happens to it;
// both Initialise overloads return 0, the value the fixture's other setup calls report on success.
class TestCustom : public qvDynCustomAccessoryType {
public:
    TestCustom() { ++g_customsMade; }
    ~TestCustom() override { ++g_customsDeleted; }
    int Initialise(void*) override { return 0; }
    // The text is copied because the test compares it after loading has finished, when the buffer
    // behind the pointer need not exist any more.
    int Initialise(qvDynAccessoryType*, const char* parameters) override {
        g_customParameters = parameters;
        return 0;
    }
    void OnInstanceCreated(QV::Lump*, qvDynAccessoryType*, void*) override { ++g_instancesCreated; }
    void OnInstanceReleased(QV::Lump*) override {}
    void OnNoFreeBody(QV::Lump*) override {}
    void OnEvent5(QV::Lump*) override {}
    void Update(void*) override {}
    void Reset() override {}
};

class AccessoryTypeTest : public DynamicsTest {
protected:
    // The services come up before a type is loaded: loading makes bodies and pool entries, and
    // instances need the pool root. A failed ASSERT here makes the framework skip the test body,
    // yet TearDown still runs.
    void SetUp() override {
        DynamicsTest::SetUp();
        qv_File_Init();
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
        ASSERT_EQ(qv_DynVolume_Init(), 0);
        ASSERT_EQ(qv_DynMedium_Init(), 0);
        ASSERT_EQ(qv_DynConstraint_CreatePool(), 0);
        ASSERT_EQ(qv_DynPool_CreateRoot(), 0);
        QV::ClassFactory::Register<TestCustom>("TestCustom");
        g_customsMade = g_customsDeleted = g_instancesCreated = 0;
    }
    void TearDown() override {
        // This goes first, while the pool is still up, because a type owns the pool entries of its
        // described bodies. There is one release for each stored pointer, so a test that drops the
        // reference itself must also clear the vector.
        for (qvDynAccessoryType* type : types) type->Release();
        qv_DynPool_DestroyRoot();
        qv_DynPool_Shutdown();
        qv_DynConstraint_DestroyPool();
        qv_DynMedium_Shutdown();
        qv_DynVolume_Shutdown();
        // Takes the class name out of use again, because the factory's table is static and
        // outlives this fixture.
        QV::ClassFactory::RegisterSubFactory("TestCustom", nullptr);
        qv_DynLabel_ClearUser();
        DynamicsTest::TearDown();
        qv_Physics_ShutdownRequestPools();
        qv_File_Shutdown();
    }

    // A type folder: the template (a root "crate" with "lid" and "lid"'s "handle") and, when given, the
    // description text.
    std::string Folder(const std::string& name, const char* description) {
        // Each test has its own temporary folder, so the same name can be used in several tests.
        // The folder path, not the template's lump name, is what identifies a type to the loader.
        const std::string folder = dir / name;
        std::filesystem::create_directories(folder);
        QV::Lump crate("crate");
        auto* lid = new QV::Lump("lid");
        crate.AppendChild(lid);
        lid->AppendChild(new QV::Lump("handle"));
        qvM34 up;
        qv_M34_SetIdentity(&up);
        // Row 3 of the matrix is the translation, so the lid stands at (0, 2, 0). The non-zero
        // height lets the placement and pre-transform tests see that a move along X or Z leaves
        // the rest of the lid's position alone.
        up.m[3][1] = 2.0f;
        lid->SetMatrix(up);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(crate.SaveFile((folder + "/accessory").c_str(), 0, 0), 0);
        // Binary mode keeps the "\r\n" line ends exactly as written on every platform. A null
        // description writes no file at all, which differs from writing an empty one.
        if (description) std::ofstream(folder + "/accessory.txt", std::ios::binary) << description;
        return folder;
    }
    // A type that loads is remembered for its release in TearDown; a failed load passes null on
    // for the test to check.
    qvDynAccessoryType* Load(const std::string& folder) {
        qvDynAccessoryType* type = qv_DynAccessoryType_FindOrLoad(folder.c_str(), context);
        if (type) types.push_back(type);
        return type;
    }

    qv_test::TempFolder dir;
    const QV::LumpContext context;
    std::vector<qvDynAccessoryType*> types;  // one release each
};

// One section that gives "lid" a mass of 3 and a single cuboid shape. It ends with a line break
// and leaves the section open, so tests can append more tags to the same body (as the joint test
// does) or start a new section.
const char* kLid = "[DYNAMICS]\r\n<lump_name>\r\nlid\r\n<mass>\r\n3\r\n"
                   "<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n0,0,0\r\n1,1,1\r\n";

TEST_F(AccessoryTypeTest, TheDescribedBodiesGetPoolEntriesOwnedByTheType) {
    const std::string text = std::string(kLid) + "[DYNAMICS]\r\n<lump_name>\r\nnothing\r\n<mass>\r\n1\r\n";
    // The capture must exist before the load, because the message about the unknown lump is logged
    // while the description is read.
    qv_test::LogCapture log;
    qvDynAccessoryType* type = Load(Folder("crate", text.c_str()));
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->loaded);
    QV::Lump* lid = QV::Lump::FindByName(type->templateLump, "lid");
    ASSERT_NE(lid, nullptr);
    ASSERT_NE(lid->physicsObject, nullptr);
    ASSERT_EQ(type->poolIndices.size(), 1u);  // the section naming no lump made nothing
    EXPECT_EQ(lid->poolIndex, type->poolIndices[0]);
    EXPECT_TRUE(lid->poolFlags & kQvPoolStatic);
    EXPECT_EQ(qv_DynAccessoryType_OfLump(lid), type);
    // The mask keeps the low 20 bits of the entry's flags; whatever is set above them is not part
    // of this comparison.
    EXPECT_EQ(qv_DynPool_GetEntryFlags(lid->poolIndex) & 0xFFFFFu, kQvAccessoryEntryFlags);
    EXPECT_EQ(lid->physicsObject->siblingOrder, 1);
    EXPECT_EQ(log.Count("DynAccessory Could not find nothing in"), 1);
}

TEST_F(AccessoryTypeTest, AFolderWithoutADescriptionLoadsItsTemplateAlone) {
    qvDynAccessoryType* type = Load(Folder("plain", nullptr));
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->templateLump->name, "crate");
    EXPECT_TRUE(type->poolIndices.empty());
}

TEST_F(AccessoryTypeTest, TheTypeListCountsItsUsers) {
    const std::string folder = Folder("crate", kLid);
    qvDynAccessoryType* first = Load(folder);
    // Calls the loader directly instead of through Load, so that this second reference is not put
    // in the vector and released again by TearDown.
    qvDynAccessoryType* second = qv_DynAccessoryType_FindOrLoad(folder.c_str(), context);
    EXPECT_EQ(first, second);
    EXPECT_EQ(qv_DynAccessoryType_Find(folder.c_str()), first);
    second->Release();  // the extra reference: the type stays listed
    EXPECT_EQ(qv_DynAccessoryType_Find(folder.c_str()), first);
    first->Release();
    // The last reference is gone and the stored pointer with it; without this, TearDown would
    // release a dead type.
    types.clear();
    EXPECT_EQ(qv_DynAccessoryType_Find(folder.c_str()), nullptr);
}

TEST_F(AccessoryTypeTest, MissingTemplatesAndPathsThatDoNotFitGive57) {
    // Lives on the stack and is loaded directly, which shows the error code itself. FindOrLoad,
    // tried at the end, turns the same failure into a null pointer.
    qvDynAccessoryType type;
    EXPECT_EQ(type.LoadDescription((dir / "nowhere").c_str(), nullptr, false, context), kQvAccessoryNotFound);
    EXPECT_EQ(type.templateLump, nullptr);
    qv_test::LogCapture log;
    // The 600 characters make the path too long whatever the length of the temporary folder's own
    // path.
    const std::string long_folder = dir.Path() + "/" + std::string(600, 'x');
    EXPECT_EQ(type.LoadDescription(long_folder.c_str(), nullptr, false, context), kQvAccessoryNotFound);
    EXPECT_EQ(log.Count("Accessory path too long"), 1);
    EXPECT_EQ(qv_DynAccessoryType_FindOrLoad((dir / "nowhere").c_str(), context), nullptr);
}

TEST_F(AccessoryTypeTest, ALaterAppDataSectionReplacesTheEarlierObjects) {
    // The line after a tag is the class name, and the lines up to the next tag or section are its
    // parameters, joined with "\n": "second" and "line" become "second\nline". Both sections make
    // a TestCustom, so two are made and the first is deleted on replacement.
    const std::string text = std::string(kLid) +
                             "[APP_DATA]\r\n<CustomAccessoryType>\r\nTestCustom\r\nfirst\r\n"
                             "[APP_DATA]\r\n<AccessoryInstance>\r\nCSign\r\nred\r\nbig\r\n"
                             "<CustomAccessoryType>\r\nTestCustom\r\nsecond\r\nline\r\n";
    qvDynAccessoryType* type = Load(Folder("sign", text.c_str()));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(g_customsMade, 2);
    EXPECT_EQ(g_customsDeleted, 1);  // the first one, when the second took its place
    EXPECT_NE(dynamic_cast<TestCustom*>(type->customType), nullptr);
    EXPECT_EQ(g_customParameters, "second\nline");
    EXPECT_EQ(type->instanceClassName, "CSign");
    EXPECT_EQ(type->instanceParameters, "red\nbig");

    qv_test::LogCapture log;
    // No class is registered under this name. The type still loads, with a null customType and one
    // log line, so a bad class name costs only the custom object.
    const std::string unknown = std::string(kLid) + "[APP_DATA]\r\n<CustomAccessoryType>\r\nCNoSuchType\r\n";
    qvDynAccessoryType* plain = Load(Folder("unknown", unknown.c_str()));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->customType, nullptr);
    EXPECT_EQ(log.Count("Could not create custom accessory type CNoSuchType for"), 1);
}

TEST_F(AccessoryTypeTest, AJointWithoutABodyAboveIsRepaired) {
    // The tag continues the lid's section, so the joint belongs to the lid. The lid's only
    // ancestor, "crate", has no section and therefore no body for the joint to hold on to. The
    // joint object is kept, but its type becomes 0 and its limits are dropped.
    const std::string text = std::string(kLid) +
                             "<child_joint>\r\njoint\r\n3\r\n0\r\n0,0,0\r\n0,0,0\r\n1,0,0\r\n0,1,0\r\n1,0,0\r\n"
                             "0,1,0\r\n0,0,1\r\n0,0,1\r\n1\r\n2\r\n1\r\n1\r\n1,0,0\r\n0,1,0\r\n0\r\n(null)\r\n"
                             "1,0,0\r\n0,1,0\r\n(no_weakness)\r\n";
    qv_test::LogCapture log;
    qvDynAccessoryType* type = Load(Folder("bad joint", text.c_str()));
    ASSERT_NE(type, nullptr);
    const qvPhysicsJoint* joint = QV::Lump::FindByName(type->templateLump, "lid")->physicsObject->joint;
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->type, 0);
    EXPECT_EQ(joint->limits, nullptr);
    EXPECT_EQ(log.Count("has invalid joint!"), 1);
}

TEST_F(AccessoryTypeTest, AFullEntryTableLeavesTheBodyUnboundAndNoOwnerSlotWritten) {
    std::vector<int> taken;
    // Index 0 means that no entry was free, so the loop ends exactly when the table is full. The
    // same 0 is what the lid's poolIndex shows below.
    for (int n; (n = qv_DynPool_CreateEntry(nullptr, 0, 0)) != 0;) taken.push_back(n);
    qv_test::LogCapture log;
    qvDynAccessoryType* type = Load(Folder("crate", kLid));
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->poolIndices.empty());
    QV::Lump* lid = QV::Lump::FindByName(type->templateLump, "lid");
    EXPECT_EQ(lid->poolIndex, 0);
    EXPECT_EQ(qv_DynAccessoryType_OfLump(lid), nullptr);
    EXPECT_EQ(log.Count("no pool entry for lid"), 1);
    // Gives the entries back before TearDown takes the pool down.
    for (int n : taken) qv_DynPool_RemoveEntry(n);
}

TEST_F(AccessoryTypeTest, InstancesHangUnderThePoolRootAndKeepTheirShapeWhenPlaced) {
    qvDynAccessoryType* type = Load(Folder("crate", kLid));
    ASSERT_NE(type, nullptr);
    // Set on the loaded type, not through the description, so that creating an instance reaches
    // OnInstanceCreated and can be counted.
    type->SetCustomType("TestCustom");
    QV::Lump* plain = type->CreateInstanceAt(nullptr, "first");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->parent, qv_DynPool_GetRoot());
    EXPECT_STREQ(plain->name, "first");
    EXPECT_EQ(g_instancesCreated, 1);

    qvM34 placement;
    qv_M34_SetIdentity(&placement);
    placement.m[3][0] = 10.0f;
    QV::Lump* placed = type->CreateInstanceAt(&placement, nullptr);
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->flags & QV::Lump::WORLD_ABSOLUTE);
    EXPECT_FLOAT_EQ(placed->localMatrix.m[3][0], 10.0f);
    // The lid was made world-absolute by its section: it moves with the root, keeping its height.
    QV::Lump* lid = QV::Lump::FindByName(placed, "lid");
    ASSERT_NE(lid, nullptr);
    EXPECT_FLOAT_EQ(lid->localMatrix.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(lid->localMatrix.m[3][1], 2.0f);
}

TEST_F(AccessoryTypeTest, TemplatesArePreTransformedAndCollapsedToTheirOnlyChild) {
    qvDynAccessoryType* type = Load(Folder("crate", kLid));
    ASSERT_NE(type, nullptr);
    qvM34 shift;
    qv_M34_SetIdentity(&shift);
    // The lid goes from (0, 2, 0) to (0, 2, 5), and its body's world matrix has to follow, or body
    // and lump would disagree.
    shift.m[3][2] = 5.0f;
    type->PreTransformTemplate(shift);
    QV::Lump* lid = QV::Lump::FindByName(type->templateLump, "lid");
    EXPECT_FLOAT_EQ(lid->localMatrix.m[3][2], 5.0f);
    EXPECT_FLOAT_EQ(lid->localMatrix.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(lid->physicsObject->worldMatrix.m[3][2], 5.0f);
    EXPECT_FLOAT_EQ(type->templateLump->localMatrix.m[3][2], 0.0f);  // the root has no body

    // The root "crate" holds no object and one child: the lid takes its place.
    type->CollapseTemplateRoot();
    EXPECT_EQ(type->templateLump, lid);
    EXPECT_EQ(lid->parent, nullptr);
    // With two children the root stays.
    lid->AppendChild(new QV::Lump("hinge"));
    type->CollapseTemplateRoot();
    EXPECT_EQ(type->templateLump, lid);
}

TEST_F(AccessoryTypeTest, AnOctreeAccessoryHasOneInstance) {
    // On the heap, because TearDown ends it through Release. It starts with the one reference that
    // this release drops.
    qvDynAccessoryType* type = new qvDynAccessoryType();
    // No such file is written in the folder; with the third argument true the load still succeeds
    // and names the template after the file, without its extension.
    ASSERT_EQ(type->LoadDescription((dir / "_Bridge.lvl").c_str(), nullptr, true, context), 0);
    types.push_back(type);
    EXPECT_STREQ(type->templateLump->name, "_Bridge");
    // Set by hand, as no octree is loaded here. The flag makes the instance take the template
    // itself as a child instead of a copy, which is why a second instance is refused with null.
    type->templateLump->flags |= QV::Lump::HAS_OCTREE;
    QV::Lump* instance = type->CreateInstanceAt(nullptr, nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(type->templateLump->parent, instance);
    qv_test::LogCapture log;
    EXPECT_EQ(type->CreateInstanceAt(nullptr, nullptr), nullptr);
    EXPECT_EQ(log.Count("Can't duplicate octree accessories yet"), 1);
    // The template belongs to the instance now: the pool root takes it down, not the type.
    type->templateLump->flags &= ~QV::Lump::HAS_OCTREE;
}

}  // namespace
