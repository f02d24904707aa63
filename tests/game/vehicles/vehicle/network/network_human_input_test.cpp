// The network human input: the 5-byte controls record (packing, applying, the default), its block code,
// a truncated or forged block, the input time and the rollback checks the vehicle answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/vehicle/network/CVehicleNetworkHumanInput.h"
#include "game/vehicles/vehicle/network/VehicleControls.h"
#include "recovery_TestSupport.h"

namespace {

using qv_recovery_test::RecoveryOwner;
using qv_recovery_test::RecoveryTest;
using Control = CVehicleNetworkHumanInput::Control;

// Holds one car of a remote human and a separate input built on that car's rig. Both work on the
// same control slots, so a value written through C() is also what the car reads. The input built
// here is not the one the car itself may own; the test of queued events fetches that one from the
// car.
class NetworkHumanInputTest : public RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        car = Car("car", &owner);
        input = std::make_unique<CVehicleNetworkHumanInput>(car->GetRig(), *car);
    }
    // The input was built with references to the car and its rig, so it goes before the base
    // fixture's tear-down runs.
    void TearDown() override {
        input.reset();
        RecoveryTest::TearDown();
    }
    // Gives the live control behind an input's slot. It dereferences without a check, which holds
    // because constructing the input binds each slot, making a control the rig lacks.
    qvDynRigControl& C(Control control) { return *input->GetBoundControl(control); }

    // The bits a block takes, and the records it decodes back to.
    struct Coded {
        std::uint64_t bits;
        std::vector<VehicleControls> decoded;
        bool overflow;
    };
    // Counts whole bytes passed as 8 bits each and adds the bit offset inside the current byte: a
    // cursor 2 bytes past the start with offset 3 gives 19.
    static std::uint64_t BitsUsed(const qvBitStream& stream, const std::uint8_t* start) {
        return static_cast<std::uint64_t>(stream.cursor - start) * 8 + stream.offset;
    }
    // Writes the records as one block, reads the block back and returns both the size and the
    // result. Each record is coded as a difference from the one before it, so the two sides must
    // walk the same chain: the writer's previous and the reader's last both begin as a default
    // record. One wrong record would spoil those after it.
    Coded Code(const std::vector<VehicleControls>& records) const {
        std::vector<std::uint8_t> buffer(512);
        qvBitStream out;
        qv_BitStream_Init(&out, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        std::uint32_t flags = 0;
        input->WriteBlockHeader(records.data(), static_cast<int>(records.size()), &out, &flags);
        VehicleControls previous;
        for (const VehicleControls& record : records) {
            input->EncodeRecord(record, previous, &out, flags);
            previous = record;
        }
        Coded coded{BitsUsed(out, buffer.data()), {}, out.overflow};
        qvBitStream in;
        qv_BitStream_Init(&in, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        // The reader works with the flags it got from the header and not with the writer's copy,
        // so a group of bytes that the header fails to announce shows up as a decoding difference.
        std::uint32_t read = 0;
        VehicleControls last;
        input->ReadBlockHeader(&in, &read, &last);
        EXPECT_EQ(read, flags);
        for (std::size_t i = 0; i < records.size(); ++i) {
            VehicleControls record;
            input->DecodeRecord(&record, last, &in, read);
            coded.decoded.push_back(record);
            // The next difference is taken from the decoded record, as a real receiver has nothing
            // else, and not from the entry in records.
            last = record;
        }
        EXPECT_EQ(BitsUsed(in, buffer.data()), coded.bits) << "the reader stops where the writer did";
        return coded;
    }
    static VehicleControls Record(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4) {
        VehicleControls record;
        record.bytes = {b0, b1, b2, b3, b4};
        return record;
    }

    // Rollback figures: the pending rollback-to time, the floor and the tick.
    static qvNetRollbackClock Clock(std::int32_t rollback_to, std::int32_t floor, std::int32_t tick) {
        // The fields not set here, such as the re-simulating mark, keep their defaults. In these
        // tests the rollback time is either kQvNoRollback or a time late enough for a lowering to
        // be seen.
        qvNetRollbackClock clock;
        clock.rollbackToMs = rollback_to;
        clock.floorMs = floor;
        clock.tickMs = tick;
        return clock;
    }

    RecoveryOwner owner{kVehiclePlayer_RemoteHuman};
    CVehicle* car = nullptr;
    std::unique_ptr<CVehicleNetworkHumanInput> input;
};

TEST_F(NetworkHumanInputTest, TheInputBindsTheVehiclesControlsAndMakesTheMissingOnes) {
    EXPECT_EQ(input->GetBoundControl(CVehicleNetworkHumanInput::kThrottle), car->GetControlSlot(kVehicleControl_Throttle));
    EXPECT_EQ(input->GetBoundControl(CVehicleNetworkHumanInput::kRecoverAxisZ), car->GetControlSlot(kVehicleControl_RecoverAxisZ));
    qvDynRig bare;
    // A second input for the same car, but on a rig without controls, makes the constructor create
    // every control in its name table. Each must be findable in the rig by name, be the very
    // object the input bound, and start with a zero word.
    CVehicleNetworkHumanInput fresh(bare, *car);
    for (int i = 0; i < CVehicleNetworkHumanInput::kControlCount; ++i) {
        const char* name = CVehicleNetworkHumanInput::kControlNames[static_cast<std::size_t>(i)];
        ASSERT_EQ(bare.FindControl(name), fresh.GetBoundControl(static_cast<Control>(i))) << name;
        EXPECT_EQ(bare.FindControl(name)->word, 0u) << name;
    }
}

TEST_F(NetworkHumanInputTest, PackingQuantisesPedalsToSixthsAndTheAxesToHalfSteps) {
    struct Case {
        float value;
        std::uint8_t pedal;
        std::uint8_t axis;
    };
    // A pedal is the value held to 0..1 times 6, so 0.5 gives 3 and 1.7 gives 6. An axis is (value
    // + 1) * 127 held to 0..254 and rounded: 0.5 gives 190.5 and so 191, -0.2 gives 101.6 and so
    // 102, and rest lies at 127.
    for (const Case& c : {Case{0.5f, 3, 191}, Case{1.7f, 6, 254}, Case{-0.2f, 0, 102}, Case{1.0f, 6, 254}, Case{-1.0f, 0, 0},
                          Case{0.0f, 0, 127}}) {
        EXPECT_EQ(VehicleControls_PackPedal(c.value), c.pedal) << c.value;
        EXPECT_EQ(VehicleControls_PackAxis(c.value), c.axis) << c.value;
    }
    C(Control::kThrottle).SetFloat(0.5f);
    C(Control::kBrake).SetFloat(1.7f);
    C(Control::kHandBrake).SetFloat(0.3f);
    C(Control::kLeft).SetFloat(-1.0f);
    C(Control::kRight).SetFloat(0.25f);
    C(Control::kAnalogSteering).SetInt(7);  // only bit 0 travels
    C(Control::kGameHorn).SetInt(1);
    VehicleControls record;
    input->PackControls(&record);
    // Right steering 0.25 * 6 is 1.5 and rounds up to 2, while left at -1 is held to 0. The hand
    // brake is a flag sharing byte 2 with the brake's sixths, so 0.3 simply counts as pulled.
    EXPECT_EQ(record, Record(0x01 | kControls_Horn, 3, 6 | kControls_HandBrake, 0, 2));
    input->ApplyControls(record);
    // Applying gives back the rounded values and not the ones set: 3/6 is exactly 0.5, the brake
    // of 1.7 returns as 1, the hand brake of 0.3 as 1, and right steering of 0.25 as 2/6.
    EXPECT_EQ(C(Control::kThrottle).GetFloat(), 0.5f);
    EXPECT_EQ(C(Control::kBrake).GetFloat(), 1.0f);
    EXPECT_EQ(C(Control::kHandBrake).GetFloat(), 1.0f);
    EXPECT_NEAR(C(Control::kRight).GetFloat(), 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(C(Control::kAnalogSteering).GetInt(), 1);

    // With "RECOVER" the axes take bytes 3 and 4, and applying holds the steering at 0.
    C(Control::kRecover).SetInt(1);
    C(Control::kRecoverAxisX).SetFloat(-1.0f);
    C(Control::kRecoverAxisZ).SetFloat(1.0f);
    C(Control::kBrake).SetFloat(-0.5f);
    // The hand brake still stands at 1 from the record applied above, so its flag stays in byte 2
    // even though the brake beside it packs as 0.
    input->PackControls(&record);
    EXPECT_EQ(record.bytes[2], kControls_HandBrake) << "a negative brake packs as 0";
    EXPECT_EQ(record.bytes[3], 0);
    EXPECT_EQ(record.bytes[4], 254);
    // A steering value other than 0 before applying shows that a recovery record writes 0 to the
    // steering, where leaving the control alone would keep 0.7.
    C(Control::kLeft).SetFloat(0.7f);
    input->ApplyControls(record);
    EXPECT_EQ(C(Control::kLeft).GetFloat(), 0.0f);
    EXPECT_EQ(C(Control::kRight).GetFloat(), 0.0f);
    EXPECT_EQ(C(Control::kRecoverAxisX).GetFloat(), -1.0f);
    EXPECT_EQ(C(Control::kRecoverAxisZ).GetFloat(), 1.0f);

    // Starting from nines shows that the default record overwrites all five bytes and does not
    // rely on a cleared target.
    VehicleControls fallback = Record(9, 9, 9, 9, 9);
    input->MakeDefaultRecord(&fallback, 1000);
    EXPECT_EQ(fallback, Record(0, 0, 0x80, 0, 0));
}

// The owner drives its car with its own records and every other machine with the decoded ones: a record
// must hold nothing the block code drops. A computer driver's steering kind (2) would steer the owner's
// car alone and its copies elsewhere would part from it at the first turn.
TEST_F(NetworkHumanInputTest, ARecordPacksOnlyTheSteeringKindTheBlockCodeCarries) {
    // Kinds 2 and 3 must lose their upper bit when packed and become 0 and 1. The throttle grows
    // with the kind, in quarters, so kinds that pack to the same steering bit still differ in byte
    // 1.
    std::vector<VehicleControls> records;
    for (const int kind : {0, 1, 2, 3, 2, 0}) {
        C(Control::kAnalogSteering).SetInt(kind);
        C(Control::kThrottle).SetFloat(kind * 0.25f);
        VehicleControls record;
        input->PackControls(&record);
        EXPECT_EQ(record.bytes[0] & kControls_SteeringMask, kind & 1) << kind;
        records.push_back(record);
    }
    // Each suffix of the list is coded as a block of its own. That puts a different record first,
    // where it is coded against zeros, and gives the header a different set of records to
    // summarise.
    for (std::size_t first = 0; first < records.size(); ++first) {
        const std::vector<VehicleControls> block(records.begin() + static_cast<std::ptrdiff_t>(first), records.end());
        EXPECT_EQ(Code(block).decoded, block) << "a block from record " << first << " decodes to what the owner applies";
    }
    input->ApplyControls(records[2]);
    EXPECT_EQ(C(Control::kAnalogSteering).GetInt(), 0);
}

TEST_F(NetworkHumanInputTest, PowerupScriptsReadTheBoundControls) {
    C(Control::kLeft).SetFloat(0.25f);
    C(Control::kThrottle).SetFloat(0.75f);
    C(Control::kGameHorn).SetInt(3);
    // The values are written through the input and read through the car, so this works because
    // both hold the same control slots. The horn's word is 3 but is read as a flag and gives 1.0.
    std::map<std::string, float> read;
    for (const VehiclePowerupControlRow& row : kVehiclePowerupControlRows) read[row.method] = car->ReadPowerupControl(row);
    EXPECT_EQ(read["GetControlLeft"], 0.25f);
    EXPECT_EQ(read["GetControlAccelerate"], 0.75f);
    EXPECT_EQ(read["GetControlBrake"], 0.0f);
    EXPECT_EQ(read["GetControlHorn"], 1.0f) << "a flag: non-zero";
    // The map's operator[] adds an entry for an unknown name, so the count taken last includes the
    // four names looked up above.
    EXPECT_EQ(read.size(), 6u);
}

TEST_F(NetworkHumanInputTest, AForgedRecordIsClampedWhenApplied) {
    // The values lie outside what packing makes: throttle 42/6 would be 7, the brake bits 0x7F are
    // far above 6, and axis 255 would be 255/127 - 1, a little over 1. Decoded bytes come from
    // another machine, so applying has to bound them itself.
    input->ApplyControls(Record(kControls_Recover, 42, 0x7F, 255, 255));
    EXPECT_EQ(C(Control::kThrottle).GetFloat(), 1.0f);
    EXPECT_EQ(C(Control::kBrake).GetFloat(), 1.0f);
    EXPECT_EQ(C(Control::kRecoverAxisX).GetFloat(), 1.0f);
    // Without the recover flag, bytes 3 and 4 are steering sixths again, so both 200 and 7 exceed
    // the full value of 6; 7 is the first value past the limit.
    input->ApplyControls(Record(0, 0, 0, 200, 7));
    EXPECT_EQ(C(Control::kLeft).GetFloat(), 1.0f);
    EXPECT_EQ(C(Control::kRight).GetFloat(), 1.0f);
}

TEST_F(NetworkHumanInputTest, ABlockOfIdenticalRecordsCostsTheHeaderAndABitEach) {
    const std::vector<VehicleControls> zeros(32);
    const Coded idle = Code(zeros);
    // A record equal to the one before it costs a single bit. The first one qualifies as well,
    // since it is compared with zeros: 7 + 32 = 39 bits for 32 records.
    EXPECT_EQ(idle.bits, 7u + 32u);
    EXPECT_EQ(idle.decoded, zeros);

    std::vector<VehicleControls> cruising(32, Record(1, 6, 0, 0, 6));
    const Coded held = Code(cruising);
    EXPECT_EQ(held.decoded, cruising);
    // Header 7; the first record against zeros: 1 (changed), bytes 1, 3, 4: 2 (is-6), 1, 2; then 31 bits.
    EXPECT_EQ(held.bits, 7u + 1u + 2u + 1u + 2u + 31u);

    // Steering 2 travels as 0: only bit 0 of it is coded.
    const Coded two = Code(std::vector<VehicleControls>(4, Record(2, 0, 0, 0, 0)));
    EXPECT_EQ(two.decoded, std::vector<VehicleControls>(4, Record(0, 0, 0, 0, 0)));
}

TEST_F(NetworkHumanInputTest, AByteCostsOneToThreeBitsForTheSameReleasedAndFullValues) {
    std::vector<VehicleControls> records(8);
    records[5] = Record(0, 0, 6, 0, 0);
    const Coded brake = Code(records);
    // One braking record is enough to set the brakes flag for the whole block. From then on each
    // changed record spends at least a bit on byte 2, which is why that byte appears in the sum
    // below.
    EXPECT_EQ(VehicleControls_BlockFlags(records.data(), 8), kControlsBlock_Brakes);
    EXPECT_EQ(brake.decoded, records);
    // Header 7; records 0-4 a bit each; record 5: changed, byte 1 same, byte 2 changed + is-6, bytes 3 and 4
    // same; record 6: changed, same, changed + is-0, same, same; record 7: a bit.
    EXPECT_EQ(brake.bits, 7u + 5u + (1u + 1u + 2u + 1u + 1u) + (1u + 1u + 2u + 1u + 1u) + 1u);

    // Everything at once round-trips: steering changes, the flag groups, literal values.
    std::vector<VehicleControls> mixed;
    // The periods differ so that the groups change at different records: steering flips every
    // time, repair, horn and activate come at every 5th, 7th and 3rd record, recovery and wheel
    // spin from 21 on. Byte 1 runs through 0 to 6, byte 2 gets brake and hand brake together at
    // every 4th, byte 3 climbs to 248 and byte 4 falls from 254 to 223.
    for (int i = 0; i < 32; ++i) {
        const std::uint8_t b0 = static_cast<std::uint8_t>((i & 1) | ((i % 5 == 0) ? kControls_Repair : 0) |
                                                          ((i % 7 == 0) ? kControls_Horn : 0) |
                                                          ((i % 3 == 0) ? kControls_Activate : 0) |
                                                          ((i > 20) ? kControls_Recover | kControls_WheelSpin : 0));
        mixed.push_back(Record(b0, static_cast<std::uint8_t>(i % 7), static_cast<std::uint8_t>((i % 4) ? 0 : 0x83),
                               static_cast<std::uint8_t>(i * 8), static_cast<std::uint8_t>(254 - i)));
    }
    const Coded all = Code(mixed);
    // Before record 21 there is no recover flag, yet bytes 3 and 4 hold values well above 6. They
    // come back unchanged, as the block code does not bound values; that is left to applying.
    EXPECT_EQ(all.decoded, mixed);
    EXPECT_FALSE(all.overflow);
}

TEST_F(NetworkHumanInputTest, ATruncatedBlockReadsZerosAndMarksItsStream) {
    std::vector<VehicleControls> records(4, Record(1, 5, 0x83, 200, 17));
    std::vector<std::uint8_t> buffer(32);
    qvBitStream out;
    qv_BitStream_Init(&out, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    std::uint32_t flags = 0;
    input->WriteBlockHeader(records.data(), 4, &out, &flags);
    VehicleControls previous;
    for (const VehicleControls& record : records) {
        input->EncodeRecord(record, previous, &out, flags);
        previous = record;
    }
    // Two of the block's bytes arrive.
    qvBitStream in;
    // The reader is told that its buffer ends after 2 bytes, which is 16 bits. The header takes 7
    // of them and leaves 9 for four records, so the stream runs dry in the middle of the records.
    qv_BitStream_Init(&in, buffer.data(), 2);
    std::uint32_t read = 0;
    VehicleControls last;
    input->ReadBlockHeader(&in, &read, &last);
    // The loop decodes all four records without looking at the overflow mark. Reading past the end
    // must therefore return and leave the cursor at the end, so that a caller may test the mark
    // once after the whole block.
    for (int i = 0; i < 4; ++i) {
        VehicleControls record;
        input->DecodeRecord(&record, last, &in, read);
        last = record;
    }
    EXPECT_TRUE(in.overflow);
    EXPECT_EQ(in.cursor, in.end);
    EXPECT_LE(last.bytes[1], 255);
    // Whatever the cut block decoded to, applying it still leaves the throttle within its range.
    input->ApplyControls(last);
    EXPECT_LE(C(Control::kThrottle).GetFloat(), 1.0f);
}

// The driver's car records its controls every 40 ms frame and streams them to its copy on another
// machine every 80 ms; a tenth of the updates are lost and the copy asks for what it missed. Applying each
// frame on the copy drives its controls exactly as the driver's record says.
TEST_F(NetworkHumanInputTest, TheCopyOfARemoteCarReplaysEveryRecordedFrame) {
    RecoveryOwner copyOwner{kVehiclePlayer_RemoteHuman, 1};
    CVehicle* copyCar = Car("copy", &copyOwner, {10, 0, 0});
    CVehicleNetworkHumanInput copy(copyCar->GetRig(), *copyCar);
    // The copy's session: a client, whose requests for missing frames the driver's machine answers.
    struct Link : QV::IDynHumanInputLink {
        std::vector<std::int32_t> requests;
        bool IsHost() const override { return false; }
        // Requests are collected and answered later in the same frame of the main loop, so the
        // copy is not handed a new block while it is still reading an update.
        void RequestFrames(QV::IDynNetworkHumanInput*, std::int32_t from) override { requests.push_back(from); }
        void ReportOverride(QV::IDynNetworkHumanInput*, std::int32_t, std::int32_t) override {}
    } link;
    qvNetRollbackClock clock = Clock(kQvNoRollback, 0, 40);
    copy.BindSession(&clock, &link);
    input->StartHistory(1000);
    copy.StartHistory(1000);

    const int frames = 200;
    int lost = 0;
    for (int i = 0; i < frames; ++i) {
        const std::int32_t t = 1000 + i * 40;
        // Scripted driving: throttle held, steering taps, braking into a corner, a hand-brake pull.
        C(CVehicleNetworkHumanInput::kThrottle).SetFloat(i % 50 < 40 ? 1.0f : 0.0f);
        C(CVehicleNetworkHumanInput::kLeft).SetFloat(i % 17 < 3 ? 1.0f : 0.0f);
        C(CVehicleNetworkHumanInput::kBrake).SetFloat(i % 50 >= 40 ? 0.5f : 0.0f);
        C(CVehicleNetworkHumanInput::kHandBrake).SetFloat(i % 60 == 7 ? 1.0f : 0.0f);
        C(CVehicleNetworkHumanInput::kGameHorn).SetInt(i % 23 == 0 ? 1 : 0);
        // The frame is captured before the update is written, so an update for t already contains
        // the controls of t.
        input->CaptureControls(t);
        if (i % 2 == 1) {
            std::vector<std::uint8_t> bytes(256);
            qvBitStream out;
            qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            ASSERT_TRUE(input->WriteControlsUpdate(&out, t, 1));
            // Updates are written for odd i, 100 in all, and those of i = 3, 13, 23 up to 193 are
            // dropped. The last frame, i = 199, is not among them, which is what lets both
            // timelines end at the same time, 8960. The continue also skips the answering of
            // requests for that frame.
            if (i % 10 == 3) {
                ++lost;
                continue;
            }
            qvBitStream in;
            // The reader gets the number of bytes written and not the size of the vector, so
            // reading more than was sent would hit the end of the stream.
            qv_BitStream_Init(&in, bytes.data(), qv_BitStream_BytesUsed(&out));
            ASSERT_TRUE(copy.ReadControlsUpdate(&in, t));
        }
        for (std::int32_t from : link.requests) {
            std::vector<std::uint8_t> bytes(512);
            qvBitStream out;
            qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            // A request names the first frame the copy lacks, and the answer is a block of up to
            // 32 records from there on. That is much longer than the few frames one dropped update
            // leaves open.
            ASSERT_TRUE(input->WriteControlsBlock(&out, from, 32));
            qvBitStream in;
            qv_BitStream_Init(&in, bytes.data(), qv_BitStream_BytesUsed(&out));
            ASSERT_TRUE(copy.ReadControlsBlock(&in, false, false));
        }
        link.requests.clear();
    }
    EXPECT_GT(lost, 0);
    ASSERT_EQ(copy.GetLatestTime(), input->GetLatestTime());
    for (int i = 0; i < frames; ++i) {
        const std::int32_t t = 1000 + i * 40;
        // The comparison goes through the controls themselves: the copy's record is applied to its
        // car and packed again. This can be exact because a packed value survives the trip, for
        // example 3 becomes 0.5 and packs as 3.
        copy.ApplyControls(t);
        VehicleControls driven, recorded;
        copy.PackControls(&driven);
        ASSERT_TRUE(input->ReadRecordAt(t, &recorded));
        ASSERT_EQ(driven, recorded) << "frame " << t;
    }
    EXPECT_EQ(copy.FindRecord(1000 + frames * 40), copy.FindRecord(1000 + (frames - 1) * 40))
        << "a frame beyond the timeline replays the latest record";
}

// The host decides the frames a late owner has not sent: the car goes on as its driver last drove it. Only
// a stream with nothing recorded yet predicts the default record (the car held on its hand brake).
TEST_F(NetworkHumanInputTest, APredictedFrameRepeatsTheLatestRecord) {
    input->StartHistory(1000);
    // With an empty timeline there is no latest record to repeat, so this prediction falls back on
    // the default one.
    ASSERT_TRUE(input->CapturePredictedControls(1000));
    VehicleControls predicted, driven;
    ASSERT_TRUE(input->ReadRecordAt(1000, &predicted));
    EXPECT_EQ(predicted, VehicleControls_Default()) << "nothing recorded yet";
    C(CVehicleNetworkHumanInput::kThrottle).SetFloat(1.0f);
    C(CVehicleNetworkHumanInput::kLeft).SetFloat(0.5f);
    ASSERT_TRUE(input->CaptureControls(1040));
    input->CapturePredictedControls(1080);
    input->ExtendTo(1160);  // 1120 as well
    ASSERT_TRUE(input->ReadRecordAt(1040, &driven));
    // Were the driven record equal to the default, repeating the latest record and falling back on
    // the default could not be told apart below.
    ASSERT_NE(driven, VehicleControls_Default());
    for (const std::int32_t t : {1080, 1120}) {
        ASSERT_TRUE(input->ReadRecordAt(t, &predicted)) << t;
        EXPECT_EQ(predicted, driven) << t;
    }
}

TEST_F(NetworkHumanInputTest, ALateInputLowersTheRollbackTimeButNotBelowTheHistory) {
    qv_Time_SetMechanicsMs(2000);
    qvNetRollbackClock times = Clock(2000, 1000, 40);
    // The result is the input's time minus the mechanics clock: 2040 - 2000 = 40 for an early
    // input, and 1500 - 2000 = -500 for a late one. Only the late one moves the rollback time.
    EXPECT_EQ(input->NoteInputTime(2040, &times), 40);
    EXPECT_EQ(times.rollbackToMs, 2000) << "an input for the future needs no rollback";
    EXPECT_EQ(input->NoteInputTime(1500, &times), -500);
    EXPECT_EQ(times.rollbackToMs, 1500);
    // 900 lies before the floor of 1000, so the time becomes 1000 + 40 = 1040, although the input
    // itself is older.
    input->NoteInputTime(900, &times);
    EXPECT_EQ(times.rollbackToMs, 1040) << "the earliest rewindable time plus one step";
    VehicleRollback_Lower(&times, 1200);
    EXPECT_EQ(times.rollbackToMs, 1040) << "never later";
    // A registered input with the partial-rewind switch on keeps the time as its earliest changed frame.
    qvNetInputSync* sync = qv_NetInputSync_Get();
    // The input is registered under entry 9, and that number is the key under which its changed
    // frame is filed. The return value is still the distance to the clock, 1600 - 2000 = -400,
    // while the rollback time of the world stays at 2000.
    qv_NetInputSync_SetEntry(sync, input.get(), 9, nullptr);
    times = Clock(2000, 1000, 40);
    EXPECT_EQ(input->NoteInputTime(1600, &times), -400);
    EXPECT_EQ(times.rollbackToMs, 2000);
    EXPECT_EQ(sync->partialRewind[9], 1600);
    // The registry is shared by the tests and holds a plain pointer to the input, so the entry has
    // to go before the input does.
    qv_NetInputSync_Remove(sync, input.get());
}

TEST_F(NetworkHumanInputTest, NetworkEventsReachTheVehiclesOwnHandling) {
    // The amount travels as four bytes with the lowest first: 0x64 is 100.
    std::uint8_t amount[4] = {0x64, 0, 0, 0};
    input->PlayEvent(kVehicleEventCredits, amount, 4);
    EXPECT_EQ(owner.credits, 100);
    input->PlayEvent(kVehicleEventCredits, amount, 2);
    EXPECT_EQ(owner.credits, 100) << "a short payload is ignored";
}

// A networked vehicle's events travel with its controls: each is filed on the frame after the controls lag
// and plays when the stream plays that frame, on every machine alike; none takes the local list.
TEST_F(NetworkHumanInputTest, ANetworkedVehiclesEventsTravelWithItsControls) {
    qv_Net_SetOption(13, 2);
    qv_Time_SetMechanicsMs(4000);
    car->SetNetworkOwner(0);
    // This is the car's own input, present once the car has a network owner, and not the one the
    // fixture made.
    CVehicleNetworkHumanInput* own = car->GetNetworkInput();
    ASSERT_NE(own, nullptr);
    std::uint8_t amount[4] = {0x64, 0, 0, 0};
    ASSERT_TRUE(car->QueueInputEvent(kVehicleEventCredits, amount, 4));
    VehicleInputEvents_ApplyPending();
    EXPECT_EQ(owner.credits, 0) << "not on the local list";
    // The event is due three steps after the clock's 4000; with steps of 40 that is 4120. Playing
    // the frame before it must change nothing, which shows that the event waits for its exact
    // frame.
    const std::int32_t due = 4000 + 3 * qv_Time_GetMechanicsStepMs();
    ASSERT_EQ(own->GetEventQueue().EventsAt(due).size(), 1u);
    own->PlayEvents(due - qv_Time_GetMechanicsStepMs());
    EXPECT_EQ(owner.credits, 0);
    own->PlayEvents(due);
    EXPECT_EQ(owner.credits, 100);
    // Network options are global, so the option is set back for the tests that follow.
    qv_Net_SetOption(13, 0);
}

// ---- Rollback checks ----------------------------------------------------------------------------------

TEST_F(NetworkHumanInputTest, AnInteractionInTheRangeOrAContactInItsLastStepLowersTheRollbackTime) {
    race.networked = true;
    car->NoteInteractionAt(1240, 0);
    struct Case {
        std::int32_t to;
        std::int32_t expected;
    };
    // The range includes its end: an interaction at 1240 counts for a range up to 1240 and is
    // missed by one up to 1239, where the time stays at 5000.
    for (const Case& c : {Case{1240, 1240}, Case{1239, 5000}}) {
        qvNetRollbackClock times = Clock(5000, 0, 40);
        input->CheckRollbackForInteractions(1000, c.to, &times);
        EXPECT_EQ(times.rollbackToMs, c.expected) << c.to;
    }
    // Run alone, a car's contacts are neither reported nor queued for its damage frame: a contact with a
    // body or with the level sends the step to the world's rewind.
    for (const std::uint8_t contact : {kQvContactBody, kQvContactLevel}) {
        // The range ends at 1100 and a step is 40, so a contact gives 1100 - 40 = 1060. The
        // interaction noted at 1240 lies beyond this range and the next one, so it does not affect
        // either result.
        car->GetBody()->contactBits = contact;
        qvNetRollbackClock times = Clock(5000, 0, 40);
        input->CheckRollbackForInteractions(1000, 1100, &times);
        EXPECT_EQ(times.rollbackToMs, 1060) << "the step before the range's end, contact " << int{contact};
    }
    // The contact is cleared so that the check below sees nothing but the waiting collision, which
    // moves the time back to the start of its range, 1100, and not just one step.
    car->GetBody()->contactBits = 0;
    // Collisions the damage frame has still to process came from a step of the world's.
    car->collisions.emplace_back();
    qvNetRollbackClock times = Clock(5000, 0, 40);
    input->CheckRollbackForInteractions(1100, 1180, &times);
    EXPECT_EQ(times.rollbackToMs, 1100);
    car->collisions.clear();
}

TEST_F(NetworkHumanInputTest, ABodyWithinReachLowersTheRollbackTimeToTheRangesStartUnlessItSleptThrough) {
    RecoveryOwner other_owner(kVehiclePlayer_Computer, 1);
    CVehicle* other = Car("other", &other_owner, {30.0f, 0.0f, 0.0f});
    // Reach: the radius of the car's body plus 10 per whole step: 4 steps give 40 and more.
    qvNetRollbackClock times = Clock(5000, 0, 40);
    // The range of 160 ms holds 160 / 40 = 4 steps, so the reach is 40 plus the radius and covers
    // the other car, placed at x = 30. With the single step of the second check it is 10 plus the
    // radius, which falls short.
    input->CheckRollbackForNearbyObjects(1000, 1160, &times);
    EXPECT_EQ(times.rollbackToMs, 1000);
    times = Clock(5000, 0, 40);
    input->CheckRollbackForNearbyObjects(1000, 1040, &times);
    EXPECT_EQ(times.rollbackToMs, 5000) << "one step reaches 10 and a little";
    qvPhysicsObject* body = other->GetBody();
    body->frozen = 1;
    // A frozen body is passed over when its freeze time, here 900, comes before the range's start
    // at 1000. With 1100 it was still moving during part of the range and counts again.
    body->freezeTime = 900;
    times = Clock(5000, 0, 40);
    input->CheckRollbackForNearbyObjects(1000, 1160, &times);
    EXPECT_EQ(times.rollbackToMs, 5000) << "asleep since before the range";
    body->freezeTime = 1100;
    input->CheckRollbackForNearbyObjects(1000, 1160, &times);
    EXPECT_EQ(times.rollbackToMs, 1000) << "it slept only after the range began";
    body->frozen = 0;
}

// ---- Re-simulation -------------------------------------------------------------------------------------

// The stream's records by step time: the newest one for a time it lacks. Notes what it was asked.
class ControlsHistory : public IVehicleControlsHistory {
public:
    const VehicleControls* FindRecord(std::int32_t time) const override {
        // The time is noted before the lookup, so a request shows in the list even when there is
        // no record to give. The list is mutable because the interface's method is const.
        asked.push_back(time);
        if (records.empty()) return nullptr;
        const auto found = records.find(time);
        // The result points into the map, whose elements stay where they are when others are
        // added. Tests can therefore compare addresses to tell which record was used.
        return found != records.end() ? &found->second : &records.rbegin()->second;
    }
    std::map<std::int32_t, VehicleControls> records;
    mutable std::vector<std::int32_t> asked;
};

class ResimulationTest : public NetworkHumanInputTest {
protected:
    void SetUp() override {
        NetworkHumanInputTest::SetUp();
        QV::Lump* lump = car->GetVehicleLump();
        // Gravity together with the linear and angular velocities below makes the state differ
        // from step to step. A body at rest would give equal hashes even if a step were left out
        // or run twice.
        qv_Physics_AddAcceleration(lump, {0.0f, -9.81f, 0.0f});
        car->GetBody()->velocity = {3.0f, 4.0f, -1.0f};
        car->GetBody()->omega = {0.5f, 1.0f, 0.25f};
        recorder = qv_Physics_EnsureRecordedDynamicObject(car->GetBody());
        // Throttle in sixths, a different one each step.
        for (std::int32_t t = 1000; t <= 1400; t += 40) {
            // The throttle sixths are (t / 40) % 7: 1000 gives 25 % 7 = 4, 1040 gives 5, 1080
            // gives 6 and 1120 gives 0. Neighbouring steps thus have different inputs, and a shift
            // by one step would be noticed.
            history.records[t] = Record(0, static_cast<std::uint8_t>((t / 40) % 7), 0, 0, 0);
        }
    }
    void TearDown() override {
        // The acceleration was added for this car's lump, so it is taken off while the car still
        // exists, before the base tear-down.
        qv_Physics_RemoveAllForces(car->GetVehicleLump());
        NetworkHumanInputTest::TearDown();
    }
    // The live run from 1000 to 1400: each step's input applied, the world ticked, the state recorded and
    // put back from its record, as the mechanics do in a network game. The record hashes by time.
    std::map<std::int32_t, std::uint32_t> LiveRun() {
        qv_Time_SetMechanicsMs(1000);
        // The starting state is recorded before the first tick, so a later rewind has a state at
        // 1000 to go back to.
        qv_Physics_RecordState(car->GetBody(), 1000);
        std::map<std::int32_t, std::uint32_t> hashes{{1000, recorder->GetRecordHash(1000)}};
        for (std::int32_t t = 1040; t <= 1400; t += 40) {
            // The step that ends at t uses the input of the step before, so the first tick, to
            // 1040, runs on the record of 1000. The re-simulation has to pair them in the same
            // way.
            input->ApplyControls(history.records.at(t - 40));
            qv_Physics_Tick(40, t);
            // The body continues from the recorded form of its state and not from the full result
            // of the tick. A re-run starts from that same recorded form, and without this the two
            // runs would drift apart and their hashes differ.
            qv_DynNetStates_Quantise(car->GetBody(), t);
            hashes[t] = recorder->GetRecordHash(t);
        }
        return hashes;
    }

    ControlsHistory history;
    QV::IDynRecordedDynamicObject* recorder = nullptr;
};

TEST_F(ResimulationTest, TheVehicleGoesBackToItsStateAtTheStartAndRunsTheStepsAgainToTheSameStates) {
    const std::map<std::int32_t, std::uint32_t> live = LiveRun();
    ASSERT_NE(live.at(1120), live.at(1240)) << "the body moves";
    // What the first run left after 1080 is forgotten, and the body is somewhere else now.
    recorder->InvalidateFrom(1120);
    // A velocity unrelated to the live run makes sure that the body is put back from its record;
    // carrying on from its present state would give other hashes.
    car->GetBody()->velocity = {-20.0f, 0.0f, 0.0f};
    qvNetRollbackClock times = Clock(kQvNoRollback, 0, 40);

    const VehicleControls* last = input->Resimulate(1080, 1240, 1400, history, &times);

    EXPECT_EQ(history.asked, (std::vector<std::int32_t>{1080, 1120, 1160, 1200, 1240}))
        << "each step t takes the input of t - 40, then the input of to is applied";
    ASSERT_EQ(last, &history.records.at(1240));
    // Throttle at the end is that of step 1240: 1240 / 40 = 31, 31 % 7 = 3, and 3 sixths are 0.5.
    EXPECT_FLOAT_EQ(C(Control::kThrottle).GetFloat(), static_cast<float>((1240 / 40) % 7) / 6.0f);
    for (std::int32_t t = 1120; t <= 1240; t += 40) EXPECT_EQ(recorder->GetRecordHash(t), live.at(t)) << t;
    EXPECT_FALSE(recorder->HasRecord(1280)) << "nothing is run past to";
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 1240);
    EXPECT_EQ(qv_Physics_GetResimulationMode(), 0) << "the re-simulation flags are down again";
    EXPECT_FALSE(times.resimulating);
}

TEST_F(ResimulationTest, ItsOwnRangeRunAloneOverItsTimelineEndsInTheStatesOfTheWorldsRun) {
    // The vehicle's timeline holds the inputs the world's run used.
    input->StartHistory(1000);
    for (const auto& [t, record] : history.records) {
        // Capturing reads the controls, not the record, so each record is first applied and then
        // captured at its own time.
        input->ApplyControls(record);
        input->CaptureControls(t);
    }
    const std::map<std::int32_t, std::uint32_t> live = LiveRun();
    recorder->InvalidateFrom(1120);
    car->GetBody()->velocity = {-20.0f, 0.0f, 0.0f};
    qvNetRollbackClock times = Clock(kQvNoRollback, 0, 40);
    input->BindSession(&times, nullptr);

    // No history is passed here: the inputs come from the input's own timeline, and the range runs
    // right up to the present step, 1400.
    input->ResimulateRange(1080, 1400, 1400);

    for (std::int32_t t = 1120; t <= 1400; t += 40) EXPECT_EQ(recorder->GetRecordHash(t), live.at(t)) << t;
    EXPECT_EQ(times.rollbackToMs, kQvNoRollback) << "the world's rewind is not asked for";
    // The clock is a local of this test while the input lives until the tear-down, so the binding
    // is dropped first.
    input->BindSession(nullptr, nullptr);
}

TEST_F(NetworkHumanInputTest, AQueuedInputEventInTheRangeSendsTheWorldsRewindBackToIt) {
    // Events are played by the world's steps, never by the vehicle's run alone.
    input->StartHistory(1000);
    qvNetRollbackClock clock = Clock(kQvNoRollback, 0, 40);
    input->BindSession(&clock, nullptr);
    const std::uint8_t bytes[] = {1, 2};
    ASSERT_TRUE(input->QueueEvent(1480, 3, bytes, 2));
    // The only event so far is at 1480, past the range's end at 1400, so the clock is left alone.
    input->CheckPartialRewindInteractions(1080, 1400);
    EXPECT_EQ(clock.rollbackToMs, kQvNoRollback) << "an event after the range";
    ASSERT_TRUE(input->QueueEvent(1200, 3, bytes, 2));
    ASSERT_TRUE(input->QueueEvent(1320, 3, bytes, 2));
    // Two events now lie in the range, and the rewind must go back to the earlier one, 1200, or
    // that event would be skipped.
    input->CheckPartialRewindInteractions(1080, 1400);
    EXPECT_EQ(clock.rollbackToMs, 1200) << "the first event in the range";
    input->BindSession(nullptr, nullptr);
}

TEST_F(NetworkHumanInputTest, AChangedFrameIsFiledForThePartialRewindWhileTheSwitchIsOn) {
    // The copy of a remote car, registered, whose frame 1200 changes when the driver's block arrives.
    qvNetInputSync* sync = qv_NetInputSync_Get();
    const bool wasOn = sync->partialRewindOn;
    struct Case {
        const char* name;
        bool on;
        std::int32_t now;
        std::int32_t filed;       // 0: nothing filed
        std::int32_t rollbackTo;  // the bound figures' re-simulation time afterwards
    };
    // The changed frame is 1200 in each case; the switch and the present time decide where it
    // goes. In the last case the present is 1200 + 2400 = 3600, 60 steps on, which is too far back
    // for a partial rewind, so the frame goes to the world's time even with the switch on.
    const Case cases[] = {
        {"switch on: filed, the world's rewind untouched", true, 1400, 1200, kQvNoRollback},
        {"switch off: marked on the re-simulation time", false, 1400, 0, 1200},
        {"a frame not yet simulated: neither", true, 1200, 0, kQvNoRollback},
        {"a frame the oldest rewind cannot reach: marked", true, 1200 + 60 * 40, 0, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVehicleNetworkHumanInput copy(car->GetRig(), *car);
        qvNetRollbackClock clock = Clock(kQvNoRollback, 0, 40);
        copy.BindSession(&clock, nullptr);
        qv_NetInputSync_SetEntry(sync, &copy, 7, nullptr);
        copy.StartHistory(1000);
        input->StartHistory(1000);
        for (std::int32_t t = 1000; t <= 1280; t += 40) {
            // The two timelines agree on throttle 1 except at 1200, where the driver's has 6. That
            // makes 1200 the one frame the arriving block changes.
            const VehicleControls mine = Record(0, t == 1200 ? 6 : 1, 0, 0, 0);
            input->ApplyControls(mine);
            input->CaptureControls(t);
            // Both inputs sit on the same car's controls, so each one's apply and capture must
            // stay together. Applying both records first would have the two timelines record the
            // same values.
            copy.ApplyControls(Record(0, 1, 0, 0, 0));
            copy.CaptureControls(t);
        }
        sync->partialRewindOn = c.on;
        qv_Time_SetMechanicsMs(c.now);
        std::vector<std::uint8_t> bytes(512);
        qvBitStream out;
        qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        // Eight records from 1000 in steps of 40 reach 1280, the whole of the driver's timeline.
        ASSERT_TRUE(input->WriteControlsBlock(&out, 1000, 8));
        qvBitStream in;
        qv_BitStream_Init(&in, bytes.data(), qv_BitStream_BytesUsed(&out));
        ASSERT_TRUE(copy.ReadControlsBlock(&in, false, false));
        const auto found = sync->partialRewind.find(7);
        EXPECT_EQ(found != sync->partialRewind.end() ? found->second : 0, c.filed);
        EXPECT_EQ(clock.rollbackToMs, c.rollbackTo);
        // The copy ends with this pass of the loop, so its entry is taken out of the shared
        // registry first.
        qv_NetInputSync_Remove(sync, &copy);
        // A new input gives the next case an empty timeline of the driver.
        input = std::make_unique<CVehicleNetworkHumanInput>(car->GetRig(), *car);
    }
    // The switch belongs to the shared registry, so its earlier value is restored for other tests.
    sync->partialRewindOn = wasOn;
}

TEST_F(ResimulationTest, TheRegistrysPartialRewindRunsAFiledVehicleAloneToTheWorldsStates) {
    input->StartHistory(1000);
    for (const auto& [t, record] : history.records) {
        input->ApplyControls(record);
        input->CaptureControls(t);
    }
    const std::map<std::int32_t, std::uint32_t> live = LiveRun();
    recorder->InvalidateFrom(1120);
    car->GetBody()->velocity = {-20.0f, 0.0f, 0.0f};
    qvNetRollbackClock times = Clock(kQvNoRollback, 0, 40);
    input->BindSession(&times, nullptr);
    qvNetInputSync* sync = qv_NetInputSync_Get();
    qv_NetInputSync_SetEntry(sync, input.get(), 9, nullptr);
    // The vehicle is filed from 1080, the newest state left after the records from 1120 on were
    // removed.
    ASSERT_TRUE(qv_Timers_FilePartialRewind(sync, input.get(), 1080, 0));
    // A world with no rewind of its own pending.
    struct World : QV::INetPartialRewindWorld {
        std::int32_t resim = kQvNoRollback;
        int rewinds = 0;
        std::int32_t GetResimulationTime() override { return resim; }
        void MarkChangedFrame(std::int32_t frame) override { resim = std::min(resim, frame); }
        std::int32_t RunFullRewind(std::int32_t now) override {
            ++rewinds;
            return now;
        }
        void ClearResimulationTime() override { resim = kQvNoRollback; }
    } world;

    qv_Timers_PartialRewind(sync, 1400, world);

    for (std::int32_t t = 1120; t <= 1400; t += 40) EXPECT_EQ(recorder->GetRecordHash(t), live.at(t)) << t;
    EXPECT_EQ(times.rollbackToMs, kQvNoRollback) << "alone: nothing asked of the world's rewind";
    // A filed entry is used up by the rewind, so the same range is not run again at the next one.
    EXPECT_TRUE(sync->partialRewind.empty());
    qv_NetInputSync_Remove(sync, input.get());
    input->BindSession(nullptr, nullptr);
}

TEST_F(ResimulationTest, TheStartIsTheFirstStepAfterARecordedStateAndNeverBeforeTheFloor) {
    LiveRun();
    struct Case {
        const char* what;
        std::int32_t from;
        std::int32_t floor;
        std::int32_t firstAsked;
    };
    // A start needs a recorded state before it. From 880, the candidates up to and including 1000
    // have none, as the first record is at 1000, so the start becomes 1040. In the second case
    // states exist, but the floor of 1160 overrides the requested 1040.
    const Case cases[] = {
        {"nothing recorded before 1000: the start moves on to 1040", 880, 0, 1040},
        {"the floor is later than the range's start", 1040, 1160, 1160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        history.asked.clear();
        qvNetRollbackClock times = Clock(kQvNoRollback, c.floor, 40);
        input->Resimulate(c.from, 1240, 1400, history, &times);
        ASSERT_FALSE(history.asked.empty());
        EXPECT_EQ(history.asked.front(), c.firstAsked);
    }
    // Without any recorded state before the range nothing is run; the input of to is applied.
    recorder->Clear();
    history.asked.clear();
    qvNetRollbackClock times = Clock(kQvNoRollback, 0, 40);
    // With no state to go back to, the call still returns and applies the input of 1240, so the
    // vehicle ends with current controls even though no step was run.
    EXPECT_EQ(input->Resimulate(1080, 1240, 1400, history, &times), &history.records.at(1240));
    EXPECT_EQ(history.asked, std::vector<std::int32_t>{1240});
    EXPECT_FALSE(recorder->HasRecord(1120));
}

// The calls the re-simulation makes on the vehicle's damage history, with the clock at each.
class CallLog : public IVehicleDamageLog {
public:
    explicit CallLog(std::vector<std::string>* calls) : m_calls(calls) {}
    void Add(int, void*, const void*, std::uint32_t) override {}
    std::int32_t GetTime() const override { return 0; }
    void Rewind(std::int32_t) override {}
    // The clock is written into the entry, which shows that it has already moved to the step being
    // re-run when the history advances.
    void Advance() override { m_calls->push_back("advance@" + std::to_string(qv_Time_GetMechanicsMs())); }
    int Replay(std::int32_t time_ms) override {
        m_calls->push_back("replay " + std::to_string(time_ms));
        return 0;
    }

private:
    // Not owned: the list is a local of the test and must outlive the log.
    std::vector<std::string>* m_calls;
};

TEST_F(ResimulationTest, TheDamageHistoryIsUndoneStepByStepFromNowThenAdvancedBeforeEachReRunStep) {
    LiveRun();
    std::vector<std::string> calls;
    // The log is installed after the live run, so the list holds calls from the re-simulation and
    // none from the run before it.
    car->damageLog = std::make_unique<CallLog>(&calls);
    qvNetRollbackClock times = Clock(kQvNoRollback, 0, 40);

    input->Resimulate(1160, 1240, 1320, history, &times);
    // The log is removed before the test returns, because it points at the local list while the
    // car lives on until the tear-down.
    car->damageLog.reset();

    // The present is 1320 and the start 1160, so (1320 - 1160) / 40 = 4 entries are undone, from
    // 1280 down to 1160. The re-run stops at 1240, so just two steps, 1200 and 1240, add an entry
    // again.
    EXPECT_EQ(calls, (std::vector<std::string>{"replay 1280", "replay 1240", "replay 1200", "replay 1160",
                                               "advance@1200", "advance@1240"}))
        << "(now - start) / step rewinds, newest first, then one fresh entry per re-run step on its clock";
}

}  // namespace
