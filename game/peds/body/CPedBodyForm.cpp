/*
 * Loads a ped's skinned body and cuts it into part models, kept in a table under 64-bit masks in
 * which bit b stands for bone b. Construction loads the premade parts and the body; MapBones turns
 * the type's bone lists into slot names and limb masks, which BuildBodyParts needs to fill the
 * table, premade models first. Cutting reads the full model's app data, which is freed once the
 * table is built. SplitModels later looks up the two halves by mask, and SwapMaterial puts a ped's
 * own textures on the models as they are drawn.
 */
#include "game/peds/body/CPedBodyForm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "game/core/CConfig.h"
#include "game/pedtypes/CLuaPedTypeParameters.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/peds/body/PedPartModelCut.h"
#include "game/peds/body/PedTextureSwap.h"
#include "game/pedtypes/CLuaPedBones.h"
#include "game/pedtypes/PedTypeReport.h"


namespace {

// The limbs in the order of the combinations' bits, with their names.
struct LimbName {
    CPedBodyForm::Limb limb;
    const char* alone;
    const char* missing;
};
// The position in this table is the bit number in BuildPartModels' combinations: 5 (bits 0 and 2)
// means left arm and head missing and gives the name "-LEFT_ARM -HEAD ". The trailing spaces
// separate the joined names.
constexpr LimbName kQvLimbNames[] = {
    {CPedBodyForm::kLeftArm, "+LEFT_ARM", "-LEFT_ARM "},   {CPedBodyForm::kRightArm, "+RIGHT_ARM", "-RIGHT_ARM "},
    {CPedBodyForm::kHead, "+HEAD", "-HEAD "},              {CPedBodyForm::kLeftLeg, "+LEFT_LEG", "-LEFT_LEG "},
    {CPedBodyForm::kRightLeg, "+RIGHT_LEG", "-RIGHT_LEG "},
};

constexpr const char* kBodyFormsFolder = "[#PEDS]\\bodyforms\\";
constexpr const char* kBodyFormPartsFolder = "[#PEDS]\\bodyformparts\\";
constexpr const char* kPatchMaterial = "patch";
// The graphics profile's texture budget of the peds.
constexpr const char* kBodyTextureProfile = "peds";

// The limb templates by name, in the order of the template array.
constexpr const char* kQvLimbTemplateNames[] = {"Left Leg", "Right Leg", "Left Arm", "Right Arm", "Head"};

std::string BodyPath(const std::string& name) { return kBodyFormsFolder + name + "\\bodyform"; }

// The skinned mesh a body lump draws, null when its object is no skinned model with a skeleton.
QV::Model* SkinnedMeshOf(QV::Lump* lump) {
    // The result is borrowed from the lump; a caller that keeps it adds its own reference.
    QV::SkinnedModel* skinned = lump ? qv_Lump_GetSkinnedModel(lump) : nullptr;
    QV::Model* mesh = skinned ? skinned->mesh : nullptr;
    return mesh && qv_Model_GetSkeleton(mesh) ? mesh : nullptr;
}

void InstallSwapMaterial(QV::Model* model) {
    if (!model || !model->geometry) return;
    for (QV::ModelPart& batch : model->geometry->parts) batch.materialCallback = &CPedBodyForm::SwapMaterial;
}

}  // namespace

