/*
 * Numbered options are stored in the shared layer state or handed to the transport, and the same
 * state holds the traffic counts that are turned into smoothed byte rates here. Rates move only
 * when the update function runs; reading them computes nothing. A diagnostics capture draws a
 * random code, sends it to all members, flushes, and then writes two local files whose names carry
 * the code as letters, so the message is sent off before the file work begins.
 */
#include "engine/network/qv_NetOptions.h"

#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_DataDistState.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/diag/qv_Assert.h"
#include "platform/win32/qvWin_SystemInfo.h"

#include <cstdio>
#include <cstring>

namespace {

// After a gap longer than this the old rates are dropped instead of being blended.
constexpr std::int32_t kQvRatesStaleMs = 1000;
// An interval must be longer than this to give a new rate; exactly 200 ms is still too soon.
constexpr std::int32_t kQvRatesEveryMs = 200;
constexpr int kQvCaptureType = 10;

int Clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

// A provider without a SetOption function counts as success with 0.
int PassToTransport(int option, int value) {
    const qvDataDistState& s = qv_DataDist_State();
    return s.provider.SetOption ? s.provider.SetOption(option, value) : 0;
}

// Works byte by byte: "PC.01" becomes "PC_01", and a character encoded in two bytes becomes two
// underscores.
std::string SafeComputerName(const std::string& computer) {
    std::string safe = computer;
    for (char& c : safe) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) c = '_';
    }
    return safe;
}

// An empty computer name on the host gives "_host.TXT", which follows the underscore ending the
// head, so two stand together.
std::string Tail(const std::string& computer, bool host) {
    std::string tail;
    if (!computer.empty()) tail += SafeComputerName(computer);
    if (host) tail += "_host";
    return tail + ".TXT";
}

// Blends the rate of this interval, weighted 1 - w, with the old one, weighted w. With 3000 bytes
// in 1000 ms, w = 0.5 and an old rate of 1000, the result is 1500 + 500 = 2000 bytes per second.
void UpdateRate(float& rate, std::uint32_t count, float w, std::int32_t dt) {
    QV_ASSERT_MSG(dt > 0, "a rate over a positive time");
    rate = static_cast<float>(count) * (1.0f - w) * 1000.0f / static_cast<float>(dt) + rate * w;
}

// Reserves the capture message for all members with the code at offset 2.
bool SendCaptureMessage(std::uint32_t code) {
    qvNetMessageRequest request;
    request.typeWord = kQvCaptureType;
    request.mode = kQvNetModeAll;
    if (qv_NetMessage_Reserve(&request) != 0) return false;
    // Only the low 16 bits of the code travel, low byte first: 0x12345678 sends 0x78, then 0x56.
    request.header[2] = static_cast<std::uint8_t>(code);
    request.header[3] = static_cast<std::uint8_t>(code >> 8);
    return true;
}

}  // namespace

int qv_Net_SetOption(int option, int value) {
    qvDataDistState& s = qv_DataDist_State();
    switch (option) {
        case 1: s.sendLoss = Clamp(value, 0, 100); break;
        case 2: s.receiveLoss = Clamp(value, 0, 100); break;
        case 3: s.option3 = Clamp(value, 0, 1000); break;
        case 4: s.option4 = Clamp(value, 0, 100); break;
        case 6: PassToTransport(6, value); break;
        // The narrower limit has to be applied here, since the store itself accepts up to 49.
        case 13: qv_Net_StoreControlsLag(Clamp(value, 0, kQvNetOptionControlsLagMax)); break;
        case 15: PassToTransport(15, 1); break;
        case 16: s.stopFlag = value != 0; break;
        case 20: s.bundleDump = static_cast<std::uint8_t>(value); break;
        case 21:
            // The sense is inverted: 0 sets the bit, any other value clears it. The transport
            // still gets the value as given.
            if (value == 0) {
                s.options |= kQvNetOptionNotJoinable;
            } else {
                s.options &= ~kQvNetOptionNotJoinable;
            }
            PassToTransport(21, value);
            break;
        case 22: s.option22 = value != 0; break;
        case 23: PassToTransport(23, value); break;
        default: break;
    }
    return 0;
}

int qv_Net_GetControlsLag() { return qv_DataDist_State().controlsLag; }

// Clamps again for callers that do not come through option 13, and returns the old lag so that a
// caller can work out the change.
int qv_Net_StoreControlsLag(int frames) {
    qvDataDistState& s = qv_DataDist_State();
    const int previous = s.controlsLag;
    s.controlsLag = Clamp(frames, 0, kQvNetControlsLagMax);
    return previous;
}

bool qv_Net_GetOption21() { return (qv_DataDist_State().options & kQvNetOptionNotJoinable) != 0; }

int qv_Net_GetOption(int option) {
    const qvDataDistState& s = qv_DataDist_State();
    switch (option) {
        case 1: return s.sendLoss;
        case 2: return s.receiveLoss;
        case 3: return s.option3;
        case 4: return s.option4;
        case 13: return qv_Net_GetControlsLag();
        case 16: return s.stopFlag ? 1 : 0;
        case 20: return s.bundleDump;
        case 22: return s.option22 ? 1 : 0;
        // Options that are only passed on read as 0, and so does 21, whose state
        // qv_Net_GetOption21 gives.
        default: return 0;
    }
}

