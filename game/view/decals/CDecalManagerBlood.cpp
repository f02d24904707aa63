// The decal manager's blood: the material sets, object and accessory splats, ground splatters (recycled
// when the decal service runs out of their geometry), growing pools, smear strips, and the showing and
// hiding by time that lets a replay scrub back and forth.
#include "game/view/decals/CDecalManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/graphics/data/decal/qv_DecalPools.h"
#include "engine/graphics/data/decal/qv_DecalQuery.h"
#include "engine/graphics/data/decal/qv_TrailDecal.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/RaceActivity.h"
#include "game/peds/ped/PedSync.h"
#include "game/tuning/CGameParameters.h"

namespace {

// The last accessory splat id handed out; 0 is never one.
std::atomic<std::uint16_t> g_lastSplatId{0};

// Ids start at 1 because 0 means "no id yet" to AddAccessorySplatWithId. The counter is atomic, so
// two threads cannot draw the same value from it at once.
std::uint16_t NextSplatId() {
    std::uint16_t id = g_lastSplatId.fetch_add(1, std::memory_order_relaxed);
    ++id;
    // After 65535 the sixteen-bit counter wraps: the first add returns 65535, id becomes 0, and
    // the second add returns 0, which gives 1.
    if (id == 0) id = g_lastSplatId.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

// Null at either step, the lump or its object, gives null, so a caller may pass the result of a
// search that found nothing.
QV::Model* ModelOf(const QV::Lump* lump) {
    return lump && lump->GetObject() ? lump->GetObject()->GetModel() : nullptr;
}

constexpr std::int32_t kAccessoryRecordLimit = 500000;

// The registered session type together with the recorder generation it was registered in. Both are
// read and written under this lock, apart from the manager's own.
struct AccessoryTypeState {
    std::mutex lock;
    qvARSessionType* type = nullptr;
    std::uint32_t generation = 0;
};

AccessoryTypeState& AccessoryType() {
    static AccessoryTypeState state;
    return state;
}

// Forwards an addition is made again and a removal taken back; backwards the other way round.
void PlayAccessorySplat(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    CDecalManager* manager = CDecalManager::GetInstance();
    if (!manager || !payload) return;
    CDecalManager::AccessorySplatRecord record;
    // The payload is raw bytes with no promise of alignment, so it is copied into a real record
    // before its fields are read.
    std::memcpy(&record, payload, sizeof record);
    // The object slot of the event carries a kind tag rather than an address, as
    // RecordAccessorySplat put it there, and must not be dereferenced.
    const bool addition = reinterpret_cast<std::uintptr_t>(object) == CDecalManager::kRecordAddition;
    // Equality covers all four cases: forwards with an addition, or backwards with a removal,
    // makes the splat; forwards with a removal, or backwards with an addition, takes it away.
    manager->ReplayAccessorySplat(record, (direction > 0.0f) == addition);
}

// One row per material set: which material is looked up, the name its clones get, and the effect
// put on them.
struct SetSource {
    const char* loaded;  // null: the splat material parameter
    const char* clone;
    const char* effect;  // null: none; "" the loaded name
};

}  // namespace

// With eight-byte pointers the fields take 8 + 12 + 12 + 4 + 2 + 2 + 4 = 44 bytes, rounded up to
// 48 for the pointer's alignment. The same size is registered with the recorder and copied as raw
// bytes, so a new field changes the layout of the recorded payload.
static_assert(sizeof(CDecalManager::AccessorySplatRecord) == 48, "the accessory splat record grows to 48 bytes with its pointer");

// The accessories splats were put on, while they live: records and nodes name an accessory by address, and
// an accessory may be smashed and gone before its splat or a replay's record of it is.
struct CDecalManager::AccessoryWatch final : QV::LumpLifeCycleListener {
    // The listener is registered by address for its whole life, which is why it can be neither
    // copied nor assigned.
    explicit AccessoryWatch(CDecalManager* manager) : owner(manager) { QV::Lump::AddLifeCycleListener(this); }
    ~AccessoryWatch() override { QV::Lump::RemoveLifeCycleListener(this); }
    AccessoryWatch(const AccessoryWatch&) = delete;
    AccessoryWatch& operator=(const AccessoryWatch&) = delete;

