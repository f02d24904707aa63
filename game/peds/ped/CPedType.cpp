#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedChase.h"
#include "game/peds/ped/PedTextureSwaps.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/services/qv_Service.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"
#include "game/core/CConfig.h"
#include "game/ai/navigation/CNavigationData.h"
#include "game/peds/ped/CPed.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/animation/PedAnimFiles.h"
#include "game/peds/ped/PedImpaleReplay.h"
#include "game/peds/ped/PedRandom.h"
#include "game/peds/ped/PedSmallObjects.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"

namespace {

constexpr const char* kTorsoTextureProfile = "peds";
// Every ped session type reverses by applying its item again, and looks this far back for it.
constexpr int kPedSessionReverseMode = 1;
constexpr std::int32_t kPedSessionWindowMs = 500000;

// The session types with their item bytes: the recorded references are 8 bytes each here.
struct PedSessionTypeRow {
    const char* name;
    std::uint32_t itemBytes;
};
constexpr PedSessionTypeRow kPedSessionTypes[CPedType::kSessionTypeCount] = {
    {"Detach limb", 32}, {"Reattach limb", 32}, {"Ped Chase", 16},
    {"Ped Impale", kPedImpaleItemBytes},  {"Ped Slice", CPedType::kSliceItemBytes},     {"DetachAttachChildVFX", 0},
    // The rag-doll's limb mask, selection and packed placement; a lump's packed placement; a stray limb's
    // instance (8 bytes here) and its value.
    {"RagDoll", 32},     {"LumpPosition", 20},  {"StrayChild", 12},
};

// The process-wide registrations of the first ped type.
struct PedTypeProcessState {
    std::mutex lock;
    bool poolReported = false;  // the failure to make the pool was logged
    std::atomic<int> piecesPool{-1};
    qvARSessionType* types[CPedType::kSessionTypeCount] = {};
    std::uint32_t typesGeneration = 0;  // the recorder's generation the types were registered under
};
PedTypeProcessState& ProcessState() {
    static PedTypeProcessState state;
    return state;
}

bool TypesLive(const PedTypeProcessState& state) {
    return state.types[0] && state.typesGeneration == qv_AR_GetSessionTypesGeneration();
}

std::u16string WideUpper(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (const unsigned char c : text) wide.push_back(static_cast<char16_t>(std::toupper(c)));
    return wide;
}

std::string TypeNameUpper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void CPedType::RegisterProcessWide() {
    PedTypeProcessState& state = ProcessState();
    std::lock_guard<std::mutex> hold(state.lock);
    // The pool lives as long as the dynamics that made it: made again when they were shut down since, and
    // not at all while they are not set up.
    const int kept = state.piecesPool.load(std::memory_order_acquire);
    if (kept != -1 && !qv_DynPool_GetBodyPool(kept)) state.piecesPool.store(-1, std::memory_order_release);
    if (state.piecesPool.load(std::memory_order_acquire) == -1 && qv_DynPool_GetRoot()) {
        // The pool answers an error code (kQvPoolErrFull when every pool slot is used) instead of a pool
        // number; then no ped pieces can be had, and that is said once.
        const int pool = qv_DynPool_CreatePedestrianPool();
        if (pool >= 1 && pool < kQvPoolErrFull) {
            state.piecesPool.store(pool, std::memory_order_release);
        } else if (!state.poolReported) {
            state.poolReported = true;
            qv_Log("PEDS: no dynamics pool for ped pieces (%d): limb templates and rag-doll pieces are disabled", pool);
        }
    }
    if (qv_AR_GetState() == 0 || TypesLive(state)) return;
    // left out(game/peds, dynamics): the replay callback of effect attachment (no ped code records its items)
    // and the stray limb's (its records come from the body's child-detached notice, which no description
    // of the dynamics says when to send).
    state.typesGeneration = qv_AR_GetSessionTypesGeneration();
    for (int i = 0; i < kSessionTypeCount; ++i) {
        const PedSessionTypeRow& row = kPedSessionTypes[i];
        qvARApplyCallback apply = nullptr;
        if (i == kSessionRagDoll) apply = &CPedDynamicsInstance::PlayRagDoll;
        if (i == kSessionLumpPosition) apply = &CPedDynamicsInstance::PlayLumpPosition;
        if (i == kSessionChase) apply = &PedChase_Play;
        if (i == kSessionImpale) apply = &PedImpale_Play;
        if (i == kSessionDetachLimb) apply = &CPedType::PlayDetachLimb;
        if (i == kSessionReattachLimb) apply = &CPedType::PlayReattachLimb;
        if (i == kSessionSlice) apply = &CPedType::PlaySlice;
        state.types[i] = qv_AR_RegisterSessionType(row.itemBytes, nullptr, nullptr, apply, 0, kPedSessionReverseMode,
                                                   nullptr, row.name, kPedSessionWindowMs);
    }
}

int CPedType::GetPedPiecesPool() {
    const int pool = ProcessState().piecesPool.load(std::memory_order_acquire);
    return pool != -1 && qv_DynPool_GetBodyPool(pool) ? pool : -1;
}

qvARSessionType* CPedType::GetSessionType(int index) {
    PedTypeProcessState& state = ProcessState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (index < 0 || index >= kSessionTypeCount || !TypesLive(state)) return nullptr;
    return state.types[index];
}

CPedType::CPedType(CPedManager& manager) : m_manager(manager) { RegisterProcessWide(); }

CPedType::~CPedType() {
    if (m_bodyForm) m_manager.ReleaseBodyForm(m_bodyForm);
    m_bodyForm = nullptr;
    if (m_breakableTorso) m_breakableTorso->Release();
    m_breakableTorso = nullptr;
    if (m_animationsLoaded && m_definition) m_definition->Animations.ReleaseAll(*this);
    m_animationsLoaded = false;
    // The records of the bodies go with the type (their peds are gone before it).
}

bool CPedType::SetDefinition(CPedTypeDefinition& definition) {
    m_definition = &definition;
    RunAudioModules();
    definition.TakeBaseCopies();
    m_name = TypeNameUpper(definition.Name);
    if (m_bodyForm) m_manager.ReleaseBodyForm(m_bodyForm);
    m_bodyForm = m_manager.GetBodyForm(definition);
    if (!m_bodyForm || !m_bodyForm->GetModel()) return false;
    m_categories.clear();
    for (std::size_t i = 0; i < definition.Category.Size(); ++i) {
        const std::u16string wide = WideUpper(definition.Category[i].Group);
        m_categories.insert(qv_HashWideName(wide.c_str()));
    }
    m_breakableTorsoText.clear();
    if (definition.BreakableTorso_Impulse != 0.0f) {
        const int size = std::snprintf(nullptr, 0, kBreakableTorsoFormat, definition.BreakableTorso_Impulse,
                                       definition.BreakableTorso_Force, definition.BreakableTorso_RandomRotation.x,
                                       definition.BreakableTorso_RandomRotation.y,
                                       definition.BreakableTorso_Replacement.c_str());
        m_breakableTorsoText.assign(size > 0 ? static_cast<std::size_t>(size) : 0u, '\0');
        if (size > 0)
            std::snprintf(m_breakableTorsoText.data(), m_breakableTorsoText.size() + 1, kBreakableTorsoFormat,
                          definition.BreakableTorso_Impulse, definition.BreakableTorso_Force,
                          definition.BreakableTorso_RandomRotation.x, definition.BreakableTorso_RandomRotation.y,
                          definition.BreakableTorso_Replacement.c_str());
    }
    definition.Variations.PrepareTextures(definition.BodyformName);
    return true;
}

const char* CPedType::DrawSkinType() {
    const std::vector<std::string>& names = m_definition->Variations.SkinTypes.Items;
    if (names.empty()) return nullptr;
    if (names.size() == 1) return names[0].c_str();
    const std::uint64_t r = m_manager.GetRandom().Step();
    return names[static_cast<std::size_t>((names.size() * r) >> 15)].c_str();
}

void CPedType::SetupPed(CPed& ped, const char* skinType) {
    if (CPedDynamicsInstance* dynamics = ped.GetDynamics(); dynamics && m_definition) {
        const PedDamageMaterialChoice chosen = PedDamageMaterials_Names(m_definition->DamageMaterials);
        PedDamageMaterialNames names;
        names.bodyBlood = chosen.bodyBlood;
        names.bodyCharred = chosen.bodyCharred;
        names.skinBlood = chosen.skinBlood;
        names.skinCharred = chosen.skinCharred;
        dynamics->LoadDamageMaterials(names);
    }
    PedAppData* look = ped.GetAppData();
    if (!look) return;
    const CLuaPedVariations& variations = m_definition->Variations;
    PedVariations_ApplyRandomTextures(variations, *look, m_manager.GetRandom(), skinType);
    PedVariations_ApplySkin(variations, *look, m_manager.GetRandom(), skinType);
    auto skin = variations.Textures.find(kPedTexturePositionSkin);
    if (skin != variations.Textures.end() && skin->second.Size() != 0)
        PedTextureSwaps_Activate(*look, kPedTexturePositionSkin, 0);
}

void CPedType::ApplyVariationChoices(const std::vector<std::string>& args) {
    if (m_definition) m_definition->Variations.ApplyChoices(args);
}

bool CPedType::Validate() {
    if (!m_definition) return false;
    // The parameters are checked even without a model, so that the report says all that is wrong.
    const bool parametersValid = m_definition->Validate();
    if (!m_bodyForm || !m_bodyForm->GetModel() || !parametersValid) return false;
    if (!m_bodyForm->MapBones(m_definition->IsDriverType(), m_definition->Bones, m_definition->MakeNoLegs)) return false;
    m_bodyForm->BuildBodyParts();
    // The physics templates read the slots' bones that the body parts have just filled (once per body form).
    m_bodyForm->BuildPhysics(*m_definition, GetPedPiecesPool());
    // The animation check: the bone slots, then every list loaded and fitted to the body form.
    m_animationsLoaded = true;
    if (!m_definition->Animations.Check(*this)) return false;
    if (!m_definition->Variations.CheckMaterials()) return false;
    std::uint64_t limbMasks[kPedLimbCount];
    for (int limb = 0; limb < kPedLimbCount; ++limb) limbMasks[limb] = m_bodyForm->LimbMask(limb);
    PedModeCheckContext modes{*m_definition, limbMasks};
    if (!m_definition->Modes.Validate(modes)) return false;
    return MakeBreakableTorso();
}

bool CPedType::MakeBreakableTorso() {
    if (m_breakableTorsoText.empty()) return true;
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt(kTorsoTextureProfile);
    auto* torso = new qvDynBreakableReplace();
    qvDynCreationParameters parameters{m_breakableTorsoText.c_str(), &context};
    torso->Initialise(&parameters);
    torso->SetUidDelegate(&PedReplacementUidDelegate::Instance());
    m_breakableTorso = torso;
    m_breakableTorsoText.clear();
    if (qvDynAccessoryType* replacement = torso->replacementType) {
        // With the body's reference frame low (its origin below kReferenceFrameLowY), the replacement's
        // pieces are brought into that frame, the one the body's own templates are built in.
        if (m_bodyForm && m_bodyForm->GetReferenceFrame().m[3][1] < kReferenceFrameLowY) {
            qvM34 inverse{};
            qv_M34_Invert(&inverse, m_bodyForm->GetReferenceFrame());
            replacement->PreTransformTemplate(inverse);
        }
        QV::Lump* root = replacement->templateLump;
        for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
            qvPhysicsObject* body = lump->physicsObject;
            if (!body) continue;
            // Torn-out pieces settle sooner and turn more slowly than the body they came from.
            body->restAngularThreshold = kDebrisRestThreshold;
            body->inertia.x *= 2.0f;
            body->inertia.y *= 2.0f;
            body->inertia.z *= 2.0f;
            lump->ownerType = (lump->ownerType & ~0xFFu) | kDebrisGroup;
        }
    }
    return true;
}

