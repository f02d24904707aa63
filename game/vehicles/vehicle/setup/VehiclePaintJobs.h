// A vehicle's paint jobs (skins): the skin map read from its set-up file and the game-wide paint-job
// table, and the four material caches through which a paint job is put on and taken off.
//
// Skin map: paint-job name (as written) -> {material map: replaced material name -> replacement name, both
// lower case; shrapnel colours; for a game-wide job its paint material name}. Ordered by name: a paint
// job's index is its position in that order, and "the number of jobs" is the index of a name that is not
// there.
//
// Caches (each entry holds one reference on its material, released with the cache):
//   loaded       replacement and smash materials by name (the reader preloads a job's replacements);
//   base         the model's own materials by lower-cased name;
//   inForce      replaced name -> the replacement the model wears now;
//   clones       per-vehicle copies of a material put on twice, keyed "replaced>material".
//
// Threads: the game-update thread only, like the rest of the vehicle.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/car/VehicleMaterialNames.h"

namespace QV {
class Lump;
class Material;
}

// The "PaintJob" replay item: the previous and the new index, one byte each; an index a byte cannot hold is
// written as this, and playing it back leaves the paint as it is.
inline constexpr int kVehiclePaintJobItemSize = 2;
inline constexpr std::uint8_t kVehiclePaintJobUnrepresentable = 255;
// A replacement material's path ("<vehicle name>\<replacement>") longer than this is refused.
inline constexpr std::size_t kVehicleMaterialPathLimit = 1024;

struct VehiclePaintJob {
    std::map<std::string, std::string> materialMap;
    std::vector<qvV4> shrapnel;
    std::string paintMaterial;  // a game-wide job's "paint" material, else empty
};

// Name -> material, one reference held per entry.
class VehicleMaterialCache {
public:
    VehicleMaterialCache() = default;
    VehicleMaterialCache(const VehicleMaterialCache&) = delete;
    VehicleMaterialCache& operator=(const VehicleMaterialCache&) = delete;
    ~VehicleMaterialCache() { Clear(); }

    QV::Material* Find(const std::string& name) const;
    // Files the material under the name with a reference of its own (an entry already there is released
    // first). Null is not filed.
    void Put(const std::string& name, QV::Material* material);
    // The entry under the name goes (its reference released).
    void Remove(const std::string& name);
    // Every entry holding the old material holds the new one; the references move accordingly. True when
    // any entry changed.
    bool Replace(QV::Material* old_material, QV::Material* new_material);
    bool Holds(const QV::Material* material) const;
    void Clear();
    bool Empty() const { return m_entries.empty(); }
    const std::map<std::string, QV::Material*>& Entries() const { return m_entries; }

private:
    std::map<std::string, QV::Material*> m_entries;
};

struct VehiclePaintState {
    std::map<std::string, VehiclePaintJob> jobs;
    std::vector<qvV4> defaultShrapnel;
    qvV4 shrapnel[2] = {};  // the current colours: the first and the last of the applicable list
    VehicleMaterialCache loaded;
    VehicleMaterialCache base;
    VehicleMaterialCache inForce;
    VehicleMaterialCache clones;
    // The copies the vehicle made of its paint (ClonePaintMaterial), which it wears as they are; a copy
    // another vehicle made (on a model it shares with this one) is copied again. Not references: each
    // lives in the caches above while the vehicle wears it.
    std::vector<const QV::Material*> ownCopies;
};

// Does a material need a copy of its own on each vehicle that wears it (its texture table takes the
// vehicle decal's image in slot 15)?
bool VehiclePaint_NeedsOwnCopy(const QV::Material* material);
// Marks every model of the hierarchy that wears the material as never shared: a vehicle's copy of a
// material is put on the models it loaded, and another vehicle loading the same names (its split half,
// another car of its kind) must get a copy of the model to make its own paint on, not the model itself.
void VehiclePaint_KeepModelsWearing(QV::Lump* root, const QV::Material* material);