CPedBodyForm::CPedBodyForm(const CLuaPedTypeParameters& parameters, QV::Material* crossSection)
    : m_crossSection(crossSection) {
    const std::string& name = parameters.BodyformName;
    const std::int32_t profile = Config_GetVramProfileInt(kBodyTextureProfile);

    // Premade parts: their models lie beside the body's, and a "patch" material is the cut-face material.
    QV::LumpContext partsContext;
    // Leading slashes are dropped so that the folder does not get a doubled separator; a name made
    // of slashes alone, or an empty one, leaves just the bodyforms folder.
    const std::size_t firstLetter = name.find_first_not_of("\\/");
    const std::string folder = kBodyFormsFolder + (firstLetter == std::string::npos ? std::string() : name.substr(firstLetter));
    partsContext.SetCurrentMdlFolder(folder.c_str());
    partsContext.modelFlags |= kPartsModelOption;
    partsContext.materialLookup = [crossSection](const char* requested, QV::Material** out) {
        if (!requested || !out || !crossSection || strcasecmp(requested, kPatchMaterial) != 0) return false;
        *out = crossSection;
        // The loader receives a reference of its own, apart from the pointer this object keeps.
        // Other material names answer false.
        crossSection->AddRef();
        return true;
    };
    partsContext.imageTag = profile;
    const std::string partsPath = kBodyFormPartsFolder + name + "\\parts";
    m_partsLump = QV::Lump::LoadFromFile(partsPath.c_str(), partsContext);

    QV::LumpContext bodyContext;
    bodyContext.imageTag = profile;
    // The body's load options depend on whether the parts were found, so the parts have to be
    // loaded first.
    if (!m_partsLump) bodyContext.modelFlags |= kBodyWithoutPartsModelOption;
    const std::string path = BodyPath(name);
    QV::Lump* body = QV::Lump::LoadFromFile(path.c_str(), bodyContext);
    // Without a body m_model stays null, and the methods that need it test for that.
    if (!body) {
        qv_Log("Couldn't load body form %s", path.c_str());
        return;
    }
    TakeBody(body, path, parameters, bodyContext);
}

bool CPedBodyForm::TakeBody(QV::Lump* bodyLump, const std::string& path, const CLuaPedTypeParameters& parameters,
                            const QV::LumpContext& context) {
    // A body taken earlier is let go first, the model reference before the lump. From here the new
    // lump belongs to this object, also when the call returns false.
    if (m_model) {
        qv_Model_Release(m_model);
        m_model = nullptr;
    }
    delete m_bodyLump;
    m_bodyLump = bodyLump;
    if (!m_bodyLump) return false;
    m_bodyLump->ResetLocalMatrix();
    QV::Model* mesh = SkinnedMeshOf(m_bodyLump);
    if (!mesh) {
        qv_Log("PEDS: unable to load %s bodyform, replacing it with d_lead", path.c_str());
        // The unusable body is deleted before the fallback is loaded with the same context. If the
        // fallback has no skinned mesh either, m_model stays null although m_bodyLump may be set.
        delete m_bodyLump;
        const std::string fallback = BodyPath(kFallbackBodyForm);
        m_bodyLump = QV::Lump::LoadFromFile(fallback.c_str(), context);
        if (m_bodyLump) m_bodyLump->ResetLocalMatrix();
        mesh = SkinnedMeshOf(m_bodyLump);
        if (!mesh) return false;
    }
    // This reference is separate from the lump's use of the mesh, and is the one the destructor
    // gives back.
    mesh->AddRef();
    m_model = mesh;

    // The radius reaches the farthest corner the box could have on either side of each axis.
    const qvV3& low = mesh->boundMin;
    const qvV3& high = mesh->boundMax;
    const float x = std::max(std::fabs(low.x), high.x);
    const float y = std::max(std::fabs(low.y), high.y);
    const float z = std::max(std::fabs(low.z), high.z);
    // Measured from the model's origin, not the box's centre: a box from (-1, -2, -1) to (0.5, 1,
    // 2) gives 1, 2 and 2, so the radius is 3, while the half height is 1.5.
    mesh->boundRadius = std::sqrt(x * x + y * y + z * z);
    m_halfHeight = (high.y - low.y) * 0.5f;

    QV::Lump::SetOwnerTypeRecursive(m_bodyLump, kBodyGroup);
    // The whole tree carries the group, but only the top lump gets the tag bit.
    m_bodyLump->ownerType |= kBodyTagBit;

    // The indices are the slot numbers MapBones fills: 8 the head, 4 and 5 the first arm bones, 6
    // and 7 the first leg bones. The remaining slots keep a weakness of zero.
    m_slotWeakness.fill(0.0f);
    m_slotWeakness[8] = parameters.JointWeakness_Head;
    m_slotWeakness[4] = m_slotWeakness[5] = parameters.JointWeakness_Arms;
    m_slotWeakness[6] = m_slotWeakness[7] = parameters.JointWeakness_Legs;

    InstallSwapMaterial(mesh);
    // The premade models need the swap callback too, because they are entered in the table as they
    // are; cut models get theirs in BuildPartModel.
    for (int i = 0; m_partsLump && i < QV::Lump::GetChildCount(m_partsLump); ++i) {
        const QV::Lump* child = m_partsLump->GetChild(i);
        QV::LumpObject* object = child ? child->GetObject() : nullptr;
        InstallSwapMaterial(object ? object->GetModel() : nullptr);
    }
    return true;
}

