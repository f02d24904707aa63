// "[DYNAMICS]" sections: what reading a section makes of a lump (target lump, mass, groups, buoyancy, shape
// choices, joints, add-ons created by class name), the sections refused as data faults, the writer's text
// and the rewriter that keeps unknown entries.
#include "engine/dynamics/dynamics_TestSupport.h"

#include <memory>
#include <string>

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/breakables/qv_DynCreation.h"
#include "engine/dynamics/breakables/qv_DynToolObjects.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/dynamics/descriptions/qv_DynLabels.h"
#include "engine/dynamics/descriptions/qv_DynSection.h"
#include "engine/dynamics/descriptions/qv_DynSectionFlags.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "support/system/log_capture.h"

namespace {
using namespace qv_dynamics_test;

// Closes a script through the scripting library instead of with delete, so a test that leaves
// early at a failed ASSERT still gives its script back.
struct SectionScriptClose {
    void operator()(qvScript* script) const { qv_Scripting_Close(script); }
};
using SectionScriptPtr = std::unique_ptr<qvScript, SectionScriptClose>;

// A breakable whose Initialise answers what the test sets, and remembers the text it was given.
class AnsweringBreakable : public qvDynBreakableDisappear {
public:
    // The reader hands over its creation block as an untyped pointer, so the cast back holds only
    // for callers that pass a qvDynCreationParameters. The text is copied into a string of the
    // test's own, and a null block or null text is kept as an empty string.
    int Initialise(void* parameters) override {
        const auto* block = static_cast<const qvDynCreationParameters*>(parameters);
        g_text = block && block->text ? block->text : "";
        return g_answer;
    }
    // Static, because the reader makes the object itself from its class name: a test has no
    // instance to prepare before Initialise runs. SetUp puts the answer back to 0 for each test.
    static inline int g_answer = 0;
    static inline std::string g_text;
};

// A factory object that is none of the three add-on kinds.
class NotAnAddOn : public qvIClassFactoryBase {
public:
    // Answers success, so when a section refuses this class the reason is its kind and not a
    // failed Initialise.
    int Initialise(void*) override { return 0; }
};

// TearDown registers null under each of these names, so that no creator from this fixture is left
// for tests that run later in the same process. A class added to SetUp needs its name here as
// well.
const char* const kTestClasses[] = {"TestBreakable", "NotAnAddOn", "ToolBreakable", "ToolCollision",
                                    "qvDynBreakableReplace", "qvDynBreakableDisappear"};

// Each test starts with a root lump without a model and, below it, a lump named door that holds a
// box from 0,0,0 to 2,1,1. Read makes a body from section text and Write turns a body back into
// text. The pools and the class factory are shared by the process, so whatever SetUp starts,
// TearDown has to undo.
class SectionTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        // A failed ASSERT here ends SetUp; the test framework then skips the test but still runs
        // TearDown, which therefore has to cope with a root that is still null.
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
        ASSERT_EQ(qv_DynVolume_Init(), 0);
        ASSERT_EQ(qv_DynMedium_Init(), 0);
        ASSERT_EQ(qv_DynConstraint_CreatePool(), 0);
        QV::ClassFactory::Register<AnsweringBreakable>("TestBreakable");
        QV::ClassFactory::Register<NotAnAddOn>("NotAnAddOn");
        QV::ClassFactory::RegisterSubFactory("ToolBreakable", new ToolBreakableSubFactory());
        QV::ClassFactory::Register<ToolCollision>("ToolCollision");
        qv_DynBreakables_Register();
        AnsweringBreakable::g_answer = 0;
        // ModelLump lists only lumps without a parent, so root is listed by hand and door is
        // reached through it. The shape tests depend on root having no model of its own.
        root = new QV::Lump("root");
        lumps.push_back(root);
        child = ModelLump({{0, 0, 0}, {2, 1, 1}}, root);
        child->SetName("door");
    }
    void TearDown() override {
        // Goes down the whole subtree of each listed lump, so bodies on child lumps lose their
        // forces too. This comes before bodies are destroyed and pools are closed.
        for (QV::Lump* lump : lumps) {
            for (QV::Lump* at = lump; at; at = at->NextInSubtree(lump)) {
                if (at->physicsObject) qv_Physics_RemoveAllForces(at);
            }
        }
        // The root's body and those under it go before the lumps (a body made on the root by a section
        // holds its shape).
        for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
            // Only the body goes here. The lump stays in the tree, so NextInSubtree can still walk
            // on from it.
            if (at->physicsObject) qv_Lump_DestroyPhysics(at, true);
        }
        // These three close in the reverse of the order in which SetUp opened them, once the
        // bodies under root are gone. The request pools wait until the base fixture has finished
        // its own TearDown.
        qv_DynConstraint_DestroyPool();
        qv_DynMedium_Shutdown();
        qv_DynVolume_Shutdown();
        for (const char* name : kTestClasses) QV::ClassFactory::RegisterSubFactory(name, nullptr);
        qv_DynLabel_ClearUser();
        DynamicsTest::TearDown();
        qv_Physics_ShutdownRequestPools();
    }

    // Reads the text as the section after a "[DYNAMICS]" header.
    QV::Lump* Read(const std::string& entries) {
        // The script has to stand on the section before the reader is called, because the reader
        // begins with the entries under the header. Root is the tree searched for a lump_name, and
        // the target when a section has none. The script closes on return, so only the lump is
        // handed back.
        SectionScriptPtr script(qv_Scripting_FromString("[DYNAMICS]\r\n" + entries));
        qv_Scripting_NextSection(script.get(), nullptr, 0);
        return qv_DynIO_ReadDynamicsSection(script.get(), root);
    }
    std::string Write(QV::Lump* lump) {
        // A negative answer from the writer means failure: it is reported and gives an empty
        // string. Otherwise the buffer is cut to the returned length, so that texts can be
        // compared byte for byte.
        std::string buffer(65536, '\0');
        const int n = qv_DynIO_WriteDynamicsSection(buffer.data(), static_cast<int>(buffer.size()), lump);
        EXPECT_GE(n, 0);
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }
    static std::uint32_t Parameter(QV::Lump* lump, int n) {
        // Here 1 asks for the group bits and 2 for the collision mask. The cast gives 32 unsigned
        // bits, so a mask with bit 31 set compares equal to its hexadecimal literal.
        qvCollisionValue value = 0;
        GetCollisionParameter(n, lump, &value);
        return static_cast<std::uint32_t>(value);
    }

    QV::Lump* root = nullptr;
    QV::Lump* child = nullptr;
};

