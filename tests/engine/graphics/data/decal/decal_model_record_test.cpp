// Edit and state records of the array models: their layout, registration with the replay, recording
// while the replay records or not, and playback forwards, backwards and of models that are gone.
#include "engine/graphics/data/decal/qv_ModelRecord.h"
#include "engine/graphics/data/decal/qv_TrailDecal.h"
#include "engine/replay/replay_TestSupport.h"
#include "tests/engine/graphics/data/decal/decal_TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace qv_decal_test {
namespace {

using qv_replay_test::ReplayTest;

// Builds the word from the highest byte down, so the result does not depend on the host's byte
// order: the bytes 04 03 02 01 give 0x01020304.
std::uint32_t WordAt(const std::uint8_t* bytes, int offset) {
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i) word = (word << 8) | bytes[offset + i];
    return word;
}

TEST(ModelRecordLayout, EditAndStateRecordsKeepTheirBytes) {
    ModelEditRecord record;
    record.type = kModelEdit_Colour;
    record.index = 0x01020304;
    record.oldValue[0] = 0xAABBCCDDu;
    record.newValue[0] = 0x11223344u;
    // Value words hold raw 32-bit patterns, a colour as it is or the bits of a float, and the bit
    // cast keeps them exact.
    record.newValue[2] = std::bit_cast<std::uint32_t>(2.5f);
    record.model = 0x0000BEEFu;
    std::uint8_t bytes[kModelEditRecordBytes];
    // The buffer is filled with a non-zero byte first, so a reserved word that Encode failed to
    // write would read 0xEEEEEEEE and not 0.
    std::memset(bytes, 0xEE, sizeof bytes);
    record.Encode(bytes);
    // The layout in bytes: type at 0, index at 4, old value from 8, new value from 24 and handle
    // at 40, which with its four bytes makes the 44 registered as the item size.
    EXPECT_EQ(WordAt(bytes, 0), 2u);
    EXPECT_EQ(bytes[4], 0x04) << "little-endian";
    EXPECT_EQ(WordAt(bytes, 8), 0xAABBCCDDu);
    EXPECT_EQ(WordAt(bytes, 20), 0u) << "reserved";
    EXPECT_EQ(WordAt(bytes, 24), 0x11223344u);
    EXPECT_EQ(WordAt(bytes, 32), std::bit_cast<std::uint32_t>(2.5f));
    EXPECT_EQ(WordAt(bytes, 36), 0u);
    EXPECT_EQ(WordAt(bytes, 40), 0xBEEFu) << "the model's handle at offset 40";
    const ModelEditRecord back = ModelEditRecord::Decode(bytes);
    EXPECT_EQ(back.index, record.index);
    EXPECT_EQ(back.newValue[2], record.newValue[2]);
    EXPECT_EQ(back.model, record.model);

    ModelStateRecord state{12, 3.5f, {1, 2, 3}};
    std::uint8_t stateBytes[kModelStateRecordBytes];
    state.Encode(stateBytes);
    // Five words without padding: the used count at 0, a float at 4 and the centre at 8, 12 and
    // 16, together 20 bytes.
    EXPECT_EQ(WordAt(stateBytes, 0), 12u);
    EXPECT_EQ(WordAt(stateBytes, 4), std::bit_cast<std::uint32_t>(3.5f));
    EXPECT_EQ(WordAt(stateBytes, 16), std::bit_cast<std::uint32_t>(3.0f));
    const ModelStateRecord stateBack = ModelStateRecord::Decode(stateBytes);
    EXPECT_EQ(stateBack.usedCount, 12);
    EXPECT_EQ(stateBack.centre.y, 2.0f);
}

// The replay set up and recording on the fake clock, with the types registered and the render hooks in.
class ModelRecords : public ReplayTest {
protected:
    // The order matters. The replay must be set up before a type can be registered, and the reset
    // drops types remembered from an earlier test, which registration would otherwise return
    // unchanged.
    void SetUp() override {
        ReplayTest::SetUp();
        ModelRecord::ResetTypes();
        ASSERT_NE(ModelRecord::RegisterEditType(), nullptr);
        ASSERT_NE(ModelRecord::RegisterStateType(), nullptr);
    }
    void TearDown() override {
        ReplayTest::TearDown();
        ModelRecord::ResetTypes();
    }