    void OnLumpCreated(QV::Lump*) override {}
    // Every lump's destruction passes here (the manager's own under its lock): only a watched accessory
    // takes the manager's lock, and never while this one is held.
    void OnLumpDestroyed(QV::Lump* lump) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            // Forgetting the address first means that a replayed record naming this accessory
            // fails the Contains test from here on, even before its splats are dropped.
            if (accessories.erase(lump) == 0) return;
        }
        // The watch's lock has to be free by now. AddAccessorySplatWithId takes the manager's lock
        // and then this one through Add, so taking them here in the opposite order could deadlock
        // two threads.
        owner->DropAccessorySplats(lump);
    }
    // The container is a set, so an accessory splatted many times is held once and a single erase
    // forgets it.
    void Add(const QV::Lump* accessory) {
        std::lock_guard<std::mutex> hold(lock);
        accessories.insert(accessory);
    }
    bool Contains(const QV::Lump* accessory) {
        std::lock_guard<std::mutex> hold(lock);
        return accessories.count(accessory) != 0;
    }

    CDecalManager* owner;
    std::mutex lock;
    std::unordered_set<const QV::Lump*> accessories;
};

// The deleter is defined here because AccessoryWatch is a complete type only from this point on;
// elsewhere a unique_ptr to it can be held with just the declaration.
void CDecalManager::AccessoryWatchDeleter::operator()(AccessoryWatch* watch) const { delete watch; }

std::unique_ptr<CDecalManager::AccessoryWatch, CDecalManager::AccessoryWatchDeleter> CDecalManager::MakeAccessoryWatch(
    CDecalManager* manager) {
    return std::unique_ptr<AccessoryWatch, AccessoryWatchDeleter>(new AccessoryWatch(manager));
}

// The one clock for splatter times. In playback it follows the replay, so it can jump backwards: a
// replay time of 12.5 seconds gives 12500. Otherwise it is the mechanics clock.
std::int32_t CDecalManager::EffectTimeMs() {
    if (qv_AR_IsPlayingBack()) return static_cast<std::int32_t>(qv_AR_GetReplayTime() * 1000.0f);
    return qv_Time_GetMechanicsMs();
}

// ---- Materials ----------------------------------------------------------------------------------------------

void CDecalManager::LoadMaterials(const CGameParameters* parameters) {
    // Releasing first lets this be called again with new parameters without losing the references
    // the slots already hold.
    ReleaseMaterials();
    // This string has to outlive the table below, which keeps bare pointers into it.
    const std::string splatter = parameters ? parameters->Ped_BloodSplatterMaterial : std::string("blood_splat");
    // The order of the rows is the set index into m_materials, so it must agree with the set
    // constants used for lookups, such as kSplatSet and kSmearSet.
    const SetSource sources[kMaterialSets] = {
        {splatter.c_str(), "blood_splat", "blood_splat"},
        {"blood_single_splat", "blood_single_splat", "blood_splat"},
        {splatter.c_str(), "blood_splatter", ""},
        {"blood_smear", "blood_splatter", "blood_smear"},
        {"Expanding_pool", "blood_splatter", nullptr},
        {"blood_splat_anim", "blood_splatter", nullptr},
    };
    for (int set = 0; set < kMaterialSets; ++set) {
        const SetSource& source = sources[set];
        QV::Material* loaded = qv_Material_FindAndAddRef(source.loaded);
        if (!loaded) continue;  // a missing material leaves its set empty
        for (int i = 0; i < kBloodIndices; ++i) {
            // An index with no packed value gets no clone, and its slot stays null after the
            // release above.
            if (m_packed[static_cast<std::size_t>(i)] == 0) continue;
            QV::Material* clone = QV::Material::Clone(loaded, source.clone);
            if (!clone) continue;
            if (source.effect) clone->SetEffect(*source.effect ? source.effect : source.loaded);
            // The renderer reads the material's parameters again.
            clone->MarkConstantsChanged();
            m_materials[static_cast<std::size_t>(set)][static_cast<std::size_t>(i)] = clone;
        }
        // This balances the lookup's reference; from here the manager holds only the clones.
        loaded->Release();
    }
}

