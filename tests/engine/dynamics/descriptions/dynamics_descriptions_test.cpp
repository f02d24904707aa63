// Dynamics descriptions: binary blocks, blocks and sections.
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/descriptions/qv_DynToolObjects.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/dynamics/descriptions/qv_DynBinaryBlocks.h"
#include "engine/dynamics/descriptions/qv_DynBlocks.h"
#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/dynamics/descriptions/qv_DynSection.h"
#include "engine/dynamics/descriptions/qv_DynSectionFlags.h"
#include "engine/dynamics/dynamics_TestSupport.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "support/byte_builder.h"
#include "support/system/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The compact binary form of shape and form blocks: golden bytes per kind, the shape layout, writers that run
// out of room, and the reader that takes only shapes without forms (truncated and malformed input refused).
namespace {

using qv_test::Bytes;

// Tests three layers of dynamics descriptions: binary blocks of shapes, text blocks of shapes,
// joints and labels, and whole "[DYNAMICS]" sections that give lumps their bodies. The first two
// compare objects and text or bytes directly. The section tests run a reader on a small tree of
// lumps, look at the body it made, and check what the writer and the rewriter turn it into. The
// layers share the label table, which each fixture clears, and the section fixture also starts and
// stops the pools and class factory entries that bodies need.
struct BinaryShapeRelease {
    void operator()(qvShape* shape) const { shape->Release(); }
};
using BinaryShapePtr = std::unique_ptr<qvShape, BinaryShapeRelease>;

// A shape read from its text block.
BinaryShapePtr TextShape(const std::string& text) {
    // The reader works on a script, which is needed only until the shape exists, so it is closed
    // here and only the shape is passed on.
    qvScript* script = qv_Scripting_FromString(text);
    qvShape* shape = nullptr;
    EXPECT_EQ(qv_DynIO_ReadShape(script, &shape), 0) << text;
    qv_Scripting_Close(script);
    return BinaryShapePtr(shape);
}

std::vector<std::uint8_t> BinaryOf(const qvShape* shape) {
    std::vector<std::uint8_t> out(65536, 0xEE);
    // The writer returns the number of bytes written or a negative value. The 65536 bytes are
    // ample for these shapes, so a negative value here means a real failure.
    const int n = qv_DynIO_WriteShapeBinary(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()), shape);
    EXPECT_GE(n, 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// The trailer of a form with the default fields but its group bits.
Bytes& Trailer(Bytes& b, std::uint16_t groups) { return b.U32(0).U16(groups).U16(0).U8(0); }

class BinaryBlocksTest : public ::testing::Test {
protected:
    // User labels outlive a test unless they are cleared, and later tests count on ids starting
    // from the first one.
    void TearDown() override { qv_DynLabel_ClearUser(); }
};

TEST_F(BinaryBlocksTest, AShapeIsItsLabelItsCountAndItsFormsInListOrder) {
    // The sphere comes first in the text but second in the bytes, because reading adds forms at
    // the head of the list and writing walks from the head. The count of 2 stands ahead of both.
    BinaryShapePtr shape = TextShape(
        "Steel\r\n2\r\n"
        "Sphere\r\n1,2,3\r\n0.5\r\n"
        "AlignedCuboid\r\n0,0,0\r\n1,1,1\r\nform_collision_groups\r\n6\r\n");
    ASSERT_NE(shape, nullptr);
    Bytes expected;
    expected.Text("Steel").U8(0).U32(2);
    expected.U32(QV_FORM_ALIGNED_CUBOID).V3(0, 0, 0).V3(1, 1, 1);
    Trailer(expected, 6);
    expected.U32(QV_FORM_SPHERE).V3(1, 2, 3).F32(0.5f);
    Trailer(expected, 1);
    EXPECT_EQ(BinaryOf(shape.get()), expected.b);
}

TEST_F(BinaryBlocksTest, EachKindLaysOutItsValuesInTheOrderOfTheTextForm) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    // Every expectation holds just the kind and its values; the loop below adds what the cases
    // have in common, the label, the count of 1 and the trailer with the default group bit. The
    // half space shows that a plane is stored as its normal followed by one number.
    std::vector<Case> cases;
    cases.push_back({"TicTac\r\n0,0,0\r\n0,2,0\r\n0.25\r\n", Bytes{}.U32(QV_FORM_TICTAC).V3(0, 0, 0).V3(0, 2, 0).F32(0.25f)});
    cases.push_back({"AlignedHalfSpace\r\nYMinus\r\n-4\r\n", Bytes{}.U32(QV_FORM_ALIGNED_HALF_SPACE).U32(3).F32(-4.0f)});
    cases.push_back({"HalfSpace\r\n0,1,0,2.5\r\n", Bytes{}.U32(QV_FORM_HALF_SPACE).V3(0, 1, 0).F32(2.5f)});
    cases.push_back({"WireFrame\r\n3\r\n0,0,0\r\n1,0,0\r\n0,1,0\r\n2\r\n0,1\r\n1,2\r\n",
                     Bytes{}.U32(QV_FORM_WIREFRAME).U32(3).V3(0, 0, 0).V3(1, 0, 0).V3(0, 1, 0).U32(2).U16(0).U16(1).U16(1).U16(2)});
    cases.push_back({"Cuboid\r\n-1,-2,-3\r\n1,2,3\r\n0,1,0\r\n-1,0,0\r\n0,0,1\r\n5,6,7\r\n",
                     Bytes{}.U32(QV_FORM_CUBOID).V3(-1, -2, -3).V3(1, 2, 3).V3(0, 1, 0).V3(-1, 0, 0).V3(0, 0, 1).V3(5, 6, 7)});
    for (Case& c : cases) {
        SCOPED_TRACE(c.text);
        BinaryShapePtr shape = TextShape(std::string("Default\r\n1\r\n") + c.text);
        ASSERT_NE(shape, nullptr);
        Bytes expected;
        expected.Text("Default").U8(0).U32(1).Append(c.bytes);
        Trailer(expected, 1);
        EXPECT_EQ(BinaryOf(shape.get()), expected.b);
    }
}

TEST_F(BinaryBlocksTest, PolyhedralKindsWriteTheirPointCountAndEveryPoint) {
    BinaryShapePtr shape = TextShape(
        "Default\r\n1\r\nRoundedPolyhedron\r\n0.1\r\n4\r\n0,0,0\r\n1,0,0\r\n0,1,0\r\n0,0,1\r\n");
    ASSERT_NE(shape, nullptr);
    const qvForm& form = *shape->forms;
    const std::vector<std::uint8_t> bytes = BinaryOf(shape.get());
    // Seven letters, the terminator and the 4-byte form count make 12 bytes ahead of the form.
    const std::size_t head = std::strlen("Default") + 1 + 4;
    ASSERT_EQ(bytes.size(), head + 4 + 4 + 4 + 12u * static_cast<std::size_t>(form.poly.num_points) + kQvDynFormTrailerBytes);
    Bytes expected;
    expected.Text("Default").U8(0).U32(1).U32(QV_FORM_ROUNDED_POLYHEDRON).F32(0.1f).U32(static_cast<std::uint32_t>(form.poly.num_points));
    // Every point adds three 4-byte floats, which is the 12 in the size check above.
    for (int i = 0; i < form.poly.num_points; ++i) expected.V3(form.poly.points[i].x, form.poly.points[i].y, form.poly.points[i].z);
    Trailer(expected, 1);
    EXPECT_EQ(bytes, expected.b);
}

TEST_F(BinaryBlocksTest, MissingShapesAndFormsAndTheTextFlag) {
    // A missing shape has no count after its marker, so the block ends at the terminator.
    EXPECT_EQ(BinaryOf(nullptr), Bytes{}.Text("(no_shape)").U8(0).b);
    char buffer[32];
    // The 32-byte buffer is enough for the 13 bytes of an empty form record.
    ASSERT_EQ(qv_DynIO_WriteFormBinary(nullptr, buffer, sizeof buffer), 4 + kQvDynFormTrailerBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4 + kQvDynFormTrailerBytes), Bytes{}.U32(0).Zeros(kQvDynFormTrailerBytes).b);