void qv_DataDist_SetStatsMode(int mode) {
    // Any other mode is ignored and the current one stays.
    if (mode == 0 || mode == 1 || mode == 3) qv_DataDist_State().statsMode = mode;
}
int qv_DataDist_GetStatsMode() { return qv_DataDist_State().statsMode; }
std::uint32_t qv_DataDist_GetBundleCounter16() { return qv_DataDist_State().bundleCounter16; }

qvNetRateReading qv_DataDist_GetRates() {
    const qvNetRates& r = qv_DataDist_State().rates;
    return {r.receivedRate, r.sentRate, r.receivedWireRate, r.sentWireRate};
}

void qv_DataDist_UpdateRates() {
    qvNetRates& r = qv_DataDist_State().rates;
    const std::int32_t now = qv_Time_GetRealTimeMs();
    const std::int32_t dt = now - r.lastUpdateMs;
    // On the first call or after a long gap the gathered counts belong to no usable interval, so
    // they are thrown away and the rates restart from zero.
    if (!r.updated || dt > kQvRatesStaleMs) {
        r.receivedRate = r.sentRate = r.receivedWireRate = r.sentWireRate = 0.0f;
    } else if (dt > kQvRatesEveryMs) {
        // The weight halves with each second: 0.5 at 1000 ms, about 0.71 at 500 ms. Uneven update
        // intervals therefore fade old traffic at the same pace.
        const float w = qv_FastPow2(-static_cast<float>(dt) / 1000.0f);
        UpdateRate(r.receivedRate, r.receivedBytes, w, dt);
        UpdateRate(r.sentRate, r.sentBytes, w, dt);
        UpdateRate(r.receivedWireRate, r.receivedWire, w, dt);
        UpdateRate(r.sentWireRate, r.sentWire, w, dt);
    } else {
        return;  // too soon: the counts keep gathering
    }
    // Cleared together with the new time stamp, so each byte counts in one interval only.
    r.receivedBytes = r.sentBytes = r.receivedWire = r.sentWire = 0;
    r.updated = true;
    r.lastUpdateMs = now;
}

// Base 26 with the lowest digit first: 27 gives "BBAA". Codes 456976 apart share their letters. No
// terminating zero is written, so the array is not a C string.
void qv_Net_CaptureLetters(std::uint32_t code, char letters[4]) {
    letters[0] = static_cast<char>('A' + code % 26);
    letters[1] = static_cast<char>('A' + (code / 26) % 26);
    letters[2] = static_cast<char>('A' + (code / 676) % 26);
    letters[3] = static_cast<char>('A' + (code / 17576) % 26);
}

// Member 3, code 27, computer "PC-1" on the host give "Sync3_BBAA_PC-1_host.TXT".
std::string qv_Net_SyncFileName(int member_id, std::uint32_t code, const std::string& computer, bool host) {
    char letters[4];
    qv_Net_CaptureLetters(code, letters);
    char head[64];
    std::snprintf(head, sizeof head, "%s%d_%c%c%c%c_", "Sync", member_id, letters[0], letters[1], letters[2], letters[3]);
    return head + Tail(computer, host);
}

std::string qv_Net_ColDiagFileName(std::uint32_t code, const std::string& computer, bool host) {
    char letters[4];
    qv_Net_CaptureLetters(code, letters);
    char head[64];
    std::snprintf(head, sizeof head, "ColDiag_%c%c%c%c_", letters[0], letters[1], letters[2], letters[3]);
    return head + Tail(computer, host);
}

std::uint32_t qv_DataDist_StartSyncDiagnostics() {
    // Zero is drawn again because it is the failure answer here and the code that the second form
    // sends.
    std::uint32_t code = 0;
    while (code == 0) code = qv_DataDist_NextRandom();
    if (!SendCaptureMessage(code)) return 0;
    qv_DataDist_Flush(kQvNetFlushEverything);
    const qvNetMember* local = qv_DataDist_GetLocalMember();
    const std::string computer = qvWin_GetComputerName();
    // Without a local member the name carries -1.
    const std::string sync = qv_Net_SyncFileName(local ? local->id : -1, code, computer, qv_DataDist_IsHost());
    const std::string collisions = qv_Net_ColDiagFileName(code, computer, qv_DataDist_IsHost());
    // Only the machine that starts the capture writes: the members' handler of the message does nothing.
    qv_Diagnostics_WriteFile(kQvNetSyncDiagnosticsChannel, sync.c_str());
    qv_Diagnostics_WriteFile(kQvNetCollisionDiagnosticsChannel, collisions.c_str());
    return code;
}

void qv_DataDist_DumpSyncDiagnostics(std::uint32_t code) {
    (void)code;
    if (SendCaptureMessage(0)) qv_DataDist_Flush(kQvNetFlushEverything);
}

std::string qv_Net_ResyncText(const qvNetResyncRecord& record) {
    char text[128];
    // The longest possible text is 70 characters, well within the buffer.
    std::snprintf(text, sizeof text, "Resync type=%d,0x%X lumps=0x%X members=0x%X", record.type, record.flags,
                  record.lumps, record.members);
    return text;
}
