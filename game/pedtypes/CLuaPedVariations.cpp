// Texture folders: a "Face" texture, or one whose name starts with "#", loses its first character and is
// loaded from "[#PEDS]\bodyforms\skins\<letter>", the letter being the first character left; any other
// texture is loaded by its whole name from "[#PEDS]\bodyforms\<body form>". The folder reaches the load as
// the context's "[CURRENT_CNT_FOLDER]".
#include "game/pedtypes/CLuaPedVariations.h"

#include <strings.h>

#include <cstdio>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "game/core/CConfig.h"
#include "game/pedtypes/IPedRandom.h"
#include "game/pedtypes/PedNameTables.h"
#include "game/pedtypes/PedRecordFields.h"
#include "game/pedtypes/PedTypeReport.h"

namespace {

// Both folder texts end in a separator, because LoadMaterials appends the folder letter or the
// body form's name to them directly.
constexpr const char* kSkinsFolder = "[#PEDS]\\bodyforms\\skins\\";
constexpr const char* kBodyformsFolder = "[#PEDS]\\bodyforms\\";
constexpr const char* kTextureProfile = "peds";

// "%f" gives six decimals, so 1 becomes "1.000000". The widest finite float needs 47 characters
// (sign, 39 digits, point, 6 decimals), which fits the 64 bytes.
std::string VariationDecimal(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

// A name that becomes part of a content path must stay inside the peds' folders.
bool StaysInside(const std::string& name) {
    // Two dots in a row are refused anywhere in the name, "a..b" included, and so are both slashes
    // and the colon. An empty name passes, so a caller that needs some text has to test for that
    // itself.
    return name.find("..") == std::string::npos && name.find_first_of("/\\:") == std::string::npos;
}

const char* VariationFlagText(bool value) { return value ? "TRUE" : "FALSE"; }

// The draw of a weighted pick: one generator step as a share of sum.
float WeightedDraw(IPedRandom& random, float sum) { return static_cast<float>(random.Step()) / 32767.0f * sum; }

// Calls read(stack) with each value of the table at absolute index `table` alone at the bottom of the frame
// (it must take it).
template <class Read>
void ForEachListValue(lua_State* L, int table, Read&& read) {
    // A second wrapper on the same Lua state. What read takes through it disappears from L as
    // well, which the count check below relies on.
    QV::CLuaStack stack(L);
    // The nil key starts the traversal. When lua_next finds no further entry it removes the key
    // and pushes nothing, so the stack ends as it was found.
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        // The count is noted with the key and the value on top. The copy inserted at the bottom
        // moves everything up one place, the table too, until read takes it. After that `table` is
        // the right index again for the next lua_next.
        const int top = lua_gettop(L);
        lua_pushvalue(L, -1);
        lua_insert(L, 1);
        read(static_cast<IStack&>(stack));
        // A reader that takes too little or too much shifts the table and the key away from where
        // lua_next looks for them, so the count is checked after each value.
        if (lua_gettop(L) != top) qv_PedType_CountMismatch(L);
        // The value goes and the key stays, since lua_next needs the key to find the following
        // entry.
        lua_pop(L, 1);
    }
}

}  // namespace

// ---- CLuaPedPartTexture ---------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedPartTexture> CLuaPedPartTexture::LuaMethods[] = {
    {"__index", &CLuaPedPartTexture::Index},
    {"__newindex", &CLuaPedPartTexture::NewIndex},
    {"__gc", &CLuaPedPartTexture::Gc},
    {"__tostring", &CLuaPedPartTexture::ToString},
    {nullptr, nullptr},
};

// A copy shares the material but adds a reference of its own. Without it the two destructors would
// release the same reference twice.
CLuaPedPartTexture::CLuaPedPartTexture(const CLuaPedPartTexture& other)
    : Name(other.Name), Weight(other.Weight), Skin(other.Skin), m_material(other.m_material) {
    if (m_material) qv_Material_AddRef(m_material);
}

CLuaPedPartTexture& CLuaPedPartTexture::operator=(const CLuaPedPartTexture& other) {
    if (this == &other) return *this;
    Name = other.Name;
    Weight = other.Weight;
    Skin = other.Skin;
    // AdoptMaterial takes over a reference and adds none, so the one for this object is made here
    // first.
    if (other.m_material) qv_Material_AddRef(other.m_material);
    AdoptMaterial(other.m_material);
    return *this;
}