    // The flag word picks the form: text with kQvDynIOText, binary without.
    BinaryShapePtr shape = TextShape("Steel\r\n0\r\n");
    char text[64];
    const int n = qv_DynIO_WriteShapeAs(text, sizeof text, shape.get(), kQvDynIOText);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(n > 0 ? n : 0)), "Steel\r\n0\r\n");
    // Without the text flag the result is the binary length: five letters, a zero byte and a
    // 4-byte count.
    EXPECT_EQ(qv_DynIO_WriteShapeAs(text, sizeof text, shape.get(), 0), 10);
}

TEST_F(BinaryBlocksTest, AWriterWithoutRoomWritesNothingPastIt) {
    BinaryShapePtr shape = TextShape("Steel\r\n1\r\nSphere\r\n1,2,3\r\n0.5\r\n");
    const std::vector<std::uint8_t> whole = BinaryOf(shape.get());
    for (std::size_t room = 0; room < whole.size(); ++room) {
        std::vector<char> buffer(room + 8, 'G');
        // The writer answers -1 for any room that is too small and may already have filled part of
        // it, so only the bytes beyond the room are checked.
        EXPECT_EQ(qv_DynIO_WriteShapeBinary(buffer.data(), static_cast<int>(room), shape.get()), -1) << room;
        for (std::size_t i = room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 'G') << room;
    }
    std::vector<char> exact(whole.size());
    EXPECT_EQ(qv_DynIO_WriteShapeBinary(exact.data(), static_cast<int>(exact.size()), shape.get()), static_cast<int>(whole.size()));
    // Three bytes cannot even take the form's 4-byte kind.
    EXPECT_EQ(qv_DynIO_WriteFormBinary(shape->forms, exact.data(), 3), -1);
}

TEST_F(BinaryBlocksTest, TheReaderTakesOnlyShapesWithoutForms) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int flags;
        int code;
        bool shape;
    };
    // The refused blocks stop at different places: before the terminator, before the count, in the
    // middle of the count, or with a form still to come. A negative count is not among them and
    // reads as an empty shape.
    const Case cases[] = {
        {"no binary flag", Bytes{}.Text("Steel").U8(0).U32(0).b, kQvDynIOText, -1, false},
        {"an empty shape", Bytes{}.Text("Steel").U8(0).U32(0).b, kQvDynIOBinary, 0, true},
        {"a negative count", Bytes{}.Text("Steel").U8(0).U32(0xFFFFFFFFu).b, kQvDynIOBinary, 0, true},
        {"a shape with forms", Bytes{}.Text("Steel").U8(0).U32(1).U32(QV_FORM_SPHERE).V3(0, 0, 0).F32(1).b, kQvDynIOBinary, 216, false},
        {"no terminator", Bytes{}.Text("Steel").b, kQvDynIOBinary, 216, false},
        {"no count", Bytes{}.Text("Steel").U8(0).b, kQvDynIOBinary, 216, false},
        {"half a count", Bytes{}.Text("Steel").U8(0).U16(0).b, kQvDynIOBinary, 216, false},
        {"nothing", {}, kQvDynIOBinary, 216, false},
        {"no shape", Bytes{}.Text("(no_shape)").U8(0).b, kQvDynIOBinary, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The junk value tells a pointer that the reader cleared from one it never touched.
        qvShape* shape = reinterpret_cast<qvShape*>(0x1);
        std::size_t used = 0;
        EXPECT_EQ(qv_DynIO_ReadShapeBinary(c.bytes.data(), c.bytes.size(), c.flags, &shape, &used), c.code);
        ASSERT_EQ(shape != nullptr, c.shape);
        if (shape) {
            EXPECT_EQ(shape->label, 12);  // "Steel"
            EXPECT_EQ(shape->forms, nullptr);
            // An accepted empty shape uses the whole block, 10 bytes for "Steel", so a caller can
            // go on reading right behind it.
            EXPECT_EQ(used, c.bytes.size());
            shape->Release();
        }
    }
    // A refused block registers no label.
    const std::vector<std::uint8_t> refused = Bytes{}.Text("NewName").U8(0).U32(2).b;
    qvShape* shape = nullptr;
    EXPECT_EQ(qv_DynIO_ReadShapeBinary(refused.data(), refused.size(), kQvDynIOBinary, &shape), 216);
    // Had the name been registered before the count was checked, a refused block would use up a
    // user id.
    EXPECT_EQ(qv_DynLabel_Find("NewName"), kQvDynLabelUnknown);
}

