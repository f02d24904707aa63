// The "Variations" of a ped type: for each position on the body the textures or props a ped of the type
// may wear, as pedestrian record classes.
//   - CLuaPedPartTexture: "Name", "Weight" (1), "Skin" (the skin types it suits; empty: all) and the
//     material loaded for it (shared, one reference per holder);
//   - CLuaPedPartTextureArray: "Override" (the texture always used) and the textures, list[n] from 1;
//   - CLuaPedPartProp: "Name" (an accessory type; "NOT USED"/"NOT_USED" in it means no prop), "Weight" (1),
//     "FallsOff" (flag 0x1), "DropWhenRagdoll" (0x4, left out of network races), "DropWhenScared" (0x2),
//     "LoopingSample", "SoundType";
//   - CLuaPedPartPropArray: the props, list[n] from 1;
//   - CLuaPedVariations: "SkinTypes" and one list per position named by the position tables (texture
//     positions "Skin" 0 to "Face" 3, prop positions "Wig" 4 to "cycle" 19).
//
// A list has a current selection (-1: a free pick each time). Picks draw from the ped manager's generator
// through IPedRandom: a texture pick steps it once whenever it picks freely, a prop pick only when some
// weight takes part.
//
// Element userdata of a list go stale when the list is emptied or destroyed (as CLuaPedVector's).
//
// Threads: the thread that loads the ped types and creates the peds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/system/diag/qv_Assert.h"
#include "game/pedtypes/CLuaQVStringArray.h"
#include "game/pedtypes/CLuaTypeBinding.h"

class IPedRandom;
class qvDynAccessoryType;

namespace QV {
class Lump;
class Material;
}

// The prop flags a pick hands back.
inline constexpr std::uint32_t kPedPropFallsOff = 0x1u;
inline constexpr std::uint32_t kPedPropDropWhenScared = 0x2u;
inline constexpr std::uint32_t kPedPropDropWhenRagdoll = 0x4u;

// The texture positions.
inline constexpr std::int32_t kPedTexturePositionSkin = 0;
inline constexpr std::int32_t kPedTexturePositionFace = 3;

// What the prop picks need of the ped that is being dressed (the ped code above this library implements it):
// its generator, whether the race is a network race, the shared prop types by name, and the ped's props
// record that takes each prop made.
class IPedPropHost {
public:
    virtual ~IPedPropHost() = default;
    virtual IPedRandom& PropRandom() = 0;
    virtual bool InNetworkRace() const = 0;
    // The accessory type of a ped prop by name (loaded once, shared); null when it cannot be loaded.
    virtual qvDynAccessoryType* GetPropType(const std::string& name) = 0;
    // The prop's object attached at the position's bone; the body form's bone it went on, -1 for none.
    virtual std::int32_t AttachProp(QV::Lump* lump, qvDynAccessoryType* type, std::int32_t position,
                                    std::uint32_t flags, const std::string& loopingSample,
                                    const std::string& soundType) = 0;
};

class CLuaPedPartTexture {
public:
    static constexpr const char* LuaClassName = "CLuaPedPartTexture";
    static const LuaMethodEntry<CLuaPedPartTexture> LuaMethods[];

    CLuaPedPartTexture() = default;
    CLuaPedPartTexture(const CLuaPedPartTexture& other);
    CLuaPedPartTexture& operator=(const CLuaPedPartTexture& other);
    ~CLuaPedPartTexture();

    std::string Name;
    float Weight = 1.0f;
    CLuaQVStringArray Skin;

    QV::Material* GetMaterial() const { return m_material; }
    // Holds material (one reference taken over from the caller; null for none), releasing the one held.
    void AdoptMaterial(QV::Material* material);
    // Whether the texture suits the skin type (none given, or no skin list, or the list holds it).
    bool Suits(const char* skinType) const;

    // "INVALID NAME" without a name, else "Name = '%s'\r" "Weight = %f\r" "Skins = {\r" "}\r".
    std::string Dump() const;
    // A table applies its text-keyed fields, an object is copied; anything else is dropped.
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);

private:
    QV::Material* m_material = nullptr;  // one reference
};

class CLuaPedPartTextureArray {
public:
    static constexpr const char* LuaClassName = "CLuaPedPartTextureArray";
    static const LuaMethodEntry<CLuaPedPartTextureArray> LuaMethods[];

    CLuaPedPartTextureArray() = default;
    CLuaPedPartTextureArray(const CLuaPedPartTextureArray& other) { *this = other; }
    CLuaPedPartTextureArray& operator=(const CLuaPedPartTextureArray& other);

    std::string Override;
    float TotalWeight = 0.0f;
    std::int32_t CurrentSelection = -1;

    std::size_t Size() const { return m_textures.size(); }
    CLuaPedPartTexture& operator[](std::size_t index) {
        QV_ASSERT_MSG(index < m_textures.size(), "a part's texture is read by its place among them");
        return *m_textures[index];
    }
    const CLuaPedPartTexture& operator[](std::size_t index) const {
        QV_ASSERT_MSG(index < m_textures.size(), "a part's texture is read by its place among them");
        return *m_textures[index];
    }
    CLuaPedPartTexture& Append(const CLuaPedPartTexture& texture);
    void Clear();

    // Loads every texture's material for a type of the body form bodyformName at the texture position
    // (see the file comment of the .cpp for the folders); fixes the selection from "Override" while none is
    // set and sums the weights. A name that leaves no folder letter keeps a null material.
    void LoadMaterials(const std::string& bodyformName, std::int32_t position);
    // The current selection when it is valid, else a free pick among the textures that suit the skin type:
    // its material (null when it has none or nothing could be picked; index then stays as it was).
    QV::Material* Pick(IPedRandom& random, std::int32_t& index, const char* skinType) const;