QV::Lump* CPedBodyForm::LimbTemplateByName(const char* name) const {
    if (!name) return nullptr;
    for (std::size_t i = 0; i < m_limbTypes.size(); ++i)
        if (strcasecmp(name, kQvLimbTemplateNames[i]) == 0) return m_limbTypes[i] ? m_limbTypes[i]->templateLump : nullptr;
    return nullptr;
}

void CPedBodyForm::SplitModels(QV::Lump* top, QV::Lump* bottom, std::uint64_t& mask, std::uint64_t& bottomMask) const {
    // The mask comes in as the bones the body still has and goes out as the top half's share. With
    // top bones 0xF0 and bottom bones 0x0F, a mask of 0x73 becomes 0x70 for the top and 0x03 for
    // the bottom.
    const std::uint64_t topMask = mask & m_topBones;
    const std::uint64_t lowMask = mask & m_bottomBones;
    const auto bind = [this](QV::Lump* lump, std::uint64_t partMask) {
        QV::SkinnedModel* skinned = lump ? qv_Lump_GetSkinnedModel(lump) : nullptr;
        QV::Model* part = FindPartModel(partMask);
        // A half with no model in the table keeps the mesh it had, yet the masks are still
        // divided.
        if (skinned && part) qv_SkinnedModel_SetMesh(skinned, part);
    };
    bind(top, topMask);
    bind(bottom, lowMask);
    mask = topMask;
    bottomMask = lowMask;
}

// Builds the form from a model at hand: the model gets a reference, the parts lump becomes this
// object's to delete, and the cross-section material is kept as a bare pointer that must stay
// valid as long as this object uses it.
CPedBodyForm::CPedBodyForm(QV::Model* model, QV::Lump* partsLump, QV::Material* crossSection)
    : m_crossSection(crossSection), m_partsLump(partsLump) {
    if (model) {
        model->AddRef();
        m_model = model;
    }
}

CPedBodyForm::~CPedBodyForm() {
    // The types go first: their templates hold bodies with references to the shapes.
    for (qvDynAccessoryType** type : {&m_bodyType, &m_lowerHalfType}) {
        if (*type) (*type)->Release();
        *type = nullptr;
    }
    for (qvDynAccessoryType*& limb : m_limbTypes) {
        if (limb) limb->Release();
        limb = nullptr;
    }
    for (qvShape** shape : {&m_bodyShape, &m_lowerHalfShape, &m_bodyBox, &m_plateShape}) {
        if (*shape) (*shape)->Release();
        *shape = nullptr;
    }
    delete m_partsLump;
    // Each table entry holds one reference. The full model may be entered there as well, which is
    // why m_model's own reference is released separately below.
    for (auto& [mask, model] : m_partModels) qv_Model_Release(model);
    m_partModels.clear();
    if (m_model) qv_Model_Release(m_model);
    delete m_bodyLump;
}

// ---- Part models -------------------------------------------------------------------------------------------