TEST_F(BinaryBlocksTest, AnEmptyShapeComesBackWithItsLabel) {
    // A shape created with no forms needs no text block, so this test sets the label by itself.
    qvShape* made = qv_Shape_Create(0);
    made->label = qv_DynLabel_Register("Crate");
    BinaryShapePtr original(made);
    const std::vector<std::uint8_t> bytes = BinaryOf(original.get());
    qvShape* shape = nullptr;
    ASSERT_EQ(qv_DynIO_ReadShapeBinary(bytes.data(), bytes.size(), kQvDynIOBinary, &shape), 0);
    BinaryShapePtr read(shape);
    // Equal ids mean that the name was looked up in the table, where "Crate" holds the first user
    // id.
    EXPECT_EQ(read->label, kQvDynLabelFirstUser);
    EXPECT_EQ(read->num_forms, 0);
}

}  // namespace

// The value blocks of dynamics descriptions and the dynamics labels: forms and shapes read and written back
// (order, rounded boxes, cuboids, group bits), malformed blocks refused with nothing left behind, joint
// blocks with their limits and weakness, writers that run out of room, and label registration.
namespace {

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
    // The table fixture-wide starts empty, so tests can name the ids 0x8000 and 0x8001 outright.
    void TearDown() override { qv_DynLabel_ClearUser(); }

    // The result code goes to the caller only on request; most tests just assert that the shape is
    // not null. The returned pointer releases the shape at the end of the test.
    BlockShapePtr ReadShape(const std::string& text, int* code = nullptr) {
        BlockScriptPtr script = BlockScript(text);
        qvShape* shape = nullptr;
        const int result = qv_DynIO_ReadShape(script.get(), &shape);
        if (code) *code = result;
        return BlockShapePtr(shape);
    }
    std::string Write(const qvShape* shape) {
        // The room passed on includes the terminator, which the returned length does not count.
        char buffer[8192];
        const int n = qv_DynIO_WriteShape(buffer, sizeof buffer, shape);
        EXPECT_GE(n, 0);
        return n >= 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
};

void ExpectBlockV3(const qvV3& got, float x, float y, float z) {
    EXPECT_NEAR(got.x, x, 1e-5f);
    EXPECT_NEAR(got.y, y, 1e-5f);
    EXPECT_NEAR(got.z, z, 1e-5f);
}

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
    // The next pointer leads to the form that was read earlier.
    ASSERT_NE(shape->forms->next, nullptr);
    EXPECT_EQ(shape->forms->next->type, QV_FORM_SPHERE);
    EXPECT_EQ(shape->forms->next->collision_member_flags, 1);

    const std::string text = Write(shape.get());
    // The whole text is compared, so a change to the number format, the blank line or the place of
    // the group entry fails here.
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
    // The cuboid is not kept as a kind of its own: it turns into eight points pulled inwards by
    // the rounding. Along x, the range 0 to 1 becomes 0.1 to 0.9.
    BlockShapePtr shape = ReadShape("12\r\n1\r\nRoundedAlignedCuboid\r\n0.1\r\n0,0,0\r\n1,2,3\r\n");
    ASSERT_NE(shape, nullptr);
    const qvForm* form = shape->forms;
    ASSERT_EQ(form->type, QV_FORM_ROUNDED_POLYHEDRON);
    EXPECT_FLOAT_EQ(form->poly.rounding, 0.1f);
    ASSERT_EQ(form->poly.num_points, 8);
    qvBox corners = {{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
    for (int i = 0; i < 8; ++i) {
        const qvV3& p = form->poly.points[i];
        corners.min = {std::min(corners.min.x, p.x), std::min(corners.min.y, p.y), std::min(corners.min.z, p.z)};
        corners.max = {std::max(corners.max.x, p.x), std::max(corners.max.y, p.y), std::max(corners.max.z, p.z)};
    }
    ExpectBlockV3(corners.min, 0.1f, 0.1f, 0.1f);
    ExpectBlockV3(corners.max, 0.9f, 1.9f, 2.9f);
    // Only the head of the text is compared, up to the point count, which leaves the order of the
    // eight corners open.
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
        const std::string first = Write(shape.get());
        BlockShapePtr again = ReadShape(first);
        ASSERT_NE(again, nullptr);
        // A value that lost digits in the first write would still match here, so the cuboid's
        // fields are also checked directly below.
        EXPECT_EQ(Write(again.get()), first);
    }
    BlockShapePtr cuboid = ReadShape(std::string("Default\r\n1\r\n") + cases[0]);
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
    // Each block breaks one rule, and all are answered with the same code. The last row of the
    // polyhedron case is complete; it is the second vertex, with two numbers, that refuses it.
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
        // Starts at success, the opposite of what is expected, just as the "(no_shape)" check
        // below starts from -1.
        int code = 0;
        BlockShapePtr shape = ReadShape(c.text, &code);
        EXPECT_EQ(code, kQvDynBlockBadFormat);
        EXPECT_EQ(shape, nullptr);
    }
    int code = -1;
    EXPECT_EQ(ReadShape("(no_shape)\r\n", &code), nullptr);
    EXPECT_EQ(code, 0);
}