    // "\t\t\t\tOverride = %s\r", then "\t\t\t\t[%4d]\t" and the texture's dump per texture from 0.
    std::string Dump() const;
    // A whole list: a table empties the list and appends one texture per value of each inner table (a
    // list of lists); an object is copied; anything else changes nothing.
    void Read(IStack& stack);
    // A position's entry: a table appends one texture per value, whatever its key.
    void ReadElement(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);

private:
    std::vector<std::unique_ptr<CLuaPedPartTexture>> m_textures;
    CPedListToken m_token;
};

class CLuaPedPartProp {
public:
    static constexpr const char* LuaClassName = "CLuaPedPartProp";
    static const LuaMethodEntry<CLuaPedPartProp> LuaMethods[];

    std::string Name;
    float Weight = 1.0f;
    bool FallsOff = false;
    bool DropWhenRagdoll = false;
    bool DropWhenScared = false;
    std::string LoopingSample;
    std::string SoundType;

    // Whether the name stands for no prop ("NOT USED" or "NOT_USED" in it, case matters).
    bool IsUnused() const;
    // "INVALID NAME" without a name, else "Name = '%s' Weight = %f FallsOff = %s DropWhenRagdoll = %s
    // DropWhenScared = %s\r".
    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaPedPartPropArray {
public:
    static constexpr const char* LuaClassName = "CLuaPedPartPropArray";
    static const LuaMethodEntry<CLuaPedPartPropArray> LuaMethods[];

    CLuaPedPartPropArray() = default;
    CLuaPedPartPropArray(const CLuaPedPartPropArray& other) { *this = other; }
    CLuaPedPartPropArray& operator=(const CLuaPedPartPropArray& other);

    std::int32_t CurrentSelection = -1;

    std::size_t Size() const { return m_props.size(); }
    CLuaPedPartProp& operator[](std::size_t index) {
        QV_ASSERT_MSG(index < m_props.size(), "a part's prop is read by its place among them");
        return *m_props[index];
    }
    const CLuaPedPartProp& operator[](std::size_t index) const {
        QV_ASSERT_MSG(index < m_props.size(), "a part's prop is read by its place among them");
        return *m_props[index];
    }
    CLuaPedPartProp& Append(const CLuaPedPartProp& prop);
    void Clear();

    // The prop a ped wears here: the current selection when valid, else a free pick by weight among the
    // props that take part (in a network race not the "DropWhenRagdoll" ones; the last prop when rounding
    // leaves none). flags become the chosen prop's flags outside a network race (0 in one), and its
    // looping sample and sound type are copied when set. Null for an empty list, a zero sum, or a prop
    // that stands for none (its flags still set). The caller makes the prop's object.
    const CLuaPedPartProp* Choose(IPedRandom& random, bool networkRace, std::uint32_t& flags,
                                  std::string& loopingSample, std::string& soundType) const;
    // Choose, then the chosen prop's object: its type from the host by name (none reported as "\tCLuaPedVariations
    // :: cannot find prop model %s"), the type's lumps made fit for a ped, and a fresh instance unbound from
    // its pool. The instance's root lump (owned by the caller) and its type; null for no prop.
    QV::Lump* Pick(IPedPropHost& host, std::uint32_t& flags, qvDynAccessoryType*& type, std::string& loopingSample,
                   std::string& soundType) const;

    // "\t\t\t\t[%4d]\t" and the prop's dump per prop from 0.
    std::string Dump() const;
    // A whole list: a table empties the list, then each value is read as by ReadElement; an object copies
    // the selection and the props.
    void Read(IStack& stack);
    // A position's entry: a table appends one prop per value, whatever its key.
    void ReadElement(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);

private:
    std::vector<std::unique_ptr<CLuaPedPartProp>> m_props;
    CPedListToken m_token;
};

class CLuaPedVariations {
public:
    static constexpr const char* LuaClassName = "CLuaPedVariations";
    static const LuaMethodEntry<CLuaPedVariations> LuaMethods[];

    std::map<std::int32_t, CLuaPedPartTextureArray> Textures;
    std::map<std::int32_t, CLuaPedPartPropArray> Props;
    CLuaQVStringArray SkinTypes;

    // Every texture list loads its materials (LoadMaterials with its position).
    void PrepareTextures(const std::string& bodyformName);
    // "Cannot load material %s" for each texture without a material and "in Variation %s" after each
    // position that had one (through PedType_Report); true when every texture has its material.
    bool CheckMaterials() const;
    // The names of the entries of the position (any case) appended to out; nothing for a name that is no
    // position or a position without a list.
    void GetVariationNames(std::vector<std::string>& out, const std::string& position) const;
    // The position's selection becomes the first entry of that name (case ignored); a known position
    // without a list gets an empty one. False when the name is no position or no entry matched.
    bool SelectByName(const std::string& position, const std::string& entry);
    // Every list picks freely again.
    void ClearSelections();
    // A tool's choices: every selection cleared, then each (position, entry) pair after the first element
    // (the type's name) selected by name; a last element without its partner is no pair.
    void ApplyChoices(const std::vector<std::string>& args);
    // One prop picked per prop position with a list, in position order, and given to the host; a position
    // whose bone the body lacks is reported ("\tCLuaPedVariations :: cannot find bone %s on body").
    void AttachProps(IPedPropHost& host) const;

    // "\t\t\t[%s]\n" and the list's dump per texture position with a list, then per prop position.
    std::string Dump() const;
    // A table's text keys: "SkinTypes", a texture or a prop position (its list made when missing and the
    // value handed to the list's element reader); any other key is reported ("variations ::  '%s' is not a
    // valid position on the body") and skipped. An object is copied; anything else is dropped.
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