// Slots are nulled as they are released, so a second call finds nothing to release.
void CDecalManager::ReleaseMaterials() {
    for (auto& set : m_materials) {
        for (QV::Material*& material : set) {
            if (material) material->Release();
            material = nullptr;
        }
    }
}

// Tops each row up to kSmearStrips and then gives every strip the row's current material. Calling
// it again after the materials were reloaded keeps the existing strips and only changes what they
// are drawn with.
void CDecalManager::CreateSmearStrips() {
    for (int row = 0; row < kBloodIndices; ++row) {
        auto& strips = m_smears[static_cast<std::size_t>(row)];
        QV::Material* material = m_materials[kSmearSet][static_cast<std::size_t>(row)];
        while (static_cast<int>(strips.size()) < kSmearStrips) {
            auto* quads = new qvQuadArrayModel();
            if (!quads->Initialise(kSmearQuads, nullptr)) {
                quads->Release();
                // A failure leaves the row shorter than kSmearStrips, possibly empty; CreateSmear
                // copes with both.
                break;
            }
            auto* lump = new QV::Lump("Smear");
            lump->SetObject(quads);
            quads->Release();
            auto strip = std::make_unique<qvDecal>();
            if (!strip->Attach(lump)) {
                // Until Attach succeeds the lump belongs to no strip, so it is deleted here by
                // hand.
                delete lump;
                break;
            }
            strips.push_back(std::move(strip));
        }
        for (auto& strip : strips) {
            if (strip->lump) strip->lump->SetMaterial(material);
        }
        m_smearRing[static_cast<std::size_t>(row)] = 0;
    }
}

// ---- Object and accessory splats ----------------------------------------------------------------------------

void CDecalManager::SplatGround(const qvV3& point, const qvV3&, float size, QV::Lump* ped, int bloodIndex) {
    if (!IsBloodIndex(bloodIndex)) return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_root || !m_decalLump) return;
    // A size of 2 reaches 1 unit each way from the point on each axis.
    const float half = size * 0.5f;
    const qvBox box = {{point.x - half, point.y - half, point.z - half}, {point.x + half, point.y + half, point.z + half}};
    qvDecalHits hits(kDecalScatterHits);
    if (hits.Gather(m_root, box, nullptr, static_cast<std::uint32_t>(m_decalPools->queryGroupA),
                    static_cast<std::uint32_t>(m_decalPools->queryGroupB)) == 0) {
        return;
    }
    QV::Lump* lump = m_decalPools->PlaceCard(size, point, hits.List());
    if (!lump) return;
    lump->SetMaterial(m_materials[kSplatSet][static_cast<std::size_t>(bloodIndex)]);
    lump->SetColour(m_colours[static_cast<std::size_t>(bloodIndex)]);
    // Under the decal lump rather than the ped's parent: the ped's lumps may go before the splat does.
    (void)ped;
    m_decalLump->AppendChild(lump);
    // The entry's own address goes out with the event below and comes back through
    // RemoveSplatRecord, so entries must not move while they are in the container.
    m_objectSplats.push_front(ObjectSplat{lump, m_decalLump, EffectTime()});
    RaceActivity_Note(kRaceActivity_BloodSplat);
    PedSync_Raise<CPedSync::BloodSplat>(static_cast<IPedBloodManager*>(this), static_cast<const void*>(&m_objectSplats.front()));
}

// The pointer is only compared with the stored entries, never dereferenced, so null or an unknown
// pointer removes nothing.
void CDecalManager::RemoveObjectSplat(ObjectSplat* splat) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_objectSplats.begin(); it != m_objectSplats.end(); ++it) {
        if (&*it != splat) continue;
        delete it->lump;
        m_objectSplats.erase(it);
        return;
    }
}