TEST_F(BlocksTest, WritersNeverPassTheirRoom) {
    BlockShapePtr shape = ReadShape("Default\r\n1\r\nSphere\r\n1,2,3\r\n0.5\r\n");
    ASSERT_NE(shape, nullptr);
    const std::string whole = Write(shape.get());
    std::string buffer(whole.size() + 8, '#');
    // The rooms cover no space at all, a cut in the label, a cut further on, and the text without
    // its terminator.
    for (int room : {0, 1, 10, static_cast<int>(whole.size())}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(qv_DynIO_WriteShape(buffer.data(), room, shape.get()), -1);
        EXPECT_EQ(buffer[static_cast<std::size_t>(room)], '#');
    }
    EXPECT_EQ(qv_DynIO_WriteShape(buffer.data(), static_cast<int>(whole.size()) + 1, shape.get()),
              static_cast<int>(whole.size()));
}

TEST_F(BlocksTest, JointsKeepTheirFieldsLimitsAndWeakness) {
    // The second limit differs in kind from the first so that both ways of treating vectors are
    // seen: kind 1 scales 0,0,2 to length 1, while kind 2 keeps 1,1,0 as it is.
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
    const qvPhysicsJointLimit* second = joint->limits;
    const qvPhysicsJointLimit* first = second->next;
    ASSERT_NE(first, nullptr);
    ExpectBlockV3(first->u, 0, 0, 1);   // kind 1: normalised
    ExpectBlockV3(first->x1, 1, 0, 0);  // a zero vector reads as the x axis
    ExpectBlockV3(second->u, 1, 1, 0);  // other kinds keep vectors 1 and 2
    EXPECT_STREQ(second->name, "MyCallBack");
    ASSERT_NE(joint->weakness, nullptr);
    // The handler's name is kept as text, so it can be written out again.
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
    // The writer lists the limits as they stand, second one first, and reading them puts the first
    // one back at the head.
    EXPECT_EQ(copy->limits->kind, 1);
    qv_PhysicsJoint_Release(copy);
    // The joint is no longer used after this; the variable serves as the target of the next two
    // reads.
    qv_PhysicsJoint_Release(joint);

    BlockScriptPtr none = BlockScript("(no_joint)\r\n");
    ASSERT_EQ(qv_DynIO_ReadJoint(none.get(), &joint), 0);
    EXPECT_EQ(joint, nullptr);
    BlockScriptPtr cut = BlockScript("joint\r\n3\r\n0\r\n1,0,0\r\n");
    EXPECT_EQ(qv_DynIO_ReadJoint(cut.get(), &joint), kQvDynBlockBadFormat);
    // The refused read leaves no half-built joint in the pointer.
    EXPECT_EQ(joint, nullptr);
}

TEST_F(BlocksTest, LabelsNameBuiltInsExactlyAndNumberUserLabelsFromTheSmallestFreeId) {
    EXPECT_EQ(qv_DynLabel_Find("Steel"), 12);
    EXPECT_STREQ(qv_DynLabel_GetName(12), "Steel");
    EXPECT_STREQ(qv_DynLabel_GetName(45), "Wet sand");
    // 45 is the last built-in id, and the ids between it and 0x8000 are not user labels.
    EXPECT_EQ(qv_DynLabel_GetName(46), nullptr);
    EXPECT_EQ(qv_DynLabel_Find("steel"), kQvDynLabelUnknown);  // names compare with case

    EXPECT_EQ(qv_DynLabel_FindOrRegister("steel"), 0x8000);
    // Looking up comes before registering, so the table gains one entry and "Oak" gets 0x8001, not
    // 0x8002.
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
    EXPECT_FALSE(qv_DynLabel_FromLine("65536", &label));
    EXPECT_TRUE(qv_DynLabel_FromLine("(default label)", &label));
    EXPECT_EQ(label, 0);
}

TEST_F(BlocksTest, TheUserTableFillsUpAndStartsAgainWhenCleared) {
    for (int i = 0; i < kQvDynLabelMaxUser; ++i) {
        // The names u0, u1 and so on are all different, so every call takes a new slot.
        ASSERT_EQ(qv_DynLabel_Register(("u" + std::to_string(i)).c_str()), kQvDynLabelFirstUser + i);
    }
    EXPECT_EQ(qv_DynLabel_Register("one too many"), 0);
    std::uint16_t label = 1;
    EXPECT_FALSE(qv_DynLabel_FromLine("one too many", &label));
    qv_DynLabel_ClearUser();
    // After clearing, the ids begin at 0x8000 again and rise by one, with no gap from the earlier
    // names.
    ASSERT_EQ(qv_DynLabel_Register("a"), 0x8000);
    ASSERT_EQ(qv_DynLabel_Register("b"), 0x8001);
    ASSERT_EQ(qv_DynLabel_Register("c"), 0x8002);
}

