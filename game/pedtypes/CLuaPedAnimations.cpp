/*
 * Holds a ped type's animation lists as Lua fills them, then ties them to loaded animations,
 * effects and bones. An assignment passes from the map, by type name, to a list, then to an entry
 * and its parts, and each reader takes its value off the bottom of the stack. Check turns this
 * data into something playable, and ReleaseAll gives the loaded animations back. List elements
 * reach Lua as pointers tied to a token, which has to be renewed before the list's storage
 * changes.
 */
#include "game/pedtypes/CLuaPedAnimations.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "engine/content/skin/qv_Animation.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/IPedTypeContext.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedRecordFields.h"
#include "game/pedtypes/PedTypeReport.h"

namespace {

// The bone slots the bone pass checks: 1 to 24 without the three that need no bone of their own.
constexpr int kFirstCheckedSlot = 1;
constexpr int kLastCheckedSlot = 24;
bool SlotIsChecked(int slot) { return slot < 21 || slot > 23; }

// The largest animation list loaded so far (the weighted choice sizes its scratch with it).
std::atomic<std::size_t> g_largestLoadedList{0};

}  // namespace

// ---- On-frame action -----------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedOnFrame> CLuaPedOnFrame::LuaMethods[] = {
    {"__index", &CLuaPedOnFrame::Index},
    {"__newindex", &CLuaPedOnFrame::NewIndex},
    {"__gc", &CLuaPedOnFrame::Gc},
    {"__tostring", &CLuaPedOnFrame::ToString},
    {nullptr, nullptr},
};

std::string CLuaPedOnFrame::Dump() const {
    // The effect name is printed under the label Action; AttachedTo and Sound are not printed.
    return "\t\t\t\tFrame = " + std::to_string(static_cast<int>(Frame)) + "\r\t\t\t\tAction = " + Effect + "\r";
}

void CLuaPedOnFrame::Read(IStack& stack) { PedRecord_Read(*this, stack); }

