// The value blocks of dynamics descriptions and the dynamics labels: forms and shapes read and written back
// (order, rounded boxes, cuboids, group bits), malformed blocks refused with nothing left behind, joint
// blocks with their limits and weakness, writers that run out of room, and label registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/dynamics/descriptions/qv_DynBlocks.h"
#include "engine/dynamics/descriptions/qv_DynLabels.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsJoint.h"

namespace {

// Drives the text reader and writer of shapes and joints, and the label table behind them. A test
// turns text into a script, reads an object from it, checks the fields and often writes and reads
// it once more to compare. Scripts and shapes sit in pointers that close or release them, while
// joints are released by hand. Forms and joint limits are read to the front of their lists, so
// each pass reverses the order and two passes restore it. User labels are shared between tests and
// cleared after each one.
struct BlockScriptClose {
    void operator()(qvScript* script) const { qv_Scripting_Close(script); }
};
using BlockScriptPtr = std::unique_ptr<qvScript, BlockScriptClose>;
BlockScriptPtr BlockScript(const std::string& text) { return BlockScriptPtr(qv_Scripting_FromString(text)); }

struct BlockShapeRelease {
    void operator()(qvShape* shape) const { shape->Release(); }
};
using BlockShapePtr = std::unique_ptr<qvShape, BlockShapeRelease>;

class BlocksTest : public ::testing::Test {
protected:
    // Several tests expect the first user label to get 0x8000, which holds only while the table
    // starts empty.
    void TearDown() override { qv_DynLabel_ClearUser(); }

    // The script closes when this returns, after the shape has been built. Tests of refused blocks
    // pass code, because a null shape alone does not tell a refusal from "(no_shape)".
    BlockShapePtr ReadShape(const std::string& text, int* code = nullptr) {
        BlockScriptPtr script = BlockScript(text);
        qvShape* shape = nullptr;
        const int result = qv_DynIO_ReadShape(script.get(), &shape);
        if (code) *code = result;
        return BlockShapePtr(shape);
    }
    std::string Write(const qvShape* shape) {
        char buffer[8192];
        const int n = qv_DynIO_WriteShape(buffer, sizeof buffer, shape);
        EXPECT_GE(n, 0);
        // The returned length leaves out the terminator, so the string holds just the written
        // text. A failed write gives an empty string next to the recorded failure.
        return n >= 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
};

void ExpectBlockV3(const qvV3& got, float x, float y, float z) {
    EXPECT_NEAR(got.x, x, 1e-5f);
    EXPECT_NEAR(got.y, y, 1e-5f);
    EXPECT_NEAR(got.z, z, 1e-5f);
}

// Each form read becomes the new head of the list: the sphere is read first and ends up second.
// The writer follows the list as it stands, so the text comes out with the cuboid first, and
// reading that text turns the order round again.
TEST_F(BlocksTest, FormsReadInReverseAndWriteBackInTheSameOrder) {
    BlockShapePtr shape = ReadShape(
        "Steel\r\n2\r\n"
        "Sphere\r\n1,2,3\r\n0.5\r\n"
        "AlignedCuboid\r\n0,0,0\r\n1,1,1\r\nform_collision_groups\r\n6\r\n");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->label, 12);
    ASSERT_NE(shape->forms, nullptr);
    EXPECT_EQ(shape->forms->type, QV_FORM_ALIGNED_CUBOID);
    EXPECT_EQ(shape->forms->collision_member_flags, 6);
    ASSERT_NE(shape->forms->next, nullptr);
    EXPECT_EQ(shape->forms->next->type, QV_FORM_SPHERE);
    EXPECT_EQ(shape->forms->next->collision_member_flags, 1);

    const std::string text = Write(shape.get());
    // Numbers are written with six decimals, and the group bits are written even when they are the
    // default 1. The blank line ahead of the group entry is part of the format, and the read below
    // has to accept it, although the input above has none.
    EXPECT_EQ(text,
              "Steel\r\n2\r\n"
              "AlignedCuboid\r\n0.000000,0.000000,0.000000\r\n1.000000,1.000000,1.000000\r\n"
              "\r\nform_collision_groups\r\n6\r\n"
              "Sphere\r\n1.000000,2.000000,3.000000\r\n0.500000\r\n"
              "\r\nform_collision_groups\r\n1\r\n");
    // Read back, the order flips again: the shape round-trips through a second write unchanged.
    BlockShapePtr again = ReadShape(text);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->forms->type, QV_FORM_SPHERE);
}

