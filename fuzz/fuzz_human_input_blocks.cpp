// Fuzzes the two readers of a human-driven vehicle's input timeline as other machines send them: the
// update block of the controls stream and the full block of patches and overrides, on a host and on a
// client, over a timeline that already holds 100 frames and a few events. The records use the vehicle's
// own block code.
//
// Input: byte 0 chooses the reader (bit 0: full block; bit 1: host; bit 2: fill gaps; bit 3: truncate),
// the rest is the stream.
// Properties checked: the reader never moves past the input's end; a block it refuses changes nothing;
// afterwards every frame from the start to the latest time still reads back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "game/vehicles/vehicle/network/VehicleControlsTimeline.h"

namespace {

constexpr std::int32_t kQvFuzzStart = 1000;
constexpr int kQvFuzzFrames = 100;
constexpr std::int32_t kQvFuzzNow = kQvFuzzStart + kQvFuzzFrames * kQvHumanInputFrameMs;

class QvFuzzInput : public VehicleControlsTimeline {
public:
    void PlayEvent(int, const std::uint8_t*, int) override {}

protected:
    void GetCurrentControls(VehicleControls* record) override { *record = VehicleControls_Default(); }
    void ApplyControlsRecord(const VehicleControls&) override {}
};

class QvFuzzLink : public QV::IDynHumanInputLink {
public:
    bool host = false;
    bool IsHost() const override { return host; }
    void RequestFrames(QV::IDynNetworkHumanInput*, std::int32_t) override {}
    void ReportOverride(QV::IDynNetworkHumanInput*, std::int32_t, std::int32_t) override {}
};

VehicleControls QvFuzzRecord(int i) {
    VehicleControls record;
    record.bytes = {static_cast<std::uint8_t>(i % 3), static_cast<std::uint8_t>(i % 7), static_cast<std::uint8_t>(i % 5 == 0 ? 0x83 : 0),
                    static_cast<std::uint8_t>(i / 4 % 7), 0};
    return record;
}

void QvFuzzFill(QvFuzzInput& input) {
    input.StartHistory(kQvFuzzStart);
    for (int i = 0; i < kQvFuzzFrames; ++i) {
        const std::int32_t t = kQvFuzzStart + i * kQvHumanInputFrameMs;
        input.StoreRecord(t, QvFuzzRecord(i));
        if (i % 9 == 0) {
            const std::uint8_t event[3] = {static_cast<std::uint8_t>(i), 1, 2};
            input.QueueEvent(t, i % 16, event, 3);
        }
    }
}

std::vector<VehicleControls> QvFuzzRecords(QvFuzzInput& input) {
    std::vector<VehicleControls> records;
    for (std::int32_t t = input.GetStartTime(); t <= input.GetLatestTime(); t += kQvHumanInputFrameMs) {
        VehicleControls record;
        if (!input.ReadRecordAt(t, &record)) qv_fuzz::Fail("a frame of the timeline does not read back");
        records.push_back(record);
    }
    return records;
}

std::vector<std::string> QvFuzzSeeds() {
    std::vector<std::string> seeds;
    QvFuzzInput sender;
    QvFuzzFill(sender);
    for (int mode = 0; mode < 16; mode += 3) {
        std::vector<std::uint8_t> bytes(1024);
        qvBitStream out;
        qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        if (mode & 1) {
            sender.WriteControlsBlock(&out, kQvFuzzStart + (mode * 5) * kQvHumanInputFrameMs, 40);
        } else {
            sender.WriteControlsUpdate(&out, kQvFuzzNow - mode * kQvHumanInputFrameMs, mode);
        }
        seeds.push_back(std::string(1, static_cast<char>(mode)) +
                        std::string(bytes.begin(), bytes.begin() + qv_BitStream_BytesUsed(&out)));
    }
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 13) return 0;
    const std::uint8_t mode = data[0];
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    QvFuzzInput input;
    QvFuzzLink link;
    qvNetRollbackClock clock;
    clock.nowMs = kQvFuzzNow;
    link.host = (mode & 2) != 0;
    input.BindSession(&clock, &link);
    QvFuzzFill(input);
    const std::vector<VehicleControls> before = QvFuzzRecords(input);
    const std::size_t eventsBefore = input.GetEventQueue().Size();

    qvBitStream in;
    qv_BitStream_Init(&in, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const bool read = (mode & 1) ? input.ReadControlsBlock(&in, (mode & 4) != 0, (mode & 8) != 0)
                                 : input.ReadControlsUpdate(&in, kQvFuzzNow);
    if (in.cursor > bytes.data() + bytes.size()) qv_fuzz::Fail("the reader moved past the input");
    const std::vector<VehicleControls> after = QvFuzzRecords(input);
    if (!read && (after != before || input.GetEventQueue().Size() != eventsBefore)) {
        qv_fuzz::Fail("a refused block changed the timeline");
    }
    return 0;
}