bool CPedType::IsGirl() const { return m_definition && m_definition->Attribute.Contains("GIRL"); }
bool CPedType::IsAnimal() const { return m_definition && m_definition->Attribute.Contains("ANIMAL"); }
bool CPedType::IsOAP() const { return m_definition && m_definition->Attribute.Contains("OAP"); }

QV::Lump* CPedType::LoadImmolateLump() {
    if (!m_definition || m_definition->Immolate.Empty()) return nullptr;
    const std::size_t count = m_definition->Immolate.Size();
    const std::size_t index = count == 1 ? 0 : static_cast<std::size_t>(PedRandom_PickIndex(m_manager.GetRandom(), static_cast<std::int32_t>(count)));
    const QV::LumpContext context;
    return QV::Lump::LoadFromFile(m_definition->Immolate.Items[index].c_str(), context);
}

void CPedType::RunAudioModules() {
    if (!m_definition) return;
    if (m_definition->AudioFile.empty() && m_definition->LoopingFile.empty()) return;
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    auto* lua = host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr;
    if (!lua) return;
    if (!m_definition->AudioFile.empty()) lua->requireOptional(m_definition->AudioFile.c_str());
    if (!m_definition->LoopingFile.empty()) lua->requireOptional(m_definition->LoopingFile.c_str());
}

