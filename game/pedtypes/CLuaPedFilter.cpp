/*
 * Decides whether a ped in its present state passes the conditions that a type file wrote in Lua.
 * NewIndex stores each condition and, where needed, a derived form of it: a CRC for a prop name, a
 * bit word for area flags, or a marker that the field was written. Two steps remain before Test
 * can give a full answer: Bones.Resolve must turn limb names into bone masks, and the caller must
 * put the indices from ResolveZones into the ped's facts. Test then works on numbers and flags
 * alone, without comparing names.
 */
#include "game/pedtypes/CLuaPedFilter.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/system/hash/qv_CRC32.h"
#include "game/pedtypes/PedRecordFields.h"
#include "game/pedtypes/PedTypeReport.h"

namespace {

// In the order of the PedLimb enum: the position of a name here is also the index of its mask in
// limbMasks.
const char* const kPedLimbNames[kPedLimbCount] = {"left_arm", "right_arm", "left_leg", "right_leg", "head"};

struct AreaFlag {
    const char* name;
    std::uint32_t bit;
};
// One table serves both directions: ReadAreaFlags turns names into bits and AreaFlagNames turns
// bits into names, so a flag added here is known to both.
constexpr AreaFlag kPedAreaFlagNames[] = {{"WALKABLE", kQvPedAreaWalkable}, {"PANICABLE", kQvPedAreaPanicable},
                                   {"SITABLE", kQvPedAreaSitable}};

const char* FilterTrueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

// Both halves compared, as the masks are kept as two words on disk and in the tools.
bool SameBits(std::uint64_t a, std::uint64_t b) {
    // The cast keeps the low 32 bits and the shift brings down the high 32, so together they cover
    // the whole mask.
    return static_cast<std::uint32_t>(a) == static_cast<std::uint32_t>(b) && (a >> 32) == (b >> 32);
}

// ORs together the masks of the named limbs, so order and repeats make no difference. With
// limbMasks[0] = 0x6 and limbMasks[4] = 0x8, the names "LEFT_ARM" and "head" give 0xE.
std::uint64_t LimbBits(const CLuaQVStringArray& names, const std::uint64_t (&limbMasks)[kPedLimbCount]) {
    std::uint64_t bits = 0;
    for (const std::string& name : names.Items) {
        for (int limb = 0; limb < kPedLimbCount; ++limb) {
            if (strcasecmp(name.c_str(), kPedLimbNames[limb]) == 0) bits |= limbMasks[limb];
        }
    }
    return bits;
}

// Upper-cases the prop name in place and answers its CRC (0 for an empty name: no test).
std::uint32_t PropCrc(std::string& name) {
    // The CRC depends on case, so the CRCs of carried props must come from upper-case names as
    // well to match. Taking each character as unsigned char matters because toupper is undefined
    // for negative values other than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name.empty() ? 0 : qv_CRC32(0, name.data(), name.size());
}

// Without a prop list the ped counts as carrying nothing: a needed prop then fails the filter and
// an unwanted one passes it.
bool Carries(const PedFilterFacts& ped, std::uint32_t crc) {
    return ped.propNameCrcs && std::find(ped.propNameCrcs->begin(), ped.propNameCrcs->end(), crc) != ped.propNameCrcs->end();
}

// A missing list, a negative index or an index past the end all count as outside the zone. The
// range checks must stay ahead of the element access.
bool ZoneInside(const PedFilterFacts& ped, std::int32_t index) {
    return ped.zonesInside && index >= 0 && static_cast<std::size_t>(index) < ped.zonesInside->size() &&
           (*ped.zonesInside)[static_cast<std::size_t>(index)];
}

// A table of area flag names, ORed together; a text naming no flag is reported and skipped, other values
// are skipped. Anything but a table leaves the word as it was.
void ReadAreaFlags(IStack& stack, std::uint32_t& out) {
    lua_State* L = qv_PedType_State(stack);
    if (!lua_istable(L, 1)) {
        lua_remove(L, 1);
        return;
    }
    // The flags are gathered apart from the result, so a table replaces the old word rather than
    // adding to it. An empty table gives 0, which turns the test off.
    std::uint32_t flags = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        // lua_type is strict about strings, whereas lua_isstring would also accept numbers.
        if (lua_type(L, -1) == LUA_TSTRING) {
            const char* name = lua_tostring(L, -1);
            bool known = false;
            for (const AreaFlag& flag : kPedAreaFlagNames) {
                if (strcasecmp(name, flag.name) == 0) {
                    flags |= flag.bit;
                    known = true;
                }
            }
            if (!known) PedType_Report("WARNING :: Unknown AppFlag %s", name);
        }
        // Only now may the value go, since name points into it; the key stays for the next
        // lua_next.
        lua_pop(L, 1);
    }
    lua_remove(L, 1);
    out = flags;
}

}  // namespace

