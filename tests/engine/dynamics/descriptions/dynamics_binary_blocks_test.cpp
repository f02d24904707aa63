// The compact binary form of shape and form blocks: golden bytes per kind, the shape layout, writers that run
// out of room, and the reader that takes only shapes without forms (truncated and malformed input refused).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/descriptions/qv_DynBinaryBlocks.h"
#include "engine/dynamics/descriptions/qv_DynBlocks.h"
#include "engine/dynamics/descriptions/qv_DynLabels.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "support/byte_builder.h"

namespace {

using qv_test::Bytes;

// Pins down the binary form of shapes byte by byte: each shape is built from a text block, written
// as binary and compared with bytes put together by hand. TextShape and BinaryOf are the two
// halves of that path, and Trailer appends the fields that close a form. The reader is fed
// hand-made blocks, good and bad, and checked for its code, its shape and the bytes it used.
// Labels registered by a test live in a shared table, so the fixture clears it after each test.
struct BinaryShapeRelease {
    void operator()(qvShape* shape) const { shape->Release(); }
};
using BinaryShapePtr = std::unique_ptr<qvShape, BinaryShapeRelease>;

// A shape read from its text block.
BinaryShapePtr TextShape(const std::string& text) {
    // The script is closed before the shape is handed back, so a test never keeps the text alive.
    // When the read yields no shape the pointer stays null, and the failure recorded here does not
    // stop the test.
    qvScript* script = qv_Scripting_FromString(text);
    qvShape* shape = nullptr;
    EXPECT_EQ(qv_DynIO_ReadShape(script, &shape), 0) << text;
    qv_Scripting_Close(script);
    return BinaryShapePtr(shape);
}

std::vector<std::uint8_t> BinaryOf(const qvShape* shape) {
    // The fill value is not zero, so a byte that the writer counts but skips shows up in the
    // comparison instead of passing for a zero field.
    std::vector<std::uint8_t> out(65536, 0xEE);
    const int n = qv_DynIO_WriteShapeBinary(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()), shape);
    EXPECT_GE(n, 0);
    // A negative result becomes length 0 before the cast, which would otherwise ask for a huge
    // vector.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// The trailer of a form with the default fields but its group bits.
Bytes& Trailer(Bytes& b, std::uint16_t groups) { return b.U32(0).U16(groups).U16(0).U8(0); }

class BinaryBlocksTest : public ::testing::Test {
protected:
    // A label left over from one test would shift the first free id that
    // AnEmptyShapeComesBackWithItsLabel expects.
    void TearDown() override { qv_DynLabel_ClearUser(); }
};

// The text reader puts each new form at the front of the list, so the cuboid, second in the text,
// is written first. Its group entry 6 lands in the trailer as it is, while the sphere has no entry
// and gets the default 1.
TEST_F(BinaryBlocksTest, AShapeIsItsLabelItsCountAndItsFormsInListOrder) {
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

// Each case holds one form, so list order plays no part. The wire frame shows the mixed widths:
// kind 4 bytes, vertex count 4, three vertices 36, edge count 4 and two edges of two 16-bit
// indices 8, which makes 56 bytes before the trailer. The axis name YMinus is stored as the number
// 3.
TEST_F(BinaryBlocksTest, EachKindLaysOutItsValuesInTheOrderOfTheTextForm) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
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

// The expected points come from the built form and not from the text, so the order in which the
// reader keeps them does not matter. With 4 points the block is 12 + 12 + 48 + 9 = 81 bytes.
TEST_F(BinaryBlocksTest, PolyhedralKindsWriteTheirPointCountAndEveryPoint) {
    BinaryShapePtr shape = TextShape(
        "Default\r\n1\r\nRoundedPolyhedron\r\n0.1\r\n4\r\n0,0,0\r\n1,0,0\r\n0,1,0\r\n0,0,1\r\n");
    ASSERT_NE(shape, nullptr);
    const qvForm& form = *shape->forms;
    const std::vector<std::uint8_t> bytes = BinaryOf(shape.get());
    const std::size_t head = std::strlen("Default") + 1 + 4;
    ASSERT_EQ(bytes.size(), head + 4 + 4 + 4 + 12u * static_cast<std::size_t>(form.poly.num_points) + kQvDynFormTrailerBytes);
    Bytes expected;
    expected.Text("Default").U8(0).U32(1).U32(QV_FORM_ROUNDED_POLYHEDRON).F32(0.1f).U32(static_cast<std::uint32_t>(form.poly.num_points));
    for (int i = 0; i < form.poly.num_points; ++i) expected.V3(form.poly.points[i].x, form.poly.points[i].y, form.poly.points[i].z);
    Trailer(expected, 1);
    EXPECT_EQ(bytes, expected.b);
}

TEST_F(BinaryBlocksTest, MissingShapesAndFormsAndTheTextFlag) {
    EXPECT_EQ(BinaryOf(nullptr), Bytes{}.Text("(no_shape)").U8(0).b);
    char buffer[32];
    // A null form is still a full record, a zero kind word and a zeroed trailer, 4 + 9 = 13 bytes.
    // Its group bits are 0, unlike the 1 of a form read without a group entry.
    ASSERT_EQ(qv_DynIO_WriteFormBinary(nullptr, buffer, sizeof buffer), 4 + kQvDynFormTrailerBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4 + kQvDynFormTrailerBytes), Bytes{}.U32(0).Zeros(kQvDynFormTrailerBytes).b);

    // The flag word picks the form: text with kQvDynIOText, binary without.
    BinaryShapePtr shape = TextShape("Steel\r\n0\r\n");
    char text[64];
    const int n = qv_DynIO_WriteShapeAs(text, sizeof text, shape.get(), kQvDynIOText);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(n > 0 ? n : 0)), "Steel\r\n0\r\n");
    EXPECT_EQ(qv_DynIO_WriteShapeAs(text, sizeof text, shape.get(), 0), 10);
}