// ---- The animation records' view ------------------------------------------------------------------------

const CPedTypeDefaultParameters& CPedType::GetDefaults() const { return m_manager.GetDefaults(); }

qvAnimation* CPedType::FindOrLoadAnimation(const char* path, float speed, std::uint32_t flags) {
    qvAnimation* animation = nullptr;
    return PedAnimFiles_FindOrLoad(m_manager, path, *this, speed, flags, &animation) ? animation : nullptr;
}

void CPedType::ReleaseAnimation(qvAnimation* animation) { PedAnimFiles_Release(m_manager, &animation); }

void CPedType::GetLimbMasks(std::uint64_t (&masks)[kPedLimbCount]) const {
    for (int limb = 0; limb < kPedLimbCount; ++limb) masks[limb] = m_bodyForm ? m_bodyForm->LimbMask(limb) : 0;
}

const char* CPedType::GetSlotBoneName(int slot) const {
    if (!m_bodyForm || slot < 0 || slot >= CPedBodyForm::kSlotCount) return nullptr;
    return m_bodyForm->GetSlotNames()[static_cast<std::size_t>(slot)].c_str();
}

bool CPedType::ModelHasBone(const char* name) const {
    return m_bodyForm && m_bodyForm->GetModel() && qv_Skeleton_FindBone(m_bodyForm->GetModel(), name) >= 0;
}