CLuaPedPartTexture::~CLuaPedPartTexture() { AdoptMaterial(nullptr); }

// The held reference is released before the new pointer is stored, and none is added for the new
// one. Handing in the material already held therefore needs an extra reference made beforehand, as
// operator= does.
void CLuaPedPartTexture::AdoptMaterial(QV::Material* material) {
    if (m_material) qv_Material_Release(m_material);
    m_material = material;
}

// The null and empty tests come first, so Contains is reached only with a real skin type and a
// list that has entries.
bool CLuaPedPartTexture::Suits(const char* skinType) const {
    return !skinType || !*skinType || Skin.Empty() || Skin.Contains(skinType);
}

std::string CLuaPedPartTexture::Dump() const {
    if (Name.empty()) return "INVALID NAME";
    return "Name = '" + Name + "'\r" + "Weight = " + VariationDecimal(Weight) + "\r" + "Skins = {\r" + "}\r";
}

void CLuaPedPartTexture::Read(IStack& stack) { PedRecord_Read(*this, stack); }

int CLuaPedPartTexture::Index(IStack& stack) {
    std::string key;
    // Taking the key off the front leaves nothing but the answer to push. An unknown key answers
    // nil, which still counts as the one result returned.
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Name")) stack.push_qvString(Name);
    else if (PedRecord_KeyIs(key, "Weight")) stack.push_qvScalar(Weight);
    else if (PedRecord_KeyIs(key, "Skin")) CLuaTypeBinding<CLuaQVStringArray>::Push(stack, &Skin);
    else stack.return_nil();
    return 1;
}

int CLuaPedPartTexture::NewIndex(IStack& stack) {
    std::string key;
    // Once the key is taken the value stands at the front, where the field readers expect it. An
    // unknown key drops the value, so both arguments are used up on that path too.
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Name")) stack.get_textAsString(Name);
    else if (PedRecord_KeyIs(key, "Weight")) stack.get_qvScalar(Weight);
    else if (PedRecord_KeyIs(key, "Skin")) Skin.Read(stack);
    else stack.popFront(1);
    return 0;
}

// Nothing is freed here: a texture in a list belongs to the list's unique_ptr, and a script's
// userdata merely points at it.
int CLuaPedPartTexture::Gc(IStack&) { return 0; }

int CLuaPedPartTexture::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- CLuaPedPartTextureArray ----------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedPartTextureArray> CLuaPedPartTextureArray::LuaMethods[] = {
    {"__index", &CLuaPedPartTextureArray::Index},
    {"__newindex", &CLuaPedPartTextureArray::NewIndex},
    {"__gc", &CLuaPedPartTextureArray::Gc},
    {"__tostring", &CLuaPedPartTextureArray::ToString},
    {nullptr, nullptr},
};

CLuaPedPartTextureArray& CLuaPedPartTextureArray::operator=(const CLuaPedPartTextureArray& other) {
    // Without this test Clear would empty the list that is about to be copied.
    if (this == &other) return *this;
    // Clear also renews the token, so userdata for the old elements go stale. The token of other
    // is not copied, as it stands for the elements of that list.
    Clear();
    Override = other.Override;
    TotalWeight = other.TotalWeight;
    CurrentSelection = other.CurrentSelection;
    for (const auto& texture : other.m_textures) Append(*texture);
    return *this;
}

// The list stores its own copy, in a separate allocation. The vector may grow and move its
// pointers while the texture stays at its address, which the userdata pushed by Index and the
// returned reference depend on.
CLuaPedPartTexture& CLuaPedPartTextureArray::Append(const CLuaPedPartTexture& texture) {
    m_textures.push_back(std::make_unique<CLuaPedPartTexture>(texture));
    return *m_textures.back();
}

// Emptying and renewing the token belong together: userdata made by Index hold plain pointers into
// the list. Override, TotalWeight and CurrentSelection are left alone, so Pick checks the
// selection's range before using it.
void CLuaPedPartTextureArray::Clear() {
    m_textures.clear();
    m_token.Renew();
}

