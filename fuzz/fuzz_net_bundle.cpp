// Fuzzes the message layer's receive pass with arbitrary bytes taken as one received datagram from a
// member of the session, and the receive thread's walk of the same bytes.
// Properties checked: nothing is read outside the datagram (the sanitizer's part); a handler only ever sees
// a message whose size lies inside the datagram, or inside the guarantee layer's copy of a sequenced message
// that waited for an earlier one; the thread's walk never accepts what the layer rejects.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

std::vector<std::uint8_t> g_datagram;
bool g_waiting = false;
const std::uint8_t* g_begin = nullptr;
const std::uint8_t* g_end = nullptr;
std::uint32_t g_bytesSeen = 0;

int Serve(qvNetPacket* packet) {
    packet->length = 0;
    packet->data = nullptr;
    if (!g_waiting) return 0;
    g_waiting = false;
    packet->data = g_datagram.data();
    packet->length = static_cast<std::uint32_t>(g_datagram.size());
    packet->address = qv_NetAddress_MakeIPv4(127, 0, 0, 3, 5000);
    return 0;
}

int Touch(qvNetDelivery* d) {
    if (d->size < 2) qv_fuzz::Fail("a message shorter than its type word");
    // A message from the datagram lies wholly inside it. A sequenced message that arrived early is delivered
    // later (in this pass or a later one) from the guarantee layer's own copy, which holds exactly its size:
    // reading it whole below is the sanitizer's check of that copy.
    const bool fromDatagram = d->header >= g_begin && d->header < g_end;
    if (fromDatagram && d->size > g_end - d->header) qv_fuzz::Fail("a message outside its datagram");
    for (int i = 0; i < d->size; ++i) g_bytesSeen += d->header[i];
    return 0;
}

void Register(const char* name, std::uint16_t flags, std::uint16_t size) {
    qvNetMessageTypeDesc desc;
    desc.name = name;
    desc.flags = flags;
    desc.size = size;
    desc.receive = Touch;
    qv_NetMessage_RegisterType(&desc);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::SilenceLog();
    qv_DataDist_Init();
    qvSessionProvider provider;
    provider.ReadPacket = Serve;
    qv_DataDist_AttachTransport(&provider);
    qv_DataDist_Host(nullptr);
    qvNetMemberDesc peer;
    peer.reported = qv_NetAddress_MakeIPv4(127, 0, 0, 3, 5000);
    qv_DataDist_AddMember(&peer, 0, 1);
    Register("fuzz variable", 0, 8);   // number 20
    Register("fuzz fixed", kQvNetTypeFixedSize, 6);  // number 21
    Register("fuzz anywhere", kQvNetTypeNoSession, 8);
    // A good bundle: a variable message with an 8-bit size, a fixed one, one with a routing byte.
    const std::vector<std::uint8_t> good = {28, 0, 0, 0, 0x41, 0x52, 0x53, 0x45, 0, 0, 0, 0,
                                            20, 0,    5,    1, 2,    21, 0, 1, 2, 3, 4,
                                            20, 0x40, 4,    9, 7};
    qv_fuzz::WriteSeedsIfAsked({std::string(good.begin(), good.end()),
                                std::string("\x0c\x00\x00\x00\x41\x52\x53\x45\x00\x00\x00\x00", 12),
                                std::string("\x10\x00\x00\x00\x41\x52\x53\x45\x00\x00\x00\x00\xff\x01\x04\x00", 16)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2 * kQvNetLargestDatagram) return 0;
    g_datagram.assign(data, data + size);
    g_begin = g_datagram.data();
    g_end = g_begin + g_datagram.size();
    const bool shape = qv_DataDist_CheckBundleShape(g_datagram.data(), static_cast<std::uint32_t>(size),
                                                    qv_NetMessage_GetSnapshot());
    qvNetStats before;
    qv_DataDist_GetStats(&before);
    g_waiting = true;
    qv_DataDist_Receive();
    qvNetStats after;
    qv_DataDist_GetStats(&after);
    const bool accepted = after.bundlesReceived > before.bundlesReceived;
    if (shape && !accepted) qv_fuzz::Fail("the thread's walk accepted a bundle the layer rejected");
    return 0;
}