void CPedType::ClearSlotBone(int slot) {
    if (m_bodyForm) m_bodyForm->ClearSlotName(slot);
}

const char* CPedType::GetBodyFormName() const { return m_definition ? m_definition->BodyformName.c_str() : ""; }

std::int32_t CPedType::FindBodyBone(const char* name) const {
    return m_bodyForm && m_bodyForm->GetModel() ? qv_Skeleton_FindBone(m_bodyForm->GetModel(), name) : -1;
}

const void* CPedType::FindEffect(const char* name) const {
    if (!m_definition || !name || !*name) return nullptr;
    // The loaded effect hierarchy of the type's "Effects" entry (exact case); null when it did not load.
    const CLuaEffectsMap::Entry* entry = m_definition->Effects.Find(name);
    return entry ? entry->effect : nullptr;
}

// ---- Pedestrians -----------------------------------------------------------------------------------------

CPedDynamicsInstance* CPedType::CreateDriverDynamics(void* owner, IPedDynamicsPed* driver, int seat) {
    qvDynAccessoryType* bodyType = m_bodyForm ? m_bodyForm->GetBodyType() : nullptr;
    if (!bodyType) return nullptr;
    auto* dynamics = new CPedDynamicsInstance(*this);
    QV::Lump* body = bodyType->CreateInstanceFor(nullptr, dynamics);
    if (!body) {
        delete dynamics;
        return nullptr;
    }
    QV::Lump::SetOwnerTypeRecursive(body, CPedBodyForm::kBodyGroup);
    body->owner = owner;
    dynamics->SetPed(driver);
    // Every piece of the figure shares the id bits above bit 10; drivers count down from -1025.
    const std::int64_t id = (-static_cast<std::int64_t>(seat) - 1025) * 1024;
    body->uid = static_cast<std::uint32_t>(id);
    return dynamics;
}