int CLuaPedOnFrame::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Frame")) {
        stack.push_qvU32(Frame);
    } else if (PedRecord_KeyIs(key, "Effect")) {
        stack.push_qvString(Effect);
    } else if (PedRecord_KeyIs(key, "AttachedTo")) {
        stack.push_qvString(AttachedTo);
    } else if (PedRecord_KeyIs(key, "Sound")) {
        stack.push_qvString(Sound);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedOnFrame::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Frame")) {
        // A frame is unsigned: a negative number is refused with the typed-read error rather than taken
        // as a frame four billion steps away.
        lua_State* L = qv_PedType_State(stack);
        // Tests for a real number, so a string holding digits goes on to the typed read. The check
        // looks at slot 1 because the key has already been taken off.
        if (lua_type(L, 1) == LUA_TNUMBER && lua_tonumber(L, 1) < 0.0) {
            stack.error(" parameter mismatch or too few parameters [expected %s]", "qvU32");
        }
        stack.get_qvU32(Frame);
    } else if (PedRecord_KeyIs(key, "Effect")) {
        stack.get_textAsString(Effect);
    } else if (PedRecord_KeyIs(key, "AttachedTo")) {
        stack.get_textAsString(AttachedTo);
    } else if (PedRecord_KeyIs(key, "Sound")) {
        stack.get_textAsString(Sound);
    } else {
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedOnFrame::Gc(IStack&) { return 0; }

int CLuaPedOnFrame::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- Entry ---------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedAnimationEntry> CLuaPedAnimationEntry::LuaMethods[] = {
    {"__index", &CLuaPedAnimationEntry::Index},
    {"__newindex", &CLuaPedAnimationEntry::NewIndex},
    {"__gc", &CLuaPedAnimationEntry::Gc},
    {"__tostring", &CLuaPedAnimationEntry::ToString},
    {nullptr, nullptr},
};

std::string CLuaPedAnimationEntry::Dump() const {
    char head[4096];
    // snprintf stops at the end of the buffer, so a very long animation name cuts this head short
    // and the blocks added below still follow.
    std::snprintf(head, sizeof head, "\t\t\t\tName = %s\r\t\t\t\tVelocity = %f\r\t\t\t\tWeight = %f\r\t\t\t\tBlendTime = %f\r",
                  anim.c_str(), static_cast<double>(Velocity), static_cast<double>(Weight), static_cast<double>(BlendTime));
    return std::string(head) + "\t\t\t\tOnFrame = \n" + OnFrame.Dump() + "\t\t\t\tFilter = \n" + Filter.Dump() +
           "\t\t\t\tFlags = \n" + Flags.Dump();
}

void CLuaPedAnimationEntry::Read(IStack& stack) { PedRecord_Read(*this, stack); }

int CLuaPedAnimationEntry::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "anim")) {
        stack.push_qvString(anim);
    } else if (PedRecord_KeyIs(key, "Velocity")) {
        stack.push_qvScalar(Velocity);
    } else if (PedRecord_KeyIs(key, "Weight")) {
        stack.push_qvScalar(Weight);
    } else if (PedRecord_KeyIs(key, "BlendTime")) {
        stack.push_qvScalar(BlendTime);
    } else if (PedRecord_KeyIs(key, "Filter")) {
        // Nested records go out as objects over this entry's own members, so a script can change
        // one field of a record without assigning the whole of it.
        CLuaTypeBinding<CLuaPedFilter>::Push(stack, &Filter);
    } else if (PedRecord_KeyIs(key, "OnFrame")) {
        CLuaTypeBinding<CLuaPedOnFrame>::Push(stack, &OnFrame);
    } else if (PedRecord_KeyIs(key, "Flags")) {
        CLuaTypeBinding<CLuaAnimDualFlags>::Push(stack, &Flags);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedAnimationEntry::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "anim")) {
        stack.get_textAsString(anim);
    } else if (PedRecord_KeyIs(key, "Velocity")) {
        stack.get_qvScalar(Velocity);
    } else if (PedRecord_KeyIs(key, "Weight")) {
        stack.get_qvScalar(Weight);
    } else if (PedRecord_KeyIs(key, "BlendTime")) {
        stack.get_qvScalar(BlendTime);
    } else if (PedRecord_KeyIs(key, "Filter")) {
        // The value is still at the bottom of the stack here, and the nested record's reader takes
        // it off.
        Filter.Read(stack);
    } else if (PedRecord_KeyIs(key, "OnFrame")) {
        OnFrame.Read(stack);
    } else if (PedRecord_KeyIs(key, "Flags")) {
        Flags.Read(stack);
    } else {
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedAnimationEntry::Gc(IStack&) { return 0; }

int CLuaPedAnimationEntry::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- List ----------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedAnimationArray> CLuaPedAnimationArray::LuaMethods[] = {
    {"__index", &CLuaPedAnimationArray::Index},
    {"__newindex", &CLuaPedAnimationArray::NewIndex},
    {"__gc", &CLuaPedAnimationArray::Gc},
    {"__tostring", &CLuaPedAnimationArray::ToString},
    {nullptr, nullptr},
};

// Reports only entries whose velocity is not 0 already. ApplyTypeFlags can call this twice for one
// list, and the second call is then silent.
void CLuaPedAnimationArray::ClearVelocities() {
    for (CLuaPedAnimationEntry& entry : Entries) {
        if (entry.Velocity != 0.0f) {
            PedType_Report("get_up animation '%s' has a velocity this is being reset to 0", entry.anim.c_str());
        }
        entry.Velocity = 0.0f;
    }
}

void CLuaPedAnimationArray::AppendFrom(IStack& stack) {
    CLuaPedAnimationEntry entry;
    // The entry is read into a local, so the list changes only once the reader has returned.
    entry.Read(stack);
    // Elements handed out before point into the old storage: they go stale rather than dangle.
    m_token.Renew();
    Entries.push_back(std::move(entry));
}

std::string CLuaPedAnimationArray::Dump() const {
    if (Entries.empty()) return "\t\t\t<empty>\n";
    std::string text;
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        char head[32];
        // The buffer has room for any index: three tabs, the bracket, at most 10 digits, five more
        // characters and the terminator make 20 bytes.
        std::snprintf(head, sizeof head, "\t\t\t[%3d] = \r", static_cast<int>(i));
        text += head + Entries[i].Dump();
    }
    return text;
}