void CDecalManager::SplatAccessory(QV::Lump* accessory, const qvV3& point, const qvV3& normal, float scale, QV::Lump*,
                                   int bloodIndex) {
    // Id 0 asks for a fresh one; only replay passes an id of its own.
    AddAccessorySplatWithId(accessory, point, normal, scale, 0, bloodIndex);
}

// The first splat on an accessory gets a lump and a node of its own. A later one may be written
// into that same lump, and is then kept as a sub-splat of the first node. Returns false when
// nothing was projected.
bool CDecalManager::AddAccessorySplatWithId(QV::Lump* accessory, const qvV3& point, const qvV3& normal, float size,
                                            std::uint16_t id, int bloodIndex) {
    if (!accessory || !IsBloodIndex(bloodIndex) || !accessory->GetObject()) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_scratchLump) return false;
    QV::Lump* existing = nullptr;
    for (QV::Lump* child = accessory->firstChild; child; child = child->nextSibling) {
        // The low byte of ownerType marks a splat lump among the accessory's other children; the
        // remaining bits are left alone.
        if ((child->ownerType & 0xFFu) == kSplatLumpTag) {
            existing = child;
            break;
        }
    }
    const QV::Model* before = ModelOf(existing);
    // Taken before projecting, since projection may add to this model. It is the length replay
    // cuts the model back to: if the lump holds 36 indices and this splat makes it 60, 36 is
    // recorded. A splat with a new lump records 0.
    const auto indexCount = static_cast<std::uint16_t>(before ? qv_ArrayModel_GetIndexCount(before) : 0);

    // The accessory's model alone, in its own frame: the splats under it are not hit, and the geometry
    // written is the accessory's local geometry.
    qvM34 world{};
    accessory->GetWorldMatrix(&world);
    qvM34 inverse{};
    qv_M34_Invert(&inverse, world);
    qvV3 local{};
    qv_V3_MulM34To(&local, point, inverse);
    // Only the three axis rows are used, because a direction must not pick up the accessory's
    // translation.
    qvV3 localNormal{normal.x * inverse.m[0][0] + normal.y * inverse.m[1][0] + normal.z * inverse.m[2][0],
                     normal.x * inverse.m[0][1] + normal.y * inverse.m[1][1] + normal.z * inverse.m[2][1],
                     normal.x * inverse.m[0][2] + normal.y * inverse.m[1][2] + normal.z * inverse.m[2][2]};
    // A scaled accessory changes the normal's length: at scale 2 the inverse halves a unit normal
    // to 0.5, and multiplying by 1 / 0.5 restores it. A zero normal has no direction and would
    // divide by zero, so it is refused.
    const float length = std::sqrt(qv_V3_Dot(localNormal, localNormal));
    if (length <= 0.0f) return false;
    qv_V3_Scale(&localNormal, 1.0f / length);
    m_scratchLump->SetObject(accessory->GetObject());
    QV::Lump* lump = m_decalPools->ProjectAlongNormal(size, local, localNormal, 0.0f, m_scratchLump, existing, nullptr,
                                                     kAccessoryClip);
    // The scratch lump only borrows the accessory's object. It is cleared before the result is
    // tested, so a failed projection does not leave it attached either.
    m_scratchLump->SetObject(nullptr);
    if (!lump) return false;

    AccessorySplatNode node;
    node.lump = lump;
    node.accessory = accessory;
    // Normal and position are stored as they were passed, in world space, because replay hands
    // them back to this same function, which converts them again.
    node.normal = normal;
    node.position = point;
    node.size = size;
    // A replayed splat keeps its recorded id, so that the record that made it can find it again
    // when played the other way.
    node.id = id != 0 ? id : NextSplatId();
    node.indexCount = indexCount;
    node.bloodIndex = bloodIndex;
    if (m_accessoryWatch) m_accessoryWatch->Add(accessory);
    // The geometry went into the lump already there, so there is nothing to attach, and the live
    // count, which counts lumps, stays as it is.
    if (lump == existing) {
        for (AccessorySplatNode& owner : m_accessorySplats) {
            if (owner.lump != lump) continue;
            RecordAccessorySplat(node, kRecordAddition);
            owner.subSplats.push_back(node);
            break;
        }
        return true;
    }
    lump->SetMaterial(m_materials[kSingleSplatSet][static_cast<std::size_t>(bloodIndex)]);
    lump->ownerType = (lump->ownerType & ~0xFFu) | kSplatLumpTag;
    // Identity, because the vertices are already in the accessory's own space and the lump hangs
    // directly under it.
    lump->localMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    lump->MarkMatrixDirty();
    accessory->AppendChild(lump);
    // The limit is a soft one: if every splat was drawn lately, none is removed and the list still
    // grows.
    if (m_liveAccessorySplats > kAccessorySplatLimit) {
        // Room is made by the oldest splat that has not been drawn lately.
        const std::uint32_t frame = qv_System_GetFrameCount();
        for (auto it = m_accessorySplats.begin(); it != m_accessorySplats.end(); ++it) {
            // The difference is the number of frames since the last visit: at frame 500 with
            // visitFrame 480 it is 20, and the splat is spared if that is within
            // kRecentlyDrawnFrames.
            if (frame - it->lump->visitFrame <= kRecentlyDrawnFrames) continue;
            // Recorded before the node is erased, since the record is filled from it; playing
            // backwards over this moment makes the splat again.
            RecordAccessorySplat(*it, kRecordRemoval);
            RemoveAccessorySplatLocked(it);
            break;
        }
    }
    RecordAccessorySplat(node, kRecordAddition);
    m_accessorySplats.push_back(std::move(node));
    RaceActivity_Note(kRaceActivity_BloodSplat);
    ++m_liveAccessorySplats;
    return true;
}