// A complete shape entry that ends in a line break, so more entries can be added directly after
// it. It gives a body a shape of its own, independent of the models in the tree.
const char* kSectionBox = "<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n0,0,0\r\n1,1,1\r\n";

// A solid section needs no mass entry and gets 1000, but a mass entry next to it wins: 5 in the
// second section. Without a lump_name the body goes on the root passed to the reader.
TEST_F(SectionTest, TheTargetLumpAndTheMass) {
    QV::Lump* lump = Read(std::string("<solid>\r\n") + kSectionBox);
    ASSERT_EQ(lump, root);
    EXPECT_FLOAT_EQ(root->physicsObject->mass, 1000.0f);
    QV::Lump* door = Read(std::string("<lump_name>\r\nDOOR\r\n<solid>\r\n<mass>\r\n5\r\n") + kSectionBox);
    ASSERT_EQ(door, child);  // names compare in any case
    EXPECT_FLOAT_EQ(child->physicsObject->mass, 5.0f);
}

// A group entry sets a bit in the group word, while an ignore_group entry clears a bit in a mask
// that starts with all bits set.
TEST_F(SectionTest, GroupsAndTheCollisionMask) {
    struct Case {
        const char* what;
        const char* entries;
        std::uint32_t groups;
        std::uint32_t mask;
    };
    // The group number wraps at 32, so 33 gives bit 1, which is 0x2. In the last case bits 0 and 4
    // add up to 0x1 + 0x10 = 0x11, and ignoring group 31 takes the top bit away, leaving
    // 0x7FFFFFFF.
    const Case cases[] = {
        {"no group entries", "", 0u, 0xFFFFFFFFu},
        {"group 33 is bit 1", "<group>\r\n33\r\n", 0x2u, 0xFFFFFFFFu},
        {"ignore_group 0", "<ignore_group>\r\n0\r\n", 0u, 0xFFFFFFFEu},
        {"entries add up", "<group>\r\n0\r\n<group>\r\n4\r\n<ignore_group>\r\n31\r\n", 0x11u, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QV::Lump* lump = Read(std::string("<mass>\r\n2\r\n") + kSectionBox + c.entries);
        ASSERT_EQ(lump, root);
        EXPECT_EQ(Parameter(root, 1), c.groups);
        EXPECT_EQ(Parameter(root, 2), c.mask);
        // Each case needs a fresh body, otherwise the groups of one could show up in the next.
        qv_Lump_DestroyPhysics(root, true);
    }
}

TEST_F(SectionTest, BuoyancyAxesAreNormalisedAndAZeroAxisIsReported) {
    qv_test::LogCapture log;
    // The script was made from a string, and the messages call it (text). The zero axis does not
    // refuse the section: the body is still made and floats along 0,1,0.
    ASSERT_EQ(Read(std::string("<mass>\r\n2\r\n") + kSectionBox + "<buoyant>\r\n3\r\n0,0,0\r\n"), root);
    EXPECT_EQ(log.Count("ERROR: Accessory (text) has 0 length buoyancy axis. Setting to {0,1,0}."), 1);
    const qvDynMediumBody* medium = qv_DynMedium_FindBody(root);
    ASSERT_NE(medium, nullptr);
    EXPECT_FLOAT_EQ(medium->buoyancyAxis.y, 1.0f);
    EXPECT_TRUE(medium->flags & kQvMediumBodyBuoyant);
    // The axis is divided by its own length and that length is dropped: 0,2,0 becomes 0,1,0 while
    // the strength stays 3 and does not grow to 6.
    ASSERT_EQ(Read(std::string("<lump_name>\r\ndoor\r\n<mass>\r\n2\r\n<buoyant>\r\n3\r\n0,2,0\r\n")), child);
    EXPECT_FLOAT_EQ(qv_DynMedium_FindBody(child)->buoyancyAxis.y, 1.0f);
    EXPECT_FLOAT_EQ(qv_DynMedium_FindBody(child)->buoyancy, 3.0f);
    // Gravity on: the bodies are under the default medium.
    EXPECT_EQ(medium->mode, kQvMediumGravity | kQvMediumDrag);
}

TEST_F(SectionTest, WhereTheShapeComesFromWithoutAShapeEntry) {
    // Part of the world: no shape, the centre of mass at the origin.
    ASSERT_EQ(Read("<mass>\r\n2\r\n<part_of_world>\r\n<centre_of_mass>\r\n"), root);
    EXPECT_EQ(root->physicsObject->shape, nullptr);
    EXPECT_FLOAT_EQ(root->physicsObject->centreOfMass.x, 0.0f);
    // Root must be without a body again before the next section makes one on it.
    qv_Lump_DestroyPhysics(root, true);
    // "(no_shape)" counts as no entry: the root has no model, so its hierarchy's box.
    ASSERT_EQ(Read("<mass>\r\n2\r\n<shape>\r\n(no_shape)\r\n"), root);
    const qvShape* shape = root->physicsObject->shape;
    ASSERT_NE(shape, nullptr);
    // The box comes from door, the one model under root. It runs from x = 0 to x = 2, so its far
    // side is at 2 and its centre at (0 + 2) / 2 = 1.
    EXPECT_FLOAT_EQ(shape->bounds.max.x, 2.0f);
    EXPECT_NEAR(root->physicsObject->centreOfMass.x, 1.0f, 1e-3f);  // the centre of the first form's box
    // A failed shape block is reported and the section goes on without it.
    qv_test::LogCapture log;
    // The sphere breaks off where its numbers should follow, and the next line is already another
    // entry. The rotation lock checked below shows that this entry was still read, and the shape
    // that is there shows the fall back to door's own model.
    ASSERT_EQ(Read("<lump_name>\r\ndoor\r\n<mass>\r\n2\r\n<shape>\r\nDefault\r\n1\r\nSphere\r\n<inf_mi>\r\n"), child);
    EXPECT_EQ(log.Count("Could not load shape for (text)"), 1);
    ASSERT_NE(child->physicsObject->shape, nullptr);
    EXPECT_TRUE(child->physicsObject->stateFlags & kQvStateLockRotation);
}

TEST_F(SectionTest, OnlyTheLastOfTwoJointEntriesIsRead) {
    // Builds a full joint block: its type, a 0, eight zero vectors, another 0 and the weakness
    // line. Only the type varies, so it tells one block from another once the joint is stored.
    auto joint = [](int type) {
        std::string text = "joint\r\n" + std::to_string(type) + "\r\n0\r\n";
        for (int i = 0; i < 8; ++i) text += "0,0,0\r\n";
        return text + "0\r\n(no_weakness)\r\n";
    };
    // Both blocks are well formed. The stored type 515 shows that the second entry replaced the
    // first and that the two were not both built.
    ASSERT_EQ(Read(std::string("<mass>\r\n2\r\n") + kSectionBox + "<world_joint>\r\n" + joint(3) + "<world_joint>\r\n" +
                   joint(515)),
              root);
    ASSERT_NE(root->physicsObject->storedJoint, nullptr);
    EXPECT_EQ(root->physicsObject->storedJoint->type, 515);
    // A malformed joint block gives null; the body already made stays.
    EXPECT_EQ(Read(std::string("<lump_name>\r\ndoor\r\n<mass>\r\n2\r\n<child_joint>\r\njoint\r\n3\r\n")), nullptr);
    // A null answer therefore does not prove that the lump has no body. A caller that gives up on
    // the section still has this one to deal with.
    EXPECT_NE(child->physicsObject, nullptr);
}

// These faults are found before a body is made, unlike the broken joint block in the test above,
// so both lumps must still be without one at the end.
TEST_F(SectionTest, RefusedSectionsCreateNothing) {
    qv_test::LogCapture log;
    EXPECT_EQ(Read(std::string("<lump_name>\r\nwindow\r\n<mass>\r\n2\r\n") + kSectionBox), nullptr);
    EXPECT_EQ(log.Count("DynAccessory Could not find window in (text)"), 1);
    EXPECT_EQ(Read(std::string("<lump_name>\r\ndoor\r\n") + kSectionBox), nullptr);  // no mass, not solid
    EXPECT_EQ(log.Count("Dynamics object has no mass: door"), 1);
    // Text that is not a number counts as no mass at all. The capture counts from its start, so
    // the same message now stands at 2.
    EXPECT_EQ(Read(std::string("<lump_name>\r\ndoor\r\n<mass>\r\nheavy\r\n") + kSectionBox), nullptr);
    EXPECT_EQ(log.Count("Dynamics object has no mass: door"), 2);
    EXPECT_EQ(root->physicsObject, nullptr);
    EXPECT_EQ(child->physicsObject, nullptr);
}

TEST_F(SectionTest, AddOnsAreCreatedOnlyFromRegisteredClassesOfTheirKind) {
    qv_test::LogCapture log;
    // A value other than 0 that is easy to recognise, since the message has to show the answer
    // itself.
    AnsweringBreakable::g_answer = 7;
    ASSERT_EQ(Read(std::string("<mass>\r\n2\r\n") + kSectionBox +
                   "<breakable>\r\nTestBreakable\r\nbreak_impulse 5\r\nreplace x\r\n"
                   "<collision>\r\nNotAnAddOn\r\n<dyn_delegate>\r\nNoSuchClass\r\n"),
              root);
    // A non-zero Initialise is reported and the breakable kept.
    EXPECT_EQ(log.Count("\tError in accessory (text) (7)"), 1);
    EXPECT_NE(dynamic_cast<AnsweringBreakable*>(root->physicsObject->breakable), nullptr);
    // The breakable receives the lines between its class name and the next tag, joined by single
    // newlines and without a line break at the end.
    EXPECT_EQ(AnsweringBreakable::g_text, "break_impulse 5\nreplace x");
    auto* simple = dynamic_cast<qvDynSimpleObject*>(root->physicsObject);
    ASSERT_NE(simple, nullptr);
    // NotAnAddOn is registered but of the wrong kind, so no collision delegate is set. NoSuchClass
    // is not registered, so the body keeps the default delegate and not a null one.
    EXPECT_EQ(simple->extra, nullptr);
    EXPECT_EQ(simple->delegate, qv_Physics_DefaultDelegate());
}

TEST_F(SectionTest, TheWriterTextOfABodyWithManyRows) {
    const std::string entries =
        std::string("<lump_name>\r\ndoor\r\n<mass>\r\n4\r\n<moments>\r\n1,2,3\r\n<centre_of_mass>\r\n0.5,0,0\r\n") +
        "<inf_mi>\r\n<ignore_world>\r\n<drivable_on>\r\n<part_of_world>\r\n<buoyant>\r\n2\r\n0,1,0\r\n"
        "<buoyancy_relative_to_com>\r\n<sphere_rolling_resistance>\r\n0.25\r\n<substance>\r\n3\r\n"
        "<shape>\r\nSteel\r\n1\r\nSphere\r\n0,0,0\r\n1\r\n<group>\r\n2\r\n<ignore_group>\r\n1\r\n"
        "<double_omega_limit>\r\n<breakable>\r\nToolBreakable\r\n<collision>\r\nToolCollision\r\n"
        "<axis_spring>\r\n3\r\n0,0,1\r\n<angular_damper>\r\n0.5\r\n<ignore_gravity>\r\n"
        "<linear_acceleration>\r\n0,0,2.5\r\n<angular_acceleration>\r\n1,0,0\r\n";
    ASSERT_EQ(Read(entries), child);
    // The text is compared byte for byte, so the mix of line endings counts. Entries come in the
    // writer's own order: inf_mi was read after the mass but is written before it. Numbers get six
    // decimals, except in the accelerations, where 2.5 stays 2.5. The form_collision_groups block
    // was not in the input; the writer adds it to the shape.
    const std::string expected =
        "[DYNAMICS]\n\r\n"
        "<lump_name>\ndoor\n\r\n"
        "<inf_mi>\n\r\n"
        "<ignore_world>\n\r\n"
        "<drivable_on>\n\r\n"
        "<part_of_world>\r\n\r\n"
        "<buoyant>\r\n2.000000\r\n0.000000,1.000000,0.000000\r\n\r\n"
        "<buoyancy_relative_to_com>\r\n\r\n"
        "<sphere_rolling_resistance>\r\n0.250000\r\n\r\n"
        "<mass>\n4.000000\n\r\n"
        "<moments>\n1.000000,2.000000,3.000000\n\r\n"
        "<centre_of_mass>\n0.500000,0.000000,0.000000\n\r\n"
        "<substance>\n3\n\r\n"
        "<shape>\r\nSteel\r\n1\r\nSphere\r\n0.000000,0.000000,0.000000\r\n1.000000\r\n"
        "\r\nform_collision_groups\r\n1\r\n\r\n"
        "<group>\n2\n\r\n"
        "<ignore_group>\n1\n\r\n"
        "<double_omega_limit>\n\r\n"
        "<breakable>\r\nToolBreakable"
        "<collision>\r\n"
        "<axis_spring>\n3.000000\r\n0.000000,0.000000,1.000000\n\r\n"
        "<angular_damper>\n0.500000\n\r\n"
        "<ignore_gravity>\r\n"
        // The body's force list, newest first.
        "<angular_acceleration>\r\n1,0,0\n\r\n"
        "<linear_acceleration>\r\n0,0,2.5\n\r\n";
    EXPECT_EQ(Write(child), expected);
}

TEST_F(SectionTest, TheMediumsForcesAreNotWrittenAsAccelerations) {
    ASSERT_EQ(Read(std::string("<mass>\r\n2\r\n<linear_acceleration>\r\n0,1,0\r\n") + kSectionBox), root);
    // Gravity and the drags of the default medium are forces of the body too, kept by the medium.
    qv_DynMedium_ApplyForces(root, qv_DynMedium_Air(), kQvMediumGravity | kQvMediumDrag, false, false);
    const std::string text = Write(root);
    // The first and the last place found are the same, so the tag does not occur twice. Both
    // searches would also agree if it were missing, which is why the next check looks for the
    // entry itself.
    EXPECT_EQ(text.find("<linear_acceleration>"), text.rfind("<linear_acceleration>"));
    EXPECT_NE(text.find("<linear_acceleration>\r\n0,1,0\n\r\n"), std::string::npos);
    EXPECT_EQ(text.find("<angular_acceleration>"), std::string::npos);
}

// Both walls have the same number of faces and differ in volume alone: 40 x 10 x 40 = 16000
// against 10 x 10 x 40 = 4000. So it is the size that decides between building an octree and
// reporting the wall.
TEST_F(SectionTest, ABigPartOfTheWorldGetsAnOctreeOfItsModelAndASmallOneIsReported) {
    const struct {
        const char* model;
        qvBox box;
        bool octree;
        int reports;
    } cases[] = {{"big wall", {{0, 0, 0}, {40, 10, 40}}, true, 0},     // 16000 cubic units
                 {"small wall", {{0, 0, 0}, {10, 10, 40}}, false, 1}};  // 4000
    for (const auto& c : cases) {
        auto* lump = new QV::Lump("wall");
        QV::Model* model = qv_Model_CreateBox(c.model, c.box, 12, nullptr);  // 12 x 13 x 13 faces
        // 12 x 13 x 13 gives 2028 faces. Should the box builder ever make fewer than the test
        // relies on, this stops it here and not at a puzzling octree check further down.
        ASSERT_GT(qv_Model_GetFaceCount(model), 2000);
        lump->SetObject(model);
        // The lump holds its own reference after SetObject, so the pointer stays usable until the
        // lump is deleted.
        model->Release();
        root->AppendChild(lump);
        qv_test::LogCapture log;
        ASSERT_EQ(Read("<lump_name>\r\nwall\r\n<mass>\r\n2\r\n<part_of_world>\r\n"), lump);
        EXPECT_EQ(model->octree != nullptr, c.octree);
        EXPECT_EQ(log.Count("'wall' Small Part of World accessory has 2028 faces in"), c.reports);
        // The body goes before its lump, and the lump goes before the next case, so that the name
        // wall then finds the new one.
        qv_Lump_DestroyPhysics(lump, true);
        delete lump;
    }
}

TEST_F(SectionTest, ASolidBodyIsWrittenAsSolidAlone) {
    ASSERT_EQ(Read(std::string("<solid>\r\n<stop_sinking_into_ground>\r\n") + kSectionBox), root);
    const std::string text = Write(root);
    EXPECT_NE(text.find("<solid>\n\r\n"), std::string::npos);
    // A solid body has these properties by being solid, so writing them as well would repeat it.
    // One of them was even in the input and is still left out.
    for (const char* gone : {"<inf_mi>", "<inf_mass>", "<ignore_world>", "<stop_sinking_into_ground>"}) {
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    }
    // Written and read back, the body is solid again.
    qv_Lump_DestroyPhysics(root, true);
    // The written text already has its section header, so it cannot go through Read, which puts
    // one in front.
    SectionScriptPtr script(qv_Scripting_FromString(text));
    qv_Scripting_NextSection(script.get(), nullptr, 0);
    ASSERT_EQ(qv_DynIO_ReadDynamicsSection(script.get(), root), root);
    EXPECT_FLOAT_EQ(root->physicsObject->mass, 1000.0f);
    // The second text equals the first, so this section does not change when it is loaded and
    // saved again.
    EXPECT_EQ(Write(root), text);
}

TEST_F(SectionTest, TheWriterNeverPassesItsRoom) {
    ASSERT_EQ(Read(std::string("<mass>\r\n2\r\n") + kSectionBox), root);
    const std::string whole = Write(root);
    // The buffer is longer than the text and filled with a marker. The writer is told that it has
    // three bytes less than it needs, so the byte at size - 3 is the first it may not touch.
    std::string buffer(whole.size() + 4, '#');
    EXPECT_EQ(qv_DynIO_WriteDynamicsSection(buffer.data(), static_cast<int>(whole.size()) - 3, root), -1);
    EXPECT_EQ(buffer[whole.size() - 3], '#');
    EXPECT_EQ(qv_DynIO_WriteDynamicsSection(buffer.data(), 100, child), 0);  // no body
}

// The case of a tag does not matter and text may follow the closing bracket, but the brackets are
// required and part of a name is not enough. The delegate's tag counts as unknown although the
// section reader understands it, and that is why the rewriter carries its lines over.
TEST_F(SectionTest, KnownTags) {
    for (const char* line : {"<lump_name>", "<SOLID>", "<sphere_rolling_resistance> x"}) EXPECT_TRUE(qv_DynIO_IsKnownTag(line));
    for (const char* line : {"<dyn_delegate>", "lump_name", "<lump>", ""}) EXPECT_FALSE(qv_DynIO_IsKnownTag(line));
}

TEST_F(SectionTest, RewritingKeepsUnknownEntriesAndDropsSectionsOfMissingLumps) {
    // The body has mass 2 while the script below says 9, so the result shows which of the two the
    // rewriter believed.
    ASSERT_EQ(Read(std::string("<lump_name>\r\ndoor\r\n<mass>\r\n2\r\n") + kSectionBox), child);
    const std::string original =
        "[INFO]\r\nkept\r\n"
        "[DYNAMICS]\r\n<lump_name>\r\nwindow\r\n<mass>\r\n1\r\n<custom>\r\nlost\r\n"
        "[DYNAMICS]\r\n<lump_name>\r\ndoor\r\n<mass>\r\n9\r\n<hinge_sound>\r\ncreak\r\nloud\r\n"
        "<dyn_delegate>\r\nDoorDelegate\r\nfast\r\n";
    SectionScriptPtr script(qv_Scripting_FromString(original));
    ASSERT_TRUE(qv_DynIO_RewriteDynamicsSections(script.get(), root));
    // Built from the pointer and the size, so nothing depends on a terminator after the script's
    // data.
    const std::string text(reinterpret_cast<const char*>(script->data), static_cast<std::size_t>(script->size));
    EXPECT_TRUE(script->modified);
    // A backward search from position 0 can match only at the start, so this means the text begins
    // with the untouched first section.
    EXPECT_EQ(text.rfind("[INFO]\r\nkept\r\n", 0), 0u);
    EXPECT_EQ(text.find("window"), std::string::npos);
    EXPECT_EQ(text.find("<mass>\r\n9"), std::string::npos);
    const std::size_t section = text.find("[DYNAMICS]\n\r\n<lump_name>\ndoor\n");
    ASSERT_NE(section, std::string::npos);
    // The unknown entries follow the new section, the delegate's entry with its lines as it stood.
    const std::size_t kept = text.find("<hinge_sound>\r\ncreak\r\nloud\r\n<dyn_delegate>\r\nDoorDelegate\r\nfast\r\n");
    ASSERT_NE(kept, std::string::npos);
    EXPECT_GT(kept, section);
    // One section is left. The one for window went as a whole, its unknown entry included, because
    // no lump of that name is in the tree.
    EXPECT_EQ(text.find("[DYNAMICS]", section + 1), std::string::npos);
}

}  // namespace