QV::Model* CPedBodyForm::BuildPartModel(std::uint64_t mask, const char* name) {
    // An entry already in the table wins, so a premade part is not replaced by a cut one and a
    // repeated mask costs nothing.
    if (QV::Model* existing = FindPartModel(mask)) return existing;
    if (!m_model || !m_model->appData || !m_model->appData->skin) return nullptr;
    const QV::ModelAppData& full = *m_model->appData;
    QV::Material* capMaterial = m_crossSection;
    // With no cross-section material the caps borrow the material of the body's first face, and
    // the cutter is told through its flag that no real one was given.
    if (!capMaterial && !full.faces.empty()) capMaterial = full.faces.front().material;

    std::vector<QV::ModelAppFace> faces;
    if (!PedBody_CutFaces(full, mask, capMaterial, m_crossSection != nullptr, &faces)) return nullptr;

    // Sized to what it holds: every vertex of the full model, the kept triangles and the caps.
    const QV::ModelContext context;
    QV::Model* part = qv_Model_Create(full.VertexCount(), static_cast<int>(faces.size()), &context, kCutModelName, 0);
    if (!part || !part->appData) {
        if (part) qv_Model_Release(part);
        qv_Log("PEDS: no memory for the body part %s", name ? name : "");
        return nullptr;
    }
    QV::ModelAppData& app = *part->appData;
    // Every vertex is copied, including those the kept faces no longer use, so the face indices
    // and the per-vertex skin data copied below still fit without renumbering.
    for (std::size_t v = 0; v < full.vertices.size(); ++v) {
        app.vertices[v].position = full.vertices[v].position;
        app.vertices[v].renderGroup = nullptr;
        app.vertices[v].renderCount = 0;
    }
    std::copy(faces.begin(), faces.end(), app.faces.begin());
    app.skin = new QV::ModelSkinData(*full.skin);
    app.flags |= QV::kModelApp_Skinned;
    part->modelFlags |= QV::kModelFlag_Skinned;
    // The faces, skin and skinned flags must be in place before this call, and the batches that
    // take the callback are read after it.
    qv_Model_Finalise(part, kModelFinalise_All, &context);
    if (part->geometry) {
        for (QV::ModelPart& batch : part->geometry->parts) batch.materialCallback = &CPedBodyForm::SwapMaterial;
    }
    qv_Model_SetName(part, name);
    // Freed only after finalising, which works from this data.
    qv_Model_FreeAppData(part);
    m_partModels[mask] = part;  // the creation's reference is the table's
    return part;
}

void CPedBodyForm::BuildPartModels() {
    if (m_partModelsBuilt) return;
    // Set before the work, so a second call does nothing even if some parts could not be built.
    m_partModelsBuilt = true;
    QV::Lump* parts = m_partsLump;
    // TakePremadeParts deletes the lump, so the member is cleared first to keep the destructor
    // from deleting it again.
    m_partsLump = nullptr;
    TakePremadeParts(parts);
    // The derived masks are worked out afresh from the stored names and limb masks, because the
    // steps below cut by m_topBones, m_bottomBones and m_allBones.
    SetSlotsAndLimbs(m_slotNames, m_limbMasks);
    BuildPartModel(m_topBones, "Top");
    BuildPartModel(m_bottomBones, "Bottom");
    // The uncut body is the entry for all bones, so a lookup with nothing missing finds it without
    // a cut.
    if (m_model) Enter(m_allBones, m_model);
    for (const LimbName& limb : kQvLimbNames) BuildPartModel(LimbMask(limb.limb), limb.alone);
    // The values 1 to 31 cover every combination of one to five missing limbs.
    for (unsigned missing = 1; missing < 32; ++missing) {
        std::string name;
        std::uint64_t mask = m_allBones;
        for (unsigned bit = 0; bit < 5; ++bit) {
            if (!(missing & (1u << bit))) continue;
            name += kQvLimbNames[bit].missing;
            // XOR removes a limb as long as the limb masks do not overlap; a bone shared by two
            // missing limbs would be switched on again. With all bones 0xFF, left arm 0x30 and
            // head 0x80, combination 5 leaves 0x4F.
            mask ^= LimbMask(kQvLimbNames[bit].limb);
        }
        // A limb without bones changes nothing, so different combinations can reach the same mask:
        // with an empty head mask, combination 5 equals combination 1 and is skipped here.
        if (mask == m_allBones || FindPartModel(mask)) continue;
        BuildPartModel(mask, name.c_str());
        // The halves let a damaged body still be split at the waist. When only legs are missing
        // the top half is normally the complete one, and the "Top" model is found instead of being
        // cut again.
        BuildPartModel(mask & m_topBones, name.c_str());
        BuildPartModel(mask & m_bottomBones, name.c_str());
    }
    // This has to come last, since all the cuts above read the full model's app data.
    if (m_model) qv_Model_FreeAppData(m_model);
}