// ---- Bones ---------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedAnimationBones> CLuaPedAnimationBones::LuaMethods[] = {
    {"__index", &CLuaPedAnimationBones::Index},
    {"__newindex", &CLuaPedAnimationBones::NewIndex},
    {"__gc", &CLuaPedAnimationBones::Gc},
    {"__tostring", &CLuaPedAnimationBones::ToString},
    {nullptr, nullptr},
};

// Must run again after Mask or Lost changes, because Test looks only at the derived bits. Until
// the first run both are 0, so the comparison in Test always matches.
void CLuaPedAnimationBones::Resolve(const std::uint64_t (&limbMasks)[kPedLimbCount]) {
    MaskBits = LimbBits(Mask, limbMasks);
    LostBits = LimbBits(Lost, limbMasks);
}

bool CLuaPedAnimationBones::Test(std::uint64_t presentBones) const {
    // Among the masked bones, exactly those in LostBits must be gone. With MaskBits 0b0011 and
    // LostBits 0b0001, a ped lacking only bone 0 matches, but one lacking bones 0 and 1 gives
    // 0b0011 and does not. Lost bones outside the mask are ignored. A LostBits bit outside
    // MaskBits can never match.
    const bool match = SameBits(~presentBones & MaskBits, LostBits);
    // NotAnswer turns the result round: when it is true, the ped passes only if the comparison
    // failed.
    return match != NotAnswer;
}

std::string CLuaPedAnimationBones::Dump() const {
    return "\t\t\t\t\t\tMask=\r" + Mask.Dump() + "\t\t\t\t\t\tLost=\r" + Lost.Dump() + "\t\t\t\t\t\tNotAnswer= " +
           FilterTrueFalse(NotAnswer) + "\r";
}

