// QV::Material: the engine's surface description, shared by models, lumps, decals and fonts.
//
// This is the material's identity and the values the content and model code read: flags, the diffuse
// colour, the name (without extension) with its short name and case-blind hash, the effect name and the
// index slot the model writer fills. Textures, samplers, GPU constants and the effect binding belong to
// the renderer and join it there.
//
// Reference counted (interlocked, one reference at creation); every holder takes its own.
#pragma once

#include "engine/system/memory/qv_ClearMemory.h"
#include "engine/system/objects/qv_ReferenceCount.h"

#include <cstdint>
#include <string>

namespace QV {

class Lump;

// Material flags.
inline constexpr std::uint32_t kMaterialFlag_DoubleSided = 0x1;
// Picked by a material pass (saving, listing) or a highlight; such materials count as see-through to the
// model drawing code (kept out of pass-1 queues and off a lump's opaque mark).
inline constexpr std::uint32_t kMaterialFlag_Marked = 0x4;
inline constexpr std::uint32_t kMaterialFlag_Lit = 0x80;
inline constexpr std::uint32_t kMaterialFlag_OldStyle = 0x400;
inline constexpr std::uint32_t kMaterialFlag_Unpickable = 0x8000;
inline constexpr std::uint32_t kMaterialFlag_NotDrawn = 0x10000;  // parts resolving to it are not drawn

class Material : public ClearMemory, public ThreadedReferenceCount {
public:
    // A named material, white and opaque.
    explicit Material(const char* name);
    // A named material of an ARGB colour.
    static Material* MaterialWithColour(const char* name, std::uint32_t argb);
    ~Material() override = default;

    // Stores the name cut at its last "." and derives the short name and the hash; null empties it.
    void SetName(const char* name);
    const std::string& GetName() const { return mName; }
    const std::string& GetShortName() const { return mShortName; }
    std::uint32_t GetNameHash() const { return mNameHash; }
    // Stores the effect's name in lower case (null: none).
    void SetEffect(const char* effectName);
    const std::string& GetEffectName() const { return mEffectName; }
    // Replaces this material's definition by other's (its name included; references unchanged).
    void CopyFrom(const Material& other);

    std::uint32_t mFlags = kMaterialFlag_Lit;
    float mDiffuseColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t mSurfaceFlags = 0;
    std::uint32_t mRayFilter = 0;   // tested by ray casts that filter faces by material
    std::int32_t mSubstance = 0;
    std::int32_t mSubstance2 = -1;
    std::int32_t mTypeIndex = 0;    // into the material type table of the renderer
    std::int32_t mTableIndex = -1;  // written by the model writer while it lists a model's materials
    std::string mFileName;          // the file the material was read from, when it was

protected:
    // At the last release the material leaves the loader's material register.
    void OnRelease(std::int32_t newCount) override;

private:
    std::string mName;
    std::string mShortName;
    std::uint32_t mNameHash = 0;
    std::string mEffectName;
};

}  // namespace QV

// Releases one reference: the material while references remain, null once it was the last.
QV::Material* qv_Material_Release(QV::Material* material);

// The first material of the lump's hierarchy whose name or file name equals name, ignoring case; null
// when none does (or for a null lump or name).
QV::Material* qv_Lump_FindMaterialByName(QV::Lump* lump, const char* name);

// Sets the marked flag; 0, so that it serves as a callback of material walks.
int qv_Material_Mark(QV::Material* material);

// Installs the material reference operations the lump code uses for its material overrides (done by
// the first material made).
void qv_Material_InstallLumpHooks();