// The tag and material are cleared before the lump goes back to the pool. With the tag left on,
// its next user could be mistaken for an accessory's splat lump.
void CDecalManager::ReturnAccessoryLump(QV::Lump* lump) {
    if (!lump) return;
    lump->Detach();
    lump->SetMaterial(nullptr);
    lump->ownerType &= ~0xFFu;
    m_decalPools->ReturnTriangleLump(lump);
}

// The caller holds m_lock. Sub-splats share the node's lump and go with it, and the iterator is
// invalid afterwards.
void CDecalManager::RemoveAccessorySplatLocked(std::list<AccessorySplatNode>::iterator node) {
    ReturnAccessoryLump(node->lump);
    m_accessorySplats.erase(node);
    --m_liveAccessorySplats;
}

// Null when the recorder's state is 0. The cached pointer is good for one generation only, so it
// is compared with the recorder's current one on each call.
qvARSessionType* CDecalManager::GetAccessorySplatType() {
    AccessoryTypeState& state = AccessoryType();
    std::lock_guard<std::mutex> hold(state.lock);
    if (qv_AR_GetState() == 0) return nullptr;
    // Registered once per recorder: again when the recorder freed its types.
    if (!state.type || state.generation != qv_AR_GetSessionTypesGeneration()) {
        state.generation = qv_AR_GetSessionTypesGeneration();
        state.type = qv_AR_RegisterSessionType(sizeof(AccessorySplatRecord), nullptr, nullptr, &PlayAccessorySplat, 0, 0,
                                               nullptr, "AccessorySplat", kAccessoryRecordLimit);
    }
    return state.type;
}

// The kind, addition or removal, travels in the event's object slot, where PlayAccessorySplat
// reads it back. Does nothing unless recording.
void CDecalManager::RecordAccessorySplat(const AccessorySplatNode& node, std::uintptr_t kind) {
    if (!qv_AR_IsRecording()) return;
    qvARSessionType* type = GetAccessorySplatType();
    if (!type) return;
    AccessorySplatRecord record;
    record.accessory = node.accessory;
    record.normal = node.normal;
    record.position = node.position;
    record.size = node.size;
    record.id = node.id;
    record.indexCount = node.indexCount;
    record.bloodIndex = node.bloodIndex;
    std::uint8_t payload[sizeof record];
    std::memcpy(payload, &record, sizeof record);
    qv_AR_RecordEvent(type, reinterpret_cast<void*>(kind), payload);
}