TEST_F(BinaryBlocksTest, AWriterWithoutRoomWritesNothingPastIt) {
    BinaryShapePtr shape = TextShape("Steel\r\n1\r\nSphere\r\n1,2,3\r\n0.5\r\n");
    const std::vector<std::uint8_t> whole = BinaryOf(shape.get());
    // The block is 10 bytes of label and count plus 29 of sphere, 39 in all, so rooms 0 to 38 cut
    // it inside every field. The eight guard bytes behind the room must survive each attempt.
    for (std::size_t room = 0; room < whole.size(); ++room) {
        std::vector<char> buffer(room + 8, 'G');
        EXPECT_EQ(qv_DynIO_WriteShapeBinary(buffer.data(), static_cast<int>(room), shape.get()), -1) << room;
        for (std::size_t i = room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 'G') << room;
    }
    // A room of exactly the block's size is enough, because the binary form has no closing zero to
    // store.
    std::vector<char> exact(whole.size());
    EXPECT_EQ(qv_DynIO_WriteShapeBinary(exact.data(), static_cast<int>(exact.size()), shape.get()), static_cast<int>(whole.size()));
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
    // Code -1 answers a call without the binary flag, and 216 a block that is cut short or holds
    // forms. A count of 0xFFFFFFFF is -1 as a signed number and is taken as no forms. "(no_shape)"
    // succeeds with a null shape, so code and pointer have to be checked separately.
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
        // Starting from a non-null junk address, a null afterwards proves that the reader stored
        // it, on refusals too. Where no shape is expected, the assertion below ends the test
        // before the junk could be used.
        qvShape* shape = reinterpret_cast<qvShape*>(0x1);
        std::size_t used = 0;
        EXPECT_EQ(qv_DynIO_ReadShapeBinary(c.bytes.data(), c.bytes.size(), c.flags, &shape, &used), c.code);
        ASSERT_EQ(shape != nullptr, c.shape);
        if (shape) {
            EXPECT_EQ(shape->label, 12);  // "Steel"
            EXPECT_EQ(shape->forms, nullptr);
            EXPECT_EQ(used, c.bytes.size());
            shape->Release();
        }
    }
    // A refused block registers no label.
    const std::vector<std::uint8_t> refused = Bytes{}.Text("NewName").U8(0).U32(2).b;
    qvShape* shape = nullptr;
    // The name is complete and only the count of 2 is refused, so registration has to wait until
    // the count has been accepted.
    EXPECT_EQ(qv_DynIO_ReadShapeBinary(refused.data(), refused.size(), kQvDynIOBinary, &shape), 216);
    EXPECT_EQ(qv_DynLabel_Find("NewName"), kQvDynLabelUnknown);
}

TEST_F(BinaryBlocksTest, AnEmptyShapeComesBackWithItsLabel) {
    qvShape* made = qv_Shape_Create(0);
    made->label = qv_DynLabel_Register("Crate");
    BinaryShapePtr original(made);
    const std::vector<std::uint8_t> bytes = BinaryOf(original.get());
    qvShape* shape = nullptr;
    ASSERT_EQ(qv_DynIO_ReadShapeBinary(bytes.data(), bytes.size(), kQvDynIOBinary, &shape), 0);
    BinaryShapePtr read(shape);
    // The block carries the label as its name, and "Crate" is still registered, so the read finds
    // the same id again instead of taking a second one.
    EXPECT_EQ(read->label, kQvDynLabelFirstUser);
    EXPECT_EQ(read->num_forms, 0);
}

}  // namespace