void CLuaPedPartTextureArray::LoadMaterials(const std::string& bodyformName, std::int32_t position) {
    // Starting from zero lets the materials be loaded again without the weights adding up twice.
    TotalWeight = 0.0f;
    // One context serves the whole loop. Its folder macro is set anew before each load.
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt(kTextureProfile);
    for (std::size_t i = 0; i < m_textures.size(); ++i) {
        CLuaPedPartTexture& texture = *m_textures[i];
        // The comparison uses the full name, a leading "#" included, and ignores case. The first
        // match wins, because later turns find the selection set. A selection made earlier through
        // SelectByName also keeps "Override" from applying.
        if (CurrentSelection == -1 && !Override.empty() && strcasecmp(texture.Name.c_str(), Override.c_str()) == 0)
            CurrentSelection = static_cast<std::int32_t>(i);
        std::string name = texture.Name;
        std::string folder;
        // At the face position the first character goes whatever it is; elsewhere only a "#" does.
        // So "#Arm01" at the skin position becomes "Arm01" in "[#PEDS]\bodyforms\skins\A", and
        // "xHead" at the face position becomes "Head" in the folder "H".
        const bool skins = position == kPedTexturePositionFace || (!name.empty() && name[0] == '#');
        if (skins) {
            // One character or none leaves no folder letter: the texture keeps no material, which the
            // variations' check reports.
            name = name.size() > 1 ? name.substr(1) : std::string();
            if (!name.empty()) folder = kSkinsFolder + name.substr(0, 1);
        } else {
            folder = kBodyformsFolder + bodyformName;
        }
        QV::Material* material = nullptr;
        // The body form's name is tested for skins textures as well, although their folder does
        // not contain it: a refused body form leaves every texture of the list without a material.
        if (!name.empty() && StaysInside(name) && StaysInside(bodyformName)) {
            context.SetMacro("[CURRENT_CNT_FOLDER]", folder.c_str());
            material = qv_Material_Load(name.c_str(), nullptr, 0, &context);
        }
        // This runs for a null material too, so a reload that finds nothing drops the material of
        // the earlier load instead of keeping it.
        texture.AdoptMaterial(material);
        TotalWeight += texture.Weight;
    }
}

QV::Material* CLuaPedPartTextureArray::Pick(IPedRandom& random, std::int32_t& index, const char* skinType) const {
    if (m_textures.empty()) return nullptr;
    // A valid selection wins over weight and skin type and leaves the generator untouched. An
    // index past the end, possible after the list was refilled with fewer textures, falls through
    // to the free pick.
    if (CurrentSelection != -1 && CurrentSelection >= 0 && static_cast<std::size_t>(CurrentSelection) < m_textures.size()) {
        index = CurrentSelection;
        return m_textures[static_cast<std::size_t>(CurrentSelection)]->GetMaterial();
    }
    // TotalWeight covers the whole list, so the sum is made afresh from the textures that suit
    // this skin type.
    float sum = 0.0f;
    for (const auto& texture : m_textures)
        if (texture->Suits(skinType)) sum += texture->Weight;
    // With weights 1 and 3 the sum is 4. A step of 16383 draws about 2.0, which is above 1, so 1
    // is taken off, and the remaining 1.0 falls within 3: index 1 is picked. The step is taken
    // even when nothing suits.
    float r = WeightedDraw(random, sum);
    for (std::size_t i = 0; i < m_textures.size(); ++i) {
        const CLuaPedPartTexture& texture = *m_textures[i];
        if (!texture.Suits(skinType)) continue;
        // Equality counts as a hit, so a draw of the full sum still lands on the last suitable
        // texture. When all suitable weights are 0 the draw is 0 and the first suitable texture is
        // picked.
        if (r <= texture.Weight) {
            index = static_cast<std::int32_t>(i);
            return texture.GetMaterial();
        }
        r -= texture.Weight;
    }
    return nullptr;
}

std::string CLuaPedPartTextureArray::Dump() const {
    std::string text = "\t\t\t\tOverride = " + Override + "\r";
    char number[32];
    for (std::size_t i = 0; i < m_textures.size(); ++i) {
        // The numbers shown here start at 0, while scripts count the same list from 1: the entry
        // printed as "[   0]" is list[1].
        std::snprintf(number, sizeof number, "\t\t\t\t[%4d]\t", static_cast<int>(i));
        text += number + m_textures[i]->Dump();
    }
    return text;
}

