// Fuzzes the readers of network state that other machines send: the host events message body, a body
// hierarchy buffer and a recorded object's record. The first byte picks the reader (modulo 3), the next one
// the hierarchy's mode byte; the rest is the input.
// Properties checked: nothing is read past the input; every stored host event fits the wire fields; a
// hierarchy read returns -1 or at most the bytes given, and the size reader agrees with it; a record read
// from a stream is never larger than the work area.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/recorded/qv_DynNetHierarchy.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/dynamics/substate/qv_DynSubState.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "fuzz/qv_FuzzSupport.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"

namespace {

class QvFuzzCounter : public QV::DynSubStateBase {
public:
    int GetStateSize() override { return 4; }
    void WriteState(std::uint8_t* destination) override { destination[0] = value; }
    void ReadState(const std::uint8_t* source) override { value = source[0]; }
    std::uint8_t value = 0;
};

// A root body with two children, linked by hand (no world is needed to read states into them).
struct QvFuzzTree {
    QvFuzzTree() {
        for (int i = 0; i < 3; ++i) {
            lumps[i] = new QV::Lump("body");
            qv_Lump_CreatePhysicsForShape(lumps[i], nullptr);
        }
        qvPhysicsObject* root = lumps[0]->physicsObject;
        root->firstChildLump = lumps[1];
        lumps[1]->physicsObject->nextLump = lumps[2];
        lumps[1]->physicsObject->parentLump = lumps[0];
        lumps[2]->physicsObject->parentLump = lumps[0];
        lumps[2]->physicsObject->formCheck = 7;
    }
    QV::Lump* lumps[3];
};

QvFuzzTree& QvFuzzTreeOf() {
    static QvFuzzTree* tree = new QvFuzzTree();  // lives for the process: no tear-down order to keep
    return *tree;
}

std::vector<std::string> QvFuzzNetSeeds() {
    std::vector<std::string> seeds;
    // Host events: two events in the slots of the time and one step later.
    const std::uint8_t data = 0xAB;
    qv_DynEvents_SetNetworkDynamics(true);
    qv_DynEvents_AddHost(3, 1000, &data, 1);
    qv_DynEvents_AddHost(1, 1040, nullptr, 0);
    std::uint8_t message[64] = {};
    const int length = qv_DynEvents_EncodeHostEvents(1000, message, sizeof message);
    qv_DynEvents_ClearBuffers();
    seeds.push_back(std::string("\x00\x00", 2) + std::string(reinterpret_cast<const char*>(message), static_cast<std::size_t>(length)));
    // The tree's hierarchy buffer.
    std::uint8_t buffer[200] = {};
    std::uint8_t mode = 0;
    const int written = qv_DynNetStates_HierarchyToBuffer(QvFuzzTreeOf().lumps[0]->physicsObject, buffer, sizeof buffer, 0, &mode);
    seeds.push_back(std::string("\x01", 1) + std::string(1, static_cast<char>(mode)) +
                    std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written)));
    // A record: the counter's four bytes, the mode byte and the hierarchy.
    seeds.push_back(std::string("\x02\x00", 2) + std::string("\x05\x00\x00\x00", 4) + std::string(1, static_cast<char>(mode)) +
                    std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written)));
    return seeds;
}

void QvFuzzHostEvents(const std::uint8_t* data, int size) {
    qv_DynEvents_SetNetworkDynamics(true);
    qv_DynEvents_OnHostEventsMessage(data, size, 0x10000, true);
    for (std::int32_t t = 0x10000 - 0x10000; t < 0x30000; t += 40) {
        for (const qvTimedEvent* event : qv_DynEvents_HostBuffer().EventsAt(t)) {
            if (event->type < 0 || event->type > kQvTimedEventTypeLimit) qv_fuzz::Fail("a stored type is out of range");
            if (event->data.size() > static_cast<std::size_t>(kQvTimedEventSizeLimit)) qv_fuzz::Fail("a stored event is too large");
        }
    }
    qv_DynEvents_ClearBuffers();
}

void QvFuzzHierarchy(const std::uint8_t* data, int size, std::uint8_t mode) {
    qvPhysicsObject* root = QvFuzzTreeOf().lumps[0]->physicsObject;
    const int read = qv_DynNetStates_BufferToHierarchy(data, size, root, kQvNetReadToLump, mode);
    if (read > size) qv_fuzz::Fail("the hierarchy read ran past the input");
    const int measured = qv_DynNetStates_GetBufferSize(data, size, mode);
    if (measured > size) qv_fuzz::Fail("the size reader ran past the input");
    if (read >= 0 && measured >= 0 && measured < read) qv_fuzz::Fail("the size reader disagrees with the read");
}

void QvFuzzRecord(const std::uint8_t* data, int size) {
    QvFuzzCounter counter;
    QV::DynStandardRecordedDynamicObject object;
    object.SetBody(QvFuzzTreeOf().lumps[0]->physicsObject);
    object.AddSubState(&counter);
    std::vector<std::uint8_t> bytes(data, data + size);
    qvBitStream stream;
    qv_BitStream_Init(&stream, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (object.ReadRecord(400, &stream)) {
        int stored = 0;
        object.GetRecord(400, &stored);
        if (stored > QV::kQvRecordReadLimit) qv_fuzz::Fail("a record larger than the work area was stored");
        object.Restore(400);
    }
    object.RemoveSubState(&counter);
    object.SetBody(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_Physics_Init();
    qv_fuzz::WriteSeedsIfAsked(QvFuzzNetSeeds());
    // The faults of an input are logged: in a fuzzing run, to no file (after the start-up above, which
    // may install file operations of its own).
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    const int payload = static_cast<int>(size) - 2;
    switch (data[0] % 3) {
    case 0: QvFuzzHostEvents(data + 2, payload); break;
    case 1: QvFuzzHierarchy(data + 2, payload, data[1]); break;
    default: QvFuzzRecord(data + 2, payload); break;
    }
    return 0;
}