TEST_F(BlocksTest, ARoundedAlignedCuboidBecomesARoundedPolyhedron) {
    // A label line that starts with a digit is an id, so 12 means the same as "Steel". The
    // rounding is taken off every side of the box: from 0 to 1,2,3 with 0.1 the corners run from
    // 0.1 to 0.9, 1.9 and 2.9, and the rounding brings back the full size.
    BlockShapePtr shape = ReadShape("12\r\n1\r\nRoundedAlignedCuboid\r\n0.1\r\n0,0,0\r\n1,2,3\r\n");
    ASSERT_NE(shape, nullptr);
    const qvForm* form = shape->forms;
    ASSERT_EQ(form->type, QV_FORM_ROUNDED_POLYHEDRON);
    EXPECT_FLOAT_EQ(form->poly.rounding, 0.1f);
    ASSERT_EQ(form->poly.num_points, 8);
    // The box starts inside out, so the first corner replaces both ends whatever its values are.
    qvBox corners = {{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
    for (int i = 0; i < 8; ++i) {
        const qvV3& p = form->poly.points[i];
        corners.min = {std::min(corners.min.x, p.x), std::min(corners.min.y, p.y), std::min(corners.min.z, p.z)};
        corners.max = {std::max(corners.max.x, p.x), std::max(corners.max.y, p.y), std::max(corners.max.z, p.z)};
    }
    ExpectBlockV3(corners.min, 0.1f, 0.1f, 0.1f);
    ExpectBlockV3(corners.max, 0.9f, 1.9f, 2.9f);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The label comes back as its name, not as the 12 that was read.
    EXPECT_EQ(Write(shape.get()).rfind("Steel\r\n1\r\nRoundedPolyhedron\r\n0.100000\r\n8\r\n", 0), 0u);
}

TEST_F(BlocksTest, EveryKindKeepsItsValuesThroughAWriteAndARead) {
    const char* cases[] = {
        "Cuboid\r\n-1,-2,-3\r\n1,2,3\r\n0,1,0\r\n-1,0,0\r\n0,0,1\r\n5,6,7\r\n",
        "TicTac\r\n0,0,0\r\n0,2,0\r\n0.25\r\n",
        "AlignedHalfSpace\r\nYMinus\r\n-4\r\n",
        "HalfSpace\r\n0,1,0,2.5\r\n",
        "WireFrame\r\n3\r\n0,0,0\r\n1,0,0\r\n0,1,0\r\n2\r\n0,1\r\n1,2\r\n",
    };
    for (const char* form_text : cases) {
        SCOPED_TRACE(form_text);
        BlockShapePtr shape = ReadShape(std::string("Default\r\n1\r\n") + form_text);
        ASSERT_NE(shape, nullptr);
        // The comparison is between two written texts, since the input lacks the six decimals and
        // the group entry that the writer adds. With a single form per shape the reversal of the
        // list has no effect.
        const std::string first = Write(shape.get());
        BlockShapePtr again = ReadShape(first);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(Write(again.get()), first);
    }
    BlockShapePtr cuboid = ReadShape(std::string("Default\r\n1\r\n") + cases[0]);
    // The six vectors of the text are the box minimum, the box maximum and the four matrix rows.
    // The fourth vector, -1,0,0, is therefore row 1, and the last, 5,6,7, is row 3.
    const qvFormCuboid& c = cuboid->forms->cuboid;
    ExpectBlockV3(c.local_box.min, -1, -2, -3);
    ExpectBlockV3(c.local_box.max, 1, 2, 3);
    EXPECT_FLOAT_EQ(c.matrix.m[1][0], -1.0f);
    EXPECT_FLOAT_EQ(c.matrix.m[3][2], 7.0f);
}

TEST_F(BlocksTest, MalformedBlocksAreRefusedWithNothingLeftBehind) {
    struct Case {
        const char* what;
        const char* text;
    };
    // Two rows sit right at a limit: the wire frame has vertices 0 and 1, so an edge to 2 is out
    // of range, and both 70000 values exceed the 65535 that 16 bits hold. "Null" makes no form,
    // and a counted form that is missing refuses the whole shape.
    const Case cases[] = {
        {"negative form count", "Default\r\n-1\r\n"},
        {"form count missing", "Default\r\n<mass>\r\n"},
        {"a form block that makes no form", "Default\r\n1\r\nNull\r\n"},
        {"an unknown kind", "Default\r\n1\r\nBlob\r\n"},
        {"vertex count above what a form holds", "Default\r\n1\r\nPolyhedron\r\n70000\r\n"},
        {"a vertex line with two numbers", "Default\r\n1\r\nPolyhedron\r\n4\r\n0,0,0\r\n1,0\r\n0,1,0\r\n0,0,1\r\n"},
        {"fewer forms than counted", "Default\r\n2\r\nSphere\r\n0,0,0\r\n1\r\n"},
        {"an edge naming a missing vertex", "Default\r\n1\r\nWireFrame\r\n2\r\n0,0,0\r\n1,0,0\r\n1\r\n0,2\r\n"},
        {"a label that does not fit 16 bits", "70000\r\n0\r\n"},
        {"a bad axis name", "Default\r\n1\r\nAlignedHalfSpace\r\nUp\r\n1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int code = 0;
        BlockShapePtr shape = ReadShape(c.text, &code);
        EXPECT_EQ(code, kQvDynBlockBadFormat);
        EXPECT_EQ(shape, nullptr);
    }
    int code = -1;
    // "(no_shape)" is a valid answer and not an error: the pointer is null as in the cases above,
    // but the code is 0.
    EXPECT_EQ(ReadShape("(no_shape)\r\n", &code), nullptr);
    EXPECT_EQ(code, 0);
}

TEST_F(BlocksTest, WritersNeverPassTheirRoom) {
    BlockShapePtr shape = ReadShape("Default\r\n1\r\nSphere\r\n1,2,3\r\n0.5\r\n");
    ASSERT_NE(shape, nullptr);
    const std::string whole = Write(shape.get());
    std::string buffer(whole.size() + 8, '#');
    // The text writer needs one byte more than the text for its terminator, so a room equal to the
    // text's length still fails and one more succeeds. Only the byte just past the room is
    // checked, and the eight spare bytes keep that index inside the buffer.
    for (int room : {0, 1, 10, static_cast<int>(whole.size())}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(qv_DynIO_WriteShape(buffer.data(), room, shape.get()), -1);
        EXPECT_EQ(buffer[static_cast<std::size_t>(room)], '#');
    }
    EXPECT_EQ(qv_DynIO_WriteShape(buffer.data(), static_cast<int>(whole.size()) + 1, shape.get()),
              static_cast<int>(whole.size()));
}

TEST_F(BlocksTest, JointsKeepTheirFieldsLimitsAndWeakness) {
    // After the type, one number and eight vectors comes the limit count, then nine lines per
    // limit: kind, two numbers, two vectors, a number, a name and two vectors. The weakness block
    // has two halves of name, vector and value, and its last line carries two values, 300 and 2.
    const std::string text =
        "joint\r\n515\r\n0.5\r\n"
        "1,0,0\r\n0,1,0\r\n1,0,0\r\n0,1,0\r\n0,0,1\r\n1,0,0\r\n0,1,0\r\n0,1,0\r\n"
        "2\r\n"
        "1\r\n10\r\n20\r\n0,0,2\r\n0,3,0\r\n5\r\n(null)\r\n0,0,0\r\n2,0,0\r\n"
        "2\r\n30\r\n40\r\n1,1,0\r\n0,0,1\r\n6\r\nMyCallBack\r\n0,1,0\r\n0,0,1\r\n"
        "weakness\r\nNoSuchHandler\r\n1,2,3\r\n100\r\n(null)\r\n0,0,0\r\n300, 2\r\n";
    BlockScriptPtr script = BlockScript(text);
    qvPhysicsJoint* joint = nullptr;
    ASSERT_EQ(qv_DynIO_ReadJoint(script.get(), &joint), 0);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->type, 515);
    // Limits are read to the front: the second written is first.
    ASSERT_NE(joint->limits, nullptr);
    // The names follow the order of the text, not of the list, so the list's head is called
    // second.
    const qvPhysicsJointLimit* second = joint->limits;
    const qvPhysicsJointLimit* first = second->next;
    ASSERT_NE(first, nullptr);
    ExpectBlockV3(first->u, 0, 0, 1);   // kind 1: normalised
    ExpectBlockV3(first->x1, 1, 0, 0);  // a zero vector reads as the x axis
    ExpectBlockV3(second->u, 1, 1, 0);  // other kinds keep vectors 1 and 2
    EXPECT_STREQ(second->name, "MyCallBack");
    ASSERT_NE(joint->weakness, nullptr);
    EXPECT_STREQ(joint->weakness->linear.name, "NoSuchHandler");
    EXPECT_FLOAT_EQ(joint->weakness->angular.secondValue, 2.0f);

    char buffer[4096];
    const int n = qv_DynIO_WriteJoint(buffer, sizeof buffer, joint);
    ASSERT_GT(n, 0);
    const std::string written(buffer, static_cast<std::size_t>(n));
    EXPECT_NE(written.find("MyCallBack\r\n"), std::string::npos);
    EXPECT_NE(written.find("300.000000, 2.000000\r\n"), std::string::npos);
    // Written back and read again, the limits come back in the order of the first text.
    BlockScriptPtr again = BlockScript(written);
    qvPhysicsJoint* copy = nullptr;
    ASSERT_EQ(qv_DynIO_ReadJoint(again.get(), &copy), 0);
    // Two reads have reversed the limits twice, which puts kind 1 in front again.
    EXPECT_EQ(copy->limits->kind, 1);
    qv_PhysicsJoint_Release(copy);
    qv_PhysicsJoint_Release(joint);

    BlockScriptPtr none = BlockScript("(no_joint)\r\n");
    // The variable still holds the address of the released joint, so the null below shows that the
    // reader stores its result for "(no_joint)" as well.
    ASSERT_EQ(qv_DynIO_ReadJoint(none.get(), &joint), 0);
    EXPECT_EQ(joint, nullptr);
    // The text ends after the first of the eight vectors.
    BlockScriptPtr cut = BlockScript("joint\r\n3\r\n0\r\n1,0,0\r\n");
    EXPECT_EQ(qv_DynIO_ReadJoint(cut.get(), &joint), kQvDynBlockBadFormat);
    EXPECT_EQ(joint, nullptr);
}

TEST_F(BlocksTest, LabelsNameBuiltInsExactlyAndNumberUserLabelsFromTheSmallestFreeId) {
    EXPECT_EQ(qv_DynLabel_Find("Steel"), 12);
    EXPECT_STREQ(qv_DynLabel_GetName(12), "Steel");
    EXPECT_STREQ(qv_DynLabel_GetName(45), "Wet sand");
    EXPECT_EQ(qv_DynLabel_GetName(46), nullptr);
    EXPECT_EQ(qv_DynLabel_Find("steel"), kQvDynLabelUnknown);  // names compare with case

    // Since case counts, "steel" is not the built-in label and takes the first user id. Asking
    // again returns the id it already has.
    EXPECT_EQ(qv_DynLabel_FindOrRegister("steel"), 0x8000);
    EXPECT_EQ(qv_DynLabel_FindOrRegister("steel"), 0x8000);
    EXPECT_EQ(qv_DynLabel_FindOrRegister("Oak"), 0x8001);
    EXPECT_STREQ(qv_DynLabel_GetName(0x8001), "Oak");
    qv_DynLabel_ClearUser();
    EXPECT_EQ(qv_DynLabel_Find("Oak"), kQvDynLabelUnknown);
    EXPECT_EQ(qv_DynLabel_Register("Birch"), 0x8000);

    // A label line: a digit starts a number, which must fit 16 bits.
    std::uint16_t label = 0;
    EXPECT_TRUE(qv_DynLabel_FromLine("12", &label));
    EXPECT_EQ(label, 12);
    // 65536 is one more than 16 bits can hold.
    EXPECT_FALSE(qv_DynLabel_FromLine("65536", &label));
    EXPECT_TRUE(qv_DynLabel_FromLine("(default label)", &label));
    EXPECT_EQ(label, 0);
}

TEST_F(BlocksTest, TheUserTableFillsUpAndStartsAgainWhenCleared) {
    // The table accepts exactly kQvDynLabelMaxUser names and hands out consecutive ids.
    for (int i = 0; i < kQvDynLabelMaxUser; ++i) {
        ASSERT_EQ(qv_DynLabel_Register(("u" + std::to_string(i)).c_str()), kQvDynLabelFirstUser + i);
    }
    // Registration in a full table returns 0, which is also the id that "(default label)" reads
    // as.
    EXPECT_EQ(qv_DynLabel_Register("one too many"), 0);
    std::uint16_t label = 1;
    // An unknown name cannot be given an id now, so the label line is refused instead of falling
    // back to 0.
    EXPECT_FALSE(qv_DynLabel_FromLine("one too many", &label));
    qv_DynLabel_ClearUser();
    ASSERT_EQ(qv_DynLabel_Register("a"), 0x8000);
    ASSERT_EQ(qv_DynLabel_Register("b"), 0x8001);
    ASSERT_EQ(qv_DynLabel_Register("c"), 0x8002);
}

}  // namespace
