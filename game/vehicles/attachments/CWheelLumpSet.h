// CWheelLumpSet: one of a wheel's six looks (rim, damaged rim, tyre, punctured, derimmed, detached tyre),
// loaded from the wheel's model folder. A set holds one or more stage lumps, each shown from a damage
// percentage on; only one stage hangs under the set's parent lump at a time, and the parent lump is what
// the wheel attaches under its wheel or hub lump.
//
//   wheel or hub lump
//     '- parent lump "Part_parent_null_lump for <name>"   (the first stage's matrix from its file)
//          '- the current stage's lump                     (the wheel transform)
//
// Ownership: the set owns its parent lump and every stage lump wherever they hang; destroying the set
// takes each off its parent first. A punctured tyre's stages are kept sorted by percentage.
//
// Threads: the thread that sets the vehicle up and poses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/attachments/CWheelLumpHolder.h"
#include "game/vehicles/attachments/WheelModelSelector.h"

namespace QV {
class Lump;
class Material;
}  // namespace QV
class CComplicatedWheel;

// "[Vehicles]\WHEELS\<folder>\": where a wheel's models and parameter script live.
std::string WheelModels_FolderPath(const std::string& folder);
// Loads "<folder path>\<name>.CNT" synchronously with the cars' VRAM profile; null when it is missing
// or unreadable.
QV::Lump* LoadWheelLump(const std::string& folder, const char* name);

class CWheelLumpSet;
// Loads one more stage of the set (its lump from the folder, shown from value on, placed by transform)
// and, when it loads, gives that lump and everything below it the set's material. Null when it does not load.
QV::Lump* WheelPart_CreateWithMaterial(CWheelLumpSet& set, const std::string& folder, const char* name,
                                       const qvM34& transform, float value);

class CWheelLumpSet {
public:
    using Entry = WheelModelSelector::Entry;

    CWheelLumpSet() = default;
    CWheelLumpSet(const CWheelLumpSet&) = delete;
    CWheelLumpSet& operator=(const CWheelLumpSet&) = delete;
    ~CWheelLumpSet() { Destroy(); }

    // Loads the set's first stage (lump_name, else fallback) at 100 percent and makes the parent lump;
    // with texture_transform, the tyre material (material_name, else fallback_material) is loaded from
    // the folder and a clone of it is given to every lump of the stage. size, when non-zero, is the
    // set's height. False (logged) when no lump loads; the set is then empty.
    bool Load(CComplicatedWheel* owner, const std::string& folder_path, const std::string& folder,
              const char* lump_name, const char* fallback, const qvM34& matrix, bool attach, bool texture_transform,
              const std::string& material_name, const std::string& fallback_material, float size);
    // Loads one more stage shown from percentage on, with the given matrix; null when it does not load.
    QV::Lump* AddStage(const std::string& folder, const char* lump_name, const qvM34& matrix, float percentage);
    // The stage choice (WheelModelSelector): the last stage whose percentage is at most p (the first when
    // none is); the stage for damage a of b (SelectByRemaining); stages by increasing percentage, none
    // current; the first stage hung again when the current one hangs nowhere.
    void SelectByPercentage(float p) { m_selector.SelectByValue(p); }
    void SelectByDamage(float a, float b) { m_selector.SelectByRemaining(a, b); }
    void SortStages() { m_selector.SortEntries(); }
    void Reattach() { m_selector.Reattach(); }
    // Takes every lump off its parent and deletes it, releases the material; the set is empty after.
    void Destroy();

    // The cloned tyre material's texture-coordinate transform takes the wheel's six tyre texture floats.
    // The material keeps its own copy: whoever moves the wheel's floats (the tyre's scroll) calls this
    // again. Nothing without a cloned material.
    void UpdateTextureTransform();
    // Gives the lump and every lump below it the set's material, when the set has one.
    void ApplyMaterial(QV::Lump* lump) const;

    const std::vector<Entry>& GetEntries() const { return m_selector.GetEntries(); }
    QV::Lump* GetParentLump() const { return m_selector.GetParent(); }
    QV::Lump* GetFirstLump() const { return GetEntries().empty() ? nullptr : GetEntries().front().lump; }
    // The shown stage, or null.
    const Entry* GetCurrent() const { return m_selector.GetCurrent(); }
    WheelModelSelector& GetSelector() { return m_selector; }
    QV::Material* GetMaterial() const { return m_material; }
    bool IsMaterialOverridden() const { return m_materialOverridden != 0; }
    const std::string& GetName() const { return m_name; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    const qvV3& GetBoundsMin() const { return m_boundsMin; }
    const qvV3& GetBoundsMax() const { return m_boundsMax; }
    // The parent lump with the saved matrix (the first stage's own, from its file) as its base: the wheel
    // hangs it, takes it off and places it.
    CWheelLumpHolder& GetHolder() { return m_holder; }
    const CWheelLumpHolder& GetHolder() const { return m_holder; }

private:
    void LoadMaterial(const std::string& folder_path, const std::string& material_name,
                      const std::string& fallback_material, QV::Lump* lump);

    WheelModelSelector m_selector;           // its parent lump is the set's own
    CComplicatedWheel* m_owner = nullptr;
    std::string m_name;
    QV::Material* m_material = nullptr;  // one reference: the cloned tyre material
    std::uint8_t m_materialOverridden = 0;
    qvV3 m_boundsMin{};
    qvV3 m_boundsMax{};
    float m_width = 0.0f;
    float m_height = 0.0f;
    CWheelLumpHolder m_holder;            // the parent lump, the selector's too
};