bool CDecalManager::IsSplattedAccessory(const QV::Lump* lump) const {
    return lump && m_accessoryWatch && m_accessoryWatch->Contains(lump);
}

// The caller holds m_lock. Sub-splats have ids of their own and count as present too.
bool CDecalManager::HasAccessorySplatId(std::uint16_t id) const {
    for (const AccessorySplatNode& node : m_accessorySplats) {
        if (node.id == id) return true;
        for (const AccessorySplatNode& sub : node.subSplats)
            if (sub.id == id) return true;
    }
    return false;
}

void CDecalManager::ReplayAccessorySplat(const AccessorySplatRecord& record, bool make) {
    // The recorded address may belong to an accessory that is gone, so it is looked up in the
    // watch before anything reads through it.
    if (!IsSplattedAccessory(record.accessory)) return;
    if (make) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Scrubbing can play the same addition more than once; a splat that is already there
            // is left alone.
            if (HasAccessorySplatId(record.id)) return;
        }
        // Called with m_lock released, because it takes the same non-recursive mutex itself.
        AddAccessorySplatWithId(record.accessory, record.position, record.normal, record.size, record.id,
                                record.bloodIndex);
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // No indices before it means this splat started its lump, so the whole node goes.
    if (record.indexCount == 0) {
        for (auto it = m_accessorySplats.begin(); it != m_accessorySplats.end(); ++it) {
            if (it->id != record.id) continue;
            RemoveAccessorySplatLocked(it);
            return;
        }
        return;
    }
    // Otherwise it was a sub-splat: its entry is erased and the shared model is cut back to the
    // recorded length, for example from 60 indices to 36.
    for (AccessorySplatNode& node : m_accessorySplats) {
        const auto before = node.subSplats.size();
        std::erase_if(node.subSplats, [&](const AccessorySplatNode& sub) { return sub.id == record.id; });
        if (node.subSplats.size() == before) continue;
        // The count is only ever lowered; raising it would bring back indices that had already
        // been cut off.
        if (QV::Model* model = ModelOf(node.lump); model && qv_ArrayModel_GetIndexCount(model) > record.indexCount)
            qv_ArrayModel_SetIndexCount(model, record.indexCount);
    }
}

// Reached from the watch when an accessory is destroyed. The lumps are detached and go back to the
// pool instead of staying under a dying parent.
void CDecalManager::DropAccessorySplats(const QV::Lump* accessory) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_accessorySplats.begin(); it != m_accessorySplats.end();) {
        // Taken beforehand, because removing the node invalidates its iterator.
        auto next = std::next(it);
        if (it->accessory == accessory) RemoveAccessorySplatLocked(it);
        it = next;
    }
}

void CDecalManager::RemoveAccessorySplat(AccessorySplatNode* node) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_accessorySplats.begin(); it != m_accessorySplats.end(); ++it) {
        if (&*it != node) continue;
        RemoveAccessorySplatLocked(it);
        return;
    }
}

// ---- Pools ----------------------------------------------------------------------------------------------------

bool CDecalManager::StartPool(const qvV3& point, float size, int bloodIndex) {
    if (!IsBloodIndex(bloodIndex)) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_root || !m_decalLump) return false;
    QV::Lump* projected = m_decalPools->Project(size, point, m_root, m_materials[kExpandingSet][static_cast<std::size_t>(bloodIndex)],
                                                kBloodPoolClip, nullptr, nullptr, nullptr);
    if (!projected) return false;
    // KeepPool is handed both the projected lump and the CBloodPool built on it, along with the
    // colour for this blood index.
    KeepPool(projected, m_colours[static_cast<std::size_t>(bloodIndex)],
             std::make_unique<CBloodPool>(size, kBloodPoolSeconds, projected, 0.0f, nullptr, false), point, true);
    RaceActivity_Note(kRaceActivity_BloodPool);
    return true;
}

// ---- Splatters ------------------------------------------------------------------------------------------------