void CPedBodyForm::BuildBodyParts() {
    if (m_partsBuilt) return;
    m_partsBuilt = true;
    // The slot names must have been set by now, because the part masks and the bone indices below
    // both come from them.
    BuildPartModels();
    // The physics templates (BuildPhysics) follow, once the slots' bones below are known: the ped type
    // builds them with its parameters.
    for (int slot = 1; slot < kSlotCount; ++slot) {
        const std::string& name = m_slotNames[static_cast<std::size_t>(slot)];
        const int bone = name.empty() || !m_model ? -1 : qv_Skeleton_FindBone(m_model, name.c_str());
        // Slot bones are stored in a byte and kNoBone marks an empty slot, so an index at or above
        // it cannot be kept. Such a bone is reported and its slot stored as empty, like a name the
        // skeleton does not know.
        if (bone >= kNoBone) {
            PedType_Report("Bone %s of slot %d has the index %d, past what a slot holds; the slot has no bone", name.c_str(),
                           slot, bone);
        }
        m_slotBones[static_cast<std::size_t>(slot)] = bone >= 0 && bone < kNoBone ? static_cast<std::uint8_t>(bone) : kNoBone;
    }
    // left out(content): the limb bones bound to the skeleton of the body and of every part model
    // (BindLimbBones), with the physics templates' reference frame (a skeleton keeps no bound bones: the
    // skin services name the binding but no description says what it keeps or who reads it).
}

QV::Model* CPedBodyForm::FindPartModel(std::uint64_t mask) const {
    const auto it = m_partModels.find(mask);
    return it != m_partModels.end() ? it->second : nullptr;
}

void CPedBodyForm::Enter(std::uint64_t mask, QV::Model* model) {
    QV_ASSERT_MSG(model, "Enter needs its model");
    // The new reference is taken before the old one is released, so entering the same model again
    // under its mask cannot drop its last reference.
    model->AddRef();
    QV::Model*& slot = m_partModels[mask];
    if (slot) qv_Model_Release(slot);
    slot = model;
}

void CPedBodyForm::TakePremadeParts(QV::Lump* partsLump) {
    if (!partsLump) return;
    for (QV::Lump* child = partsLump->GetChild(0); child; child = child->nextSibling) {
        QV::LumpObject* object = child->GetObject();
        QV::Model* model = object ? object->GetModel() : nullptr;
        if (!model) continue;
        const char* name = child->GetName() ? child->GetName() : "";
        const char* end = name + std::strlen(name);
        std::uint64_t mask = 0;
        const auto [at, error] = std::from_chars(name, end, mask, 16);
        // The whole name has to be hexadecimal digits: "1F" is the mask of bones 0 to 4, while
        // "0x1F" stops at the x and is skipped. An empty name or a value beyond 64 bits fails as
        // well.
        if (error != std::errc() || at != end || name == end) {
            qv_Log("PEDS: premade body part \"%s\" is not named by a hexadecimal bone mask; skipped", name);
            continue;
        }
        Enter(mask, model);
    }
    // The entered models outlive the tree through the references Enter added.
    delete partsLump;
}

int CPedBodyForm::DominantBone(int vertex) const {
    // Works only while the full model has its app data, so vertex queries belong before
    // BuildPartModels; otherwise the answer is -1.
    return m_model && m_model->appData ? PedBody_DominantBone(*m_model->appData, vertex) : -1;
}

QV::Material* CPedBodyForm::CapMaterial(const QV::Model* model) const {
    QV::Material* material = m_crossSection;
    if (!material && model) {
        // The finished geometry is the second source because a model whose app data was freed has
        // its materials only there. The caller receives a reference it must release.
        if (model->appData && !model->appData->faces.empty()) {
            material = model->appData->faces.front().material;
        } else if (model->geometry && !model->geometry->parts.empty()) {
            material = model->geometry->parts.front().material;
        }
    }
    return material ? qv_Material_AddRef(material) : nullptr;
}