TEST_F(BlocksTest, CustomSubstanceNamesChangeAndGoButBuiltInOnesStay) {
    qv_DynLabel_ClearUser();
    const std::uint16_t mud = qv_DynLabel_Register("mud");
    // A copy of the text, so that the later comparisons are with the name as it was before the
    // calls. It also makes them compare characters and not addresses.
    const std::string builtIn = qv_DynLabel_GetName(1);
    EXPECT_EQ(qv_DynSubstanceName_Set(mud, "deep mud"), 0);
    EXPECT_STREQ(qv_DynLabel_GetName(mud), "deep mud");
    // The new name leads to the old id, so a label can be renamed without touching what refers to
    // it by number.
    EXPECT_EQ(qv_DynLabel_Find("deep mud"), mud);
    // Setting a built-in name answers 0 although nothing changes, as do the calls on an unknown id
    // and the removal below. The result therefore does not say whether a name changed; only a
    // lookup does.
    EXPECT_EQ(qv_DynSubstanceName_Set(1, "renamed"), 0);
    EXPECT_EQ(qv_DynLabel_GetName(1), builtIn) << "a built-in name is fixed";
    EXPECT_EQ(qv_DynSubstanceName_Set(0x9000, "nobody"), 0);
    EXPECT_EQ(qv_DynLabel_GetName(0x9000), nullptr) << "an id without a label gets none";
    EXPECT_EQ(qv_DynSubstanceName_Remove(mud), 0);
    EXPECT_EQ(qv_DynLabel_GetName(mud), nullptr);
    EXPECT_EQ(qv_DynSubstanceName_Remove(1), 0);
    EXPECT_EQ(qv_DynLabel_GetName(1), builtIn);
}

}  // namespace

// "[DYNAMICS]" sections: what reading a section makes of a lump (target lump, mass, groups, buoyancy, shape
// choices, joints, add-ons created by class name), the sections refused as data faults, the writer's text
// and the rewriter that keeps unknown entries.
namespace {
using namespace qv_dynamics_test;

struct SectionScriptClose {
    void operator()(qvScript* script) const { qv_Scripting_Close(script); }
};
using SectionScriptPtr = std::unique_ptr<qvScript, SectionScriptClose>;

// A breakable whose Initialise answers what the test sets, and remembers the text it was given.
class AnsweringBreakable : public qvDynBreakableDisappear {
public:
    // A missing block or a missing text is recorded as an empty string. The base class's
    // Initialise is not called.
    int Initialise(void* parameters) override {
        const auto* block = static_cast<const qvDynCreationParameters*>(parameters);
        g_text = block && block->text ? block->text : "";
        return g_answer;
    }
    // Both values are static because the section reader creates the object through the factory,
    // and the test has no instance to set up beforehand. SetUp resets the answer to 0, and each
    // Initialise overwrites the text.
    static inline int g_answer = 0;
    static inline std::string g_text;
};

// A factory object that is none of the three add-on kinds.
class NotAnAddOn : public qvIClassFactoryBase {
public:
    int Initialise(void*) override { return 0; }
};

// TearDown sets the factory entry of each of these names to null. A class registered by name in
// SetUp has to be listed here too, or its entry stays behind for later tests.
const char* const kTestClasses[] = {"TestBreakable", "NotAnAddOn", "ToolBreakable", "ToolCollision",
                                    "qvDynBreakableReplace", "qvDynBreakableDisappear"};

// Gives each test a root lump without a model and, below it, a lump called "door" with a box model
// of 2 by 1 by 1. Read hands a section to the reader with the root as its start, and Write returns
// what the writer makes of a lump's body.
class SectionTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        // The request pools, volumes, media and constraint pool are started before any lump can
        // get a body. TearDown stops them in the opposite order, with the request pools last,
        // after the base fixture has finished.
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
        // The root goes into the fixture's list of lumps, whose subtrees TearDown walks to remove
        // forces.
        root = new QV::Lump("root");
        lumps.push_back(root);
        child = ModelLump({{0, 0, 0}, {2, 1, 1}}, root);
        child->SetName("door");
    }
    void TearDown() override {
        // Forces are taken off every body first, while all bodies and media still exist. The
        // bodies are destroyed after that and the subsystems shut down last.
        for (QV::Lump* lump : lumps) {
            for (QV::Lump* at = lump; at; at = at->NextInSubtree(lump)) {
                if (at->physicsObject) qv_Physics_RemoveAllForces(at);
            }
        }
        // The root's body and those under it go before the lumps (a body made on the root by a section
        // holds its shape).
        for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
            if (at->physicsObject) qv_Lump_DestroyPhysics(at, true);
        }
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
        SectionScriptPtr script(qv_Scripting_FromString("[DYNAMICS]\r\n" + entries));
        qv_Scripting_NextSection(script.get(), nullptr, 0);
        return qv_DynIO_ReadDynamicsSection(script.get(), root);
    }
    std::string Write(QV::Lump* lump) {
        std::string buffer(65536, '\0');
        const int n = qv_DynIO_WriteDynamicsSection(buffer.data(), static_cast<int>(buffer.size()), lump);
        // Zero is a valid length, the answer for a lump without a body, and only a negative value
        // is a failure.
        EXPECT_GE(n, 0);
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }
    // Reads one collision value of a lump's body as 32 bits. The group tests use number 1 for the
    // groups and number 2 for the mask.
    static std::uint32_t Parameter(QV::Lump* lump, int n) {
        qvCollisionValue value = 0;
        GetCollisionParameter(n, lump, &value);
        return static_cast<std::uint32_t>(value);
    }

    QV::Lump* root = nullptr;
    QV::Lump* child = nullptr;
};

// A ready shape entry, a unit box at the origin, for tests that care about other entries.
const char* kSectionBox = "<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n0,0,0\r\n1,1,1\r\n";

TEST_F(SectionTest, TheTargetLumpAndTheMass) {
    // Without a "<lump_name>" entry the section applies to the lump given to the reader, here the
    // root. A solid body needs no mass entry and gets 1000.
    QV::Lump* lump = Read(std::string("<solid>\r\n") + kSectionBox);
    ASSERT_EQ(lump, root);
    EXPECT_FLOAT_EQ(root->physicsObject->mass, 1000.0f);
    // The mass entry outweighs the 1000 that "<solid>" brings along.
    QV::Lump* door = Read(std::string("<lump_name>\r\nDOOR\r\n<solid>\r\n<mass>\r\n5\r\n") + kSectionBox);
    ASSERT_EQ(door, child);  // names compare in any case
    EXPECT_FLOAT_EQ(child->physicsObject->mass, 5.0f);
}

