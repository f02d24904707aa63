/*
 * Keeps one haze record of its own and mirrors it into a slot of the screen effects service while
 * it holds a slot id. The setters write the record first and then push the whole of it through
 * CopyIntoSlot, so the values survive when there is no service or no slot, and the next Play
 * starts from them. Play takes the slot and Stop gives it back.
 */
#include "game/graphics/HazeVolume.h"

namespace {

HazeRecord Defaults(std::uint32_t count, float radius, float sizeMin, float sizeMax) {
    HazeRecord record;
    record.count = count;
    record.radius = radius;
    record.sizeMin = sizeMin;
    record.sizeMax = sizeMax;
    return record;
}

}  // namespace

// The sizes are stored twice, in the record and in m_sizeRange, so both must start with the same
// pair.
HazeVolume::HazeVolume() : m_record(Defaults(0, 1.0f, 0.5f, 1.5f)), m_sizeRange{0.5f, 1.5f} {}

HazeVolume::HazeVolume(NativeDefaults) : m_record(Defaults(10, 0.8f, 1.5f, 2.0f)), m_sizeRange{1.5f, 2.0f} {}

// A copy has the record but not the slot: it starts idle.
HazeVolume::HazeVolume(const HazeVolume& other)
    : QV::AutoLuaObject<HazeVolume>(other), m_record(other.m_record), m_sizeRange(other.m_sizeRange) {}

HazeVolume::~HazeVolume() {
    if (!m_keepPlaying) Stop();
}

void HazeVolume::RegisterLuaMembers() {
    QV::AccessorTable& table = Accessors();
    table.Property("Count", &HazeVolume::GetCount, &HazeVolume::SetCount);
    table.Property("Radius", &HazeVolume::GetRadius, &HazeVolume::SetRadius);
    table.Property("WorldPos", &HazeVolume::GetWorldPos, &HazeVolume::SetWorldPos);
    table.Property("SizeRange", &HazeVolume::GetSizeRange, &HazeVolume::SetSizeRange);
    RegisterMethod("play", &HazeVolume::play);
    RegisterMethod("stop", &HazeVolume::stop);
}

void HazeVolume::Play(const qvV3& position) {
    m_record.position = position;
    qvServiceUseGuard<ScreenFX> screen(ScreenFX::Instance());
    if (!screen) return;
    // A stale handle gets null here and loses its id, so this call starts nothing; the next Play
    // adds the haze again.
    if (m_handle.id != 0) {
        if (HazeRecord* slot = screen->GetHazeRecord(m_handle)) *slot = m_record;
        return;
    }
    // With count 0 AddHaze answers id 0 and the volume stays idle; raising the count later does
    // not start it, another Play does.
    m_handle = screen->AddHaze(0.0f, m_record);
}

void HazeVolume::Stop() {
    if (m_handle.id == 0) return;
    qvServiceUseGuard<ScreenFX> screen(ScreenFX::Instance());
    if (screen) screen->RemoveHaze(m_handle);
}

void HazeVolume::CopyIntoSlot() {
    if (m_handle.id == 0) return;
    qvServiceUseGuard<ScreenFX> screen(ScreenFX::Instance());
    if (!screen) return;
    if (HazeRecord* slot = screen->GetHazeRecord(m_handle)) *slot = m_record;
}

void HazeVolume::SetCount(std::uint32_t count) {
    if (count == m_record.count) return;
    m_record.count = count;
    CopyIntoSlot();
}

void HazeVolume::SetRadius(float radius) {
    if (radius == m_record.radius) return;
    m_record.radius = radius;
    CopyIntoSlot();
}

void HazeVolume::SetWorldPos(const qvV3& position) {
    if (!(position != m_record.position)) return;
    m_record.position = position;
    CopyIntoSlot();
}

void HazeVolume::SetSizeRange(const qvV2& range) {
    if (range == m_sizeRange) return;
    m_sizeRange = range;
    m_record.sizeMin = range.x;
    m_record.sizeMax = range.y;
    CopyIntoSlot();
}
