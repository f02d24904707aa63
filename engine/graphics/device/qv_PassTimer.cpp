/*
 * Times render passes by stamping each one's begin and end into the current frame slot. Begin and
 * End fill that slot; EndFrame steps round the ring of three, reads the slot it lands on, which
 * was filled two frames before, and empties it for the new frame. Query pairs stay in their slot
 * for reuse, so new ones are made just when a slot runs out. One mutex guards all of this except
 * the enabled flag, which lets callers leave without locking.
 */
#include "engine/graphics/device/qv_PassTimer.h"

#include <algorithm>
#include <chrono>

#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvGL_Backend.h"

namespace QV::Graphics {

// Indexed by the RenderPass value, so the order must follow the enum.
const char* const kRenderPassNames[kRenderPassCount] = {"shadow_map", "gbuffer", "linear_depth", "lighting", "sky",
                                                        "translucent", "post", "2d", "present"};

namespace {
// Polls of a query two frames old before its frame is given up: the GPU finished it long ago unless the
// back end lost it.
constexpr int kReadPolls = 1000;
}  // namespace

PassTimer::~PassTimer() { Disable(); }

void PassTimer::Enable(qvD3D11Device* device, qvD3D11DeviceContext* context, bool finishEachPass) {
    if (!device || !context) {
        // Called before the lock is taken: Disable locks the same mutex, which is not recursive.
        Disable();
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Queries belong to the device that made them, so a change drops them and the frames in
    // flight; the same pair keeps both.
    if (m_device != device || m_context != context) ReleaseQueries();
    m_device = device;
    m_context = context;
    m_finish = finishEachPass;
    m_enabled.store(true, std::memory_order_relaxed);
}

void PassTimer::Disable() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_enabled.store(false, std::memory_order_relaxed);
    ReleaseQueries();
    m_device = nullptr;
    m_context = nullptr;
}

void PassTimer::ReleaseQueries() {
    for (FrameSlot& slot : m_slots) {
        for (Bracket& bracket : slot.brackets) {
            if (bracket.begin) bracket.begin->Release();
            if (bracket.end) bracket.end->Release();
        }
        slot.brackets.clear();
        slot.used = 0;
    }
    m_current = 0;
}

qvD3D11Query* PassTimer::MakeQuery() const {
    const qvD3D11QueryDesc desc{QVD3D11_QUERY_TIMESTAMP, 0};
    qvD3D11Query* query = nullptr;
    return m_device->CreateQuery(&desc, &query) == QV_S_OK ? query : nullptr;
}

void PassTimer::Begin(RenderPass pass) {
    if (!IsEnabled()) return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Tested again under the lock: Disable may have run since the flag was read, and it nulls the
    // context.
    if (!m_context) return;
    FrameSlot& slot = m_slots[m_current];
    if (slot.used == slot.brackets.size()) {
        Bracket made{pass, MakeQuery(), MakeQuery(), false};
        // Without both queries the slot stays as it was and this bracket goes unmeasured.
        if (!made.begin || !made.end) {
            if (made.begin) made.begin->Release();
            if (made.end) made.end->Release();
            return;
        }
        slot.brackets.push_back(made);
    }
    Bracket& bracket = slot.brackets[slot.used++];
    bracket.pass = pass;
    bracket.closed = false;
    // Kept per bracket, so a frame in flight is still read the right way after Enable changes
    // m_finish.
    bracket.onClock = m_finish;
    Stamp(bracket.begin, &bracket.clockBegin);
    m_context->RecordMarker(kPassMarkerBegin | static_cast<std::uint32_t>(pass));
}

void PassTimer::Stamp(qvD3D11Query* query, std::uint64_t* clock) {
    if (m_finish) {
        if (qvGLBackend* gl = m_device->GetGLBackend()) gl->Finish();
        *clock = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
        return;
    }
    // A timestamp query takes no Begin in D3D11; End alone asks for the stamp.
    m_context->End(query);
}

void PassTimer::End(RenderPass pass) {
    if (!IsEnabled()) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_context) return;
    FrameSlot& slot = m_slots[m_current];
    // Newest first, so an End closes the latest open bracket of its pass: with Sky closed, Sky
    // open, Post open, ending Sky skips Post and closes the second.
    for (std::uint32_t i = slot.used; i-- > 0;) {
        Bracket& bracket = slot.brackets[i];
        if (bracket.pass != pass || bracket.closed) continue;
        Stamp(bracket.end, &bracket.clockEnd);
        bracket.closed = true;
        m_context->RecordMarker(kPassMarkerEnd | static_cast<std::uint32_t>(pass));
        return;
    }
}

void PassTimer::ReadSlot(FrameSlot& slot) {
    // Gathered first and added to the totals at the end, so a frame dropped halfway adds nothing.
    std::vector<Sample> samples;
    samples.reserve(slot.used);
    for (std::uint32_t i = 0; i < slot.used; ++i) {
        const Bracket& bracket = slot.brackets[i];
        if (!bracket.closed) continue;  // a pass cut short: nothing to measure
        Sample sample{bracket.pass, bracket.clockBegin, bracket.clockEnd};
        if (bracket.onClock) {
            samples.push_back(sample);
            continue;
        }
        for (const auto& [query, into] : {std::pair{bracket.begin, &sample.begin}, std::pair{bracket.end, &sample.end}}) {
            qvHRESULT read = QV_S_FALSE;
            // QV_S_FALSE means not ready yet; a result or an error ends the polling at once.
            for (int poll = 0; poll < kReadPolls && read == QV_S_FALSE; ++poll)
                read = m_context->GetData(query, into, sizeof(std::uint64_t), 0);
            if (read != QV_S_OK) {
                ++m_framesDropped;
                return;
            }
        }
        samples.push_back(sample);
    }
    // Counts as neither read nor dropped, as with the first two EndFrame calls after enabling,
    // which land on unused slots.
    if (samples.empty()) return;
    // The times are unsigned: an end before its begin would wrap to a huge value, so it adds 0.
    for (const Sample& sample : samples)
        m_totals[static_cast<std::size_t>(sample.pass)] += sample.end > sample.begin ? sample.end - sample.begin : 0;
    ++m_framesRead;
    m_last = std::move(samples);
}

void PassTimer::EndFrame() {
    if (!IsEnabled()) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_context) return;
    m_current = (m_current + 1) % kFramesInFlight;
    // The slot the new frame reuses is the oldest one in flight.
    FrameSlot& oldest = m_slots[m_current];
    ReadSlot(oldest);
    // The brackets stay in the vector, so their queries serve the next frame.
    oldest.used = 0;
}

std::uint64_t PassTimer::GetFramesRead() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_framesRead;
}

std::uint64_t PassTimer::GetFramesDropped() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_framesDropped;
}

std::array<double, kRenderPassCount> PassTimer::GetTotalMilliseconds() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::array<double, kRenderPassCount> out{};
    // Nanoseconds to milliseconds: 2,500,000 gives 2.5.
    for (int i = 0; i < kRenderPassCount; ++i) out[static_cast<std::size_t>(i)] = static_cast<double>(m_totals[static_cast<std::size_t>(i)]) / 1.0e6;
    return out;
}

std::vector<PassTimer::Sample> PassTimer::GetLastFrame() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_last;
}

// Leaves the slots alone, so frames stamped before the call are still added by the next EndFrame
// calls.
void PassTimer::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_framesRead = 0;
    m_framesDropped = 0;
    m_totals = {};
    m_last.clear();
}

PassTimer& qv_Graphics_GetPassTimer() {
    static PassTimer timer;
    return timer;
}

}  // namespace QV::Graphics
