// Render-state descriptions from effect-script tables.
#include "engine/graphics/device/qv_RenderStateTables.h"

#include <cstring>
#include <lua.hpp>
#include <string>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"

namespace {

// One row of a name table: the exact, case-sensitive spelling a script uses and the number stored
// in the description for it.
struct NamedValue {
    const char* name;
    std::int32_t value;
};

// The numbers are those of D3D11_COMPARISON_FUNC. They start at 1, so the 0 given for an unknown
// name can't be mistaken for a real function.
constexpr NamedValue kComparisons[] = {{"NEVER", 1},   {"LESS", 2},     {"EQUAL", 3},        {"LESSEQUAL", 4},
                                       {"GREATER", 5}, {"NOTEQUAL", 6}, {"GREATEREQUAL", 7}, {"ALWAYS", 8}};
// Same numbering as D3D11_STENCIL_OP. INCR_SAT and DECR_SAT clamp at the ends of the range, while
// INCR and DECR wrap around.
constexpr NamedValue kStencilOps[] = {{"KEEP", 1},     {"ZERO", 2},   {"REPLACE", 3}, {"INCR_SAT", 4},
                                      {"DECR_SAT", 5}, {"INVERT", 6}, {"INCR", 7},    {"DECR", 8}};
// ZERO is a real value 0 here, which is why an unknown name has to answer -1 and not 0.
constexpr NamedValue kDepthWriteMasks[] = {{"ZERO", 0}, {"ALL", 1}};
// 12 and 13 have no name.
constexpr NamedValue kBlendFactors[] = {
    {"ZERO", 1},          {"ONE", 2},           {"SRC_COLOUR", 3},        {"INV_SRC_COLOUR", 4},  {"SRC_ALPHA", 5},
    {"INV_SRC_ALPHA", 6}, {"DEST_ALPHA", 7},    {"INV_DEST_ALPHA", 8},    {"DEST_COLOUR", 9},     {"INV_DEST_COLOUR", 10},
    {"ALPHA_SAT", 11},    {"BLEND_FACTOR", 14}, {"INV_BLEND_FACTOR", 15}, {"SRC1_COLOUR", 16},    {"INV_SRC1_COLOUR", 17},
    {"SRC1_ALPHA", 18},   {"INV_SRC1_ALPHA", 19}};
constexpr NamedValue kBlendOps[] = {{"ADD", 1}, {"SUBTRACT", 2}, {"REV_SUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};

// Linear search, with the table's length deduced from the array so a row can be added without
// touching a count. A null name and a name without a row both give otherwise, which each caller
// picks to suit its table.
template <std::size_t N>
std::int32_t Lookup(const NamedValue (&table)[N], const char* name, std::int32_t otherwise) {
    if (!name) return otherwise;
    for (const NamedValue& entry : table) {
        if (std::strcmp(entry.name, name) == 0) return entry.value;
    }
    return otherwise;
}

// Direct3D 11 binds at most 8 render targets; this also bounds every index into the description's
// per-target arrays.
constexpr int kQvBlendTargets = 8;
constexpr std::uint32_t kQvSrcAlpha = 5, kQvInvSrcAlpha = 6, kQvOpAdd = 1;

// Takes the value at position 1, as the visiting functions below expect from a reader. The result
// is false when the getter leaves the variable unwritten.
bool ReadBool(QV::CLuaStack& stack) {
    bool value = false;
    stack.get_qvBool(value);
    return value;
}

std::string ReadText(QV::CLuaStack& stack) {
    std::string text;
    stack.get_textAsString(text);
    return text;
}

std::uint32_t ReadUnsigned(QV::CLuaStack& stack) {
    std::uint32_t value = 0;
    stack.get_qvU32(value);
    return value;
}

// Calls read(key) for each text key of the table with the key's value at position 1; read takes the value
// and returns true, or returns false for a key it does not know (the value is then dropped). Other keys
// are skipped.
template <class Read>
void VisitTextKeys(QV::CLuaStack& stack, QV::CLuaTable& table, Read&& read) {
    // The callback must take exactly one value for a true answer and none for false. Taking more
    // or fewer would shift whatever lies beneath, such as the array ReadBlendTargets keeps on the
    // stack during a nested visit.
    for (QV::CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
        if (element.GetKeyKind() != QV::CLuaTableIterator::kString || !element.GetKeyString()) continue;
        // Copied before the stack is changed, so the comparisons in read don't depend on the
        // iterator's pointer.
        const std::string key = element.GetKeyString();
        stack.push_CLuaTableElement(element);
        // The push leaves the value on top, but the getters read position 1, so it is moved to the
        // front and everything else shifts up by one.
        lua_insert(stack.getState(), 1);
        if (!read(key)) stack.popFront(1);
    }
}

// Takes the value at position 1 as a table to visit; anything else is taken and reads as an empty table.
template <class Read>
void VisitOptionalTable(QV::CLuaStack& stack, Read&& read) {
    if (!stack.isTable(1)) {
        stack.popFront(1);
        return;
    }
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    VisitTextKeys(stack, table, read);
}

QV::Graphics::DepthStencilFaceDesc ReadFace(QV::CLuaStack& stack) {
    // Starts from KEEP for the three operations and ALWAYS for the comparison. The caller assigns
    // the whole face, so a key left out of the script's table gets these values, not what the
    // description held before.
    QV::Graphics::DepthStencilFaceDesc face{1, 1, 1, 8};
    VisitOptionalTable(stack, [&](const std::string& key) {
        if (key == "stencil_fail_op") {
            face.failOp = qv_RenderState_StencilOp(ReadText(stack).c_str());
        } else if (key == "stencil_depth_fail_op") {
            face.depthFailOp = qv_RenderState_StencilOp(ReadText(stack).c_str());
        } else if (key == "stencil_pass_op") {
            face.passOp = qv_RenderState_StencilOp(ReadText(stack).c_str());
        } else if (key == "stencil_func") {
            face.func = qv_RenderState_ComparisonFunc(ReadText(stack).c_str());
        } else {
            return false;
        }
        return true;
    });
    return face;
}

// Takes the entry at position 1 and fills slot target (0 to 7). The six factors and operations are
// replaced as a whole, starting from ordinary alpha blending, even when the entry is not a table.
// The enable flag and write mask change only when their keys are present.
void ReadBlendEntry(QV::CLuaStack& stack, QV::Graphics::BlendStateDesc& desc, int target) {
    QV::Graphics::BlendTargetFactors factors{kQvSrcAlpha, kQvInvSrcAlpha, kQvOpAdd, kQvSrcAlpha, kQvInvSrcAlpha, kQvOpAdd};
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // during the lookup.
    const auto factor = [&] { return static_cast<std::uint32_t>(qv_RenderState_BlendFactor(ReadText(stack).c_str())); };
    const auto operation = [&] { return static_cast<std::uint32_t>(qv_RenderState_BlendOp(ReadText(stack).c_str())); };
    VisitOptionalTable(stack, [&](const std::string& key) {
        if (key == "blend") {
            desc.blendEnable[target] = ReadBool(stack) ? 1 : 0;
        } else if (key == "src") {
            factors.srcBlend = factor();
        } else if (key == "dest") {
            factors.destBlend = factor();
        } else if (key == "srcAlpha") {
            factors.srcBlendAlpha = factor();
        } else if (key == "destAlpha") {
            factors.destBlendAlpha = factor();
        } else if (key == "blendOp") {
            factors.blendOp = operation();
        } else if (key == "blend_op_alpha") {
            factors.blendOpAlpha = operation();
        } else if (key == "write_mask") {
            desc.writeMasks[target] = qv_RenderState_WriteMask(ReadText(stack).c_str());
        } else {
            return false;
        }
        return true;
    });
    desc.targets[target] = factors;
}

// Takes the "blend_desc" value at position 1.
void ReadBlendTargets(QV::CLuaStack& stack, QV::Graphics::BlendStateDesc& desc) {
    lua_State* L = stack.getState();
    if (!stack.isTable(1)) {
        stack.popFront(1);
        return;
    }
    const int length = static_cast<int>(lua_objlen(L, 1));
    // An array of 10 entries is read as 8; the rest are ignored.
    const int count = length < kQvBlendTargets ? length : kQvBlendTargets;
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 1, i);
        // The array moves to position 2 while its entry is read and is back at 1 once the entry
        // has been taken, so the next lua_rawgeti can use index 1 again.
        lua_insert(L, 1);  // the entry in front of the array
        ReadBlendEntry(stack, desc, i - 1);
    }
    stack.popFront(1);
    // Targets without an entry write no colour: with 3 entries, masks 3 to 7 become 0, and an
    // empty array clears all eight. A "blend_desc" that isn't a table returned earlier and leaves
    // the masks alone.
    for (int i = count; i < kQvBlendTargets; ++i) desc.writeMasks[i] = 0;
}

}  // namespace

