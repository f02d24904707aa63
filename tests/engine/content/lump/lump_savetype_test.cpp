// Object-file chunk dispatch by save type: the types that make nothing, the retired and unknown types
// (fatal), cameras by version, splines, and registered readers.
#include "engine/content/lump/qv_SaveType.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/lump_TestSupport.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/memory_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The cursor holds two pointers into the vector and no copy of its bytes, so the vector has to
// outlive it and must not be resized while the cursor is in use.
QV::ByteCursor CursorOver(const std::vector<std::uint8_t>& bytes) { return {bytes.data(), bytes.data() + bytes.size()}; }

// A reader that records the bytes left when it was called and makes a counting object.
std::size_t g_saveTypeRemaining = 0;
QV::LumpObject* CountingReader(QV::ByteCursor& cursor, const char*, QV::Lump*, std::uint16_t, const QV::LumpContext&) {
    // The count is taken before Skip moves the cursor. It shows whether the dispatcher has
    // consumed part of the chunk before handing it over.
    g_saveTypeRemaining = cursor.Left();
    cursor.Skip(4);
    return new qv_lumptest::CountingObject();
}

}  // namespace

TEST(LumpSaveTypes, TypesThatMakeNoObjectReadNothing) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    QV::LumpContext context;
    for (const char* type : {"NULL", "LITa", "LITf", "LITp", "LITs"}) {
        QV::ByteCursor cursor = CursorOver(bytes);
        std::uint32_t word = 0;
        // Copying the four characters gives the word a little-endian read of the file would give,
        // with the first character in the lowest byte.
        std::memcpy(&word, type, 4);
        const qvLumpObjectResult result = AllocateUsingSaveType(cursor, "", word, nullptr, 0x400, context);
        EXPECT_EQ(result.object, nullptr) << type;
        // A null object has two meanings, told apart by stop: false lets the caller read on behind
        // the tag, true ends the read because the position of the next record is unknown.
        EXPECT_FALSE(result.stop) << type;
        EXPECT_EQ(cursor.Left(), 4u) << type;
    }
    EXPECT_EQ(qv_SaveType("MODL"), 0x4C444F4Du) << "the bytes 4D 4F 44 4C in file order";
}

TEST(LumpSaveTypes, RegisteredReadersReadTheirChunksAndCamerasNeedVersionOne) {
    QV::LumpContext context;
    // The registration outlives this test, so a null reader is registered for the same type at the
    // end.
    qv_LumpObject_RegisterReader(qv_SaveType("MODL"), CountingReader);
    const std::vector<std::uint8_t> model = {9, 9, 9, 9, 7};
    QV::ByteCursor cursor = CursorOver(model);
    qvLumpObjectResult result = AllocateUsingSaveType(cursor, "", qv_SaveType("MODL"), nullptr, 0x400, context);
    ASSERT_NE(result.object, nullptr);
    EXPECT_FALSE(result.stop);
    // Five bytes left means the reader saw the whole chunk: the four it skips and the trailing 7.
    EXPECT_EQ(g_saveTypeRemaining, 5u);
    result.object->Release();

    // Cameras are read here: the chunk after its tag (version, switch and six values).
    std::vector<std::uint8_t> camera1 = {1, 0, 0, 0, 0, 0, 0, 0};
    for (float value : {1.0f, 1.0f, 1.0f, 1000.0f, 45.0f, 1.5f}) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        camera1.insert(camera1.end(), bytes, bytes + 4);
    }
    cursor = CursorOver(camera1);
    result = AllocateUsingSaveType(cursor, "", qv_SaveType("CAML"), nullptr, 0x400, context);
    ASSERT_NE(result.object, nullptr);
    ASSERT_NE(result.object->AsCamera(), nullptr);
    // The chunk is 8 bytes of version and switch plus six floats of 4, so 32 bytes in all, and the
    // camera reader has to use up exactly those.
    EXPECT_EQ(cursor.Left(), 0u);
    result.object->Release();

    const std::vector<std::uint8_t> camera2 = {2, 0, 0, 0, 5, 5, 5, 5};
    cursor = CursorOver(camera2);
    result = AllocateUsingSaveType(cursor, "", qv_SaveType("CAML"), nullptr, 0x400, context);
    EXPECT_EQ(result.object, nullptr);
    EXPECT_TRUE(result.stop) << "the rest of an unknown camera chunk cannot be read as the next record";

    qv_LumpObject_RegisterReader(qv_SaveType("MODL"), nullptr);
    cursor = CursorOver(model);
    result = AllocateUsingSaveType(cursor, "", qv_SaveType("MODL"), nullptr, 0x400, context);
    EXPECT_EQ(result.object, nullptr);
    EXPECT_TRUE(result.stop);
}

TEST(LumpSaveTypes, SplinesAreReadHere) {
    QV::Spline* source = qv_Spline_Create();
    qv_Spline_AddKnot(source, {0, 0, 0});
    qv_Spline_AddKnot(source, {1, 0, 0});
    std::vector<std::uint8_t> record;
    // The record does not contain the "SPLN" tag, which is why the type is passed separately and
    // the cursor starts at the first byte.
    qv_Spline_WriteRecord(source, &record);
    source->Release();
    QV::LumpContext context;
    QV::ByteCursor cursor = CursorOver(record);
    const qvLumpObjectResult result = AllocateUsingSaveType(cursor, "", qv_SaveType("SPLN"), nullptr, 0x400, context);
    ASSERT_NE(result.object, nullptr);
    EXPECT_NE(result.object->AsSpline(), nullptr);
    EXPECT_EQ(cursor.Left(), 0u);
    result.object->Release();
}

TEST(LumpSaveTypes, RetiredAndUnknownTypesAreFatalErrors) {
    struct Case {
        const char* type;
        const char* text;
    };
    for (const Case& c : {Case{"BNDS", "Unhandled Lump Type"}, Case{"SHAD", "Unhandled Lump Type"}, Case{"XXXX", "Invalid lump type"}}) {
        // A child process keeps the fatal error and the changed error setting away from the tests
        // that run later.
        qv_test::RunInChild([&] {
            QV::LumpContext context;
            const std::vector<std::uint8_t> bytes;
            QV::ByteCursor cursor = CursorOver(bytes);
            std::uint32_t word = 0;
            std::memcpy(&word, c.type, 4);
            try {
                AllocateUsingSaveType(cursor, "", word, nullptr, 0x400, context);
                // Reached when the call returned without throwing, which fails the child.
                QV_CHILD_CHECK(false);
            } catch (const QV::FatalErrorException& error) {
                QV_CHILD_CHECK(std::string(error.Text()).find(c.text) != std::string::npos);
            }
        });
        // With errors set to continue, the read stops instead.
        qv_test::RunInChild([&] {
            // This setting changes the outcome from an exception to a returned result, so the same
            // type word now gives a null object with stop set.
            qv_SetContinueAfterError(true);
            QV::LumpContext context;
            const std::vector<std::uint8_t> bytes;
            QV::ByteCursor cursor = CursorOver(bytes);
            std::uint32_t word = 0;
            std::memcpy(&word, c.type, 4);
            const qvLumpObjectResult result = AllocateUsingSaveType(cursor, "", word, nullptr, 0x400, context);
            QV_CHILD_CHECK(result.object == nullptr && result.stop);
        });
    }
}