QV::Lump* CDecalManager::PlaceSplatter(const Splatter& splatter) {
    if (!m_root || !m_decalLump) return nullptr;
    qvV3 at = splatter.position;  // the scatter moves its copy off the surfaces
    QV::Lump* lump = m_decalPools->ScatterSplats(splatter.a, splatter.b, &at, splatter.c, m_root, false);
    if (!lump) return nullptr;
    lump->SetMaterial(m_materials[kSplatterSet][static_cast<std::size_t>(splatter.bloodIndex)]);
    lump->SetColour(m_colours[static_cast<std::size_t>(splatter.bloodIndex)]);
    m_decalLump->AppendChild(lump);
    return lump;
}

// Only the geometry goes back to the pool. The record stays in the list with its parameters and
// times, so the splatter can be placed again later.
void CDecalManager::HideSplatter(Splatter& splatter) {
    if (!splatter.lump) return;
    splatter.lump->Detach();
    splatter.lump->SetMaterial(nullptr);
    m_decalPools->ReturnQuadLump(splatter.lump);
    splatter.lump = nullptr;
}

bool CDecalManager::AddSplatter(const qvV3& point, float a, float b, float c, int bloodIndex, bool animated) {
    if (!IsBloodIndex(bloodIndex)) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_root || !m_decalLump) return false;
    const std::int32_t now = EffectTimeMs();
    Splatter* replaced = nullptr;
    if (m_decalPools->quadPool.empty() && !m_splatters.empty()) {
        // Out of geometry: the oldest shown splatter gives its own back (the cursor walks oldest to newest
        // and round again).
        if (!m_recycling || m_recycle == m_splatters.end()) m_recycle = m_splatters.begin();
        m_recycling = true;
        // One full round at most, so the search ends even when no splatter has geometry to give.
        for (std::size_t tried = 0; tried < m_splatters.size() && !replaced; ++tried) {
            Splatter& oldest = *m_recycle;
            if (oldest.lump) {
                // A splatter started in this same millisecond would get equal start and end times
                // and never be shown again, so the new one is given up instead.
                if (oldest.startMs == now) return false;
                HideSplatter(oldest);
                // The old one ends exactly when the new one starts, so at no replay time are both
                // due to be shown.
                oldest.endMs = now;
                replaced = &oldest;
            }
            if (++m_recycle == m_splatters.end()) m_recycle = m_splatters.begin();
        }
    }
    Splatter splatter;
    splatter.position = point;
    splatter.a = a;
    splatter.b = b;
    splatter.c = c;
    splatter.bloodIndex = bloodIndex;
    splatter.startMs = now;
    splatter.replaced = replaced;
    QV::Lump* lump = PlaceSplatter(splatter);
    if (!lump) return false;
    RaceActivity_Note(kRaceActivity_BloodSplatter);
    if (animated) {
        // An animated splat goes into a list of its own and gets no Splatter record, so it is
        // neither recycled nor hidden by time.
        lump->SetMaterial(m_materials[kAnimatedSet][static_cast<std::size_t>(bloodIndex)]);
        m_animatedSplats.push_front(std::make_unique<CBloodSplatAnim>(a, lump));
        return true;
    }
    splatter.lump = lump;
    m_splatters.push_back(splatter);
    // The stored copy's address is the handle that RemoveSplatterRecord later receives, so it must
    // stay fixed while the entry lives.
    PedSync_Raise<CPedSync::CreateBloodSplatter>(static_cast<IPedBloodManager*>(this), static_cast<const void*>(&m_splatters.back()));
    return true;
}

void CDecalManager::RemoveSplatRecord(const void* splat) {
    RemoveObjectSplat(static_cast<ObjectSplat*>(const_cast<void*>(splat)));
}

void CDecalManager::RemoveSplatterRecord(const void* splatter) {
    RemoveSplatter(static_cast<Splatter*>(const_cast<void*>(splatter)));
}

