// The animations of a ped type as its type file gives them: per animation type (PedAnimTypes.h) a list of
// candidate entries (CLuaPedAnimationArray), each naming an animation file with its weight, filter, blend
// time and frame action (CLuaPedAnimationEntry, CLuaPedOnFrame); CLuaPedAnimations maps type numbers to
// the lists. Pedestrian record classes of the same names.
//
// From Lua: animations.walk = {{anim = "walk01", Weight = 2}, ...} registers "walk" when it is new (flags
// 0) and reads the list; animations.walk gives the list, whose entries count from 0; list[n] = {...}
// appends an entry whatever n is.
//
// Threads: the thread that loads the ped types.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/pedtypes/CLuaAnimDualFlags.h"
#include "game/pedtypes/CLuaPedFilter.h"

struct qvAnimation;
class IPedTypeContext;

// The list flag that the lists of kQvAnimTypeMarksList types carry.
inline constexpr std::uint32_t kQvAnimListNoVelocity = 0x200;
// The frame that never comes.
inline constexpr std::uint32_t kQvPedOnFrameNever = 9999;

class CLuaPedOnFrame {
public:
    static constexpr const char* LuaClassName = "CLuaPedOnFrame";
    static const LuaMethodEntry<CLuaPedOnFrame> LuaMethods[];

    std::string Effect;
    std::uint32_t Frame = kQvPedOnFrameNever;
    const void* EffectRecord = nullptr;  // the type's effect of that name, found when the entry loads
    std::string AttachedTo;
    std::string Sound;
    std::int32_t AttachedBone = -1;  // the body form's bone of AttachedTo, found when the entry loads

    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaPedAnimationEntry {
public:
    static constexpr const char* LuaClassName = "CLuaPedAnimationEntry";
    static const LuaMethodEntry<CLuaPedAnimationEntry> LuaMethods[];

    std::string anim;
    qvAnimation* Animation = nullptr;  // shared through the ped manager's animation files
    float Velocity = 0.0f;
    float Weight = 1.0f;
    CLuaPedFilter Filter;
    float BlendTime = -1.0f;  // seconds; a negative one takes the defaults' when the entry loads
    CLuaPedOnFrame OnFrame;
    CLuaAnimDualFlags Flags;  // the mode flags the entry sets and clears while it plays

    // "[#PEDS]\animations\<anim>.anm" through the type's animation files (the defaults' ambient or walk
    // animation in its place when it is missing), then the filter's bone masks, the on-frame action's effect
    // and bone, and the blend time capped to the animation and defaulted. False, with the error reported,
    // when neither file loads or the name could reach outside the peds folder.
    bool Load(IPedTypeContext& type, std::uint32_t listFlags);
    // The path a name loads from; false for a name holding "..", a drive or a path separator.
    static bool MakePath(const std::string& name, std::string* path);
    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaPedAnimationArray {
public:
    static constexpr const char* LuaClassName = "CLuaPedAnimationArray";
    static const LuaMethodEntry<CLuaPedAnimationArray> LuaMethods[];

    std::vector<CLuaPedAnimationEntry> Entries;
    std::int32_t LockIndex = -1;  // when not -1, the entry always chosen
    std::uint32_t Flags = 0;
    std::uint32_t Spare = 0;

    bool Empty() const { return Entries.empty(); }
    // Reports every entry with a speed ("get_up animation '%s' has a velocity this is being reset to 0"),
    // then sets every speed to 0.
    void ClearVelocities();
    // Loads every entry (each is tried after a failure); true when all loaded or there are none. The
    // largest list loaded so far is kept for the weighted choice's scratch.
    bool Load(IPedTypeContext& type);
    // Gives every entry's animation back to the type's animation files.
    void ReleaseAnimations(IPedTypeContext& type);
    static std::size_t GetLargestLoadedSize();
    // Appends an entry read from the value at the bottom of the frame (taken).
    void AppendFrom(IStack& stack);
    std::string Dump() const;
    // A table: emptied, then one entry per value; an object of the class: copied; nil: ignored.
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);

private:
    CPedListToken m_token;
};

class CLuaPedAnimations {
public:
    static constexpr const char* LuaClassName = "CLuaPedAnimations";
    static const LuaMethodEntry<CLuaPedAnimations> LuaMethods[];

    std::map<std::uint32_t, CLuaPedAnimationArray> Lists;  // by animation type number

    // The list of a type name, made (and the name registered with flags 0) when missing.
    CLuaPedAnimationArray& GetOrCreate(const char* typeName);
    // The list of a type name, or null (an unknown name, or a type without a list).
    CLuaPedAnimationArray* Find(const char* typeName);
    // The list of a type number, or null; with nonEmpty, an empty list counts as none.
    CLuaPedAnimationArray* FindByNumber(std::uint32_t number, bool nonEmpty = false);
    // Sets the lock index of a type's list; false when the type or its list is missing.
    bool SetLockIndex(const char* typeName, std::int32_t index);
    // For each list by number: the type flags' say on it (kQvAnimTypeMarksList: the list flag and speeds
    // reset; kQvAnimTypeNoVelocity: speeds reset).
    void ApplyTypeFlags();
    // The bone pass ("Cannot find bone (%d) %s in model %s", the slot emptied), then every list in number
    // order: the type flags' say on it and its load. True when every list loaded (each list is tried).
    bool Check(IPedTypeContext& type);
    void ReleaseAll(IPedTypeContext& type);
    std::string Dump() const;
    // Only a table is read, its text keys through NewIndex.
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);

private:
    // The lists live in the map's nodes, outside this record: values handed out for them follow the
    // record's life through this token, never dangle.
    CPedListToken m_token;
};
