/*
 * Builds the behaviour modes of a ped type from script tables, checks them against the type's
 * animations and collects the props their items need. A table given to CLuaPedModeMap is split by
 * key: each NewIndex passes the value on to the nested record's Read, down through mode, periodic,
 * voice and item lists. Validate runs afterwards with the finished definition and also changes the
 * records: it drops unusable items and triggers, adjusts periodic times and totals the voice
 * weights. BindToPed then walks what is left in a fixed order, so it should follow Validate.
 */
#include "game/pedtypes/CLuaPedModes.h"

#include <cstdio>

#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedNameTables.h"
#include "game/pedtypes/PedRecordFields.h"
#include "game/pedtypes/PedTypeReport.h"

namespace {

std::string ModeFormat(const char* format, double a, double b) {
    // Two floats printed with %f take at most 47 characters each (sign, 39 digits, point, six
    // decimals). With the 23 fixed characters of the Between line that makes 117, which fits;
    // snprintf would cut longer text at 127.
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

const char* ModeTrueFalse(bool value) { return value ? "true" : "false"; }

const char* ModeAnimTypeName(std::int32_t id) {
    // Tests the sign before the cast so that a negative id is not looked up as a huge unsigned
    // number. The fallback text lets callers print the result without a null check.
    const PedAnimType* type = id < 0 ? nullptr : PedAnimType_FindByNumber(static_cast<std::uint32_t>(id));
    return type ? type->name.c_str() : "INVALID MODE";
}

// The mode item check against the type: items need animations and a mode of the map.
bool CheckModeItems(CLuaPedModeItems& items, PedModeCheckContext& context) {
    // Held by reference, so items are tested against the map itself. Validate never removes a
    // mode, not even one that fails, so the outcome does not depend on the order in which modes
    // are checked.
    const CLuaPedModeMap& modes = context.definition.Modes;
    return items.Check(context.definition.Animations, context.limbMasks,
                       [&modes](std::int32_t mode) { return modes.Has(mode); });
}

// For every pair of the table at index 1 (any key): places (key, value) at the bottom of the frame and
// calls apply(stack), which takes both.
template <class Apply>
void ForEachModePair(lua_State* L, IStack& stack, Apply&& apply) {
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        // The frame is now [table, key, value], top 3. The two copies below make it [key, value,
        // table, key, value]; once apply has taken its pair, the table is back at index 1 for
        // lua_next. apply gets a copy of the key because converting a number key to text in place
        // would confuse the traversal.
        const int top = lua_gettop(L);
        lua_pushvalue(L, -2);
        lua_insert(L, 1);
        lua_pushvalue(L, -1);
        lua_insert(L, 2);
        apply(stack);
        // apply must take exactly the two copies. One value too many or too few would move the
        // table away from index 1 and leave the wrong key for the next step.
        if (lua_gettop(L) != top) qv_PedType_CountMismatch(L);
        // Drops the value and keeps the key, which lua_next needs to continue.
        lua_pop(L, 1);
    }
}

}  // namespace

// ---- Periodic ------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedPeriodic> CLuaPedPeriodic::LuaMethods[] = {
    {"__index", &CLuaPedPeriodic::Index},
    {"__newindex", &CLuaPedPeriodic::NewIndex},
    {"__gc", &CLuaPedPeriodic::Gc},
    {"__tostring", &CLuaPedPeriodic::ToString},
    {nullptr, nullptr},
};

