// The state repair's record of the recorded property sets: its layout, the values it carries for a past
// time, and the merge of a received record (erasures, changes told to the owner once, references, and a
// record cut short).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/rules/properties/RecordedProperties.h"
#include "rules_test_support.h"

namespace repair_record_test {

std::uint32_t Key(const char* name) { return RecordedProperties_Key(name); }

// The owner of a set: counts the changes a merge tells it of.
class CountingOwner : public rules_test::NullPlayer {
public:
    // Holds the keys in the order they were told. A null key goes in as 0, so a call without a key
    // still shows up in the list.
    std::vector<std::uint32_t> changed;
    void OnPropertyChanged(std::int32_t, const std::uint32_t* key) override { changed.push_back(key ? *key : 0); }
};

// The stream is set up over this object's own array, so a Record has to stay where it is for as
// long as its stream is in use.
struct Record {
    std::array<std::uint8_t, 1024> bytes{};
    qvBitStream stream;
    Record() { qv_BitStream_Init(&stream, bytes.data(), static_cast<std::uint32_t>(bytes.size())); }
    std::uint32_t Used() const { return qv_BitStream_BytesUsed(&stream); }
    // A reader over the record after its length field.
    qvBitStream Body(std::uint32_t cut = 0) {
        // A cut of 0 means the whole record. Any other value is the number of bytes the reader may
        // see, counted from the start of the buffer and so including the two bytes of the length
        // field.
        qvBitStream r;
        qv_BitStream_Init(&r, bytes.data(), cut ? cut : Used());
        qv_BitStream_ReadBits(&r, 16);
        return r;
    }
};

class RecordedPropertiesRecord : public ::testing::Test {
protected:
    void SetUp() override { qv_Time_SetMechanicsMs(1000); }
    // The mechanics time is shared by the whole program, so it is put back here or the next test
    // would start with this one's clock.
    void TearDown() override { qv_Time_ResetMechanicsState(); }
    static void At(std::int32_t ms) { qv_Time_SetMechanicsMs(ms); }
};

TEST_F(RecordedPropertiesRecord, AnEmptySetIsItsIdAndOneZeroBitAndTheLengthCountsTheRecord) {
    RecordedPropertySet set(-1, nullptr);
    Record r;
    RecordedProperties_WriteAll(&r.stream, 1000);
    ASSERT_FALSE(r.stream.overflow);
    // 16 + 8 + 1 = 25 bits, which take 4 bytes.
    EXPECT_EQ(r.Used(), 4u) << "16-bit length, 8-bit id, one 0 bit, filled to the byte";
    // The length is stored low byte first and counts its own two bytes: 0x04 | 0x00 << 8 is 4.
    EXPECT_EQ(r.bytes[0] | r.bytes[1] << 8, 4);
    // The id -1 written in 8 bits reads as 0xFF.
    EXPECT_EQ(r.bytes[2], 0xFF) << "the rules' own set";
    EXPECT_EQ(r.bytes[3], 0);
}

TEST_F(RecordedPropertiesRecord, ARecordOfAPastTimeCarriesTheValuesOfThatTime) {
    RecordedPropertySet set(3, nullptr);
    RecordedProperties_SetS32(set, Key("kept"), 5);      // from 1000
    RecordedProperties_SetS32(set, Key("erased"), 8);    // erased at 1080
    At(1080);
    // This write leaves a history record for 1080 that holds the old 5. A record written for 1040
    // has to take its value from there, since the entry itself now holds 6.
    RecordedProperties_SetS32(set, Key("kept"), 6);      // changed after 1040
    RecordedProperties_SetS32(set, Key("created"), 1);   // did not exist at 1040
    RecordedProperties_Erase(set, Key("erased"));
    CZorvProperty wide;
    wide.setWideString(u"never sent");
    RecordedProperties_SetValue(set, Key("wide"), wide);

    Record r;
    RecordedProperties_WriteSet(&r.stream, set, 1040);
    ASSERT_FALSE(r.stream.overflow);
    // Read back into a fresh set: it holds exactly what the first held at 1040.
    qvBitStream body;
    qv_BitStream_Init(&body, r.bytes.data(), r.Used());
    // The target's id differs from the sender's 3 on purpose: ReadSet merges into the set it is
    // handed and does not match ids.
    RecordedPropertySet target(99, nullptr);
    ASSERT_TRUE(RecordedProperties_ReadSet(&body, target));
    ASSERT_NE(target.Find(Key("kept")), nullptr);
    EXPECT_EQ(target.Find(Key("kept"))->value.getS32(), 5) << "the value at 1040, not the later one";
    ASSERT_NE(target.Find(Key("erased")), nullptr) << "erased later, present at 1040";
    EXPECT_EQ(target.Find(Key("erased"))->value.getS32(), 8);
    EXPECT_EQ(target.Find(Key("created")), nullptr);
    EXPECT_EQ(target.Find(Key("wide")), nullptr);
    // "kept" and "erased" are the two keys that remain.
    EXPECT_EQ(target.GetEntries().size(), 2u);
}

TEST_F(RecordedPropertiesRecord, MergingErasesExtraKeysButWideTextsAndTellsEachChangeOnce) {
    CountingOwner senderOwner, receiverOwner;
    RecordedPropertySet sender(-1, &senderOwner);
    // The three plain keys cover the three cases of a merge: "laps" is equal on both sides,
    // "score" differs (40 against 39), and "extra" exists only at the receiver.
    RecordedProperties_SetS32(sender, Key("laps"), 3);
    RecordedProperties_SetS32(sender, Key("score"), 40);
    Record r;
    RecordedProperties_WriteSet(&r.stream, sender, 1000);

    RecordedPropertySet receiver(-2, &receiverOwner);
    RecordedProperties_SetS32(receiver, Key("laps"), 3);
    RecordedProperties_SetS32(receiver, Key("score"), 39);
    RecordedProperties_SetS32(receiver, Key("extra"), 1);
    CZorvProperty wide;
    wide.setWideString(u"kept");
    RecordedProperties_SetValue(receiver, Key("wide"), wide);
    // Counted after the receiver's own writes, which do add history, so that any further record
    // could only come from the merge.
    const std::size_t history = receiver.GetHistory().size();

    qvBitStream in;
    qv_BitStream_Init(&in, r.bytes.data(), r.Used());
    ASSERT_TRUE(RecordedProperties_ReadSet(&in, receiver));
    // The list was not cleared after the receiver's set-up, so it also shows that the native
    // writes above do not call the owner, and that the erasure of "extra" is not told either.
    EXPECT_EQ(receiverOwner.changed, std::vector<std::uint32_t>{Key("score")}) << "only the changed value is told";
    EXPECT_EQ(receiver.Find(Key("score"))->value.getS32(), 40);
    EXPECT_EQ(receiver.Find(Key("extra")), nullptr);
    EXPECT_NE(receiver.Find(Key("wide")), nullptr);
    EXPECT_EQ(receiver.GetHistory().size(), history) << "a merge writes no history";

    receiverOwner.changed.clear();
    // Setting the reader up again moves it back to the start of the same bytes. The receiver now
    // holds 40 already, so this merge finds nothing to change.
    qv_BitStream_Init(&in, r.bytes.data(), r.Used());
    ASSERT_TRUE(RecordedProperties_ReadSet(&in, receiver));
    EXPECT_TRUE(receiverOwner.changed.empty()) << "an identical record tells nothing";
}

TEST_F(RecordedPropertiesRecord, ACutRecordStopsWhereItEndsAndAnUnknownSetEndsTheRead) {
    Record r;
    {
        // The record of a machine whose only set is the rules' own.
        RecordedPropertySet sender(-1, nullptr);
        for (const char* name : {"a", "b", "c", "d"}) RecordedProperties_SetS32(sender, Key(name), 7);
        RecordedProperties_WriteAll(&r.stream, 1000);
    }

    // A local key above every key of the record: only the merge's final erasure reaches it.
    std::uint32_t last = 0;
    for (const char* name : {"a", "b", "c", "d"}) last = std::max(last, Key(name));
    // Keys are checksums of the names, so their order has nothing to do with the alphabet. The
    // name is lengthened by one "+" at a time until its key happens to lie above the highest of
    // the four.
    std::string local = "local";
    while (Key(local.c_str()) <= last) local += "+";
    CountingOwner owner;
    // It has the same id as the sender, which ended with its block, so ReadAll finds a single set
    // for the id -1.
    RecordedPropertySet receiver(-1, &owner);
    RecordedProperties_SetS32(receiver, Key(local.c_str()), 1);
    // Three bytes are the length and the set id, so the first cut ends just before the entries.
    // The last one lacks a single byte of the record.
    for (std::uint32_t cut = 3; cut < r.Used(); ++cut) {
        // The receiver is not made anew between cuts and may gather keys from earlier ones. That
        // does no harm here, as the loop looks only at the local key.
        qvBitStream body = r.Body(cut);
        RecordedProperties_ReadAll(&body);
        EXPECT_NE(receiver.Find(Key(local.c_str())), nullptr) << "a record cut at " << cut << " erases nothing past its end";
    }
    qvBitStream body = r.Body();
    RecordedProperties_ReadAll(&body);
    EXPECT_EQ(receiver.Find(Key(local.c_str())), nullptr) << "the whole record erases the key it lacks";
    EXPECT_EQ(receiver.GetEntries().size(), 4u);

    // A set id that no set has ends the read: nothing after it is merged.
    std::array<std::uint8_t, 8> unknown = {0x42, 0x01};
    // ReadAll starts at a set id, so this buffer has no length field in front. Its first byte,
    // 0x42, is id 66, while the receiver has -1.
    qvBitStream u;
    qv_BitStream_Init(&u, unknown.data(), static_cast<std::uint32_t>(unknown.size()));
    RecordedProperties_ReadAll(&u);
    EXPECT_EQ(receiver.GetEntries().size(), 4u);
}

TEST_F(RecordedPropertiesRecord, APlayerReferenceFindsTheListedPlayerByIdOrStaysAsItWas) {
    rules_test::TestPlayer seven(7);
    class Owner : public CountingOwner {
    public:
        CGameRulesPlayerState* player = nullptr;
        std::int32_t GetListedPlayerCount() override { return 1; }
        // The index can be ignored because the count above is 1.
        CGameRulesPlayerState* GetListedPlayerProperties(std::int32_t) override { return player; }
    } owner;
    owner.player = &seven.state;
    RecordedPropertySet sender(-1, nullptr);
    RecordedProperties_SetPlayer(sender, Key("leader"), 7);
    RecordedProperties_SetPlayer(sender, Key("last"), 9);  // no such player at the receiver
    Record r;
    RecordedProperties_WriteSet(&r.stream, sender, 1000);
    // Sender and receiver share the id -1 and live at the same time. ReadSet is given its target
    // directly, so the double id does not matter, as it would with ReadAll.
    RecordedPropertySet receiver(-1, &owner);
    RecordedProperties_SetPlayer(receiver, Key("last"), 2);
    qvBitStream in;
    qv_BitStream_Init(&in, r.bytes.data(), r.Used());
    ASSERT_TRUE(RecordedProperties_ReadSet(&in, receiver));
    EXPECT_EQ(receiver.Find(Key("leader"))->playerId, 7);
    EXPECT_EQ(receiver.Find(Key("last"))->playerId, 2) << "an id that matches no player leaves the reference";
    // "last" is missing here because the unmatched id 9 changed nothing, and the owner hears of
    // changes only.
    EXPECT_EQ(owner.changed, std::vector<std::uint32_t>{Key("leader")});
}

}  // namespace repair_record_test
