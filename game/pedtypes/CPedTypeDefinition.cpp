/*
 * Connects ped type definitions and the defaults record to Lua. The method tables route field
 * access to Index and NewIndex, which take the key first and then either push a value or hand the
 * waiting one to the matching member's reader. Applying a whole table goes through that same
 * NewIndex, so a key behaves alike in a table and in a single assignment. Both classes reach their
 * inherited parameters under "Parameters" by treating themselves as the base record.
 */
#include "game/pedtypes/CPedTypeDefinition.h"

#include "game/pedtypes/PedRecordFields.h"

// The null pair ends the table, so new entries belong before it.
const LuaMethodEntry<CPedTypeDefinition> CPedTypeDefinition::LuaMethods[] = {
    {"__index", &CPedTypeDefinition::Index},
    {"__newindex", &CPedTypeDefinition::NewIndex},
    {"__gc", &CPedTypeDefinition::Gc},
    {"__tostring", &CPedTypeDefinition::ToString},
    {nullptr, nullptr},
};

const LuaMethodEntry<CPedTypeDefaultParameters> CPedTypeDefaultParameters::LuaMethods[] = {
    {"__index", &CPedTypeDefaultParameters::Index},
    {"__newindex", &CPedTypeDefaultParameters::NewIndex},
    {"__gc", &CPedTypeDefaultParameters::Gc},
    {"__tostring", &CPedTypeDefaultParameters::ToString},
    {nullptr, nullptr},
};

// "peds.types.cop" gives "cop". A name ending in a dot gives an empty Name, since substr at the
// string's length is valid.
void CPedTypeDefinition::SetNameFromModule(const std::string& moduleName) {
    const std::size_t dot = moduleName.rfind('.');
    Name = dot == std::string::npos ? moduleName : moduleName.substr(dot + 1);
}

// ---- Definition ------------------------------------------------------------------------------------------

void CPedTypeDefinition::Read(IStack& stack) {
    // Works on the raw Lua state because the value's type must be known before choosing how to
    // take it. An empty stack leaves the definition unchanged.
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        // Each text key and its value pass through NewIndex, so fields the table doesn't mention
        // keep what they had, such as parameters copied from the defaults. The table must stay at
        // index 1 until the walk ends and is removed only afterwards.
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CPedTypeDefinition>::IsObject(L, 1)) {
        CPedTypeDefinition* other = nullptr;
        CLuaTypeBinding<CPedTypeDefinition>::Read(stack, other);
        // The whole-object copy also replaces Name and Report, unlike the table form, which has no
        // key for either. Assigning an object to itself is skipped.
        if (other && other != this) *this = *other;
    } else {
        // A value of another type is dropped, so the stack no longer holds it, just as after the
        // table branch.
        lua_remove(L, 1);
    }
}

// Pushes exactly one result on every path, nil included, to match the returned count of 1. Records
// are pushed by the address of the member, so a script that changes "Bones" through the result
// changes this definition, and the definition must outlive such use.
int CPedTypeDefinition::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Parameters")) {
        // The cast selects the base part of this same object; no separate parameter record exists.
        CLuaTypeBinding<CLuaPedTypeParameters>::Push(stack, static_cast<CLuaPedTypeParameters*>(this));
    } else if (PedRecord_KeyIs(key, "Bones")) {
        CLuaTypeBinding<CLuaPedBones>::Push(stack, &Bones);
    } else if (PedRecord_KeyIs(key, "Animations")) {
        CLuaTypeBinding<CLuaPedAnimations>::Push(stack, &Animations);
    } else if (PedRecord_KeyIs(key, "Driver")) {
        CLuaTypeBinding<CLuaQVStringArray>::Push(stack, &Driver);
    } else if (PedRecord_KeyIs(key, "Modes")) {
        CLuaTypeBinding<CLuaPedModeMap>::Push(stack, &Modes);
    } else if (PedRecord_KeyIs(key, "Powerups")) {
        CLuaTypeBinding<CLuaPedPowerUpList>::Push(stack, &Powerups);
    } else if (PedRecord_KeyIs(key, "Variations")) {
        CLuaTypeBinding<CLuaPedVariations>::Push(stack, &Variations);
    } else {
        stack.return_nil();
    }
    return 1;
}