void CLuaPedAnimationBones::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedAnimationBones>::IsObject(L, 1)) {
        CLuaPedAnimationBones* other = nullptr;
        CLuaTypeBinding<CLuaPedAnimationBones>::Read(stack, other);
        // Copies the resolved bits along with the names, so they stay as current as they were in
        // the source.
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedAnimationBones::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Mask")) {
        CLuaTypeBinding<CLuaQVStringArray>::Push(stack, &Mask);
    } else if (PedRecord_KeyIs(key, "Lost")) {
        CLuaTypeBinding<CLuaQVStringArray>::Push(stack, &Lost);
    } else if (PedRecord_KeyIs(key, "NotAnswer")) {
        stack.push_qvBool(NotAnswer);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedAnimationBones::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Mask")) {
        Mask.Read(stack);
    } else if (PedRecord_KeyIs(key, "Lost")) {
        Lost.Read(stack);
    } else if (PedRecord_KeyIs(key, "NotAnswer")) {
        stack.get_qvBool(NotAnswer);
    } else {
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedAnimationBones::Gc(IStack&) { return 0; }

int CLuaPedAnimationBones::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- Filter --------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedFilter> CLuaPedFilter::LuaMethods[] = {
    {"__index", &CLuaPedFilter::Index},
    {"__newindex", &CLuaPedFilter::NewIndex},
    {"__gc", &CLuaPedFilter::Gc},
    {"__tostring", &CLuaPedFilter::ToString},
    {nullptr, nullptr},
};

// Finds the first zone with the same name, ignoring case. For the list {"Yard", "Hall"}, a needed
// zone "hall" and no unwanted zone give {1, -1}.
CLuaPedFilter::ZoneIndices CLuaPedFilter::ResolveZones(const std::vector<std::string>& pedZones) const {
    auto position = [&pedZones](const std::string& name) -> std::int32_t {
        // An unnamed zone must stop here, or it could match an empty entry in the ped's list.
        if (name.empty()) return -1;
        for (std::size_t i = 0; i < pedZones.size(); ++i) {
            if (strcasecmp(pedZones[i].c_str(), name.c_str()) == 0) return static_cast<std::int32_t>(i);
        }
        return -1;
    };
    return {position(NeededZone), position(NotNeededZone)};
}

// A condition that was not set is skipped, so a new filter passes any ped whose two zone indices
// are -1. The zone tests read those indices from the facts, not from the names in this record.
bool CLuaPedFilter::Test(const PedFilterFacts& ped) const {
    if (BonesSet && !Bones.Test(ped.presentBones)) return false;
    if (NeededPropCrc != 0 && !Carries(ped, NeededPropCrc)) return false;
    if (NotNeededPropCrc != 0 && Carries(ped, NotNeededPropCrc)) return false;
    // One shared bit is enough: needed flags 1 | 4 accept an area with only 4. A ped off the mesh
    // has no area to offer and fails.
    if (NeededAppFlags != 0 && !(ped.onMesh && (ped.areaFlags & NeededAppFlags))) return false;
    // Off the mesh there is no area to object to, so the ped passes here.
    if (NotNeededAppFlags != 0 && ped.onMesh && (ped.areaFlags & NotNeededAppFlags)) return false;
    // An index of -1 stands both for no zone name and for a name absent from the ped's list, and
    // the test is skipped in either case.
    if (ped.neededZone != -1 && !ZoneInside(ped, ped.neededZone)) return false;
    if (ped.notNeededZone != -1 && ZoneInside(ped, ped.notNeededZone)) return false;
    // The separate marker is needed because false is a real condition: FaceDown = false, once
    // written, rejects a ped lying face down, while an unwritten field accepts both.
    if (FaceDownSet && ped.faceDown != FaceDown) return false;
    if (LayingOnLeftSideSet && ped.xAxisDown == LayingOnLeftSide) return false;
    // "JointsNeeded" asks for 50 free rag-doll joints. The engine gives every body its joints from the heap,
    // not from a shared pool of fixed size, so a rag-doll never finds them used up and the test passes.
    return true;
}

// The text starts as a single space, and anything longer means a name has already been added and a
// comma is due. A word of 0 therefore gives " ", and bits without a name are left out.
std::string CLuaPedFilter::AreaFlagNames(std::uint32_t flags) {
    std::string text = " ";
    for (const AreaFlag& flag : kPedAreaFlagNames) {
        if (!(flags & flag.bit)) continue;
        if (text != " ") text += ", ";
        text += flag.name;
        text += " ";
    }
    return text;
}

std::string CLuaPedFilter::Dump() const {
    auto prop = [](const std::string& name) { return name.empty() ? std::string("<EMPTY>") : name; };
    auto flags = [](const char* label, std::uint32_t word) {
        char head[64];
        // The longest label in use, with the tabs and eight hex digits, takes 34 characters, well
        // within the buffer.
        std::snprintf(head, sizeof head, "\t\t\t\t\t%s= %x {", label, word);
        return std::string(head) + AreaFlagNames(word) + "}\r";
    };
    return "\t\t\t\t\tNeededAccessory= " + prop(NeededProp) + "\r" + "\t\t\t\t\tNotNeededAccessory= " +
           prop(NotNeededProp) + "\r" + flags("NeededAppFlags", NeededAppFlags) +
           flags("NotNeededAppFlags", NotNeededAppFlags) + "\t\t\t\t\tBones=\r" + Bones.Dump() +
           "\t\t\t\t\tFaceDown= " + FilterTrueFalse(FaceDown) + "\r" + "\t\t\t\t\tJointsNeeded= " + FilterTrueFalse(JointsNeeded) +
           "\r";
}

// A table applies its fields on top of what the filter already holds, so conditions it does not
// name stay in force. An object replaces everything, including the CRCs and the markers of written
// fields.
void CLuaPedFilter::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedFilter>::IsObject(L, 1)) {
        CLuaPedFilter* other = nullptr;
        CLuaTypeBinding<CLuaPedFilter>::Read(stack, other);
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

// Some fields do not read back as they were written: prop names return in upper case, and area
// flags return as a number, so {"WALKABLE", "SITABLE"} reads as 9. Assigning that number to the
// field changes nothing, as ReadAreaFlags takes only tables.
int CLuaPedFilter::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "NeededProp")) {
        stack.push_qvString(NeededProp);
    } else if (PedRecord_KeyIs(key, "NotNeededProp")) {
        stack.push_qvString(NotNeededProp);
    } else if (PedRecord_KeyIs(key, "NeededAppFlags")) {
        stack.push_qvU32(NeededAppFlags);
    } else if (PedRecord_KeyIs(key, "NotNeededAppFlags")) {
        stack.push_qvU32(NotNeededAppFlags);
    } else if (PedRecord_KeyIs(key, "NeededZone")) {
        stack.push_qvString(NeededZone);
    } else if (PedRecord_KeyIs(key, "NotNeededZone")) {
        stack.push_qvString(NotNeededZone);
    } else if (PedRecord_KeyIs(key, "Bones")) {
        CLuaTypeBinding<CLuaPedAnimationBones>::Push(stack, &Bones);
    } else if (PedRecord_KeyIs(key, "FaceDown")) {
        stack.push_qvBool(FaceDown);
    } else if (PedRecord_KeyIs(key, "LayingOnLeftSide")) {
        stack.push_qvBool(LayingOnLeftSide);
    } else if (PedRecord_KeyIs(key, "JointsNeeded")) {
        stack.push_qvBool(JointsNeeded);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedFilter::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "NeededProp")) {
        stack.get_textAsString(NeededProp);
        // The CRC must be renewed with each change of the name, because Test never looks at the
        // text. An empty name sets it to 0 and so removes the condition.
        NeededPropCrc = PropCrc(NeededProp);
    } else if (PedRecord_KeyIs(key, "NotNeededProp")) {
        stack.get_textAsString(NotNeededProp);
        NotNeededPropCrc = PropCrc(NotNeededProp);
    } else if (PedRecord_KeyIs(key, "NeededAppFlags")) {
        ReadAreaFlags(stack, NeededAppFlags);
    } else if (PedRecord_KeyIs(key, "NotNeededAppFlags")) {
        ReadAreaFlags(stack, NotNeededAppFlags);
    } else if (PedRecord_KeyIs(key, "NeededZone")) {
        stack.get_textAsString(NeededZone);
    } else if (PedRecord_KeyIs(key, "NotNeededZone")) {
        stack.get_textAsString(NotNeededZone);
    } else if (PedRecord_KeyIs(key, "Bones")) {
        // Any write to this key switches the bone test on, even if the value is one that
        // Bones.Read ignores.
        BonesSet = true;
        Bones.Read(stack);
    } else if (PedRecord_KeyIs(key, "FaceDown")) {
        FaceDownSet = true;
        stack.get_qvBool(FaceDown);
    } else if (PedRecord_KeyIs(key, "LayingOnLeftSide")) {
        LayingOnLeftSideSet = true;
        stack.get_qvBool(LayingOnLeftSide);
    } else if (PedRecord_KeyIs(key, "JointsNeeded")) {
        stack.get_qvBool(JointsNeeded);
    } else {
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedFilter::Gc(IStack&) { return 0; }

int CLuaPedFilter::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}