TEST_F(SectionTest, GroupsAndTheCollisionMask) {
    struct Case {
        const char* what;
        const char* entries;
        std::uint32_t groups;
        std::uint32_t mask;
    };
    // Group numbers wrap at 32, so 33 sets bit 1, which is 0x2. Ignored groups clear bits of a
    // mask that starts full: 0 leaves 0xFFFFFFFE and 31 leaves 0x7FFFFFFF. Groups 0 and 4 together
    // give 0x1 + 0x10 = 0x11.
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
        // The next case gets a new body this way, with none of the bits collected by this one.
        qv_Lump_DestroyPhysics(root, true);
    }
}

TEST_F(SectionTest, BuoyancyAxesAreNormalisedAndAZeroAxisIsReported) {
    // The capture has to exist before the read, or the message would be missed.
    qv_test::LogCapture log;
    ASSERT_EQ(Read(std::string("<mass>\r\n2\r\n") + kSectionBox + "<buoyant>\r\n3\r\n0,0,0\r\n"), root);
    EXPECT_EQ(log.Count("ERROR: Accessory (text) has 0 length buoyancy axis. Setting to {0,1,0}."), 1);
    const qvDynMediumBody* medium = qv_DynMedium_FindBody(root);
    ASSERT_NE(medium, nullptr);
    EXPECT_FLOAT_EQ(medium->buoyancyAxis.y, 1.0f);
    EXPECT_TRUE(medium->flags & kQvMediumBodyBuoyant);
    // The length 2 of the axis is scaled to 1, and the strength stays in its own field as 3. With
    // no shape entry, this body relies on the model of the lump.
    ASSERT_EQ(Read(std::string("<lump_name>\r\ndoor\r\n<mass>\r\n2\r\n<buoyant>\r\n3\r\n0,2,0\r\n")), child);
    EXPECT_FLOAT_EQ(qv_DynMedium_FindBody(child)->buoyancyAxis.y, 1.0f);
    EXPECT_FLOAT_EQ(qv_DynMedium_FindBody(child)->buoyancy, 3.0f);
    // Gravity on: the bodies are under the default medium.
    EXPECT_EQ(medium->mode, kQvMediumGravity | kQvMediumDrag);
}

TEST_F(SectionTest, WhereTheShapeComesFromWithoutAShapeEntry) {
    // Part of the world: no shape, the centre of mass at the origin.
    ASSERT_EQ(Read("<mass>\r\n2\r\n<part_of_world>\r\n<centre_of_mass>\r\n"), root);
    EXPECT_NE(root->physicsObject->stateFlags2 & kQvState2PartOfWorld, 0u);
    EXPECT_EQ(root->physicsObject->shape, nullptr);
    EXPECT_FLOAT_EQ(root->physicsObject->centreOfMass.x, 0.0f);
    qv_Lump_DestroyPhysics(root, true);
    // "(no_shape)" counts as no entry: the root has no model, so its hierarchy's box.
    ASSERT_EQ(Read("<mass>\r\n2\r\n<shape>\r\n(no_shape)\r\n"), root);
    const qvShape* shape = root->physicsObject->shape;
    ASSERT_NE(shape, nullptr);
    // The root's only extent is that of the lump below it, whose box runs from 0 to 2 along x. The
    // centre of mass follows as (0 + 2) / 2 = 1.
    EXPECT_FLOAT_EQ(shape->bounds.max.x, 2.0f);
    EXPECT_NEAR(root->physicsObject->centreOfMass.x, 1.0f, 1e-3f);  // the centre of the first form's box
    // A failed shape block is reported and the section goes on without it.
    qv_test::LogCapture log;
    // The tag "<inf_mi>" stands where the sphere's centre belongs. The failed shape must not
    // swallow it, since the check on the rotation lock below shows that it is still read as an
    // entry of its own.
    ASSERT_EQ(Read("<lump_name>\r\ndoor\r\n<mass>\r\n2\r\n<shape>\r\nDefault\r\n1\r\nSphere\r\n<inf_mi>\r\n"), child);
    EXPECT_EQ(log.Count("Could not load shape for (text)"), 1);
    // The body still has a shape, the one chosen when a section has no shape entry.
    ASSERT_NE(child->physicsObject->shape, nullptr);
    EXPECT_TRUE(child->physicsObject->stateFlags & kQvStateLockRotation);
}

TEST_F(SectionTest, OnlyTheLastOfTwoJointEntriesIsRead) {
    // Builds the smallest complete joint block: a type, a number, eight zero vectors, no limits
    // and no weakness. The type is the only thing that tells two joints apart.
    auto joint = [](int type) {
        std::string text = "joint\r\n" + std::to_string(type) + "\r\n0\r\n";
        for (int i = 0; i < 8; ++i) text += "0,0,0\r\n";
        return text + "0\r\n(no_weakness)\r\n";
    };
    ASSERT_EQ(Read(std::string("<mass>\r\n2\r\n") + kSectionBox + "<world_joint>\r\n" + joint(3) + "<world_joint>\r\n" +
                   joint(515)),
              root);
    ASSERT_NE(root->physicsObject->storedJoint, nullptr);
    // The types 3 and 515 differ, so this shows which entry won.
    EXPECT_EQ(root->physicsObject->storedJoint->type, 515);
    // A malformed joint block gives null; the body already made stays.
    EXPECT_EQ(Read(std::string("<lump_name>\r\ndoor\r\n<mass>\r\n2\r\n<child_joint>\r\njoint\r\n3\r\n")), nullptr);
    EXPECT_NE(child->physicsObject, nullptr);
}