// The key is taken first, which leaves the value at the front for the chosen reader. A new key
// needs a branch both here and in Index to be readable and writable.
int CPedTypeDefinition::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Parameters")) {
        // The qualified call picks the parameter record's reader; a plain Read would call this
        // class's own, which expects a whole definition.
        CLuaPedTypeParameters::Read(stack);
    } else if (PedRecord_KeyIs(key, "Bones")) {
        Bones.Read(stack);
    } else if (PedRecord_KeyIs(key, "Animations")) {
        Animations.Read(stack);
    } else if (PedRecord_KeyIs(key, "Driver")) {
        Driver.Read(stack);
    } else if (PedRecord_KeyIs(key, "Modes")) {
        Modes.Read(stack);
    } else if (PedRecord_KeyIs(key, "Powerups")) {
        Powerups.Read(stack);
    } else if (PedRecord_KeyIs(key, "Variations")) {
        Variations.Read(stack);
    } else {
        // Removes the value of an unknown key, which no reader has taken.
        stack.popFront(1);
    }
    return 0;
}

// Frees nothing: the records handed to Lua by Index are members that live and die with their
// definition.
int CPedTypeDefinition::Gc(IStack&) { return 0; }

int CPedTypeDefinition::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

std::string CPedTypeDefinition::Dump() const {
    return "\n\tParameters = \n" + CLuaPedTypeParameters::Dump() + "\n\tPowerups = \n" + Powerups.Dump() + "\tBones = \n" + Bones.Dump() +
           "\tAnimations = \n" + Animations.Dump() + "\tVariations = \n" + Variations.Dump() + "\tModes = \n" + Modes.Dump();
}

// ---- Defaults ---------------------------------------------------------------------------------------------

int CPedTypeDefaultParameters::Index(IStack& stack) {
    // Records are pushed by address as in the definition, but the texts and numbers below go out
    // as plain values, so changing them takes an assignment through NewIndex.
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Parameters")) {
        CLuaTypeBinding<CLuaPedTypeParameters>::Push(stack, static_cast<CLuaPedTypeParameters*>(this));
    } else if (PedRecord_KeyIs(key, "Bones")) {
        CLuaTypeBinding<CLuaPedBones>::Push(stack, &Bones);
    } else if (PedRecord_KeyIs(key, "AnimWalk")) {
        stack.push_qvString(AnimWalk);
    } else if (PedRecord_KeyIs(key, "AnimAmbient")) {
        stack.push_qvString(AnimAmbient);
    } else if (PedRecord_KeyIs(key, "DamageCrossSection")) {
        stack.push_qvString(DamageCrossSection);
    } else if (PedRecord_KeyIs(key, "DefaultBlendTime")) {
        stack.push_qvScalar(DefaultBlendTime);
    } else if (PedRecord_KeyIs(key, "SpawnYRange")) {
        stack.push_qvScalar(SpawnYRange);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CPedTypeDefaultParameters::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Parameters")) {
        CLuaPedTypeParameters::Read(stack);
    } else if (PedRecord_KeyIs(key, "Bones")) {
        Bones.Read(stack);
    } else if (PedRecord_KeyIs(key, "AnimWalk")) {
        // These keys are read straight into the member, with no record reader in between.
        stack.get_textAsString(AnimWalk);
    } else if (PedRecord_KeyIs(key, "AnimAmbient")) {
        stack.get_textAsString(AnimAmbient);
    } else if (PedRecord_KeyIs(key, "DamageCrossSection")) {
        stack.get_textAsString(DamageCrossSection);
    } else if (PedRecord_KeyIs(key, "DefaultBlendTime")) {
        stack.get_qvScalar(DefaultBlendTime);
    } else if (PedRecord_KeyIs(key, "SpawnYRange")) {
        stack.get_qvScalar(SpawnYRange);
    } else {
        stack.popFront(1);
    }
    return 0;
}

int CPedTypeDefaultParameters::Gc(IStack&) { return 0; }

int CPedTypeDefaultParameters::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// Numbers go through PedRecord_NumberText because they are joined into text. Lines end in "\r"
// here, whereas the definition's own labels use "\n".
std::string CPedTypeDefaultParameters::Dump() const {
    return "\tParameters = \r" + CLuaPedTypeParameters::Dump() + "\tBones = \r" + Bones.Dump() + "\tAnimAmbient\t\t\t= " +
           AnimAmbient + "\r" + "\tAnimWalk\t\t\t= " + AnimWalk + "\r" + "\tDefaultBlendTime    = " +
           PedRecord_NumberText(DefaultBlendTime) + "\r" + "\tDamageCrossSection  = " + DamageCrossSection + "\r" +
           "\tSpawnYRange         = " + PedRecord_NumberText(SpawnYRange) + "\r";
}