void CLuaPedPartTextureArray::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        Clear();
        // Two levels are walked: {{a, b}, {c}} with three texture records gives three textures.
        // Outer values that are not tables are skipped.
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            if (lua_istable(L, -1)) {
                ForEachListValue(L, lua_gettop(L), [this](IStack& s) {
                    CLuaPedPartTexture texture;
                    texture.Read(s);
                    Append(texture);
                });
            }
            lua_pop(L, 1);
        }
        // The table stays on the stack until the walk is over, because lua_next reads it at index
        // 1. Removing it then uses up the argument.
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedPartTextureArray>::IsObject(L, 1)) {
        CLuaPedPartTextureArray* other = nullptr;
        CLuaTypeBinding<CLuaPedPartTextureArray>::Read(stack, other);
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

// Unlike Read this takes one level, {a, b}, and does not empty the list first, so repeated calls
// add to it. The argument is used up whatever its type.
void CLuaPedPartTextureArray::ReadElement(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        ForEachListValue(L, 1, [this](IStack& s) {
            CLuaPedPartTexture texture;
            texture.Read(s);
            Append(texture);
        });
    }
    lua_remove(L, 1);
}

int CLuaPedPartTextureArray::Index(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    // The type itself is tested, not whether the key converts to a number, so the text "1" is
    // looked up as a field name and gives nil.
    if (lua_type(L, 1) == LUA_TNUMBER) {
        qvU32 position = 0;
        stack.get_qvU32(position);
        const qvU32 index = position - 1u;  // 0 wraps round and falls outside
        if (index >= m_textures.size()) {
            stack.return_nil();
            return 1;
        }
        // The element goes out as a pointer together with the list's token, which is how the
        // userdata can tell that Clear has run since.
        CLuaTypeBinding<CLuaPedPartTexture>::PushElement(stack, m_textures[index].get(), m_token);
        return 1;
    }
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Override")) stack.push_qvString(Override);
    else stack.return_nil();
    return 1;
}

int CLuaPedPartTextureArray::NewIndex(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    // A number key appends, whatever the number: list[1] = t on a list of two makes a third entry
    // and leaves the first as it was.
    if (lua_type(L, 1) == LUA_TNUMBER) {
        // The key has to go before texture.Read, which reads the value from the front of the
        // stack.
        stack.popFront(1);
        CLuaPedPartTexture texture;
        texture.Read(stack);
        Append(texture);
        return 0;
    }
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Override")) stack.get_textAsString(Override);
    else stack.popFront(1);
    return 0;
}

int CLuaPedPartTextureArray::Gc(IStack&) { return 0; }

int CLuaPedPartTextureArray::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- CLuaPedPartProp --------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedPartProp> CLuaPedPartProp::LuaMethods[] = {
    {"__index", &CLuaPedPartProp::Index},
    {"__newindex", &CLuaPedPartProp::NewIndex},
    {"__gc", &CLuaPedPartProp::Gc},
    {"__tostring", &CLuaPedPartProp::ToString},
    {nullptr, nullptr},
};

bool CLuaPedPartProp::IsUnused() const {
    return Name.find("NOT USED") != std::string::npos || Name.find("NOT_USED") != std::string::npos;
}

std::string CLuaPedPartProp::Dump() const {
    if (Name.empty()) return "INVALID NAME";
    return "Name = '" + Name + "' Weight = " + VariationDecimal(Weight) + " FallsOff = " + VariationFlagText(FallsOff) +
           " DropWhenRagdoll = " + VariationFlagText(DropWhenRagdoll) + " DropWhenScared = " + VariationFlagText(DropWhenScared) + "\r";
}

void CLuaPedPartProp::Read(IStack& stack) { PedRecord_Read(*this, stack); }