void CDecalManager::RemoveSplatter(Splatter* splatter) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_splatters.begin(); it != m_splatters.end(); ++it) {
        if (&*it != splatter) continue;
        HideSplatter(*it);
        for (Splatter& other : m_splatters) {
            // No remaining record may keep pointing at the entry about to be erased.
            if (other.replaced == splatter) other.replaced = nullptr;
        }
        // Erasing would invalidate a cursor standing on this entry, so it steps on first. It may
        // land on the end, which AddSplatter checks for.
        if (m_recycling && m_recycle == it) ++m_recycle;
        m_splatters.erase(it);
        return;
    }
}

// ---- Smears ---------------------------------------------------------------------------------------------------

qvDecal* CDecalManager::CreateSmear(ISmearOwner* owner, int bloodIndex) {
    if (!IsBloodIndex(bloodIndex)) return nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    auto& strips = m_smears[static_cast<std::size_t>(bloodIndex)];
    if (strips.empty() || !m_decalLump) return nullptr;
    int& ring = m_smearRing[static_cast<std::size_t>(bloodIndex)];
    // The remainder uses the row's real size, since the row may have fewer strips than
    // kSmearStrips.
    qvDecal* strip = strips[static_cast<std::size_t>(ring % static_cast<int>(strips.size()))].get();
    ring = (ring + 1) % kSmearStrips;
    strip->SetOwner(owner);  // the previous owner hears that it lost the strip
    m_decalLump->AppendChild(strip->lump);
    return strip;
}

// ---- Time -----------------------------------------------------------------------------------------------------

void CDecalManager::ShowAndHideByTime() {
    const float now = EffectTime();
    for (auto& splat : m_animatedSplats) {
        splat->Animate(now);
        if (QV::Lump* lump = splat->GetLump()) lump->flags |= kColourChangedFlag;
    }
    // Those leaving give their geometry back before those coming back take some: a recycled splatter
    // shown again takes the geometry of the one that replaced it.
    const std::int32_t t = EffectTimeMs();
    // The start is included and the end is not; an endMs of 0 means not yet replaced. With start
    // 1000 and end 5000 the splatter shows at 4999 and is gone at 5000, when its replacement
    // begins.
    const auto shownAt = [t](const Splatter& splatter) {
        return splatter.startMs <= t && (splatter.endMs == 0 || t < splatter.endMs);
    };
    for (Splatter& splatter : m_splatters) {
        if (splatter.lump && !shownAt(splatter)) HideSplatter(splatter);
    }
    for (Splatter& splatter : m_splatters) {
        // If placing fails, the lump stays null and the next call tries again.
        if (!splatter.lump && shownAt(splatter)) splatter.lump = PlaceSplatter(splatter);
    }
    for (ObjectSplat& splat : m_objectSplats) {
        // Object splats keep their lump while hidden and are only detached. The parent tests keep
        // this from attaching or detaching again on each call.
        if (now >= splat.createdAt) {
            if (splat.parent && splat.lump->parent != splat.parent) splat.parent->AppendChild(splat.lump);
        } else if (splat.lump->parent) {
            splat.lump->Detach();
        }
    }
}

// The caller holds m_lock.
void CDecalManager::ClearBloodLocked() {
    for (auto& splat : m_animatedSplats) {
        // Fetched before the reset, because the lump outlives the splat object and still has to go
        // back to the pool.
        QV::Lump* lump = splat->GetLump();
        splat.reset();  // detaches its lump
        if (lump) {
            lump->SetMaterial(nullptr);
            m_decalPools->ReturnQuadLump(lump);
        }
    }
    m_animatedSplats.clear();
    for (ObjectSplat& splat : m_objectSplats) delete splat.lump;
    m_objectSplats.clear();
    for (Splatter& splatter : m_splatters) HideSplatter(splatter);
    m_splatters.clear();
    // The recycling cursor pointed into the list just cleared and must not be used again.
    m_recycling = false;
    while (!m_accessorySplats.empty()) RemoveAccessorySplatLocked(m_accessorySplats.begin());
    for (auto& row : m_smears) {
        // The strips themselves are kept for reuse; only their owners are let go.
        for (auto& strip : row) strip->SetOwner(nullptr);
    }
    m_smearRing.fill(0);
}