std::int32_t qv_RenderState_ComparisonFunc(const char* name) { return Lookup(kComparisons, name, 0); }
// An unknown operation falls back to KEEP, leaving the stencil value unchanged.
std::int32_t qv_RenderState_StencilOp(const char* name) { return Lookup(kStencilOps, name, 1); }
std::int32_t qv_RenderState_DepthWriteMask(const char* name) { return Lookup(kDepthWriteMasks, name, -1); }
std::int32_t qv_RenderState_BlendFactor(const char* name) { return Lookup(kBlendFactors, name, -1); }
std::int32_t qv_RenderState_BlendOp(const char* name) { return Lookup(kBlendOps, name, -1); }

// Adds one bit per channel letter, in any order: "RGA" gives 1 + 2 + 8 = 11. Other characters,
// lower-case letters included, count for nothing, and null, empty text and "NONE" give 0.
std::uint32_t qv_RenderState_WriteMask(const char* text) {
    if (!text || std::strcmp(text, "NONE") == 0) return 0;
    std::uint32_t mask = 0;
    for (; *text; ++text) {
        switch (*text) {
        case 'R': mask += 1; break;
        case 'G': mask += 2; break;
        case 'B': mask += 4; break;
        case 'A': mask += 8; break;
        default: break;
        }
    }
    return mask;
}

