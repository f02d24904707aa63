// QV::DynNetworkHumanInput<T>: the timeline of one human driver's controls in a network game, one record T
// per 40 ms network frame, with the input events of each frame. It is what the owning machine sends, what the
// host relays and overrides, what a receiving machine replays on its copy of the vehicle, and what a rewind
// re-simulates from. The vehicle derives from it and supplies the record's packing, its block code, its
// prediction and the playing of events (the protected pure operations below).
//
// Storage (only the newest 32 frames stay raw):
//
//   start ... [block 0][block 1] ... [block k-1] [current block k]        frame f = (t - start) / 40
//              compressed byte blocks              32 raw records         block   = f / 32
//   scratch:   one older block decompressed for reading or changing; recompressed into its slot when it
//              changed and another block is needed
//
// Confirmed time: records at or before it are final (writes there are refused). The re-simulation time
// (the rollback clock's rollback-to time) is lowered whenever a frame's input changes.
//
// Wire forms, least significant bit first (qvBitStream):
//
//   update block   F (1 bit: long form or fewer than 8 records), |d| as a variable-length integer and its
//                  sign bit (d = (now - end) / 40, end = the last record's frame), with F the record count
//                  less one in 4 bits (without F the count is 8); then the block body
//   full block     start time (32 bits), record count (8 bits, 1 to 255), the block body
//   block body     the record type's header, one bit E (events present), then per record, oldest first:
//                  the record against the previous one, and with E the frame's events, each as a 1 bit,
//                  type (4 bits), length (12 bits) and the bytes, closed by a 0 bit
//   variable-length integer: qv_HumanInputWire.h, with the frame and block sizes and the block packer
//
// Everything read from the wire is decoded in full first; a block whose stream overflowed is dropped with
// nothing stored. An update whose start would leave a gap of more than 1500 frames (60 s) is decoded but
// never filled or stored, so that a forged offset cannot make the host fill frame by frame without bound.
//
// Threads: the thread that steps the dynamics (the game-update job or the main thread, in turn).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

#include "engine/dynamics/events/qv_TimedEventBuffer.h"
#include "engine/netsync/qv_HumanInputWire.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/network/qv_NetworkHumanInput.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace QV {

template <class T>
class DynNetworkHumanInput : public IDynNetworkHumanInput, public IDynEventPlayer, public IDynBlockCompressor<T> {
    static_assert(std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>,
                  "records are compared and copied byte for byte");

public:
    DynNetworkHumanInput() { m_body.resize(kQvHumanInputFullBlockMax); }
    ~DynNetworkHumanInput() override = default;
    DynNetworkHumanInput(const DynNetworkHumanInput&) = delete;
    DynNetworkHumanInput& operator=(const DynNetworkHumanInput&) = delete;

    // The rollback figures whose rollback-to time is the re-simulation time (its floor the rewind limit,
    // its resynchronisation time the resynchronisation start, its current time the mechanics time), and
    // the session link; either may be null (without figures a changed frame is marked through the link;
    // without a link nothing is requested or reported).
    void BindSession(qvNetRollbackClock* clock, IDynHumanInputLink* link) {
        m_clock = clock;
        m_link = link;
    }
    qvNetRollbackClock* GetRollbackClock() const { return m_clock; }

    // ---- the main interface ------------------------------------------------------------------------------

    bool CaptureControls(std::int32_t t) override {
        T record{};
        GetCurrentControls(&record);
        return StoreRecord(t, record);
    }
    void ApplyControls(std::int32_t t) override {
        T record{};
        if (ReadRecordAt(t, &record) || ReadRecordAt(m_latest, &record)) ApplyControlsRecord(record);
    }
    void PlayEvents(std::int32_t t) override {
        for (qvTimedEvent* event : m_events.EventsAt(t)) {
            IDynEventPlayer* player = event->player ? event->player : static_cast<IDynEventPlayer*>(this);
            player->PlayEvent(event->type, event->data.data(), static_cast<int>(event->data.size()));
        }
    }
    bool HasHistory() const override { return m_start != 0 && m_latest >= m_start; }
    bool CapturePredictedControls(std::int32_t t) override {
        T record{};
        PredictControls(&record, t);
        return StoreRecord(t, record);
    }