    // Plays an edit record directly, as the replay would.
    static void Play(const ModelEditRecord& record, QV::Lump* owner, float direction) {
        // The record goes through its encoded bytes because PlayEdit receives a payload, not a
        // record, so each call exercises the decoding too.
        std::uint8_t bytes[kModelEditRecordBytes];
        record.Encode(bytes);
        ModelRecord::PlayEdit(ModelRecord::GetEditType(), bytes, nullptr, owner, direction);
    }
    // Both values are supplied by the caller and nothing is read from the model, so the old value
    // need not be what the vertex holds. The model is named by its handle, never by a pointer.
    static ModelEditRecord PositionEdit(const ModelRecord& model, int vertex, const qvV3& from, const qvV3& to) {
        ModelEditRecord record;
        record.type = kModelEdit_Position;
        record.index = vertex;
        const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
        for (int i = 0; i < 3; ++i) {
            record.oldValue[i] = std::bit_cast<std::uint32_t>(a[i]);
            record.newValue[i] = std::bit_cast<std::uint32_t>(b[i]);
        }
        record.model = model.RecordHandle();
        return record;
    }

    RenderHooks hooks;
};

TEST_F(ModelRecords, BothTypesRegisterOnceUnderOneName) {
    qvARSessionType* edit = ModelRecord::GetEditType();
    qvARSessionType* state = ModelRecord::GetStateType();
    EXPECT_STREQ(edit->name, "ModelRecord");
    EXPECT_STREQ(state->name, "ModelRecord");
    EXPECT_EQ(edit->item_size, 44u);
    // The sizes must equal what Encode writes, 44 bytes for an edit and 20 for a state.
    EXPECT_EQ(state->item_size, 20u);
    EXPECT_EQ(edit->apply, &ModelRecord::PlayEdit);
    EXPECT_EQ(state->apply, &ModelRecord::PlayState);
    EXPECT_EQ(edit->flags, 0u);
    EXPECT_EQ(edit->reverse_mode, 1);
    EXPECT_EQ(edit->search_window_ms, 500000);
    // Registering again has to return the existing type and add none; with a second type the
    // recorded items would be split between two.
    const int types = qv_AR_GetSessionTypeCount();
    EXPECT_EQ(ModelRecord::RegisterEditType(), edit);
    EXPECT_EQ(ModelRecord::RegisterStateType(), state);
    EXPECT_EQ(qv_AR_GetSessionTypeCount(), types);
}