bool CPedBodyForm::SwapMaterial(QV::Lump* drawn, QV::Material** material, const qvM34* /*world*/,
                                QV::ModelPart* /*part*/, int /*index*/) {
    // The body's own looks: the first active swap of the batch's material draws it in the texture this ped
    // was given (a texture entry keeps one material for every damage look).
    const std::vector<PedTextureSwap>* swaps = Lump_GetPedTextureSwaps(drawn);
    // The models are shared between peds, so the ped's look is read from the lump being drawn.
    // Without swaps the batch keeps its material.
    if (!swaps || !material) return true;
    for (const PedTextureSwap& swap : *swaps) {
        if (!swap.active || swap.replaced != *material || !swap.replacement) continue;
        *material = swap.replacement;
        // left out(graphics/render): the lump marked tinted with the blood colour of its type's "BloodIndex"
        // (the displayed damage as the amount while bleeding): the renderer keeps no tint apart from the
        // lump's colour, and no shader reads a lump's colour, so nothing would show it.
        break;
    }
    return true;
}

// ---- Bone mapping ------------------------------------------------------------------------------------------

bool CPedBodyForm::MapBones(bool needFingers, const CLuaPedBones& bones, bool makeNoLegs) {
    using B = CLuaPedBones;
    std::array<std::string, kSlotCount> slots;
    bool ok = true;
    const auto& list = [&bones](B::List which) -> const std::vector<std::string>& { return bones.Get(which).Items; };
    // A list that must name at least `least` bones; the names go to the slots given, in order.
    const auto needs = [&](B::List which, std::size_t least, const char* what, std::initializer_list<int> into) {
        const std::vector<std::string>& names = list(which);
        // A list that is too short fills none of its slots, even when it names some bones, and
        // makes MapBones return false. The remaining lists are still read, so one call reports all
        // the short ones.
        if (names.size() < least) {
            PedType_Report("Not Enough bones in %s", what);
            ok = false;
            return;
        }
        // The names are taken without a further size check, so a call must not pass more slots
        // than the least count it asks for.
        std::size_t k = 0;
        for (int slot : into) slots[static_cast<std::size_t>(slot)] = names[k++];
    };
    // A list whose first name fills the slot when there is one; its absence is only reported.
    const auto optional = [&](B::List which, const char* what, int slot) {
        const std::vector<std::string>& names = list(which);
        if (names.empty()) {
            if (what) PedType_Report("No bone for %s", what);
            return;
        }
        slots[static_cast<std::size_t>(slot)] = names.front();
    };
    needs(B::kTorso, 2, "Torso", {9, 10});
    // The third torso bone may be absent without a report.
    if (list(B::kTorso).size() > 2) slots[11] = list(B::kTorso)[2];
    needs(B::kHead, 1, "Head", {8});
    needs(B::kLeftArm, 2, "Left Arm", {4, 12});
    needs(B::kRightArm, 2, "Right Arm", {5, 13});
    optional(B::kLeftHand, "Left Hand", 15);
    optional(B::kRightHand, "Right Hand", 16);
    if (needFingers) {
        optional(B::kLeftFinger, "Left Finger", 17);
        optional(B::kRightFinger, "Right Finger", 18);
    }
    // The first leg bone goes to the higher slot: a left leg list of "A", "B" puts A in slot 6 and
    // B in slot 2. The arms follow the same pattern with 4 and 12.
    needs(B::kLeftLeg, 2, "Left Leg", {6, 2});
    needs(B::kRightLeg, 2, "Right Leg", {7, 3});
    needs(B::kPelvis, 1, "Pelvis", {14});
    // These lists pass no name, so their absence is not reported.
    optional(B::kRibs, nullptr, 19);
    optional(B::kBoobs, nullptr, 20);
    optional(B::kZimmer, nullptr, 21);
    optional(B::kWheelchair, nullptr, 22);
    optional(B::kScooter, nullptr, 23);

    // Stored before the limb masks are worked out, because the lookup below reads the names from
    // the member.
    m_slotNames = slots;
    const auto subtree = [this](int slot) {
        const std::string& name = m_slotNames[static_cast<std::size_t>(slot)];
        return name.empty() ? std::uint64_t{0} : MaskOfBoneNamed(name.c_str());
    };
    std::array<std::uint64_t, 5> limbs{};
    limbs[kLeftArm] = subtree(4);
    limbs[kRightArm] = subtree(5);
    limbs[kHead] = subtree(8);
    // With makeNoLegs the leg limb starts at its second bone, so the first one counts as part of
    // the core and stays on the body when the leg is missing.
    limbs[kLeftLeg] = subtree(makeNoLegs ? 2 : 6);
    limbs[kRightLeg] = subtree(makeNoLegs ? 3 : 7);
    SetSlotsAndLimbs(slots, limbs);
    return ok;
}