// Repairs what it can and returns false only for negative times or for a next mode list that the
// check empties. A list that was empty from the start is no error.
bool CLuaPedPeriodic::Validate(PedModeCheckContext& context, const char* modeName) {
    bool ok = true;
    if (Between.x < 0.0f || Between.y < 0.0f) {
        PedType_Report("Error :: Between values are less than 0. Periodic %s", modeName);
        // Both ends are cleared even if only one was negative, which also switches the timer off.
        Between = qvV2{0.0f, 0.0f};
        ok = false;
    }
    if (Between.x > Between.y) {
        PedType_Report("Warning Between end value smaller than start value .. setting to start value. Periodic %s",
                       modeName);
        // Between = (5, 2) becomes (5, 5), a fixed time. This is only a warning, so ok is
        // untouched.
        Between.y = Between.x;
    }
    if (!NextModes.Items.empty()) {
        // The check removes items from NextModes, so it has to run before the test for an empty
        // list further down.
        if (!CheckModeItems(NextModes, context)) {
            PedType_Report("Invalid next mode entry %s", modeName);
            ok = false;
        }
    }
    // A timed switch without next modes is only kept when it is the ped's death.
    if (NextModes.Items.empty() && Between.y != 0.0f && !FallOverDead) {
        PedType_Report("Warning No next_mode but a between time specified and not dying - disabled Periodic %s",
                       modeName);
        // Works on the values as corrected above: (5, 0) was first raised to (5, 5), so without
        // next modes it is caught here and becomes (0, 0). The result stays true unless an earlier
        // step failed.
        Between = qvV2{0.0f, 0.0f};
    }
    return ok;
}

std::string CLuaPedPeriodic::Dump() const {
    // With both times zero nothing else is printed, even if next modes or FallOverDead are set.
    if (Between.x == 0.0f && Between.y == 0.0f) return "\t\t\t\tNot used\r";
    std::string text = ModeFormat("\t\t\t\tBetween = (%f -> %f), \n", Between.x, Between.y);
    text += std::string("\t\t\t\tDelayInFreeCam = ") + ModeTrueFalse(DelayInFreeCam) + ", \n";
    text += std::string("\t\t\t\tFallOverDead = ") + ModeTrueFalse(FallOverDead) + ", \n";
    text += "\t\t\t\tmNext_Mode= \r" + NextModes.Dump();
    return text;
}