TEST_F(SectionTest, RefusedSectionsCreateNothing) {
    qv_test::LogCapture log;
    // The name is looked up below the root, and with no match there is no lump to give a body to.
    EXPECT_EQ(Read(std::string("<lump_name>\r\nwindow\r\n<mass>\r\n2\r\n") + kSectionBox), nullptr);
    EXPECT_EQ(log.Count("DynAccessory Could not find window in (text)"), 1);
    EXPECT_EQ(Read(std::string("<lump_name>\r\ndoor\r\n") + kSectionBox), nullptr);  // no mass, not solid
    EXPECT_EQ(log.Count("Dynamics object has no mass: door"), 1);
    // A mass that is not a number counts as no mass and gives the same message. The capture counts
    // from the start of the test, hence 2.
    EXPECT_EQ(Read(std::string("<lump_name>\r\ndoor\r\n<mass>\r\nheavy\r\n") + kSectionBox), nullptr);
    EXPECT_EQ(log.Count("Dynamics object has no mass: door"), 2);
    // All three sections are refused before a body is made, unlike the malformed joint of the test
    // above.
    EXPECT_EQ(root->physicsObject, nullptr);
    EXPECT_EQ(child->physicsObject, nullptr);
}

TEST_F(SectionTest, AddOnsAreCreatedOnlyFromRegisteredClassesOfTheirKind) {
    qv_test::LogCapture log;
    // The answer has to be set before the read, since Initialise runs inside it.
    AnsweringBreakable::g_answer = 7;
    // One section tries three outcomes: a breakable that reports an error, a class that exists but
    // is of the wrong kind, and a class name the factory does not know. The section itself
    // succeeds in spite of them.
    ASSERT_EQ(Read(std::string("<mass>\r\n2\r\n") + kSectionBox +
                   "<breakable>\r\nTestBreakable\r\nbreak_impulse 5\r\nreplace x\r\n"
                   "<collision>\r\nNotAnAddOn\r\n<dyn_delegate>\r\nNoSuchClass\r\n"),
              root);
    // A non-zero Initialise is reported and the breakable kept.
    EXPECT_EQ(log.Count("\tError in accessory (text) (7)"), 1);
    EXPECT_NE(dynamic_cast<AnsweringBreakable*>(root->physicsObject->breakable), nullptr);
    // The add-on gets the lines after its class name, joined by a single "\n" with none at the
    // end, whatever line ends the section used.
    EXPECT_EQ(AnsweringBreakable::g_text, "break_impulse 5\nreplace x");
    auto* simple = dynamic_cast<qvDynSimpleObject*>(root->physicsObject);
    ASSERT_NE(simple, nullptr);
    // The object of the wrong kind is not attached, and the unknown delegate leaves the default
    // one in place.
    EXPECT_EQ(simple->extra, nullptr);
    EXPECT_EQ(simple->delegate, qv_Physics_DefaultDelegate());
}

TEST_F(SectionTest, TheWriterTextOfABodyWithManyRows) {
    // The entries stand in a different order from the one the writer uses, for instance the mass
    // comes near the start here but after the rolling resistance in the output.
    const std::string entries =
        std::string("<lump_name>\r\ndoor\r\n<mass>\r\n4\r\n<moments>\r\n1,2,3\r\n<centre_of_mass>\r\n0.5,0,0\r\n") +
        "<inf_mi>\r\n<ignore_world>\r\n<drivable_on>\r\n<part_of_world>\r\n<buoyant>\r\n2\r\n0,1,0\r\n"
        "<buoyancy_relative_to_com>\r\n<sphere_rolling_resistance>\r\n0.25\r\n<substance>\r\n3\r\n"
        "<shape>\r\nSteel\r\n1\r\nSphere\r\n0,0,0\r\n1\r\n<group>\r\n2\r\n<ignore_group>\r\n1\r\n"
        "<double_omega_limit>\r\n<breakable>\r\nToolBreakable\r\n<collision>\r\nToolCollision\r\n"
        "<axis_spring>\r\n3\r\n0,0,1\r\n<angular_damper>\r\n0.5\r\n<ignore_gravity>\r\n"
        "<linear_acceleration>\r\n0,0,2.5\r\n<angular_acceleration>\r\n1,0,0\r\n";
    ASSERT_EQ(Read(entries), child);
    // The flags the wheels and the accessory types read are bits of the body's second state word.
    EXPECT_EQ(child->physicsObject->stateFlags2 & (kQvState2Drivable | kQvState2PartOfWorld),
              kQvState2Drivable | kQvState2PartOfWorld);
    // The text is compared byte for byte, including the differing line ends of the entries. Most
    // numbers come out with six decimals, but groups return as the numbers that were read, 2 and
    // 1, and the accelerations keep the spelling of the input, "1,0,0" and "0,0,2.5".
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
    // The first and the last match are the same, so the tag appears at most once, and the next
    // check shows that it is the entry that was read.
    EXPECT_EQ(text.find("<linear_acceleration>"), text.rfind("<linear_acceleration>"));
    EXPECT_NE(text.find("<linear_acceleration>\r\n0,1,0\n\r\n"), std::string::npos);
    // Drag turning up as an angular entry would be fixed into the description and applied on top
    // of the medium's own drag at the next read.
    EXPECT_EQ(text.find("<angular_acceleration>"), std::string::npos);
}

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
        // Both models have 12 * 13 * 13 = 2028 faces, so the size of the box is the only thing
        // that decides between the octree and the report.
        QV::Model* model = qv_Model_CreateBox(c.model, c.box, 12, nullptr);  // 12 x 13 x 13 faces
        ASSERT_GT(qv_Model_GetFaceCount(model), 2000);
        lump->SetObject(model);
        // The lump keeps the model alive from here on; the pointer is used again below to look at
        // the octree.
        model->Release();
        // The reader finds "wall" by name only if the lump hangs below the root.
        root->AppendChild(lump);
        qv_test::LogCapture log;
        ASSERT_EQ(Read("<lump_name>\r\nwall\r\n<mass>\r\n2\r\n<part_of_world>\r\n"), lump);
        EXPECT_EQ(model->octree != nullptr, c.octree);
        EXPECT_EQ(log.Count("'wall' Small Part of World accessory has 2028 faces in"), c.reports);
        qv_Lump_DestroyPhysics(lump, true);
        // The second case uses the same name, so the first lump has to be gone before the next
        // lookup.
        delete lump;
    }
}

