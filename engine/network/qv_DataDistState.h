// The data-distribution layer's process-wide record, shared by the layer's own files (qv_DataDist.cpp,
// qv_NetOptions.cpp). Nothing outside engine/network includes it.
#pragma once

#include "engine/network/qv_DataDist.h"
#include "engine/system/locks/qv_Mutex.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Option word bits.
inline constexpr std::uint32_t kQvNetOptionHost = 0x0001;
inline constexpr std::uint32_t kQvNetOptionNotJoinable = 0x8000;  // option 21 given 0

// Receive flags.
inline constexpr std::uint32_t kQvNetReceiveBudget = 0x01;
inline constexpr std::uint32_t kQvNetReceiveStoppable = 0x08;

struct qvNetRates {
    std::uint32_t receivedBytes = 0;  // this interval's counts
    std::uint32_t sentBytes = 0;
    std::uint32_t receivedWire = 0;
    std::uint32_t sentWire = 0;
    float receivedRate = 0;  // smoothed, bytes per second
    float sentRate = 0;
    float receivedWireRate = 0;
    float sentWireRate = 0;
    bool updated = false;
    std::int32_t lastUpdateMs = 0;
};

struct qvDataDistState {
    int state = kQvNetStateStopped;
    std::uint32_t options = 0;
    qvSessionProvider provider;
    std::vector<const qvSessionProvider*> providers;  // every registered transport
    bool attached = false;
    std::uint32_t largestBundle = kQvNetDefaultLargestBundle;
    std::atomic<std::uint32_t> checkLimit{kQvNetDefaultLargestBundle};  // the largest bundle, for the thread
    std::string loopbackName = "Loopback Connection";

    // The bundle pool. Its lock guards the free list only; pending bundles belong to the main thread.
    qvMutex poolLock;
    std::vector<std::unique_ptr<std::uint8_t[]>> storage QV_GUARDED_BY(poolLock);
    std::vector<std::unique_ptr<qvNetBundle>> bundles QV_GUARDED_BY(poolLock);
    std::vector<qvNetBundle*> freeBundles QV_GUARDED_BY(poolLock);
    std::array<qvNetBundle*, 9> modeBundles{};  // pending bundles of modes 2, 3, 4, 5, 6 and 8
    std::deque<qvNetBundle*> loopbackQueue;     // loop-back bundles flushed, awaiting the next receive
    std::deque<qvNetBundle*> held;              // bundles the simulated loss kept back, tried each flush

    std::vector<std::unique_ptr<qvNetMember>> memberStore;
    std::uint32_t nextMemberSerial = 1;
    qvNetMember* members = nullptr;  // newest first
    int memberCount = 0;

    qvNetStats counters;
    std::uint32_t guard = kQvNetDefaultGuardWord;
    std::atomic<std::uint32_t> guardForThread{kQvNetDefaultGuardWord};
    int topology = 0;
    QV::NetworkSession* session = nullptr;  // the current session: the layer's reference
    std::uint32_t seed = 0;
    std::int32_t clockStartMs = 0;  // the real-time clock when the layer started (its network clock's zero)

    // Options.
    int sendLoss = 0;
    int receiveLoss = 0;
    std::int32_t option3 = 0;
    int option4 = 0;
    // The controls lag in network frames: the engine's setting for the whole run, so the layer's reset
    // leaves it (see qv_Net_GetControlsLag).
    int controlsLag = 0;
    bool stopFlag = false;
    std::uint8_t bundleDump = 0;
    int bundleDumpCount = 0;
    bool option22 = false;
    int statsMode = 0;
    std::uint32_t bundleCounter16 = 0;  // statistics mode 1
    qvNetRates rates;

    std::uint32_t receiveFlags = 0;
    std::int32_t receiveBudgetMs = 0;
    bool haveLastReceive = false;
    std::int32_t lastReceiveMs = 0;

    std::atomic<bool> threadInvalidBundle{false};
    std::atomic<std::uint32_t> droppedDatagrams{0};

    // "Invalid bundle" lines: at most one per second per text.
    struct LineLimit {
        std::int32_t lastMs = 0;
        bool logged = false;
        int suppressed = 0;
    };
    std::map<std::string, LineLimit> lineLimits;
};

qvDataDistState& qv_DataDist_State();
// Hands a bundle to the transport (loss draw, dump, counting); 0, the transport's error, or
// kQvNetBundleHeld when the simulated loss kept it.
inline constexpr int kQvNetBundleHeld = -1000;
int qv_DataDist_SendBundle(qvNetBundle* bundle);
// Appends a ready message (header, body and trailers) to a pending bundle for the destination, sending
// what stands in the way; 0, or 123 when it cannot fit an empty bundle.
int qv_DataDist_AppendCopy(qvNetBundle*& slot, const qvNetAddress& destination, const std::uint8_t* bytes,
                           std::uint32_t n, int priority);
// Sends a ready message at once in a bundle of its own.
int qv_DataDist_SendCopyNow(const qvNetAddress& destination, const std::uint8_t* bytes, std::uint32_t n, int priority);
// After a receive loop that found no more packets.
void qv_DataDist_UpdateRates();