void CLuaPedPeriodic::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        // Fields missing from the table keep their values, so a second table changes only what it
        // names. Next_Mode is the exception to plain overwriting: its items are added to those
        // already in the list.
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedPeriodic>::IsObject(L, 1)) {
        CLuaPedPeriodic* other = nullptr;
        CLuaTypeBinding<CLuaPedPeriodic>::Read(stack, other);
        // An object replaces the whole record, unlike a table. Reading a record into itself
        // changes nothing.
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedPeriodic::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Between")) {
        stack.push_qvV2(Between);  // a copy: changing it leaves the record alone
    } else if (PedRecord_KeyIs(key, "Next_Mode")) {
        CLuaTypeBinding<CLuaPedModeItems>::Push(stack, &NextModes);
    } else if (PedRecord_KeyIs(key, "delayInFreeCam")) {
        stack.push_qvBool(DelayInFreeCam);
    } else if (PedRecord_KeyIs(key, "FallOverDead")) {
        stack.push_qvBool(FallOverDead);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedPeriodic::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Between")) {
        stack.get_qvV2(Between);
    } else if (PedRecord_KeyIs(key, "Next_Mode")) {
        NextModes.Read(stack);
    } else if (PedRecord_KeyIs(key, "delayInFreeCam")) {
        stack.get_qvBool(DelayInFreeCam);
    } else if (PedRecord_KeyIs(key, "FallOverDead")) {
        stack.get_qvBool(FallOverDead);
    } else {
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedPeriodic::Gc(IStack&) { return 0; }

int CLuaPedPeriodic::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- Voice ---------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedModeVoice> CLuaPedModeVoice::LuaMethods[] = {
    {"__index", &CLuaPedModeVoice::Index},
    {"__newindex", &CLuaPedModeVoice::NewIndex},
    {"__gc", &CLuaPedModeVoice::Gc},
    {"__tostring", &CLuaPedModeVoice::ToString},
    {nullptr, nullptr},
};

bool CLuaPedModeVoice::Validate() {
    // Starts from zero so that repeated validation does not add up: weights 2, 1 and 1 give 4 each
    // time, an empty list gives 0. NewIndex and a table read do not update the total, so items
    // added later need another Validate.
    TotalWeight = 0.0f;
    for (std::size_t i = 0; i < Items.Size(); ++i) TotalWeight += Items[i].Weight;
    // There is no failing case; a mode without voice lines is valid.
    return true;
}

std::string CLuaPedModeVoice::Dump() const {
    std::string text = "\t\t\t{\r";
    if (Items.Empty()) {
        text += "\t\t\t\t--<EMPTY>\r";
    } else {
        for (std::size_t i = 0; i < Items.Size(); ++i) text += Items[i].Dump();
    }
    return text + "\t\t\t}\r";
}

void CLuaPedModeVoice::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        // Passes on pairs with any kind of key, so a plain array of voice items works here, where
        // the other records of this file take their fields by text key.
        ForEachModePair(L, stack, [this](IStack& s) { Items.NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedModeVoice>::IsObject(L, 1)) {
        CLuaPedModeVoice* other = nullptr;
        CLuaTypeBinding<CLuaPedModeVoice>::Read(stack, other);
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedModeVoice::Index(IStack& stack) {
    stack.popFront(1);  // any key gives the list
    CLuaTypeBinding<CLuaPedVector<CLuaPedModeVoiceItem>>::Push(stack, &Items);
    return 1;
}

int CLuaPedModeVoice::NewIndex(IStack& stack) {
    // Takes both key and value, as ForEachModePair requires when Read sends its pairs to the same
    // function.
    Items.NewIndex(stack);  // the key is not used; one item read from the value
    return 0;
}

int CLuaPedModeVoice::Gc(IStack&) { return 0; }

int CLuaPedModeVoice::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- Mode ----------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedMode> CLuaPedMode::LuaMethods[] = {
    {"__index", &CLuaPedMode::Index},
    {"__newindex", &CLuaPedMode::NewIndex},
    {"__gc", &CLuaPedMode::Gc},
    {"__tostring", &CLuaPedMode::ToString},
    {nullptr, nullptr},
};

const CLuaPedModeItems* CLuaPedMode::FindTrigger(std::int32_t id) const {
    // Uses find rather than [], which would add an empty list for each trigger asked about.
    auto at = Triggers.find(id);
    return at == Triggers.end() ? nullptr : &at->second;
}

CLuaPedModeItems* CLuaPedMode::FindTrigger(std::int32_t id) {
    auto at = Triggers.find(id);
    // The pointer leads into the map and is no longer valid once Validate removes that trigger.
    return at == Triggers.end() ? nullptr : &at->second;
}

bool CLuaPedMode::Validate(PedModeCheckContext& context, const char* modeName, std::int32_t modeId) {
    bool ok = true;
    CheckModeItems(NextModes, context);  // only its removals matter
    // A valid range satisfies 0 <= x <= y, so (0, 0) passes. Unlike the periodic times, a bad
    // range is reported and left as it is.
    if (Range.x < 0.0f || Range.x > Range.y) {
        PedType_Report("Invalid WalkRange\r");
        ok = false;
    }
    // The mode's own type needs animations too, not just the types its items lead to. A negative
    // id fails before the cast.
    if (modeId < 0 || !context.definition.Animations.FindByNumber(static_cast<std::uint32_t>(modeId), true)) {
        PedType_Report("ERROR:: No animations for %s\r", ModeAnimTypeName(modeId));
        ok = false;
    }
    for (auto at = Triggers.begin(); at != Triggers.end();) {
        // False both for a list that was already empty and for one the check has just emptied.
        // Either way the trigger goes, and the mode remains valid.
        if (!CheckModeItems(at->second, context)) {
            const PedNameEntry* trigger = PedModeTriggerByValue(at->first);
            // Reported before the erase, while the entry's id can still be read. An id without a
            // table entry prints as empty text.
            PedType_Report("WARNING :: Trigger %s is empty - removing", trigger ? trigger->name : "");
            at = Triggers.erase(at);
        } else {
            ++at;
        }
    }
    // Both results are stored before they are combined. Calling the functions inside the && would
    // skip them after an earlier failure, leaving the periodic times uncorrected and TotalWeight
    // unset.
    const bool periodic = Periodic.Validate(context, modeName);
    const bool voice = Voice.Validate();
    return ok && periodic && voice;
}

std::string CLuaPedMode::Dump() const {
    std::string text = std::string("\t\t\tScared = ") + (Scared ? "TRUE" : "FALSE") + "\r";
    text += ModeFormat("\t\t\tRange = (%f -> %f )\r", Range.x, Range.y);
    text += std::string("\t\t\tFaceTarget = ") + ModeTrueFalse(FaceTarget) + "\r";
    text += std::string("\t\t\tnotScared = ") + ModeTrueFalse(NotScared) + "\r";
    text += std::string("\t\t\tsameDirection = ") + ModeTrueFalse(SameDirection) + "\r";
    text += std::string("\t\t\tIgnoreScared = ") + ModeTrueFalse(IgnoreScared) + "\r";
    text += std::string("\t\t\tHasLoopingSound = ") + ModeTrueFalse(HasLoopingSound) + "\r";
    text += "\t\t\tFlags = \r" + Flags.Dump();
    text += "\t\t\tnext_mode = \r" + NextModes.Dump();
    text += "\t\t\ttriggers = \r";
    if (Triggers.empty()) {
        text += "\t\t\t\t<EMPTY>\r";
    } else {
        for (const auto& [id, items] : Triggers) {
            const PedNameEntry* trigger = PedModeTriggerByValue(id);
            text += std::string("\t\t\t\t") + (trigger ? trigger->name : "") + " =\r" + items.Dump();
        }
    }
    text += "\t\t\tPeriodic = \r" + Periodic.Dump();
    text += "\t\t\tVoiceSound = \r" + Voice.Dump();
    return text;
}

void CLuaPedMode::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        // Sends the fields through NewIndex, so a table and single assignments follow the same
        // rules. What the table leaves out stays as it was.
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedMode>::IsObject(L, 1)) {
        CLuaPedMode* other = nullptr;
        CLuaTypeBinding<CLuaPedMode>::Read(stack, other);
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

void CLuaPedMode::ReadTriggers(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1 || !lua_istable(L, 1)) {
        // Takes the unsuitable value off the frame before the error is reported.
        if (lua_gettop(L) >= 1) lua_remove(L, 1);
        stack.error("expected table");
    }
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        // The type is tested first because lua_tostring turns a number key into text in place,
        // which would upset the next lua_next. Other key types, unknown trigger names and values
        // that are not tables are passed over without a message.
        const PedNameEntry* trigger = lua_type(L, -2) == LUA_TSTRING ? FindPedModeTrigger(lua_tostring(L, -2)) : nullptr;
        if (trigger && lua_istable(L, -1)) {
            // Creates the list on first use and otherwise returns the existing one, so assigning
            // the same trigger again adds items. An empty inner table leaves an empty list, which
            // Validate later removes.
            CLuaPedModeItems& items = Triggers[trigger->value];
            // The inner table's pairs are handed to the list one by one, as a script's assignments would be.
            lua_pushvalue(L, -1);
            // ForEachModePair expects its table at index 1. The frame goes from [triggers, key,
            // inner] to [inner, triggers, key, inner], and the lua_remove after the loop restores
            // it, so the outer lua_next finds its table again.
            lua_insert(L, 1);
            ForEachModePair(L, stack, [&items](IStack& s) { items.NewIndex(s); });
            lua_remove(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_remove(L, 1);
}

int CLuaPedMode::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Next_mode")) {
        CLuaTypeBinding<CLuaPedModeItems>::Push(stack, &NextModes);
    } else if (PedRecord_KeyIs(key, "Periodic")) {
        CLuaTypeBinding<CLuaPedPeriodic>::Push(stack, &Periodic);
    } else if (PedRecord_KeyIs(key, "Flags")) {
        CLuaTypeBinding<CLuaAnimFlags>::Push(stack, &Flags);
    } else if (PedRecord_KeyIs(key, "Voice")) {
        CLuaTypeBinding<CLuaPedModeVoice>::Push(stack, &Voice);
    } else if (PedRecord_KeyIs(key, "Range")) {
        stack.push_qvV2Ref(&Range);  // live: writing through it changes the mode
    } else if (PedRecord_KeyIs(key, "Scared")) {
        stack.push_qvBool(Scared);
    } else if (PedRecord_KeyIs(key, "FaceTarget")) {
        stack.push_qvBool(FaceTarget);
    } else if (PedRecord_KeyIs(key, "notScared")) {
        stack.push_qvBool(NotScared);
    } else if (PedRecord_KeyIs(key, "sameDirection")) {
        stack.push_qvBool(SameDirection);
    } else if (PedRecord_KeyIs(key, "IgnoreScared")) {
        stack.push_qvBool(IgnoreScared);
    } else if (PedRecord_KeyIs(key, "HasLoopingSound")) {
        stack.push_qvBool(HasLoopingSound);
    } else {
        stack.return_nil();  // "Triggers" included: a plain read names no trigger
    }
    return 1;
}

int CLuaPedMode::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Next_mode")) {
        NextModes.Read(stack);
    } else if (PedRecord_KeyIs(key, "Periodic")) {
        Periodic.Read(stack);
    } else if (PedRecord_KeyIs(key, "Voice")) {
        Voice.Read(stack);
    } else if (PedRecord_KeyIs(key, "Flags")) {
        // When the mode is assigned through the map, the flags of its animation type are added
        // after this, so a script cannot leave those out.
        Flags.Read(stack);
    } else if (PedRecord_KeyIs(key, "Range")) {
        stack.get_qvV2(Range);
    } else if (PedRecord_KeyIs(key, "Triggers")) {
        // Triggers can be assigned but not read back: Index has no such key.
        ReadTriggers(stack);
    } else if (PedRecord_KeyIs(key, "Scared")) {
        stack.get_qvBool(Scared);
    } else if (PedRecord_KeyIs(key, "FaceTarget")) {
        stack.get_qvBool(FaceTarget);
    } else if (PedRecord_KeyIs(key, "notScared")) {
        stack.get_qvBool(NotScared);
    } else if (PedRecord_KeyIs(key, "sameDirection")) {
        stack.get_qvBool(SameDirection);
    } else if (PedRecord_KeyIs(key, "IgnoreScared")) {
        stack.get_qvBool(IgnoreScared);
    } else if (PedRecord_KeyIs(key, "HasLoopingSound")) {
        stack.get_qvBool(HasLoopingSound);
    } else {
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedMode::Gc(IStack&) { return 0; }

int CLuaPedMode::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- Map -----------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedModeMap> CLuaPedModeMap::LuaMethods[] = {
    {"__index", &CLuaPedModeMap::Index},
    {"__newindex", &CLuaPedModeMap::NewIndex},
    {"__gc", &CLuaPedModeMap::Gc},
    {"__tostring", &CLuaPedModeMap::ToString},
    {nullptr, nullptr},
};

const CLuaPedMode* CLuaPedModeMap::Find(std::int32_t state) const {
    auto at = Modes.find(state);
    // A missing mode gives null and adds nothing to the map, which matters because the presence of
    // a mode decides which items survive the check.
    return at == Modes.end() ? nullptr : &at->second;
}

CLuaPedMode* CLuaPedModeMap::Find(std::int32_t state) {
    auto at = Modes.find(state);
    return at == Modes.end() ? nullptr : &at->second;
}

bool CLuaPedModeMap::Validate(PedModeCheckContext& context) {
    // Driver types pass without a look: their lists are not pruned, periodic times not corrected
    // and voice weights not totalled.
    if (context.definition.IsDriverType()) return true;
    bool ok = true;
    // Spawn and CalmDown must each keep at least one item, unlike the next modes of a mode, which
    // may end up empty.
    if (!CheckModeItems(Spawn, context)) {
        PedType_Report("ERROR :: no Spawn mode(s) defined");
        ok = false;
    }
    if (!CheckModeItems(CalmDown, context)) {
        PedType_Report("ERROR :: no CalmDown mode(s) defined");
        ok = false;
    }
    for (auto& [id, mode] : Modes) {
        const char* name = ModeAnimTypeName(id);
        // A failing mode is reported and stays in the map; the loop goes on so that one run
        // reports the problems of all modes.
        if (!mode.Validate(context, name, id)) {
            PedType_Report("Error with mode %s", name);
            ok = false;
        }
    }
    const std::uint32_t count = PedAnimType_Count();
    for (std::uint32_t number = 0; number < count; ++number) {
        const PedAnimType* type = PedAnimType_FindByNumber(number);
        // Looks for the opposite gap: types that demand a mode but have none. Numbers without a
        // type are skipped.
        if (!type || !(type->flags & kQvAnimTypeNeedsMode)) continue;
        if (Has(static_cast<std::int32_t>(number))) continue;
        // A type flagged as exempt may lack its mode only if the definition also has
        // DieWhenFallOver; either condition alone still ends in the error.
        if (context.definition.DieWhenFallOver && (type->flags & kQvAnimTypeFallExempt)) continue;
        PedType_Report("ERROR :: Required mode '%s' is NOT defined", type->name.c_str());
        ok = false;
    }
    return ok;
}

std::string CLuaPedModeMap::Dump() const {
    std::string text = "\t\tSpawn = \r" + Spawn.Dump() + "\t\tCalmDown = \r" + CalmDown.Dump();
    for (const auto& [id, mode] : Modes) text += std::string("\t\t ") + ModeAnimTypeName(id) + " =\r" + mode.Dump();
    return text;
}

void CLuaPedModeMap::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        // Keys are handled one at a time, so modes not named in the table remain, and a mode named
        // again is read on top of the existing one.
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedModeMap>::IsObject(L, 1)) {
        CLuaPedModeMap* other = nullptr;
        CLuaTypeBinding<CLuaPedModeMap>::Read(stack, other);
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedModeMap::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "spawn")) {
        CLuaTypeBinding<CLuaPedModeItems>::Push(stack, &Spawn);
    } else if (PedRecord_KeyIs(key, "calmDown")) {
        CLuaTypeBinding<CLuaPedModeItems>::Push(stack, &CalmDown);
    } else if (const PedAnimType* type = PedAnimType_Find(key.c_str())) {
        // A known type without a mode yields nil. Reading therefore never creates a mode; only
        // assignment does.
        CLuaTypeBinding<CLuaPedMode>::PushOrNil(stack, Find(static_cast<std::int32_t>(type->number)));
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedModeMap::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    // The two list names are tested before the animation types, so a type called "spawn" or
    // "calmDown" could not be given a mode.
    if (PedRecord_KeyIs(key, "spawn")) {
        Spawn.Read(stack);
    } else if (PedRecord_KeyIs(key, "calmDown")) {
        CalmDown.Read(stack);
    } else if (const PedAnimType* type = PedAnimType_Find(key.c_str())) {
        // The entry is created before the value is read. A value that is neither a table nor a
        // mode object thus still leaves a mode with default fields and the type's flags.
        CLuaPedMode& mode = Modes[static_cast<std::int32_t>(type->number)];
        mode.Read(stack);
        // Has to follow Read, which may replace Flags. The type's bits are added to the script's:
        // a word of 1 and type flags of 4 give 5.
        mode.Flags.Word |= type->flags;
    } else {
        PedType_Report("WARING:: No animations for %s specified so not creating mode\r", key.c_str());
        // Skips the value without creating an entry; otherwise a mistyped name would count as an
        // existing mode.
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedModeMap::Gc(IStack&) { return 0; }

int CLuaPedModeMap::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- Binding to a pedestrian -------------------------------------------------------------------------------

void CLuaPedMode::BindToPed(const IPedBindTarget& ped, std::vector<PedModeItemProps>& out) const {
    // Next modes, triggers, then periodic next modes: this order is part of the result, since the
    // entries carry no mark of the list they came from.
    NextModes.BindToPed(ped, out);
    for (const auto& [id, items] : Triggers) items.BindToPed(ped, out);
    Periodic.NextModes.BindToPed(ped, out);
}

std::vector<PedModeItemProps> CLuaPedModeMap::BindToPed(const IPedBindTarget& ped) const {
    std::vector<PedModeItemProps> out;
    // Position alone links an entry to its item. With two Spawn items and one CalmDown item, the
    // first next mode item of the first mode is at index 3. Anyone reading the vector has to walk
    // the lists in this same order, and adding or removing an item afterwards shifts the entries
    // behind it.
    Spawn.BindToPed(ped, out);
    CalmDown.BindToPed(ped, out);
    for (const auto& [id, mode] : Modes) mode.BindToPed(ped, out);
    return out;
}