// A table replaces the entries, an object of the class replaces the list, and any other value is
// dropped with the list unchanged. An empty stack does nothing.
void CLuaPedAnimationArray::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        // Clearing destroys the entries that Lua may still refer to, so the token is renewed
        // first.
        m_token.Renew();
        Entries.clear();
        lua_pushnil(L);
        // The entries are stored in the order lua_next visits them, which Lua does not promise to
        // be the numeric order.
        while (lua_next(L, 1) != 0) {
            // The value goes to the bottom of the frame for the entry's reader, the key stays for lua_next.
            lua_insert(L, 1);
            // Taking the value off slot 1 brings the table back to that slot, where the next
            // lua_next looks for it. A reader that took more or less than one value would break
            // the walk.
            AppendFrom(stack);
        }
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedAnimationArray>::IsObject(L, 1)) {
        CLuaPedAnimationArray* other = nullptr;
        CLuaTypeBinding<CLuaPedAnimationArray>::Read(stack, other);
        // A list assigned to itself is left as it is.
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedAnimationArray::Index(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    // Indices count from 0, unlike Lua's own arrays. A key that is not a number becomes -1 and so
    // gives nil. A string holding a number is accepted.
    const lua_Integer n = lua_isnumber(L, 1) ? lua_tointeger(L, 1) : -1;
    lua_remove(L, 1);
    // The sign is tested before the cast, since -1 would turn into a huge unsigned value. With 3
    // entries, 0 to 2 are found and 3 gives nil.
    if (n >= 0 && static_cast<std::size_t>(n) < Entries.size()) {
        CLuaTypeBinding<CLuaPedAnimationEntry>::PushElement(stack, &Entries[static_cast<std::size_t>(n)], m_token);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedAnimationArray::NewIndex(IStack& stack) {
    stack.popFront(1);  // whatever the key, the value is appended
    AppendFrom(stack);
    return 0;
}

int CLuaPedAnimationArray::Gc(IStack&) { return 0; }

int CLuaPedAnimationArray::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- Map by type ---------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedAnimations> CLuaPedAnimations::LuaMethods[] = {
    {"__index", &CLuaPedAnimations::Index},
    {"__newindex", &CLuaPedAnimations::NewIndex},
    {"__gc", &CLuaPedAnimations::Gc},
    {"__tostring", &CLuaPedAnimations::ToString},
    {nullptr, nullptr},
};

// Never fails on an unknown name: it registers the type and starts an empty list for it. A
// misspelt name assigned from Lua therefore becomes a new type instead of an error.
CLuaPedAnimationArray& CLuaPedAnimations::GetOrCreate(const char* typeName) {
    return Lists[PedAnimType_FindOrRegister(typeName)->number];
}

// Unlike GetOrCreate, this neither registers a type nor adds a list, so looking something up
// leaves the map as it was.
CLuaPedAnimationArray* CLuaPedAnimations::Find(const char* typeName) {
    const PedAnimType* type = PedAnimType_Find(typeName);
    return type ? FindByNumber(type->number) : nullptr;
}

CLuaPedAnimationArray* CLuaPedAnimations::FindByNumber(std::uint32_t number, bool nonEmpty) {
    auto found = Lists.find(number);
    // With nonEmpty set, a list without entries counts as missing, so the caller need not test for
    // it.
    if (found == Lists.end() || (nonEmpty && found->second.Empty())) return nullptr;
    return &found->second;
}

// Stores the index without comparing it with the list's size. False means only that the type has
// no list.
bool CLuaPedAnimations::SetLockIndex(const char* typeName, std::int32_t index) {
    CLuaPedAnimationArray* list = Find(typeName);
    if (!list) return false;
    list->LockIndex = index;
    return true;
}

// Carries the flags of each animation type over to its list. This has to run before loading,
// because an entry's velocity and its list's flags are both passed on when the animation is
// fetched.
void CLuaPedAnimations::ApplyTypeFlags() {
    for (auto& [number, list] : Lists) {
        const PedAnimType* type = PedAnimType_FindByNumber(number);
        const std::uint32_t flags = type ? type->flags : 0;
        // This flag marks the list as well as clearing its velocities; the one tested below only
        // clears them. A type number without a record counts as having no flags.
        if (flags & kQvAnimTypeMarksList) {
            list.Flags |= kQvAnimListNoVelocity;
            list.ClearVelocities();
        }
        if (flags & kQvAnimTypeNoVelocity) list.ClearVelocities();
    }
}

std::string CLuaPedAnimations::Dump() const {
    std::string text;
    for (const auto& [number, list] : Lists) {
        const PedAnimType* type = PedAnimType_FindByNumber(number);
        text += "\t\t" + (type ? type->name : std::string()) + " = \n" + list.Dump();
    }
    return text;
}

void CLuaPedAnimations::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    // Each text key goes through NewIndex as if assigned on its own. Types that the table does not
    // name keep their lists, while a named one is read afresh.
    if (lua_istable(L, 1)) PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
    lua_remove(L, 1);
}

int CLuaPedAnimations::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    // Reading an unknown type gives nil and does not create its list.
    if (CLuaPedAnimationArray* list = Find(key.c_str())) {
        CLuaTypeBinding<CLuaPedAnimationArray>::PushElement(stack, list, m_token);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedAnimations::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    GetOrCreate(key.c_str()).Read(stack);
    return 0;
}

int CLuaPedAnimations::Gc(IStack&) { return 0; }

int CLuaPedAnimations::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- Loading against a runtime type ---------------------------------------------------------------------

bool CLuaPedAnimationEntry::MakePath(const std::string& name, std::string* path) {
    QV_ASSERT_MSG(path, "MakePath needs its path");
    // The name becomes part of a path: it must stay inside the peds' animation folder.
    if (name.find("..") != std::string::npos || name.find_first_of("/\\:") != std::string::npos) return false;
    *path = "[#PEDS]\\animations\\" + name + ".anm";
    // A name of "walk" gives "[#PEDS]\animations\walk.anm". When a name is refused, the path keeps
    // its old content.
    return true;
}

// Finds the entry's animation, or a default one in its place, then resolves the bone filter, the
// effect and the attachment bone, and last settles the blend time. Only a missing animation makes
// it fail, and the later fields are then left untouched.
bool CLuaPedAnimationEntry::Load(IPedTypeContext& type, std::uint32_t listFlags) {
    const CPedTypeDefaultParameters& defaults = type.GetDefaults();
    std::string path;
    // A refused name fails at once; the fallback below is only for well-formed names whose
    // animation could not be loaded.
    if (!MakePath(anim, &path)) {
        PedType_Report("ERROR :: Cannot find animation file %s and %s does not exist", anim.c_str(), anim.c_str());
        return false;
    }
    // The pointer is overwritten without giving back an earlier one, so ReleaseAnimations has to
    // run before an entry is loaded again.
    Animation = type.FindOrLoadAnimation(path.c_str(), Velocity, listFlags);
    if (!Animation) {
        // A standing entry falls back to the ambient animation and a moving one to the walk.
        // ApplyTypeFlags has already zeroed some velocities, so those entries get the ambient one.
        const std::string& fallbackName = Velocity == 0.0f ? defaults.AnimAmbient : defaults.AnimWalk;
        std::string fallback;
        // The default's name passes the same check. If it is refused, fallback stays empty and the
        // error below prints it so.
        if (MakePath(fallbackName, &fallback)) Animation = type.FindOrLoadAnimation(fallback.c_str(), Velocity, listFlags);
        if (!Animation) {
            PedType_Report("ERROR :: Cannot find animation file %s and %s does not exist", path.c_str(), fallback.c_str());
            return false;
        }
        PedType_Report("!WARNING! :: Cannot find animation file %s using %s instead", path.c_str(), fallback.c_str());
    }
    std::uint64_t limbMasks[kPedLimbCount];
    type.GetLimbMasks(limbMasks);
    Filter.Bones.Resolve(limbMasks);
    OnFrame.EffectRecord = type.FindEffect(OnFrame.Effect.c_str());
    // An on-frame action without a bone name leaves AttachedBone at the value it had.
    if (!OnFrame.AttachedTo.empty()) OnFrame.AttachedBone = type.FindBodyBone(OnFrame.AttachedTo.c_str());
    const char* name = Animation->name.c_str();
    // The entry's own time is capped first: 3 seconds on an animation of 2 becomes 2.
    if (BlendTime > Animation->duration) {
        PedType_Report("WARNING :: Blend time for %s is longer than animation duration. capping the length to duration.", name);
        BlendTime = Animation->duration;
    }
    // A negative time stands for the type's default. If the default is negative as well, the
    // result is 0, and the warning prints the default's value.
    if (BlendTime < 0.0f) {
        BlendTime = defaults.DefaultBlendTime;
        if (BlendTime < 0.0f) {
            PedType_Report("WARNING :: Blend time for %s is negative (%f). Setting the duration to 0.", name,
                           static_cast<double>(BlendTime));
            BlendTime = 0.0f;
        }
    }
    return true;
}

bool CLuaPedAnimationArray::Load(IPedTypeContext& type) {
    std::size_t largest = g_largestLoadedList.load(std::memory_order_relaxed);
    // Raises the stored maximum without a lock. A failed exchange loads the current value into
    // largest, so the loop ends once another thread has stored something at least as big. With 12
    // stored, a list of 7 changes nothing and a list of 20 makes it 20.
    while (largest < Entries.size() && !g_largestLoadedList.compare_exchange_weak(largest, Entries.size())) {
    }
    bool all = true;
    // Load stands on the left of && so that it runs for every entry. The other way round, the
    // first failure would leave all later entries unloaded.
    for (CLuaPedAnimationEntry& entry : Entries) all = entry.Load(type, Flags) && all;
    return all;
}

// Entries whose load failed hold null and are skipped. Setting the pointer to null means that a
// second call gives nothing back twice.
void CLuaPedAnimationArray::ReleaseAnimations(IPedTypeContext& type) {
    for (CLuaPedAnimationEntry& entry : Entries) {
        if (entry.Animation) type.ReleaseAnimation(entry.Animation);
        entry.Animation = nullptr;
    }
}

// The value only grows; releasing or clearing lists does not lower it.
std::size_t CLuaPedAnimationArray::GetLargestLoadedSize() { return g_largestLoadedList.load(std::memory_order_relaxed); }

// Prepares the lists for use in three steps: it drops slot bones the model lacks, applies the type
// flags and loads every list. A missing bone is reported and its slot cleared, but only a failed
// animation makes the result false.
bool CLuaPedAnimations::Check(IPedTypeContext& type) {
    for (int slot = kFirstCheckedSlot; slot <= kLastCheckedSlot; ++slot) {
        if (!SlotIsChecked(slot)) continue;
        const char* bone = type.GetSlotBoneName(slot);
        // A slot without a bone name is not an error and is passed over.
        if (!bone || !*bone || type.ModelHasBone(bone)) continue;
        PedType_Report("Cannot find bone (%d) %s in model %s", slot, bone, type.GetBodyFormName());
        type.ClearSlotBone(slot);
    }
    ApplyTypeFlags();
    bool all = true;
    // As with the entries, every list is loaded even after one has failed, so a single run reports
    // all the missing animations.
    for (auto& [number, list] : Lists) all = list.Load(type) && all;
    return all;
}

// Only the loaded animations are given back. The lists and their settings stay, so Check can load
// them again.
void CLuaPedAnimations::ReleaseAll(IPedTypeContext& type) {
    for (auto& [number, list] : Lists) list.ReleaseAnimations(type);
}