// Takes the table at position 1. Only fields whose keys appear are written, so the caller sets the
// defaults in desc beforehand. Lua gives no fixed key order, and none is needed because each key
// writes fields of its own.
void qv_BlendStateDesc_ReadTable(QV::CLuaStack& stack, QV::Graphics::BlendStateDesc& desc) {
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    VisitTextKeys(stack, table, [&](const std::string& key) {
        if (key == "alpha_to_coverage") {
            desc.alphaToCoverage = ReadBool(stack) ? 1 : 0;
        } else if (key == "independent_blend") {
            desc.independentBlend = ReadBool(stack) ? 1 : 0;
        } else if (key == "blend_desc") {
            ReadBlendTargets(stack, desc);
        } else {
            return false;
        }
        return true;
    });
}

// Works like the blend reader: absent keys keep the caller's values. A face that is present is
// replaced completely, including the parts its table doesn't mention.
void qv_DepthStencilStateDesc_ReadTable(QV::CLuaStack& stack, QV::Graphics::DepthStencilStateDesc& desc) {
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    VisitTextKeys(stack, table, [&](const std::string& key) {
        if (key == "depth") {
            desc.depthEnable = ReadBool(stack) ? 1 : 0;
        } else if (key == "stencil") {
            desc.stencilEnable = ReadBool(stack) ? 1 : 0;
        } else if (key == "depth_write_mask") {
            desc.depthWriteMask = qv_RenderState_DepthWriteMask(ReadText(stack).c_str());
        } else if (key == "depth_func") {
            desc.depthFunc = qv_RenderState_ComparisonFunc(ReadText(stack).c_str());
        } else if (key == "stencil_read_mask") {
            desc.stencilReadMask = ReadUnsigned(stack);
        } else if (key == "stencil_write_mask") {
            desc.stencilWriteMask = ReadUnsigned(stack);
        } else if (key == "front_face") {
            desc.frontFace = ReadFace(stack);
        } else if (key == "back_face") {
            desc.backFace = ReadFace(stack);
        } else {
            return false;
        }
        return true;
    });
}