TEST_F(ModelRecords, SettersRecordTheOldAndNewValueAndWriteEvenWhenRefused) {
    auto quads = NewArray<qvQuadArrayModel>(2);
    QV::Lump owner("owner");
    // Counts are compared with this starting value, and each of the six setters below is to add
    // exactly one item.
    const std::uint32_t before = ModelRecord::GetEditType()->items_recorded;
    ModelRecord::SetPosition(quads.get(), 1, {4, 5, 6}, &owner);
    ModelRecord::SetNormal(quads.get(), 1, {0, 0, 1});
    ModelRecord::SetColour(quads.get(), 1, 0x12345678u);
    ModelRecord::SetIndexCount(quads.get(), 6);
    ModelRecord::SetPartWord(quads.get(), 0);
    // Quad 1 owns vertices 4 to 7. The numbers are two opposite corners, (0.25, 0.5) and (0.75,
    // 1), so vertex 5 gets (0.75, 0.5) and vertex 7 gets (0.25, 1).
    ModelRecord::SetQuadFaceUVs(quads.get(), 1, 0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(ModelRecord::GetEditType()->items_recorded, before + 6);
    EXPECT_EQ(UVOf(quads.get(), 4 + 1).x, 0.75f) << "round the quad's outline";
    EXPECT_EQ(UVOf(quads.get(), 4 + 1).y, 0.5f);
    EXPECT_EQ(UVOf(quads.get(), 4 + 3).x, 0.25f);
    EXPECT_EQ(UVOf(quads.get(), 4 + 3).y, 1.0f);
    EXPECT_EQ(PositionOf(quads.get(), 1).y, 5.0f);
    EXPECT_EQ(quads->geometry->normals[1].z, 1.0f);
    EXPECT_EQ(quads->geometry->colours[1], 0x12345678u);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads.get()), 6u);

    // The recorded position item: the owner lump, and the value before and after (read back through a
    // replay's walk).
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // The walk's callback captures nothing, so what it finds goes out through the user pointer
    // into this struct.
    struct Found {
        const void* object = nullptr;
        ModelEditRecord record;
        bool seen = false;
    } found;
    // Of the six edits only SetPosition was given this owner, so a walk over the owner's items
    // finds that edit and none of the others.
    qv_AR_Walk(ModelRecord::GetEditType(), &owner, kQvARWalkBackwards,
               [](qvARSessionType*, void* object, const void* payload, std::int32_t, void* user) {
                   auto* f = static_cast<Found*>(user);
                   f->object = object;
                   f->record = ModelEditRecord::Decode(payload);
                   f->seen = true;
                   return true;
               },
               0, nullptr, &found, 0, nullptr, nullptr);
    ASSERT_TRUE(found.seen);
    EXPECT_EQ(found.object, &owner);
    EXPECT_EQ(found.record.type, kModelEdit_Position);
    EXPECT_EQ(found.record.index, 1);
    // The old value has to be read before the vertex is overwritten; vertex 1 of quad 0 had x = 1
    // from its placeholder.
    EXPECT_EQ(std::bit_cast<float>(found.record.oldValue[0]), 1.0f) << "placeholder (2q + 1, 0, 9999)";
    EXPECT_EQ(std::bit_cast<float>(found.record.newValue[2]), 6.0f);
    EXPECT_EQ(found.record.model, quads->RecordHandle());
    qv_AR_StopPlayback();

    // While the replay does not record, the recorder refuses and the edit is made all the same.
    qv_AR_RecordSwitchOff();
    ModelEditRecord probe;
    // RecordEdit reports the refusal, but the setters carry on regardless. Below, the vertex moves
    // while the item count stays where it was.
    EXPECT_EQ(ModelRecord::RecordEdit(probe, nullptr), kQvARErrNotRecording);
    ModelRecord::SetPosition(quads.get(), 2, {7, 7, 7}, &owner);
    EXPECT_EQ(PositionOf(quads.get(), 2).x, 7.0f);
    EXPECT_EQ(ModelRecord::GetEditType()->items_recorded, before + 6);

    // The colour's old value is -1 without a colour stream.
    quads->geometry->colours.clear();
    qv_AR_RecordSwitchOn();
    // With no colour stream there is nothing to read, so the old value is recorded as all ones and
    // the edit still gets an item.
    ModelRecord::SetColour(quads.get(), 0, 0x1u);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    struct Colour {
        std::uint32_t old = 0;
    } colour;
    // This edit was recorded without an owner, so the walk covers all objects. It is the newest
    // item, and walking backwards meets it first.
    qv_AR_Walk(ModelRecord::GetEditType(), nullptr, kQvARWalkBackwards | kQvARWalkAllObjects,
               [](qvARSessionType*, void*, const void* payload, std::int32_t, void* user) {
                   static_cast<Colour*>(user)->old = ModelEditRecord::Decode(payload).oldValue[0];
                   return true;
               },
               0, nullptr, &colour, 0, nullptr, nullptr);
    EXPECT_EQ(colour.old, 0xFFFFFFFFu);
    qv_AR_StopPlayback();
}