// ---- Masks -------------------------------------------------------------------------------------------------

int CPedBodyForm::BoneCount() const {
    if (const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(m_model)) return static_cast<int>(skeleton->bones.size());
    // Before the skeleton exists the bones are counted from the app data's skin.
    if (m_model && m_model->appData && m_model->appData->skin) return static_cast<int>(m_model->appData->skin->bones.size());
    return 0;
}

int CPedBodyForm::ParentOf(int bone) const {
    if (bone < 0 || bone >= BoneCount()) return -1;
    if (qv_Model_GetSkeleton(m_model)) return qv_Skeleton_GetParent(m_model, bone);
    // The range check above protects this access: without a skeleton, BoneCount is above zero only
    // when the app data and its skin exist.
    const int parent = m_model->appData->skin->bones[static_cast<std::size_t>(bone)].parentOffset;
    return parent < BoneCount() ? parent : -1;
}

std::uint64_t CPedBodyForm::SubtreeMask(int bone) const {
    const int count = BoneCount();
    if (bone < 0 || bone >= count) return 0;
    std::uint64_t mask = 0;
    // Only bones 0 to 63 have a bit in the mask. With the parents -1, 0, 1, 0 for bones 0 to 3,
    // the subtree of bone 1 is bones 1 and 2, so the mask is 0x6.
    for (int b = 0; b < count && b < 64; ++b) {
        // Up the parents (bounded: a malformed table may loop) until the bone or the root.
        int at = b;
        for (int step = 0; step <= count && at >= 0; ++step) {
            if (at == bone) {
                mask |= std::uint64_t{1} << b;
                break;
            }
            at = ParentOf(at);
        }
    }
    return mask;
}

std::uint64_t CPedBodyForm::MaskOfBoneNamed(const char* name) const {
    // A bone index outside the model's range gives an empty mask, so an unknown name adds no
    // bones.
    return m_model ? SubtreeMask(qv_Skeleton_FindBone(m_model, name)) : 0;
}

int CPedBodyForm::FindSlot(const char* boneName) const {
    if (!boneName) return -1;
    // Slot 0 is not searched, as the slots that carry bones start at 1. If two slots name the same
    // bone the lower one is returned.
    for (int slot = 1; slot < kSlotCount; ++slot) {
        const std::string& name = m_slotNames[static_cast<std::size_t>(slot)];
        if (!name.empty() && strcasecmp(name.c_str(), boneName) == 0) return slot;
    }
    return -1;
}

std::uint64_t CPedBodyForm::LimbMask(int limb) const {
    // A number outside the range answers with the left arm's mask instead of reading past the
    // array.
    return limb >= kLeftArm && limb <= kHead ? m_limbMasks[static_cast<std::size_t>(limb)] : m_limbMasks[kLeftArm];
}

void CPedBodyForm::SetSlotsAndLimbs(const std::array<std::string, kSlotCount>& slotNames,
                                    const std::array<std::uint64_t, 5>& limbMasks) {
    m_slotNames = slotNames;
    m_limbMasks = limbMasks;
    const int count = BoneCount();
    // Shifting a 64-bit value by 64 is undefined, so a full set is written out directly; 5 bones
    // give 0x1F.
    m_allBones = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    std::uint64_t limbs = 0;
    for (std::uint64_t mask : m_limbMasks) limbs |= mask;
    m_coreBones = m_allBones & ~limbs;
    // The body divides at slot 10, the second torso bone: it and everything below it in the
    // hierarchy are the top. With no such name the top is empty and the bottom is the whole body.
    m_topBones = m_slotNames[10].empty() ? 0 : MaskOfBoneNamed(m_slotNames[10].c_str());
    // Taken as the complement, so that no bone falls in both halves or in neither.
    m_bottomBones = m_allBones & ~m_topBones;
}