TEST_F(SectionTest, ASolidBodyIsWrittenAsSolidAlone) {
    ASSERT_EQ(Read(std::string("<solid>\r\n<stop_sinking_into_ground>\r\n") + kSectionBox), root);
    const std::string text = Write(root);
    EXPECT_NE(text.find("<solid>\n\r\n"), std::string::npos);
    // The entry "<stop_sinking_into_ground>" was in the input, but a solid body is written without
    // it and without the other three.
    for (const char* gone : {"<inf_mi>", "<inf_mass>", "<ignore_world>", "<stop_sinking_into_ground>"}) {
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    }
    // Written and read back, the body is solid again.
    qv_Lump_DestroyPhysics(root, true);
    SectionScriptPtr script(qv_Scripting_FromString(text));
    qv_Scripting_NextSection(script.get(), nullptr, 0);
    ASSERT_EQ(qv_DynIO_ReadDynamicsSection(script.get(), root), root);
    EXPECT_FLOAT_EQ(root->physicsObject->mass, 1000.0f);
    // Writing the body that was read back gives the same text, so saving repeatedly changes
    // nothing.
    EXPECT_EQ(Write(root), text);
}

TEST_F(SectionTest, TheWriterNeverPassesItsRoom) {
    ASSERT_EQ(Read(std::string("<mass>\r\n2\r\n") + kSectionBox), root);
    const std::string whole = Write(root);
    std::string buffer(whole.size() + 4, '#');
    // The last three characters do not fit. The byte at that index is the first one outside the
    // room and must keep its mark.
    EXPECT_EQ(qv_DynIO_WriteDynamicsSection(buffer.data(), static_cast<int>(whole.size()) - 3, root), -1);
    EXPECT_EQ(buffer[whole.size() - 3], '#');
    // A lump without a body has nothing to write, which is a length of 0 and not the -1 of a full
    // buffer.
    EXPECT_EQ(qv_DynIO_WriteDynamicsSection(buffer.data(), 100, child), 0);  // no body
}

TEST_F(SectionTest, KnownTags) {
    // Case does not matter, and text may follow the closing bracket.
    for (const char* line : {"<lump_name>", "<SOLID>", "<sphere_rolling_resistance> x"}) EXPECT_TRUE(qv_DynIO_IsKnownTag(line));
    // The brackets are required and the whole name has to match, so "<lump>" is no short form of
    // "<lump_name>". "<dyn_delegate>" is not a known tag, and for that reason the rewriter below
    // carries it over unchanged.
    for (const char* line : {"<dyn_delegate>", "lump_name", "<lump>", ""}) EXPECT_FALSE(qv_DynIO_IsKnownTag(line));
}

TEST_F(SectionTest, RewritingKeepsUnknownEntriesAndDropsSectionsOfMissingLumps) {
    // Rewriting takes its values from bodies that exist, so the door gets one with mass 2 first,
    // against the 9 in the text below.
    ASSERT_EQ(Read(std::string("<lump_name>\r\ndoor\r\n<mass>\r\n2\r\n") + kSectionBox), child);
    // The three parts meet different fates: "[INFO]" is copied, the section for "window" goes
    // because no such lump exists, its unknown entry included, and the section for "door" is
    // written anew from the body.
    const std::string original =
        "[INFO]\r\nkept\r\n"
        "[DYNAMICS]\r\n<lump_name>\r\nwindow\r\n<mass>\r\n1\r\n<custom>\r\nlost\r\n"
        "[DYNAMICS]\r\n<lump_name>\r\ndoor\r\n<mass>\r\n9\r\n<hinge_sound>\r\ncreak\r\nloud\r\n"
        "<dyn_delegate>\r\nDoorDelegate\r\nfast\r\n";
    SectionScriptPtr script(qv_Scripting_FromString(original));
    ASSERT_TRUE(qv_DynIO_RewriteDynamicsSections(script.get(), root));
    // The script is changed in place, and its size gives the length of the new text.
    const std::string text(reinterpret_cast<const char*>(script->data), static_cast<std::size_t>(script->size));
    EXPECT_TRUE(script->modified);
    EXPECT_EQ(text.rfind("[INFO]\r\nkept\r\n", 0), 0u);
    EXPECT_EQ(text.find("window"), std::string::npos);
    // The old mass line is gone, which shows that known entries are replaced and not kept beside
    // the new ones.
    EXPECT_EQ(text.find("<mass>\r\n9"), std::string::npos);
    // The new section has the writer's own line ends, which tells it from the header in the
    // original text.
    const std::size_t section = text.find("[DYNAMICS]\n\r\n<lump_name>\ndoor\n");
    ASSERT_NE(section, std::string::npos);
    // The unknown entries follow the new section, the delegate's entry with its lines as it stood.
    const std::size_t kept = text.find("<hinge_sound>\r\ncreak\r\nloud\r\n<dyn_delegate>\r\nDoorDelegate\r\nfast\r\n");
    ASSERT_NE(kept, std::string::npos);
    EXPECT_GT(kept, section);
    // With the window's section dropped and the door's replaced, exactly one section is left.
    EXPECT_EQ(text.find("[DYNAMICS]", section + 1), std::string::npos);
}

}  // namespace