TEST_F(ModelRecords, PlaybackShowsTheNewValueForwardsAndTheOldOneOtherwise) {
    auto quads = NewArray<qvQuadArrayModel>(2);
    QV::Lump carrier("carrier");
    carrier.SetObject(quads.get());
    carrier.UpdateWorldMatrix();
    const ModelEditRecord move = PositionEdit(*quads, 3, {1, 1, 1}, {2, 2, 2});

    // The direction says forwards, yet the old value is shown: the new one needs a running
    // playback as well as a positive direction.
    Play(move, &carrier, 1.0f);
    EXPECT_EQ(PositionOf(quads.get(), 3).x, 1.0f) << "not replaying: the old value";

    LiveFrame();
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    Play(move, &carrier, 1.0f);
    EXPECT_EQ(PositionOf(quads.get(), 3).x, 2.0f) << "forwards: the new value";
    EXPECT_TRUE(carrier.flags & QV::Lump::WORLD_DIRTY) << "the carrying lump is marked";
    EXPECT_FALSE(quads->geometry->flags & kModelGeometry_Rebuild) << "refreshed";
    Play(move, &carrier, -1.0f);
    EXPECT_EQ(PositionOf(quads.get(), 3).x, 1.0f) << "backwards: the old value";

    // Vertex 0 restarts the bounding sphere; another vertex grows it.
    Play(PositionEdit(*quads, 0, {0, 0, 0}, {10, 0, 0}), &carrier, 1.0f);
    // An edit of vertex 0 throws the former sphere away and starts one at the new position with
    // radius 0. The next check builds on this state, so the order of the two plays matters.
    EXPECT_EQ(quads->boundCentre.x, 10.0f);
    EXPECT_EQ(quads->boundRadius, 0.0f);
    Play(PositionEdit(*quads, 1, {0, 0, 0}, {13, 4, 0}), &carrier, 1.0f);
    // From (10, 0, 0) to (13, 4, 0) is 3 across and 4 up, a distance of 5. The centre stays and
    // only the radius grows, so the box runs from 10 - 5 = 5 in x and up to 0 + 5 in y.
    EXPECT_EQ(quads->boundRadius, 5.0f);
    EXPECT_EQ(quads->boundMax.y, 5.0f);
    EXPECT_EQ(quads->boundMin.x, 5.0f);

    // Types 5 and above change nothing, and still refresh.
    const std::vector<qvV3> positions = quads->geometry->positions;
    // The copy keeps vertex 3 and the new value (2, 2, 2), so treating an unknown type as a
    // position edit would move a vertex and fail the comparison.
    ModelEditRecord odd = move;
    for (std::int32_t type : {kModelEdit_QuadFaceUVs, 9}) {
        odd.type = type;
        // Raised by hand in each round, so finding it cleared proves that this very play refreshed
        // the model.
        quads->geometry->flags |= kModelGeometry_Rebuild;
        Play(odd, &carrier, 1.0f);
        EXPECT_EQ(std::memcmp(quads->geometry->positions.data(), positions.data(), positions.size() * sizeof(qvV3)), 0) << type;
        EXPECT_FALSE(quads->geometry->flags & kModelGeometry_Rebuild) << type;
    }

    // A stream the model lacks is skipped.
    quads->geometry->colours.clear();
    ModelEditRecord paint;
    paint.type = kModelEdit_Colour;
    paint.index = 2;
    paint.newValue[0] = 0xFF00FF00u;
    paint.model = quads->RecordHandle();
    Play(paint, nullptr, 1.0f);
    // The stream stays empty and is not grown to reach index 2. The play also has to cope with a
    // null owner.
    EXPECT_TRUE(quads->geometry->colours.empty());

    // A record of a model that is gone does nothing (its handle died with it).
    const std::uint32_t handle = quads->RecordHandle();
    // The lump lets go first and the test's own reference goes next, so the model is destroyed
    // there and its handle stops resolving.
    carrier.SetObject(nullptr);
    quads.reset();
    EXPECT_EQ(ModelRecord::FindModel(handle), nullptr);
    // The record still carries the dead model's handle. Looking the handle up yields null, where a
    // stored pointer would dangle.
    Play(move, &carrier, 1.0f);
    qv_AR_StopPlayback();
}

TEST_F(ModelRecords, StepsThroughTheRingPlayEditsBothWays) {
    auto quads = NewArray<qvQuadArrayModel>(1);
    QV::Lump owner("owner");
    owner.SetObject(quads.get());
    // The frame comes before the edits, which gives the step back an earlier point to return to.
    LiveFrame();
    ModelRecord::SetPosition(quads.get(), 2, {3, 3, 3}, &owner);
    ModelRecord::SetIndexCount(quads.get(), 6);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_AR_StepBack(), 0);
    EXPECT_EQ(PositionOf(quads.get(), 2).x, 1.0f) << "rewound to the placeholder";
    // One step back undoes both edits: the position goes from 3 to 1 and the index count from 6 to
    // the 3 of a fresh quad array.
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads.get()), 3u);
    // The forward step applies the new values of both records, so the two directions must mirror
    // each other.
    ASSERT_EQ(qv_AR_StepForward(), 0);
    EXPECT_EQ(PositionOf(quads.get(), 2).x, 3.0f) << "a forward step while halted shows the edit again";
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads.get()), 6u);
    qv_AR_StopPlayback();
    owner.SetObject(nullptr);
}

}  // namespace
}  // namespace qv_decal_test