CPed* CPedType::CreatePed(const qvM34& placement, QV::Lump* parentLump, std::vector<std::unique_ptr<CPed>>& pedList,
                          qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder, IPedCounter* counter,
                          const PedDistances& limits, std::uint32_t surfaceFlags, const std::string* initialMode,
                          bool networkRace) {
    if ((surfaceFlags & kPanicGroundFlag) && !(m_definition && m_definition->IgnorePanicGround)) return nullptr;
    auto* dynamics = new CPedDynamicsInstance(*this);
    // The body is an instance of the body form's body type, bound to its pool entry so that the pool lends
    // it a body when something touches it. Without that type (no dynamics pool, or a type without a model)
    // it is a copy of the body form's body lump, or a bare lump.
    qvDynAccessoryType* bodyType = m_bodyForm ? m_bodyForm->GetBodyType() : nullptr;
    QV::Lump* body = bodyType ? bodyType->CreateInstanceFor(&placement, dynamics) : nullptr;
    if (!body) {
        QV::Lump* templ = m_bodyForm ? m_bodyForm->GetBodyLump() : nullptr;
        body = templ ? QV::Lump::CloneConstruct(*templ) : new QV::Lump(m_name.c_str());
        dynamics->Bind(body, nullptr);
    }
    QV::Lump::SetOwnerTypeRecursive(body, CPedBodyForm::kBodyGroup);
    body->SetMatrix(placement);
    body->MarkMatrixDirty();
    if (parentLump) parentLump->AttachChild(body);
    auto navigation = std::make_unique<CNavigationData>(navigationMap, body);
    const PedAnimType* start = initialMode ? PedAnimType_Find(initialMode->c_str()) : nullptr;
    auto brain = std::make_unique<CPedBrainRandomWalk>(m_manager, start ? static_cast<int>(start->number) : -1);
    // The props come from the type's variations when the body dynamics is set up; no others are given.
    const std::vector<PedPropEntry> props;
    auto ped = std::make_unique<CPed>(*this, body, std::move(navigation), vehicleFinder, dynamics, counter, limits, props,
                                      &m_manager, networkRace, std::move(brain));
    CPed* made = ped.get();
    if (!m_lowLevelPrototype) m_lowLevelPrototype = std::make_unique<CLowLevelAnimation>(body, m_definition);
    made->SetLowLevelAnimation(m_lowLevelPrototype->CreateCopy(body, made));
    pedList.push_back(std::move(ped));
    m_inUse = true;
    SetupPed(*made, DrawSkinType());
    // left out(content): the body lump's mode value 2 (lumps keep no mode value, and nothing reads one).
    body->uid = ~static_cast<std::uint32_t>(made->GetUid()) << 10;
    if (PedAppData* look = made->GetAppData(); look && PedSkinState_Get(look) != 0)
        PedVariations_SetTextureState(m_definition->Variations, *look, kPedTexturePositionSkin, 0, false);
    if (made->GetLowLevelState() == kPedLowLevelCycling) {
        // A rider starts on the cycle whatever the spawner named.
        made->GetBrain()->RequestStateByName("cycling", false);
        made->GetBrain()->StartModeTimer();
    }
    return made;
}
