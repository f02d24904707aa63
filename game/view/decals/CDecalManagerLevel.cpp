// The decal manager's level damage: the marks impacts leave on the level, in a free list of lumps filled
// per material and 100-unit cell, and their replay records.
#include "game/view/decals/CDecalManager.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/graphics/data/decal/qv_DecalPools.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"

// The record crosses the recorder as raw bytes: its size is registered as the payload size and
// PlayLevelDecal copies the same number back, so a changed field changes what is recorded.
static_assert(sizeof(CDecalManager::LevelDecalRecord) == 56, "the level decal record grows to 56 bytes with its pointer");

namespace {

constexpr std::int32_t kRecordLimit = 500000;

// One state for the whole process. The type pointer counts only while generation matches the
// recorder's current one, and lock guards both.
struct LevelDecalTypeState {
    std::mutex lock;
    qvARSessionType* type = nullptr;
    std::uint32_t generation = 0;
};

LevelDecalTypeState& TypeState() {
    static LevelDecalTypeState state;
    return state;
}

// Null for a null lump as well as for one whose object is of another class, so callers need one
// test.
qvTriArrayModel* TrianglesOf(const QV::Lump* lump) {
    return lump ? dynamic_cast<qvTriArrayModel*>(lump->GetObject()) : nullptr;
}

// Forwards an addition is made again and a removal taken back; backwards the other way round.
void PlayLevelDecal(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    CDecalManager* manager = CDecalManager::GetInstance();
    if (!manager || !payload) return;
    CDecalManager::LevelDecalRecord record;
    // Copied out rather than cast in place, so nothing depends on how the recorder aligns its
    // payload.
    std::memcpy(&record, payload, sizeof record);
    const bool addition = reinterpret_cast<std::uintptr_t>(object) == CDecalManager::kRecordAddition;
    // object carries a tag here, not a pointer. Addition played forwards and removal played
    // backwards both give true (make the decal); the two mixed cases give false (take it back).
    manager->ReplayLevelDecal(record, (direction > 0.0f) == addition);
}

}  // namespace

qvARSessionType* CDecalManager::GetLevelDecalType() {
    LevelDecalTypeState& state = TypeState();
    // Held over both the check and the registration, so two threads can't each register the type.
    std::lock_guard<std::mutex> hold(state.lock);
    if (qv_AR_GetState() == 0) return nullptr;
    // Registered once per recorder: again when the recorder freed its types.
    if (!state.type || state.generation != qv_AR_GetSessionTypesGeneration()) {
        state.generation = qv_AR_GetSessionTypesGeneration();
        state.type = qv_AR_RegisterSessionType(sizeof(LevelDecalRecord), nullptr, nullptr, &PlayLevelDecal, 0, 0, nullptr,
                                               "LevelDecal", kRecordLimit);
    }
    return state.type;
}

bool CDecalManager::IsLevelDamageLump(const QV::Lump* lump) const {
    // Compares addresses only, so a recorded pointer is matched before anything reads through it.
    for (const QV::Lump* own : m_levelDamage) {
        if (own == lump) return true;
    }
    return false;
}

QV::Lump* CDecalManager::FindLevelDecalLump(QV::Material* material, const qvV3& position) const {
    // The casts truncate toward zero: with 100-unit cells x = 250 gives 2, while -50 and 50 both
    // give 0. AddLevelDecal must build its key the same way; height takes no part.
    const LevelDecalKey key{material, static_cast<std::int16_t>(static_cast<int>(position.x * kLevelDamageCell)),
                            static_cast<std::int16_t>(static_cast<int>(position.z * kLevelDamageCell))};
    // find rather than operator[], so a lookup leaves no null entry behind.
    const auto found = m_levelDecals.find(key);
    return found == m_levelDecals.end() ? nullptr : found->second;
}