    bool WriteControlsUpdate(qvBitStream* stream, std::int32_t now, int member) override {
        if (!HasHistory()) return false;
        const std::int32_t last = m_latest;
        std::int32_t sent = m_sent[member];
        if (m_clock && m_clock->resyncMs != 0 && sent < m_clock->resyncMs) sent = m_clock->resyncMs - kQvHumanInputFrameMs;
        std::int32_t from = 0;
        int count = 0;
        bool longForm = false;
        if (sent != 0 && static_cast<std::int64_t>(last) - sent > kQvHumanInputShortRecords * kQvHumanInputFrameMs &&
            HasRecordAt(sent + kQvHumanInputFrameMs)) {
            longForm = true;
            from = sent + kQvHumanInputFrameMs;
            count = static_cast<int>(std::min<std::int64_t>(kQvHumanInputLongRecords, FramesBetween(from, last) + 1));
        } else {
            count = static_cast<int>(std::min<std::int64_t>(kQvHumanInputShortRecords, FramesBetween(m_start, last) + 1));
            from = last - (count - 1) * kQvHumanInputFrameMs;
        }
        const std::int32_t end = from + (count - 1) * kQvHumanInputFrameMs;
        const bool f = longForm || count < kQvHumanInputShortRecords;
        const std::int64_t d = (static_cast<std::int64_t>(now) - end) / kQvHumanInputFrameMs;
        qv_BitStream_WriteBit(stream, f);
        qv_HumanInput_WriteVarUInt(stream, static_cast<std::uint32_t>(d < 0 ? -d : d));
        qv_BitStream_WriteBit(stream, d < 0);
        if (f) qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(count - 1), 4);
        if (!WriteBody(stream, from, count) || stream->overflow) return false;
        m_sent[member] = end;
        return true;
    }

    bool ReadControlsUpdate(qvBitStream* stream, std::int32_t now) override {
        const bool f = qv_BitStream_ReadBit(stream);
        const std::int64_t magnitude = qv_HumanInput_ReadVarUInt(stream);
        const std::int64_t d = qv_BitStream_ReadBit(stream) ? -magnitude : magnitude;
        const int count = f ? static_cast<int>(qv_BitStream_ReadBits(stream, 4)) + 1 : kQvHumanInputShortRecords;
        const std::int64_t start = now - kQvHumanInputFrameMs * (count - 1 + d);
        if (!ReadBody(stream, count) || stream->overflow || !FitsTime(start, count)) return false;
        const auto first = static_cast<std::int32_t>(start);
        bool store = true;
        // A started timeline without records yet has its latest time one frame before the start, so the
        // frames from the start are a gap too.
        if (m_start != 0 && static_cast<std::int64_t>(first) > static_cast<std::int64_t>(m_latest) + kQvHumanInputFrameMs) {
            const std::int64_t gap = FramesBetween(m_latest, first) - 1;
            if (gap > kQvHumanInputGapLimitFrames) {
                store = false;
            } else if (m_link && m_link->IsHost()) {
                // The host decides the missing frames and tells every member.
                const std::int32_t gapFrom = m_latest + kQvHumanInputFrameMs;
                FillGap(gapFrom, first - kQvHumanInputFrameMs);
                // What it filled (all of the gap unless confirmed frames stood in the way) is final.
                if (m_latest >= gapFrom) {
                    m_link->ReportOverride(this, gapFrom, m_latest);
                    m_confirmed = m_latest;
                }
            } else {
                RequestMissing();
                store = false;
            }
        }
        if (store) StoreBody(first, count);
        return true;
    }

    bool WriteControlsBlock(qvBitStream* stream, std::int32_t from, int count) override {
        if (count <= 0 || !HasRecordAt(from)) return false;
        const int n = static_cast<int>(std::min<std::int64_t>({static_cast<std::int64_t>(count), kQvHumanInputFullBlockMax,
                                                               FramesBetween(from, m_latest) + 1}));
        qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(from), 32);
        qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(n), 8);
        return WriteBody(stream, from, n) && !stream->overflow;
    }

    bool ReadControlsBlock(qvBitStream* stream, bool fillGaps, bool truncate) override {
        // A patch answers the outstanding request even when it carries nothing.
        if (!fillGaps) m_requestOutstanding = false;
        const auto start = static_cast<std::int32_t>(qv_BitStream_ReadBits(stream, 32));
        const int count = static_cast<int>(qv_BitStream_ReadBits(stream, 8));
        if (stream->overflow || count == 0) return false;
        if (!ReadBody(stream, count) || stream->overflow || !FitsTime(start, count)) return false;
        const std::int32_t last = start + (count - 1) * kQvHumanInputFrameMs;
        if (!fillGaps) {
            StoreBody(start, count);
        } else if (static_cast<std::int64_t>(start) <= static_cast<std::int64_t>(m_latest) + kQvHumanInputFrameMs) {
            StoreBody(start, count);
            m_confirmed = last;
        } else if (!(m_link && m_link->IsHost())) {
            RequestMissing();
        }
        if (truncate && HasHistory()) {
            Truncate(last);
            // The block's last frame comes from the network and may sit at the top of the time range: the
            // range after it is cut there, and is empty when no frame follows.
            const std::int64_t dropFrom = static_cast<std::int64_t>(last) + kQvHumanInputFrameMs;
            if (dropFrom <= INT32_MAX) {
                const std::int64_t dropTo = std::min<std::int64_t>(static_cast<std::int64_t>(last) + kQvHumanInputEventDropMs, INT32_MAX);
                m_events.RemoveRange(static_cast<std::int32_t>(dropFrom), static_cast<std::int32_t>(dropTo),
                                     [](const qvTimedEvent&) { return true; });
            }
        }
        return true;
    }

    std::int32_t GetLatestTime() const override { return m_latest; }

    void StartHistory(std::int32_t t) override {
        m_start = t;
        m_latest = t - kQvHumanInputFrameMs;
        m_confirmed = 0;
        m_blocks.clear();
        m_currentIndex = 0;
        m_scratchIndex = -1;
        m_scratchChanged = false;
        m_requestOutstanding = false;
        m_sent.clear();
    }

    void OverrideControlRange(std::int32_t from, std::int32_t to, std::uint32_t flags) override {
        (void)flags;
        FillGap(std::max(from, m_start), to);
        if (m_link) m_link->ReportOverride(this, from, to);
        m_confirmed = to;
    }

    std::int32_t GetConfirmedTime() const override { return m_confirmed; }
    void ClearConfirmedTime() override { m_confirmed = 0; }

    void FillToPredicted(std::int32_t t) override {
        if (m_start == 0) return;
        // The recovery's bridge: a request the recovering game sent is never answered in the resumed one
        // (its patch, arriving while the race was being rebuilt, was dropped), and one still counted as
        // waiting would keep this stream from ever asking for a gap again.
        m_requestOutstanding = false;
        Truncate(t - 2 * kQvHumanInputFrameMs);
        while (static_cast<std::int64_t>(m_latest) < static_cast<std::int64_t>(t) - kQvHumanInputFrameMs) {
            const std::int32_t next = m_latest + kQvHumanInputFrameMs;
            CapturePredictedControls(next);
            if (m_latest != next) break;  // refused: a confirmed frame
        }
    }

    void ResimulateRange(std::int32_t from, std::int32_t to, std::int32_t now) override {
        (void)to;
        (void)now;
        MarkResimulation(from);
    }

    void ExtendTo(std::int32_t t) override {
        if (m_start == 0) return;
        while (static_cast<std::int64_t>(m_latest) + kQvHumanInputFrameMs < t) {
            T record{};
            if (!ReadRecordAt(m_latest, &record)) PredictControls(&record, m_latest + kQvHumanInputFrameMs);
            const std::int32_t next = m_latest + kQvHumanInputFrameMs;
            StoreRecord(next, record);
            if (m_latest != next) break;  // refused
        }
    }

    bool QueueEvent(std::int32_t t, int type, const std::uint8_t* bytes, int length) override {
        if (m_confirmed != 0 && t <= m_confirmed) return false;
        if (type < 0 || type > kQvTimedEventTypeLimit || length < 0 || length > kQvTimedEventSizeLimit) return false;
        m_events.Add(t, type, bytes, length, nullptr, false);
        return true;
    }

    // ---- the timeline ------------------------------------------------------------------------------------

    std::int32_t GetStartTime() const { return m_start; }
    bool HasRecordAt(std::int32_t t) const { return FrameIndex(t) >= 0 && t <= m_latest; }
    // Stores a record (the rules of the header: refused before the start, at or before the confirmed
    // time, and beyond the next frame). True when the stored record changed, or, for a new frame, when it
    // differs from the previous frame's.
    bool StoreRecord(std::int32_t t, const T& record) {
        const std::int64_t f = FrameIndex(t);
        if (f < 0) return false;
        if (m_confirmed != 0 && t <= m_confirmed) {
            // A confirmed frame keeps its record, but a truncation may have put the latest time below it:
            // the latest time moves up to t again, so that the confirmed frames are read and not taken for
            // missing. Only within the current block, where a truncation leaves every record up to the
            // confirmed time in place; the blocks after it were freed, and their frames would be read from
            // slots that hold another block's records.
            if (t > m_latest && f / kQvHumanInputBlockRecords == m_currentIndex)
                m_latest = static_cast<std::int32_t>(m_start + f * kQvHumanInputFrameMs);
            return false;
        }
        const bool append = t > m_latest;
        if (append && static_cast<std::int64_t>(t) != static_cast<std::int64_t>(m_latest) + kQvHumanInputFrameMs) return false;
        const int block = static_cast<int>(f / kQvHumanInputBlockRecords);
        const int slot = static_cast<int>(f % kQvHumanInputBlockRecords);
        if (block > m_currentIndex) {
            // Only reachable by appending the first frame of the next block.
            m_blocks.push_back(CompressBlock(m_current.data(), kQvHumanInputBlockRecords));
            m_currentIndex = block;
        }
        T* stored = nullptr;
        if (block == m_currentIndex) {
            stored = &m_current[static_cast<std::size_t>(slot)];
        } else {
            LoadScratch(block);
            stored = &m_scratch[static_cast<std::size_t>(slot)];
        }
        if (!append) {
            if (Same(*stored, record)) return false;
            *stored = record;
            if (block != m_currentIndex) m_scratchChanged = true;
            return true;
        }
        *stored = record;
        m_latest = t;
        T previous{};
        if (!ReadRecordAt(t - kQvHumanInputFrameMs, &previous)) return true;
        return !Same(previous, record);
    }
    // The record at t: false without one.
    bool ReadRecordAt(std::int32_t t, T* out) {
        if (!HasHistory() || !HasRecordAt(t)) return false;
        const std::int64_t f = FrameIndex(t);
        const int block = static_cast<int>(f / kQvHumanInputBlockRecords);
        const int slot = static_cast<int>(f % kQvHumanInputBlockRecords);
        if (block == m_currentIndex) {
            *out = m_current[static_cast<std::size_t>(slot)];
            return true;
        }
        if (block > m_currentIndex || block >= static_cast<int>(m_blocks.size())) return false;
        LoadScratch(block);
        *out = m_scratch[static_cast<std::size_t>(slot)];
        return true;
    }
    // The latest time becomes t; a t in an older block makes that block current again and frees the byte
    // blocks from it onward.
    void Truncate(std::int32_t t) {
        if (m_start == 0) return;
        // A time between frames keeps the frame before it.
        if (t < m_start) {
            t = m_start - kQvHumanInputFrameMs;
        } else {
            t = static_cast<std::int32_t>(m_start + FramesBetween(m_start, t) * kQvHumanInputFrameMs);
        }
        if (t >= m_latest) return;
        const std::int64_t f = std::max<std::int64_t>(0, (static_cast<std::int64_t>(t) - m_start) / kQvHumanInputFrameMs);
        const int block = static_cast<int>(f / kQvHumanInputBlockRecords);
        if (block < m_currentIndex) {
            if (m_scratchIndex == block) {
                m_current = m_scratch;  // the newest form of that block, changed or not
            } else {
                DecompressBlock(m_current.data(), kQvHumanInputBlockRecords, m_blocks[static_cast<std::size_t>(block)]);
            }
            m_blocks.resize(static_cast<std::size_t>(block));
            m_currentIndex = block;
            if (m_scratchIndex >= block) {
                m_scratchIndex = -1;
                m_scratchChanged = false;
            }
        }
        m_latest = t;
    }
    // The compressed byte blocks (older than the current block).
    const std::vector<std::vector<std::uint8_t>>& GetCompressedBlocks() const { return m_blocks; }
    qvTimedEventBuffer& GetEventQueue() { return m_events; }
    bool IsRequestOutstanding() const { return m_requestOutstanding; }
    void ClearOutstandingRequest() { m_requestOutstanding = false; }

    // ---- the block compressor ----------------------------------------------------------------------------

    std::vector<std::uint8_t> CompressBlock(const T* records, int count) override {
        m_packBuffer.assign(static_cast<std::size_t>(count) * kQvHumanInputBytesPerRecord, 0);
        qvBitStream stream;
        qv_BitStream_Init(&stream, m_packBuffer.data(), static_cast<std::uint32_t>(m_packBuffer.size()));
        std::uint32_t context = 0;
        BeginBlockWrite(records, count, &stream, &context);
        T previous{};
        for (int i = 0; i < count; ++i) {
            WriteRecord(records[i], previous, &stream, context);
            previous = records[i];
        }
        return std::vector<std::uint8_t>(m_packBuffer.begin(), m_packBuffer.begin() + qv_BitStream_BytesUsed(&stream));
    }
    void DecompressBlock(T* out, int count, const std::vector<std::uint8_t>& bytes) override {
        qvBitStream stream;
        qv_BitStream_Init(&stream, const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
        std::uint32_t context = 0;
        T previous{};
        BeginBlockRead(&stream, &context, &previous);
        for (int i = 0; i < count; ++i) {
            ReadRecord(&out[i], previous, context, &stream);
            previous = out[i];
        }
    }

protected:
    // ---- supplied by the vehicle -------------------------------------------------------------------------

    virtual void GetCurrentControls(T* record) = 0;
    virtual void ApplyControlsRecord(const T& record) = 0;
    // A frame's stored input changed; by default it is marked on the re-simulation time.
    virtual void MarkFrameChanged(std::int32_t t) { MarkResimulation(t); }
    // The block header; the reader may set fields of the record the first one is read against.
    virtual void BeginBlockWrite(const T* records, int count, qvBitStream* stream, std::uint32_t* context) = 0;
    virtual void BeginBlockRead(qvBitStream* stream, std::uint32_t* context, T* previous) = 0;
    virtual void ReadRecord(T* record, const T& previous, std::uint32_t context, qvBitStream* stream) = 0;
    virtual void WriteRecord(const T& record, const T& previous, qvBitStream* stream, std::uint32_t context) = 0;
    virtual void PredictControls(T* record, std::int32_t t) = 0;

    // Lowers the re-simulation time to t, never below the rewind limit plus one frame: the rollback
    // figures' when bound, else the session's through the link.
    void MarkResimulation(std::int32_t t) {
        if (!m_clock) {
            if (m_link) m_link->MarkChangedFrame(t);
            return;
        }
        if (t >= m_clock->rollbackToMs) return;
        m_clock->rollbackToMs = std::max(t, m_clock->floorMs + kQvHumanInputFrameMs);
    }

private:
    struct DecodedEvent {
        int frame;
        int type;
        std::vector<std::uint8_t> bytes;
    };

    static bool Same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
    static std::int64_t FramesBetween(std::int64_t from, std::int64_t to) { return (to - from) / kQvHumanInputFrameMs; }
    // The frame index of t, or -1 for a time before the start or off the frame grid.
    std::int64_t FrameIndex(std::int32_t t) const {
        if (m_start == 0 || t < m_start) return -1;
        const std::int64_t delta = static_cast<std::int64_t>(t) - m_start;
        return delta % kQvHumanInputFrameMs == 0 ? delta / kQvHumanInputFrameMs : -1;
    }
    // A block of count frames from start lies inside the 32-bit time range.
    static bool FitsTime(std::int64_t start, int count) {
        const std::int64_t last = start + static_cast<std::int64_t>(count - 1) * kQvHumanInputFrameMs;
        return start > INT32_MIN && last <= INT32_MAX;
    }

    void LoadScratch(int block) {
        if (m_scratchIndex == block) return;
        if (m_scratchChanged && m_scratchIndex >= 0) SaveScratch();
        DecompressBlock(m_scratch.data(), kQvHumanInputBlockRecords, m_blocks[static_cast<std::size_t>(block)]);
        m_scratchIndex = block;
        m_scratchChanged = false;
    }
    void SaveScratch() {
        m_blocks[static_cast<std::size_t>(m_scratchIndex)] = CompressBlock(m_scratch.data(), kQvHumanInputBlockRecords);
        m_scratchChanged = false;
    }

    void RequestMissing() {
        if (m_requestOutstanding || !m_link) return;
        m_requestOutstanding = true;
        m_link->RequestFrames(this, m_latest + kQvHumanInputFrameMs);
    }

    // Fills every missing frame of [from, to]: with the latest record once the mechanics are well past
    // the frame, else with the prediction, marking the frames that changed.
    void FillGap(std::int32_t from, std::int32_t to) {
        if (m_start == 0) return;
        const std::int32_t now = m_clock ? m_clock->nowMs : qv_Time_GetMechanicsMs();
        for (std::int64_t t = std::max<std::int64_t>(from, static_cast<std::int64_t>(m_latest) + kQvHumanInputFrameMs); t <= to;
             t += kQvHumanInputFrameMs) {
            const auto frame = static_cast<std::int32_t>(t);
            if (HasRecordAt(frame)) continue;
            T record{};
            if (static_cast<std::int64_t>(now) - frame > kQvHumanInputOverrideLagMs && ReadRecordAt(m_latest, &record)) {
                StoreRecord(frame, record);
            } else {
                PredictControls(&record, frame);
                if (StoreRecord(frame, record)) MarkFrameChanged(frame);
            }
            if (m_latest != frame) break;  // refused: off the grid or confirmed
        }
    }

    bool EventsInRange(std::int32_t from, int count) const {
        for (int i = 0; i < count; ++i) {
            if (!m_events.EventsAt(from + i * kQvHumanInputFrameMs).empty()) return true;
        }
        return false;
    }

    // The records from..from + (count - 1) frames are all stored (the callers check).
    bool WriteBody(qvBitStream* stream, std::int32_t from, int count) {
        for (int i = 0; i < count; ++i) ReadRecordAt(from + i * kQvHumanInputFrameMs, &m_body[static_cast<std::size_t>(i)]);
        std::uint32_t context = 0;
        BeginBlockWrite(m_body.data(), count, stream, &context);
        const bool withEvents = EventsInRange(from, count);
        qv_BitStream_WriteBit(stream, withEvents);
        T previous{};
        for (int i = 0; i < count; ++i) {
            const T& record = m_body[static_cast<std::size_t>(i)];
            WriteRecord(record, previous, stream, context);
            previous = record;
            if (!withEvents) continue;
            for (const qvTimedEvent* event : m_events.EventsAt(from + i * kQvHumanInputFrameMs)) {
                qv_BitStream_WriteBit(stream, true);
                qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(event->type), 4);
                qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(event->data.size()), 12);
                qv_BitStream_WriteBuffer(stream, event->data.data(), static_cast<std::uint32_t>(event->data.size() * 8));
            }
            qv_BitStream_WriteBit(stream, false);
        }
        return !stream->overflow;
    }

    // Decodes a body of count records into m_body and m_decoded; false when the stream ran out.
    bool ReadBody(qvBitStream* stream, int count) {
        m_decoded.clear();
        m_bodyHasEvents = false;
        std::uint32_t context = 0;
        T previous{};
        BeginBlockRead(stream, &context, &previous);
        m_bodyHasEvents = qv_BitStream_ReadBit(stream);
        for (int i = 0; i < count && !stream->overflow; ++i) {
            T& record = m_body[static_cast<std::size_t>(i)];
            ReadRecord(&record, previous, context, stream);
            previous = record;
            if (!m_bodyHasEvents) continue;
            while (!stream->overflow && qv_BitStream_ReadBit(stream)) {
                DecodedEvent event{i, static_cast<int>(qv_BitStream_ReadBits(stream, 4)), {}};
                const std::uint32_t length = qv_BitStream_ReadBits(stream, 12);
                if (stream->overflow || qv_BitStream_BitsLeft(stream) < static_cast<std::uint64_t>(length) * 8) {
                    qv_BitStream_MoveToEnd(stream);
                    stream->overflow = true;
                    break;
                }
                event.bytes.resize(length);
                qv_BitStream_ReadBuffer(stream, event.bytes.data(), length * 8);
                m_decoded.push_back(std::move(event));
            }
        }
        return !stream->overflow;
    }

    // Stores the decoded body at its frames and merges its events with the queue.
    void StoreBody(std::int32_t from, int count) {
        for (int i = 0; i < count; ++i) {
            const std::int32_t t = from + i * kQvHumanInputFrameMs;
            if (StoreRecord(t, m_body[static_cast<std::size_t>(i)])) MarkFrameChanged(t);
        }
        const std::int32_t last = from + (count - 1) * kQvHumanInputFrameMs;
        if (!m_bodyHasEvents) {
            std::int32_t earliest = INT32_MAX;
            const int removed = m_events.RemoveRange(from, last, [&](const qvTimedEvent& event) {
                earliest = std::min(earliest, event.time);
                return true;
            });
            if (removed > 0) MarkResimulation(earliest);
            return;
        }
        std::size_t next = 0;
        for (int i = 0; i < count; ++i) {
            const std::int32_t t = from + i * kQvHumanInputFrameMs;
            std::vector<qvTimedEvent*> queued = m_events.EventsAt(t);
            for (qvTimedEvent* event : queued) event->marked = false;
            for (; next < m_decoded.size() && m_decoded[next].frame == i; ++next) {
                const DecodedEvent& decoded = m_decoded[next];
                const auto match = std::find_if(queued.begin(), queued.end(), [&](const qvTimedEvent* event) {
                    return !event->marked && event->type == decoded.type && event->data == decoded.bytes;
                });
                if (match != queued.end()) {
                    (*match)->marked = true;
                } else if (m_confirmed == 0 || t > m_confirmed) {
                    m_events.Add(t, decoded.type, decoded.bytes.data(), static_cast<int>(decoded.bytes.size()), nullptr, false)->marked = true;
                    MarkResimulation(t);
                }
            }
            if (m_events.RemoveAt(t, [](const qvTimedEvent& event) { return !event.marked; }) > 0) MarkResimulation(t);
        }
    }

    qvNetRollbackClock* m_clock = nullptr;
    IDynHumanInputLink* m_link = nullptr;
    std::int32_t m_start = 0;      // 0: no history yet
    std::int32_t m_latest = 0;     // the newest record's frame
    std::int32_t m_confirmed = 0;  // 0: none
    std::vector<std::vector<std::uint8_t>> m_blocks;
    std::array<T, kQvHumanInputBlockRecords> m_current{};
    int m_currentIndex = 0;
    std::array<T, kQvHumanInputBlockRecords> m_scratch{};
    int m_scratchIndex = -1;
    bool m_scratchChanged = false;
    bool m_requestOutstanding = false;  // one request for missing frames at a time
    qvTimedEventBuffer m_events;
    std::map<int, std::int32_t> m_sent;  // by member: the latest frame already sent to it
    // Work areas, sized once: the records of a block body and the events decoded from one.
    std::vector<T> m_body;
    std::vector<DecodedEvent> m_decoded;
    bool m_bodyHasEvents = false;
    std::vector<std::uint8_t> m_packBuffer;
};

}  // namespace QV