int CLuaPedPartProp::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Name")) stack.push_qvString(Name);
    else if (PedRecord_KeyIs(key, "LoopingSample")) stack.push_qvString(LoopingSample);
    else if (PedRecord_KeyIs(key, "SoundType")) stack.push_qvString(SoundType);
    else if (PedRecord_KeyIs(key, "Weight")) stack.push_qvScalar(Weight);
    else if (PedRecord_KeyIs(key, "FallsOff")) stack.push_qvBool(FallsOff);
    else if (PedRecord_KeyIs(key, "DropWhenRagdoll")) stack.push_qvBool(DropWhenRagdoll);
    else if (PedRecord_KeyIs(key, "DropWhenScared")) stack.push_qvBool(DropWhenScared);
    else stack.return_nil();
    return 1;
}

int CLuaPedPartProp::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Name")) stack.get_textAsString(Name);
    else if (PedRecord_KeyIs(key, "LoopingSample")) stack.get_textAsString(LoopingSample);
    else if (PedRecord_KeyIs(key, "SoundType")) stack.get_textAsString(SoundType);
    else if (PedRecord_KeyIs(key, "Weight")) stack.get_qvScalar(Weight);
    else if (PedRecord_KeyIs(key, "FallsOff")) stack.get_qvBool(FallsOff);
    else if (PedRecord_KeyIs(key, "DropWhenRagdoll")) stack.get_qvBool(DropWhenRagdoll);
    else if (PedRecord_KeyIs(key, "DropWhenScared")) stack.get_qvBool(DropWhenScared);
    else stack.popFront(1);
    return 0;
}

int CLuaPedPartProp::Gc(IStack&) { return 0; }

int CLuaPedPartProp::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- CLuaPedPartPropArray ---------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedPartPropArray> CLuaPedPartPropArray::LuaMethods[] = {
    {"__index", &CLuaPedPartPropArray::Index},
    {"__newindex", &CLuaPedPartPropArray::NewIndex},
    {"__gc", &CLuaPedPartPropArray::Gc},
    {"__tostring", &CLuaPedPartPropArray::ToString},
    {nullptr, nullptr},
};

// The props are copied one by one into new allocations, so the two lists share no elements and can
// change separately afterwards.
CLuaPedPartPropArray& CLuaPedPartPropArray::operator=(const CLuaPedPartPropArray& other) {
    if (this == &other) return *this;
    Clear();
    CurrentSelection = other.CurrentSelection;
    for (const auto& prop : other.m_props) Append(*prop);
    return *this;
}

CLuaPedPartProp& CLuaPedPartPropArray::Append(const CLuaPedPartProp& prop) {
    m_props.push_back(std::make_unique<CLuaPedPartProp>(prop));
    return *m_props.back();
}

// As with the textures, the token is renewed along with the emptying, and CurrentSelection keeps
// its value, which Choose checks against the new size.
void CLuaPedPartPropArray::Clear() {
    m_props.clear();
    m_token.Renew();
}

const CLuaPedPartProp* CLuaPedPartPropArray::Choose(IPedRandom& random, bool networkRace, std::uint32_t& flags,
                                                    std::string& loopingSample, std::string& soundType) const {
    if (m_props.empty()) return nullptr;
    const CLuaPedPartProp* chosen = nullptr;
    // A valid selection is used as it is: no generator step, and no exclusion of "DropWhenRagdoll"
    // props in a network race.
    if (CurrentSelection >= 0 && static_cast<std::size_t>(CurrentSelection) < m_props.size()) {
        chosen = m_props[static_cast<std::size_t>(CurrentSelection)].get();
    } else {
        const auto takesPart = [networkRace](const CLuaPedPartProp& prop) { return !networkRace || !prop.DropWhenRagdoll; };
        float sum = 0.0f;
        for (const auto& prop : m_props)
            if (takesPart(*prop)) sum += prop->Weight;
        // This return comes before the draw, so a position with no weight in play does not advance
        // the generator and the picks that follow are unaffected.
        if (sum == 0.0f) return nullptr;
        float r = WeightedDraw(random, sum);
        for (const auto& prop : m_props) {
            if (!takesPart(*prop)) continue;
            // The comparison is strict, so a prop of weight 0 is not hit even by a draw of 0. With
            // weights 0 and 2 a draw of 0 passes the first and picks the second. A draw equal to
            // the sum passes them all and is settled after the loop.
            if (r < prop->Weight) {
                chosen = prop.get();
                break;
            }
            r -= prop->Weight;
        }
        if (!chosen) chosen = m_props.back().get();
    }
    // The flags are written only once a prop is chosen. The earlier null returns leave the
    // caller's value, so callers start from 0, as AttachProps does.
    flags = 0;
    if (!networkRace) {
        if (chosen->FallsOff) flags |= kPedPropFallsOff;
        if (chosen->DropWhenRagdoll) flags |= kPedPropDropWhenRagdoll;
        if (chosen->DropWhenScared) flags |= kPedPropDropWhenScared;
        // An empty sample or sound type leaves the caller's text as it was.
        if (!chosen->LoopingSample.empty()) loopingSample = chosen->LoopingSample;
        if (!chosen->SoundType.empty()) soundType = chosen->SoundType;
    }
    // A prop that stands for none is sorted out last, so its weight counts in the draw: with a hat
    // of weight 1 beside "NOT USED" of weight 3, about three peds in four go without.
    return chosen->IsUnused() ? nullptr : chosen;
}