bool CDecalManager::AddLevelDecal(QV::Material* material, const qvV3& position, const qvV3& normal, float size,
                                  const qvV2& cell) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_root || !m_decalLump) return false;
    const LevelDecalKey key{material, static_cast<std::int16_t>(static_cast<int>(position.x * kLevelDamageCell)),
                            static_cast<std::int16_t>(static_cast<int>(position.z * kLevelDamageCell))};
    // operator[] inserts a null entry for a new cell, and entry refers to that map slot, so the
    // assignments below update the map itself.
    QV::Lump*& entry = m_levelDecals[key];
    const auto takeFresh = [&]() -> QV::Lump* {
        if (m_levelDamageFree.empty()) return nullptr;
        QV::Lump* fresh = m_levelDamageFree.back();
        m_levelDamageFree.pop_back();
        fresh->SetMaterial(material);
        return fresh;
    };
    if (!entry) {
        entry = takeFresh();
        if (!entry) {
            // The null entry just inserted has to go, or the map would keep a cell without a lump.
            // entry dangles after this, hence the immediate return.
            m_levelDecals.erase(key);
            return false;
        }
        m_decalLump->AppendChild(entry);
    } else if (const qvTriArrayModel* triangles = TrianglesOf(entry);
               triangles && triangles->GetTriangleCount() > 0 && triangles->GetFreeTriangles() < kLevelDamageReserve) {
        // Nearly full: a fresh lump takes over the cell, the old one kept under it (with the free list
        // empty the old one goes on filling).
        if (QV::Lump* fresh = takeFresh()) {
            // The old lump is hung under the fresh one before entry is overwritten, since the map
            // no longer names it afterwards. It stays in m_levelDamage, so its earlier records can
            // still be replayed.
            fresh->AppendChild(entry);
            entry = fresh;
            m_decalLump->AppendChild(fresh);
        }
    }
    QV::Lump* lump = entry;
    const qvTriArrayModel* triangles = TrianglesOf(lump);
    LevelDecalRecord record;
    record.position = position;
    record.size = size;
    // Scales the raw random number to degrees: 16384 gives 180. The angle goes into the record so
    // that a replay lays the same mark.
    record.angle = static_cast<float>(qv_RandomRaw()) * 360.0f / 32768.0f;
    record.lump = lump;
    record.cell = cell;
    record.normal = normal;
    // Taken before the projection: if 40 triangles grow to 46, the record holds 40 and playing it
    // backwards cuts the model to 40 again.
    record.triangles = triangles ? triangles->GetTriangleCount() : 0;
    qvV2 tile = cell;
    if (!m_decalPools->ProjectAlongNormal(size, position, normal, record.angle, m_root, lump, &tile, kLevelDecalClip)) return false;
    // An addition that produced no triangles has nothing to take back, so it isn't recorded, yet
    // the call still returns true.
    if (triangles && triangles->GetTriangleCount() > record.triangles && !qv_AR_IsPlayingBack()) {
        if (qvARSessionType* type = GetLevelDecalType()) {
            qv_AR_RecordEvent(type, reinterpret_cast<void*>(kRecordAddition), &record);
        }
    }
    return true;
}

void CDecalManager::ReplayLevelDecal(const LevelDecalRecord& record, bool forward) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A record names its lump by address: only the manager's own lumps are touched.
    if (!IsLevelDamageLump(record.lump)) return;
    qvTriArrayModel* triangles = TrianglesOf(record.lump);
    if (!triangles) return;
    if (!forward) {
        // Only ever lowers the count; a model already at or below the recorded count is left
        // alone.
        if (triangles->GetTriangleCount() > record.triangles) triangles->SetTriangleCount(record.triangles);
        return;
    }
    // Only a forward step needs the level to project on; the removal above works without a root.
    if (!m_root) return;
    qvV2 tile = record.cell;
    m_decalPools->ProjectAlongNormal(record.size, record.position, record.normal, record.angle, m_root, record.lump, &tile,
                                     kLevelDecalClip);
}

void CDecalManager::ReturnLevelDamageLumps() {
    // Every lump back on the free list, empty: none stays in the map (their decals are gone).
    for (QV::Lump* lump : m_levelDamage) lump->Detach();
    // Lumps never handed out are still on the list, so pushing every lump without clearing first
    // would list those twice.
    m_levelDamageFree.clear();
    for (QV::Lump* lump : m_levelDamage) {
        if (qvTriArrayModel* triangles = TrianglesOf(lump)) triangles->SetTriangleCount(0);
        lump->SetMaterial(nullptr);
        m_levelDamageFree.push_back(lump);
    }
    // A surviving entry would point at a lump that is also on the free list, and two cells could
    // then fill the same one.
    m_levelDecals.clear();
}
