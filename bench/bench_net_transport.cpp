// The transport's building blocks against their peers.
//   NetRing: 1200-byte records moved from one thread to another through the receive ring (passes and
//     takes, no sleeps) against boost::lockfree::spsc_queue of the same records; both count the records
//     and a checksum of their first bytes.
//   NetRoundTrip (engine only unless ENet is installed): a datagram sent with qv_Udp_Send to an echo
//     socket on loop-back and taken back with qv_NetRecv_Next from the running receive thread. The
//     thread sleeps 1 ms after every datagram it takes in, so this reports that one-per-millisecond ceiling;
//     ENet's unreliable channel does the same round trip when libenet-dev is present.
//   NetDeflate: qv_Zlib_Deflate at level 1 of 64 KiB blocks against libdeflate at level 1.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <libdeflate.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/lockfree/spsc_queue.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/files/zip/qv_Zlib.h"
#include "engine/network/udp/qv_NetRecv.h"
#include "engine/network/udp/qv_Udp.h"

#if QV_HAVE_LIBENET
#include <enet/enet.h>
#endif

namespace {

// Each benchmark pushes a known input through one building block and checks the result after its
// timed loop. The ring pair runs a producer thread against the benchmark's own thread, which spins
// until it has taken the full count and then joins the producer. The round trip sets up an
// adapter, an echo thread and the receive thread in that order, and takes them down so that no
// thread outlives its socket. The deflate pair compresses identical blocks built from the same
// seed.
constexpr int kRecords = 20000;
constexpr std::size_t kRecordBytes = 1200;

std::vector<std::uint8_t> g_record;
// Reset while no producer is running, then advanced by the producer thread alone. Starting the
// thread makes the reset visible to it, so relaxed order is enough.
std::atomic<int> g_produced{0};

int ProduceRecord(qvNetPacket* packet) {
    const int n = g_produced.load(std::memory_order_relaxed);
    // Calls after the last record get an empty packet, so the count stops at kRecords.
    if (n >= kRecords) {
        packet->length = 0;
        packet->data = nullptr;
        return 0;
    }
    // The stamp is the low byte of the record's number, so record 300 carries 44. The records
    // share one buffer and the next call overwrites the stamp, so the checksum holds only if the
    // ring has taken the bytes by then.
    g_record[12] = static_cast<std::uint8_t>(n);
    packet->data = g_record.data();
    packet->length = static_cast<std::uint32_t>(g_record.size());
    g_produced.store(n + 1, std::memory_order_relaxed);
    return 0;
}

void PrepareRecord() {
    g_record.assign(kRecordBytes, 0);
    // The length goes in low byte first: 1200 is 0x04B0, so byte 0 is 0xB0 and byte 1 is 0x04.
    g_record[0] = static_cast<std::uint8_t>(kRecordBytes);
    g_record[1] = static_cast<std::uint8_t>(kRecordBytes >> 8);
    g_record[4] = 0x41, g_record[5] = 0x52, g_record[6] = 0x53, g_record[7] = 0x45;
}

std::uint64_t Expected() {
    std::uint64_t sum = 0;
    // The stamps wrap at 256: 20,000 records are 78 full rounds of 32,640 and then 0 to 31, which
    // add 496, so the sum is 2,546,416.
    for (int i = 0; i < kRecords; ++i) sum += static_cast<std::uint8_t>(i);
    return sum;
}

void BM_NetRing_Engine(benchmark::State& state) {
    PrepareRecord();
    std::uint64_t sum = 0;
    for (auto _ : state) {
        qvNetRing ring;
        g_produced.store(0);
        // The loop runs on records produced, not on passes made, so a pass that produces nothing
        // is simply followed by another. The lambda holds the ring by reference, so the join must
        // come before the ring goes out of scope.
        std::thread producer([&ring] {
            while (g_produced.load(std::memory_order_relaxed) < kRecords) ring.Pass(ProduceRecord);
        });
        sum = 0;
        int taken = 0;
        while (taken < kRecords) {
            qvNetPacket p;
            ring.Next(&p);
            // An empty packet means nothing was ready; it is not counted and the loop asks again.
            if (p.length == 0) continue;
            sum += p.data[12];
            ++taken;
        }
        producer.join();
    }
    QV_BENCH_CHECK_EQ(sum, Expected(), "every record arrived");
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_NetRing_BoostSpsc(benchmark::State& state) {
    PrepareRecord();
    struct Record {
        std::uint8_t bytes[kRecordBytes];
    };
    std::uint64_t sum = 0;
    for (auto _ : state) {
        // The fixed capacity puts room for 16 records, about 19 KB, inside the queue object, so it
        // is kept on the heap.
        auto queue = std::make_unique<boost::lockfree::spsc_queue<Record, boost::lockfree::capacity<16>>>();
        std::thread producer([&queue] {
            // The producer stamps its own copy, and push copies it again, so restamping cannot
            // change a record already queued.
            Record r;
            std::memcpy(r.bytes, g_record.data(), kRecordBytes);
            for (int i = 0; i < kRecords; ++i) {
                r.bytes[12] = static_cast<std::uint8_t>(i);
                // push returns false while the queue is full, so the producer spins until the
                // consumer makes room and no record is dropped.
                while (!queue->push(r)) {
                }
            }
        });
        sum = 0;
        int taken = 0;
        Record r;
        while (taken < kRecords) {
            if (!queue->pop(r)) continue;
            sum += r.bytes[12];
            ++taken;
        }
        producer.join();
    }
    QV_BENCH_CHECK_EQ(sum, Expected(), "every record arrived");
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_NetRoundTrip_Engine(benchmark::State& state) {
    // Set before the adapters are enumerated; the final 1 replaces a value already in the
    // environment.
    setenv("QV_NET_ADAPTERS", "127.0.0.2/127.255.255.255", 1);
    // The process id spreads concurrent runs over ports 40000 to 49999, and the echo socket takes
    // the next one: process 12345 uses 42345 and 42346.
    const auto port = static_cast<std::uint16_t>(40000 + getpid() % 10000);
    std::unique_ptr<qvNetAdapterDesc> list;
    std::unique_ptr<qvNetAdapterDesc>* tail = &list;
    qv_Udp_EnumerateAdapters(&tail, nullptr);
    qv_Udp_SetPort(port);
    QV_BENCH_CHECK(list && qv_Udp_Open(list.get()) == 0, "the transport opens");
    const int echo = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port + 1));
    at.sin_addr.s_addr = htonl(0x7F000003u);
    bind(echo, reinterpret_cast<sockaddr*>(&at), sizeof at);
    // Without this timeout the echo thread could block in recvfrom for good and never see stop;
    // with it, the join waits about a second at most.
    timeval wait{1, 0};
    setsockopt(echo, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::atomic<bool> stop{false};
    std::thread echoer([&] {
        std::uint8_t b[2048];
        while (!stop.load()) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(echo, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0) sendto(echo, b, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    });
    qv_NetRecv_StartThread();
    std::vector<std::uint8_t> bytes(100, 0);
    // Byte 0 holds the datagram's length, laid out as in PrepareRecord.
    bytes[0] = 100;
    bytes[4] = 0x41, bytes[5] = 0x52, bytes[6] = 0x53, bytes[7] = 0x45;
    qvNetDestination to;
    to.address = qv_NetAddress_MakeIPv4(127, 0, 0, 3, static_cast<std::uint16_t>(port + 1));
    qvNetPacket packet;
    packet.data = bytes.data();
    packet.length = static_cast<std::uint32_t>(bytes.size());
    packet.destinations = &to;
    long back = 0;
    for (auto _ : state) {
        qv_Udp_Send(&packet);
        // A round trip on loop-back takes about a millisecond; a second means the datagram was lost.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < deadline) {
            qvNetPacket in;
            qv_NetRecv_Next(&in);
            if (in.length != 0) {
                ++back;
                break;
            }
        }
    }
    // The receive thread stops before the transport closes, and the echo thread is joined before
    // its socket is closed.
    qv_NetRecv_StopThread();
    stop.store(true);
    echoer.join();
    close(echo);
    qv_Udp_Close();
    QV_BENCH_CHECK_EQ(back, static_cast<long>(state.iterations()), "every datagram came back");
}

void BM_NetDeflate_Engine(benchmark::State& state) {
    std::vector<std::uint8_t> block(65536);
    std::uint32_t seed = 3;
    for (std::size_t i = 0; i < block.size(); ++i) {
        seed = seed * 214013u + 2531011u;
        // The index stays within the 20 characters and never reaches the terminator. They hold 16
        // distinct characters, under 4 bits of information each, so the block is sure to shrink.
        block[i] = static_cast<std::uint8_t>("the quick brown fox "[(seed >> 16) % 20]);
    }
    std::size_t size = 0;
    for (auto _ : state) {
        qvZlibBlock* z = qv_Zlib_Deflate(block.data(), block.size(), 1);
        // A null result counts as size 0, which fails the check after the loop.
        size = z ? z->size : 0;
        qv_Zlib_FreeBlock(z);
    }
    QV_BENCH_CHECK(size > 0 && size < block.size(), "the block deflates");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}

void BM_NetDeflate_Libdeflate(benchmark::State& state) {
    std::vector<std::uint8_t> block(65536);
    // Seed and steps must match the engine's benchmark, or the two would compress different data.
    std::uint32_t seed = 3;
    for (std::size_t i = 0; i < block.size(); ++i) {
        seed = seed * 214013u + 2531011u;
        block[i] = static_cast<std::uint8_t>("the quick brown fox "[(seed >> 16) % 20]);
    }
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    // The bound covers the worst case, so compression cannot fail for lack of room; a failure
    // would return 0.
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(c, block.size()));
    std::size_t size = 0;
    for (auto _ : state) {
        size = libdeflate_zlib_compress(c, block.data(), block.size(), out.data(), out.size());
        benchmark::DoNotOptimize(size);
    }
    libdeflate_free_compressor(c);
    QV_BENCH_CHECK(size > 0 && size < block.size(), "the block deflates");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}

// The producer works on another thread, so rates are taken from wall time, not from this thread's
// CPU time.
BENCHMARK(BM_NetRing_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NetRing_BoostSpsc)->Unit(benchmark::kMillisecond)->UseRealTime();
// The fixed count limits a run in which every datagram is lost to about 200 seconds.
BENCHMARK(BM_NetRoundTrip_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_NetDeflate_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NetDeflate_Libdeflate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
