// The camera-aligned model adapter: its identity and forwarding, the "ALN1" chunk written and read back,
// and a nested chunk that cannot be read.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelCameraAligned.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv_camera_aligned_test {

using QV::Model;
using QV::ModelCameraAligned;

class BytesWriter : public QV::LumpWriter {
public:
    // Each piece is appended in call order, so out holds the serialised chunk byte for byte and
    // can be compared whole or read back through a cursor. Every write reports success.
    bool Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), bytes, bytes + size);
        return true;
    }
    std::vector<std::uint8_t> out;
};

// Stands in for the models library's "MODL" reader: a model named by the chunk, with one reference.
QV::LumpObject* ReadModelChunk(QV::ByteCursor& cursor, const char*, QV::Lump*, std::uint16_t, const QV::LumpContext&) {
    std::uint32_t length = 0;
    // The bound is checked before the name is built, because the string constructor would
    // otherwise read past the chunk: a length of 9 with 1 byte left ends here with null.
    if (!cursor.ReadU32(&length) || length > cursor.Left()) return nullptr;
    const std::string name(reinterpret_cast<const char*>(cursor.Here()), length);
    // In unsigned arithmetic -length & 3 is the distance to the next multiple of four: 0 for the
    // length 4 of "tree", 3 for a length of 5.
    cursor.Skip(length + (-length & 3u));
    return qv_Model_Create(0, 0, nullptr, name.c_str(), 0);
}

class CameraAligned : public ::testing::Test {
protected:
    void SetUp() override { qv_LumpObject_RegisterReader(qv_SaveType("MODL"), ReadModelChunk); }
    void TearDown() override { qv_LumpObject_RegisterReader(qv_SaveType("MODL"), nullptr); }
};

TEST_F(CameraAligned, TheAdapterForwardsGeometryButKeepsItsOwnIdentity) {
    Model* tree = qv_Model_Create(0, 0, nullptr, "tree", 0);
    auto* adapter = new ModelCameraAligned(tree);
    EXPECT_EQ(adapter->GetObjectClass(), 0);
    EXPECT_STREQ(adapter->GetName(), "unknown");
    EXPECT_EQ(adapter->AsModel(), tree);
    EXPECT_EQ(adapter->GetModel(), tree);
    EXPECT_FALSE(adapter->IsLitBy(nullptr, nullptr));
    // Instantiate hands back the same object with one more reference, so two releases follow: the
    // first leaves the adapter alive and tree at 2, the second destroys it and takes tree down to
    // 1.
    EXPECT_EQ(adapter->Instantiate(), adapter) << "copies of the lump share the adapter";
    adapter->Release();
    EXPECT_EQ(tree->GetRefCount(), 2) << "the adapter's reference";
    adapter->Release();
    EXPECT_EQ(tree->GetRefCount(), 1);
    tree->Release();
    ModelCameraAligned empty(nullptr);
    EXPECT_EQ(empty.AsModel(), nullptr);
}

TEST_F(CameraAligned, TheChunkNestsTheModelsChunkAndReadsBackIntoAnAdapter) {
    Model* tree = qv_Model_Create(0, 0, nullptr, "tree", 0);
    auto* adapter = new ModelCameraAligned(tree);
    tree->Release();  // the adapter holds it
    BytesWriter writer;
    adapter->Serialise(nullptr, writer);
    // The adapter writes its own tag and then the model's complete chunk: tag, little-endian
    // length 4, and the name without a terminator. A multiple of four needs no padding.
    const std::vector<std::uint8_t> expected = {'A', 'L', 'N', '1', 'M', 'O', 'D', 'L', 4, 0, 0, 0, 't', 'r', 'e', 'e'};
    EXPECT_EQ(writer.out, expected);
    adapter->Release();

    // The reader expects its own tag to be consumed already, so the cursor starts 4 bytes in, at
    // the nested "MODL". It points into writer.out, which must stay unchanged while it is read.
    QV::ByteCursor cursor(writer.out.data() + 4, writer.out.size() - 4);
    const QV::LumpContext context;
    QV::LumpObject* read = qv_ModelCameraAligned_ReadChunk(cursor, "", nullptr, 0x0400, context);
    ASSERT_NE(read, nullptr);
    Model* inside = read->AsModel();
    ASSERT_NE(inside, nullptr);
    EXPECT_STREQ(inside->GetName(), "tree");
    // The model is created with one reference and the adapter adds its own, so the chunk reader
    // has to give up the first one to arrive at 1.
    EXPECT_EQ(inside->GetRefCount(), 1) << "only the adapter holds the model it read";
    EXPECT_EQ(cursor.Left(), 0u);
    read->Release();

    // Through the save-type dispatch, once the reader is registered as the models library does.
    qv_LumpObject_RegisterReader(qv_SaveType("ALN1"), qv_ModelCameraAligned_ReadChunk);
    QV::ByteCursor whole(writer.out.data() + 4, writer.out.size() - 4);
    const qvLumpObjectResult result = AllocateUsingSaveType(whole, "", qv_SaveType("ALN1"), nullptr, 0x0400, context);
    ASSERT_NE(result.object, nullptr);
    EXPECT_FALSE(result.stop);
    result.object->Release();
    qv_LumpObject_RegisterReader(qv_SaveType("ALN1"), nullptr);
}

TEST_F(CameraAligned, ANestedObjectThatCannotBeReadGivesNoAdapter) {
    const QV::LumpContext context;
    const std::vector<std::vector<std::uint8_t>> chunks = {
        {},                                   // no nested tag
        {'M', 'O', 'D', 'L', 9, 0, 0, 0, 't'},  // a name that runs past the chunk
        {'N', 'U', 'L', 'L'},                 // no object at all
    };
    for (const auto& bytes : chunks) {
        QV::ByteCursor cursor(bytes.data(), bytes.size());
        EXPECT_EQ(qv_ModelCameraAligned_ReadChunk(cursor, "", nullptr, 0x0400, context), nullptr) << bytes.size();
    }
    // The count takes no model as argument, so a model still alive from an earlier test of the
    // same process would fail this line too.
    EXPECT_EQ(qv_Model_GetLoadedCount(), 0u) << "nothing left referenced";
}

}  // namespace qv_camera_aligned_test
