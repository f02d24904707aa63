// A human input over a 5-byte test record with its own small code, and a session link that notes what the
// input asked of the session. Shared by the human input tests and the fuzz target of its block readers.
//
// Test code: header = the marker 0b101 in 3 bits; a record = one bit "same as the previous one", else its
// five bytes.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/netsync/qv_DynNetworkHumanInput.h"

namespace qv_human_input_test {

struct TestRecord {
    std::array<std::uint8_t, 5> bytes{};
};

inline TestRecord MakeRecord(int seed) {
    TestRecord r;
    for (std::size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<std::uint8_t>(seed * 7 + static_cast<int>(i) * 31);
    return r;
}

inline bool SameRecord(const TestRecord& a, const TestRecord& b) { return a.bytes == b.bytes; }

inline constexpr std::uint32_t kHeaderMarker = 0b101;

class TestInput : public QV::DynNetworkHumanInput<TestRecord> {
public:
    // What the vehicle would read from its controls, and what it predicts.
    TestRecord current{};
    TestRecord predicted{};
    std::vector<TestRecord> applied;
    std::vector<std::pair<int, std::vector<std::uint8_t>>> played;
    std::vector<std::int32_t> changedFrames;

    using QV::DynNetworkHumanInput<TestRecord>::MarkResimulation;

    void PlayEvent(int type, const std::uint8_t* data, int size) override {
        played.emplace_back(type, std::vector<std::uint8_t>(data, data + size));
    }

protected:
    void GetCurrentControls(TestRecord* record) override { *record = current; }
    void ApplyControlsRecord(const TestRecord& record) override { applied.push_back(record); }
    void MarkFrameChanged(std::int32_t t) override {
        changedFrames.push_back(t);
        QV::DynNetworkHumanInput<TestRecord>::MarkFrameChanged(t);
    }
    void BeginBlockWrite(const TestRecord*, int, qvBitStream* stream, std::uint32_t* context) override {
        *context = 0;
        qv_BitStream_WriteBits(stream, kHeaderMarker, 3);
    }
    void BeginBlockRead(qvBitStream* stream, std::uint32_t* context, TestRecord*) override {
        *context = qv_BitStream_ReadBits(stream, 3);
    }
    void ReadRecord(TestRecord* record, const TestRecord& previous, std::uint32_t, qvBitStream* stream) override {
        if (qv_BitStream_ReadBit(stream)) {
            *record = previous;
        } else {
            qv_BitStream_ReadBuffer(stream, record->bytes.data(), 40);
        }
    }
    void WriteRecord(const TestRecord& record, const TestRecord& previous, qvBitStream* stream, std::uint32_t) override {
        const bool same = SameRecord(record, previous);
        qv_BitStream_WriteBit(stream, same);
        if (!same) qv_BitStream_WriteBuffer(stream, record.bytes.data(), 40);
    }
    void PredictControls(TestRecord* record, std::int32_t) override { *record = predicted; }
};

// Notes the requests and overrides; answers as host or client.
class TestLink : public QV::IDynHumanInputLink {
public:
    bool host = false;
    std::vector<std::int32_t> requests;
    std::vector<std::pair<std::int32_t, std::int32_t>> overrides;

    bool IsHost() const override { return host; }
    void RequestFrames(QV::IDynNetworkHumanInput*, std::int32_t from) override { requests.push_back(from); }
    void ReportOverride(QV::IDynNetworkHumanInput*, std::int32_t from, std::int32_t to) override {
        overrides.emplace_back(from, to);
    }
};

}  // namespace qv_human_input_test
