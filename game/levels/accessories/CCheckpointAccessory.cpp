/*
 * Turns the description of a checkpoint type into a gate or cylinder shape plus two optional
 * variant types, then builds a checkpoint from them for an instance of the type. Initialise has to
 * run before instances are bound, because OnInstanceCreated reads the shape and variant types it
 * stored. The instance's world matrix places the checkpoint's geometry, while its local matrix
 * places the variant lumps beside it. The finished checkpoint is handed to the current track.
 */
#include "game/levels/accessories/CCheckpointAccessory.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "game/core/CConfig.h"
#include "game/levels/accessories/IAccessoryTrack.h"
#include "game/levels/data/LevelDataNames.h"
#include "game/levels/accessories/CCheckpointCylinder.h"
#include "game/levels/accessories/CCheckpointPlane.h"
#include "game/levels/accessories/CGameTrackAccessoryTypes.h"
#include "game/levels/accessories/CheckpointReplay.h"

namespace {

// The texture profile the variant types load with, as the track's own accessory types.
constexpr const char* kQvVariantTextureProfile = "acc";

// Sets *value when the key is present.
void ReadSet(const std::string& text, const char* key, float* value) {
    // Reading into a local keeps the default in *value when the key is absent.
    float read = 0.0f;
    if (qv_Text_GetFloat(text, key, &read)) *value = read;
}
// Adds to *value when the key is present.
void ReadAdd(const std::string& text, const char* key, float* value) {
    float read = 0.0f;
    if (qv_Text_GetFloat(text, key, &read)) *value += read;
}

std::string TrimmedValue(std::string text) {
    // std::isspace is undefined for negative values, so characters go through unsigned char. Text
    // of blanks alone comes out empty, which LoadVariant treats as no variant.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

void ReleaseVariantType(qvDynAccessoryType*& type) {
    if (type) type->Release();
    // Clearing the pointer lets Initialise release and reload without giving the same reference
    // back twice.
    type = nullptr;
}

// A variant lump placed and hung first under the parent of the base lump, hidden.
void HangVariant(QV::Lump* variant, QV::Lump* base) {
    if (!variant) return;
    if (base && base->parent) base->parent->AttachChild(variant);
}

}  // namespace

CCheckpointAccessory::~CCheckpointAccessory() {
    ReleaseVariantType(m_nextType);
    ReleaseVariantType(m_deactivatedType);
}

int CCheckpointAccessory::Initialise(qvDynAccessoryType* type, const char* parameters) {
    Checkpoint_RegisterReplayType();
    std::string text = parameters ? parameters : "";
    // The whole text is lowered, values included, so variant names reach the loader in lower case
    // too.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    ReadShape(text, type);
    // The references of an earlier call are given back before the members are overwritten. A
    // variant that fails to load leaves null and does not change the result.
    ReleaseVariantType(m_nextType);
    ReleaseVariantType(m_deactivatedType);
    m_nextType = LoadVariant(text, "next");
    m_deactivatedType = LoadVariant(text, "deactivated");
    return 0;
}

void CCheckpointAccessory::ReadShape(const std::string& text, qvDynAccessoryType* type) {
    // A template without models has no bounds: its gate starts as a point at its origin.
    qvBox bounds{};
    if (!type || !type->templateLump || QV::Lump::GetHierarchyBounds(type->templateLump, &bounds, nullptr) != 0) {
        bounds = qvBox{};
    }
    m_top = bounds.max.y;
    m_bottom = bounds.min.y;
    m_left = bounds.min.x;
    m_right = bounds.max.x;
    m_radius = kDefaultRadius;
    m_isCylinder = false;
    ReadSet(text, "top", &m_top);
    ReadSet(text, "bottom", &m_bottom);
    // Adjustments come after the absolute keys, so they apply to whichever value stands: top 5
    // with adjust_top 1 gives 6, and a template maximum of 3 without a top key gives 4.
    ReadAdd(text, "adjust_top", &m_top);
    ReadAdd(text, "adjust_bottom", &m_bottom);
    float radius = 0.0f;
    // The presence of the key picks the cylinder. Returning here leaves left and right at the
    // template's bounds, which a cylinder does not use.
    if (qv_Text_GetFloat(text, "radius", &radius)) {
        m_radius = radius;
        m_isCylinder = true;
        return;
    }
    ReadSet(text, "left", &m_left);
    ReadSet(text, "right", &m_right);
    ReadAdd(text, "adjust_left", &m_left);
    ReadAdd(text, "adjust_right", &m_right);
}

qvDynAccessoryType* CCheckpointAccessory::LoadVariant(const std::string& text, const char* key) {
    std::string name;
    if (!qv_Text_GetValue(&name, key, text)) return nullptr;
    name = TrimmedValue(name);
    // The name is checked before it is joined to the folder, since it comes from the description
    // and becomes part of a path.
    if (name.empty() || !Level_CheckDataName("Checkpoint variant", name)) return nullptr;
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt(kQvVariantTextureProfile);
    const std::string folder = std::string(kQvAccessoriesFolder) + name;
    qvDynAccessoryType* type = qv_DynAccessoryType_FindOrLoad(folder.c_str(), context);
    if (!type) qv_Log("Checkpoint: could not load the %s accessory %s", key, name.c_str());
    return type;
}

QV::Lump* CCheckpointAccessory::CreateNextLump(const qvM34& matrix) {
    return m_nextType ? m_nextType->CreateInstanceAt(&matrix, nullptr) : nullptr;
}

QV::Lump* CCheckpointAccessory::CreateDeactivatedLump(const qvM34& matrix) {
    return m_deactivatedType ? m_deactivatedType->CreateInstanceAt(&matrix, nullptr) : nullptr;
}

void CCheckpointAccessory::OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) {
    (void)type, (void)data;
    if (!instance) return;
    IAccessoryTrack* track = IAccessoryTrack::GetCurrent();
    if (!track) {
        qv_Log("Checkpoint %s: bound outside a race's track, no checkpoint made", instance->GetName());
        return;
    }
    qvM34 world;
    instance->GetWorldMatrix(&world);
    std::unique_ptr<CCheckpoint> checkpoint;
    if (m_isCylinder) {
        checkpoint = std::make_unique<CCheckpointCylinder>(instance, world, m_radius, m_top, m_bottom);
    } else {
        // The width is measured before construction because the gate's constructor divides by it.
        // It counts only X and Z: left -3 and right 3 on a level unit X axis give 6, on an upright
        // one 0. The negated comparison also refuses NaN.
        const float width = CCheckpointPlane::GateWidth(world, m_left, m_right);
        // A gate without width has no direction to cross it in.
        if (!(width > 0.0f) || !std::isfinite(width)) {
            qv_Log("Checkpoint %s: a gate of no width (left %f, right %f) is refused", instance->GetName(),
                   static_cast<double>(m_left), static_cast<double>(m_right));
            return;
        }
        checkpoint = std::make_unique<CCheckpointPlane>(instance, world, m_top, m_bottom, m_left, m_right);
    }
    // The variants hang under the instance's parent, so they take its local matrix; the world
    // matrix would apply the parent's transform twice.
    const qvM34 placement = instance->localMatrix;
    checkpoint->DeactivatedLump = CreateDeactivatedLump(placement);
    checkpoint->NextLump = CreateNextLump(placement);
    // Each variant is hung first, so the next lump ends up ahead of the deactivated one. Both
    // start hidden to match the initial display state, which shows the base lump alone. Either may
    // be null.
    for (QV::Lump* variant : {checkpoint->DeactivatedLump, checkpoint->NextLump}) {
        HangVariant(variant, instance);
        Checkpoint_HideLump(variant);
    }
    // Ownership moves to the track here, so the checkpoint must be complete by now and is not
    // touched afterwards.
    track->AddCheckpoint(std::move(checkpoint));
}