QV::Lump* CLuaPedPartPropArray::Pick(IPedPropHost& host, std::uint32_t& flags, qvDynAccessoryType*& type,
                                     std::string& loopingSample, std::string& soundType) const {
    // Set first, so that each early return hands back a null type together with the null lump.
    type = nullptr;
    const CLuaPedPartProp* chosen = Choose(host.PropRandom(), host.InNetworkRace(), flags, loopingSample, soundType);
    if (!chosen) return nullptr;
    qvDynAccessoryType* found = host.GetPropType(chosen->Name);
    if (!found) {
        PedType_Report("\tCLuaPedVariations :: cannot find prop model %s", chosen->Name.c_str());
        return nullptr;
    }
    // The prop hangs from a bone of the body: no lump of it keeps its own place in the world.
    for (QV::Lump* at = found->templateLump; at; at = at->NextInSubtree(found->templateLump))
        at->flags &= ~static_cast<std::uint32_t>(QV::Lump::WORLD_ABSOLUTE);
    // left out(physics): the template bodies' ped-prop body flag (0x10) and physics-data bit 0x2, applied
    // as collision parameter 1 (no description of the physics says which words those bits are in or what
    // they change, so nothing is set).
    QV::Lump* instance = found->CreateInstanceAt(nullptr, nullptr);
    // A failed instance gives no report, unlike a type that cannot be found. In both cases type is
    // still null.
    if (!instance) return nullptr;
    // The ped's props record decides when the prop gets a body of its own.
    qv_DynPool_BindLump(instance, 0);
    type = found;
    return instance;
}

std::string CLuaPedPartPropArray::Dump() const {
    std::string text;
    char number[32];
    for (std::size_t i = 0; i < m_props.size(); ++i) {
        std::snprintf(number, sizeof number, "\t\t\t\t[%4d]\t", static_cast<int>(i));
        text += number + m_props[i]->Dump();
    }
    return text;
}

void CLuaPedPartPropArray::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        Clear();
        // ReadElement takes the value it is given, as the walk demands, and finds it at index 1,
        // where the walk puts it. A value that is no table is removed and adds nothing.
        ForEachListValue(L, 1, [this](IStack& s) { ReadElement(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedPartPropArray>::IsObject(L, 1)) {
        CLuaPedPartPropArray* other = nullptr;
        CLuaTypeBinding<CLuaPedPartPropArray>::Read(stack, other);
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

// Appends to what the list already holds; only Read empties it. Each prop starts from the default
// fields, so a record without "Weight" weighs 1.
void CLuaPedPartPropArray::ReadElement(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        ForEachListValue(L, 1, [this](IStack& s) {
            CLuaPedPartProp prop;
            prop.Read(s);
            Append(prop);
        });
    }
    lua_remove(L, 1);
}

int CLuaPedPartPropArray::Index(IStack& stack) {
    qvU32 position = 0;
    stack.get_qvU32(position);
    // Scripts count from 1. Position 0 wraps round to the largest unsigned value and so fails the
    // same range test as a position past the end.
    const qvU32 index = position - 1u;
    if (index >= m_props.size()) {
        stack.return_nil();
        return 1;
    }
    CLuaTypeBinding<CLuaPedPartProp>::PushElement(stack, m_props[index].get(), m_token);
    return 1;
}

int CLuaPedPartPropArray::NewIndex(IStack& stack) {
    qvU32 position = 0;
    stack.get_qvU32(position);  // must be a number; its value is not used
    CLuaPedPartProp prop;
    prop.Read(stack);
    Append(prop);
    return 0;
}

int CLuaPedPartPropArray::Gc(IStack&) { return 0; }

int CLuaPedPartPropArray::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- CLuaPedVariations ----------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedVariations> CLuaPedVariations::LuaMethods[] = {
    {"__index", &CLuaPedVariations::Index},
    {"__newindex", &CLuaPedVariations::NewIndex},
    {"__gc", &CLuaPedVariations::Gc},
    {"__tostring", &CLuaPedVariations::ToString},
    {nullptr, nullptr},
};

// Has to run before CheckMaterials, which looks only at the materials stored here. The position
// goes along because the face position has its own folder rule.
void CLuaPedVariations::PrepareTextures(const std::string& bodyformName) {
    for (auto& [position, list] : Textures) list.LoadMaterials(bodyformName, position);
}

bool CLuaPedVariations::CheckMaterials() const {
    bool ok = true;
    for (const auto& [position, list] : Textures) {
        bool missing = false;
        // The loop goes on after a missing material, so one run reports all the textures
        // concerned, followed by the position they belong to.
        for (std::size_t i = 0; i < list.Size(); ++i) {
            if (list[i].GetMaterial()) continue;
            PedType_Report("Cannot load material %s", list[i].Name.c_str());
            missing = true;
        }
        if (!missing) continue;
        const PedNameEntry* name = PedTexturePositionByValue(position);
        PedType_Report("in Variation %s", name ? name->name : "");
        ok = false;
    }
    return ok;
}

// The lists are searched with find, so asking for names creates no list. out is not emptied, which
// lets a caller gather several positions in one vector.
void CLuaPedVariations::GetVariationNames(std::vector<std::string>& out, const std::string& position) const {
    if (const PedNameEntry* texture = FindPedTexturePosition(position.c_str())) {
        auto found = Textures.find(texture->value);
        if (found == Textures.end()) return;
        for (std::size_t i = 0; i < found->second.Size(); ++i) out.push_back(found->second[i].Name);
    } else if (const PedNameEntry* prop = FindPedPropPosition(position.c_str())) {
        auto found = Props.find(prop->value);
        if (found == Props.end()) return;
        for (std::size_t i = 0; i < found->second.Size(); ++i) out.push_back(found->second[i].Name);
    }
}

// When no entry matches, the list keeps the selection it had. Callers wanting a free pick in that
// case clear the selections first, as ApplyChoices does.
bool CLuaPedVariations::SelectByName(const std::string& position, const std::string& entry) {
    const auto select = [&entry](auto& list) {
        for (std::size_t i = 0; i < list.Size(); ++i) {
            if (strcasecmp(list[i].Name.c_str(), entry.c_str()) != 0) continue;
            list.CurrentSelection = static_cast<std::int32_t>(i);
            return true;
        }
        return false;
    };
    if (const PedNameEntry* texture = FindPedTexturePosition(position.c_str())) return select(Textures[texture->value]);
    if (const PedNameEntry* prop = FindPedPropPosition(position.c_str())) return select(Props[prop->value]);
    return false;
}

// This also drops selections that LoadMaterials made from "Override"; it is LoadMaterials that
// applies "Override" again.
void CLuaPedVariations::ClearSelections() {
    for (auto& [position, list] : Textures) list.CurrentSelection = -1;
    for (auto& [position, list] : Props) list.CurrentSelection = -1;
}

void CLuaPedVariations::ApplyChoices(const std::vector<std::string>& args) {
    ClearSelections();
    // With {type, "Skin", "a", "Face"} the turn at 1 selects "a" for "Skin", and at 3 the partner
    // would be element 4, so the loop ends. Adding to i instead of subtracting from the size keeps
    // an empty vector from wrapping round. Pairs that match nothing are passed over.
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) SelectByName(args[i], args[i + 1]);
}

void CLuaPedVariations::AttachProps(IPedPropHost& host) const {
    // The map runs in ascending position order, and each free pick may step the shared generator.
    // Another order would give different props for the same generator sequence.
    for (const auto& [position, list] : Props) {
        // These are made anew for each position, because a pick may leave them untouched and one
        // prop's sound would otherwise pass to the next.
        std::uint32_t flags = 0;
        qvDynAccessoryType* type = nullptr;
        std::string loopingSample;
        std::string soundType;
        QV::Lump* lump = list.Pick(host, flags, type, loopingSample, soundType);
        if (!lump) continue;
        // Bone 0 is a valid result, so only negative values count as a failure.
        if (host.AttachProp(lump, type, position, flags, loopingSample, soundType) >= 0) continue;
        const PedNameEntry* name = PedPropPositionByValue(position);
        PedType_Report("\tCLuaPedVariations :: cannot find bone %s on body", name ? name->name : "?");
    }
}

std::string CLuaPedVariations::Dump() const {
    std::string text;
    for (const auto& [position, list] : Textures) {
        const PedNameEntry* name = PedTexturePositionByValue(position);
        text += std::string("\t\t\t[") + (name ? name->name : "") + "]\n" + list.Dump();
    }
    for (const auto& [position, list] : Props) {
        const PedNameEntry* name = PedPropPositionByValue(position);
        text += std::string("\t\t\t[") + (name ? name->name : "") + "]\n" + list.Dump();
    }
    return text;
}

void CLuaPedVariations::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    // Lists already present are kept and added to, so reading a second table extends the first
    // one's entries.
    if (lua_istable(L, 1)) {
        PedRecord_ForEachTextField(L, 1, [this, L](IStack& s) {
            std::string key;
            s.get_textAsString(key);
            if (PedRecord_KeyIs(key, "SkinTypes")) {
                SkinTypes.Read(s);
            } else if (const PedNameEntry* texture = FindPedTexturePosition(key.c_str())) {
                Textures[texture->value].ReadElement(s);
            } else if (const PedNameEntry* prop = FindPedPropPosition(key.c_str())) {
                Props[prop->value].ReadElement(s);
            } else {
                PedType_Report("variations ::  '%s' is not a valid position on the body", key.c_str());
                // The callback has to use up the value as well as the key, so the value of an
                // unknown position is removed by hand.
                lua_remove(L, 1);
            }
        });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedVariations>::IsObject(L, 1)) {
        CLuaPedVariations* other = nullptr;
        CLuaTypeBinding<CLuaPedVariations>::Read(stack, other);
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedVariations::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (const PedNameEntry* texture = FindPedTexturePosition(key.c_str())) {
        auto found = Textures.find(texture->value);
        if (found != Textures.end()) {
            // The list is handed over by address. Nodes of a std::map stay where they are when
            // other positions are added, so that address holds while the entry exists.
            CLuaTypeBinding<CLuaPedPartTextureArray>::Push(stack, &found->second);
            return 1;
        }
    } else if (const PedNameEntry* prop = FindPedPropPosition(key.c_str())) {
        auto found = Props.find(prop->value);
        if (found != Props.end()) {
            CLuaTypeBinding<CLuaPedPartPropArray>::Push(stack, &found->second);
            return 1;
        }
    }
    // No results at all, which Lua reads as nil in an expression. A known position without a list
    // ends here too, and no list is made for it.
    return 0;
}

int CLuaPedVariations::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "SkinTypes")) {
        SkinTypes.Read(stack);
        return 0;
    }
    if (const PedNameEntry* texture = FindPedTexturePosition(key.c_str())) {
        // Assignment reaches only lists that already exist, whereas Read creates them. The value
        // goes to the list's Read, so a table replaces the entries and is expected as a list of
        // lists.
        auto found = Textures.find(texture->value);
        if (found != Textures.end()) {
            found->second.Read(stack);
            return 0;
        }
    } else if (const PedNameEntry* prop = FindPedPropPosition(key.c_str())) {
        auto found = Props.find(prop->value);
        if (found != Props.end()) {
            found->second.Read(stack);
            return 0;
        }
    }
    // Reached for an unknown key or a position without a list: the value is dropped without a
    // report.
    stack.popFront(1);
    return 0;
}

int CLuaPedVariations::Gc(IStack&) { return 0; }

int CLuaPedVariations::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}
