// RecordedPropertySet: the state that the rules script and the native code share and that must be the same
// on every networked peer: the rules' own variables, and per player its credits, scores, positions and the
// script's per-player variables.
//
// A set keys its values by the CRC-32 of their names (an empty name is key 0) and keeps them in ascending
// key order. Each entry holds a menu-library property (type codes 0 to 9 as CZorvProperty numbers them), a
// reference to a race player (type 51) or to a ped (type 52). A player reference is the player's id: the
// player may be deleted while the reference lives (or is kept in the history), and a reader finds it again
// by id (GameRulesPlayer_Find), reading nil once it is gone. Type 50 means "no value": the key
// did not exist; it appears in history records only (and, for a moment, in an entry being written).
//
// History: before the first change of a key within one mechanics step the set files a record of the key's
// state (type, value, references, previous change time) and the step's time, so at most one record per key
// and step. RecordedProperties_RewindAll walks the records back, newest first, to restore the state at the
// end of an earlier time. Script writes drop records older than 3000 ms; native writes (SetS32, SetValue)
// do not prune, so a set the script never writes keeps its records until the next rewind or clear.
//
// Every set joins one global list at construction and leaves it at destruction (the others keep their
// order); the whole-game operations walk that list in order. The checksum is an XOR over the sets, so the
// order does not change it.
//
// Checksum of a set (FNV-1: h starts at 0x811C9DC5, each byte b gives h = (h * 16777619) ^ b, mod 2^32),
// over the entries in ascending key order, wide-string entries (type 7) skipped:
//   bytes   what
//   4       the key, least significant byte first
//   4       the type code of the entry's value (as CZorvProperty numbers it), LSB first
//   then by the entry's type:
//     3, 4  the value read as S32 (4 bytes, LSB first)
//     5     the float's 4 bytes, LSB first
//     6     each character as a signed 8-bit value widened to 32 bits (0x80 and above fold in as
//           0xFFFFFF80...), then one more multiplication (an empty text too)
//     8     one byte, 0 or 1
//     51    the referenced player's id (4 bytes, LSB first), whether or not the player still exists
//
// Threads: the sets and their list are used on the game-update thread, and made and destroyed with their
// players by the race's set-up steps, which never run beside a game update; the sets have no lock of their
// own. The property values carry their own locks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "engine/ui/properties/qv_ZorvProperty.h"

class CGameRulesPlayerState;
class CPed;
class IGameRulesProperties;
struct qvBitStream;
namespace QV {
class CLuaStack;
}
struct lua_State;

// Entry types beyond the property type codes.
inline constexpr std::int32_t kRecordedPropertyNoValue = 50;
inline constexpr std::int32_t kRecordedPropertyPlayer = 51;
inline constexpr std::int32_t kRecordedPropertyPed = 52;
// Script writes keep the history of this many milliseconds (a record exactly this old stays).
inline constexpr std::int32_t kRecordedHistoryMs = 3000;

struct RecordedPropertyEntry {
    std::int32_t type = kRecordedPropertyNoValue;
    CZorvProperty value;  // for types below 50
    std::int32_t playerId = -1;               // type 51: the referenced player's id
    CPed* ped = nullptr;                      // type 52
    std::int32_t changed = 0;                 // mechanics time (ms) of the last change
};

// A key's state just before its first change within one mechanics step.
struct RecordedPropertyHistoryRecord {
    std::uint32_t key = 0;
    std::int32_t oldType = kRecordedPropertyNoValue;
    CZorvProperty oldValue;
    std::int32_t oldPlayerId = -1;
    CPed* oldPed = nullptr;
    std::int32_t previousChange = 0;  // the entry's change time before this change
    std::int32_t changeTime = 0;      // when this change happened
};

class RecordedPropertySet {
public:
    using Entries = std::map<std::uint32_t, RecordedPropertyEntry>;
    using History = std::deque<RecordedPropertyHistoryRecord>;

    // An empty set; it joins the end of the global list.
    RecordedPropertySet(std::int32_t id, IGameRulesProperties* owner);
    RecordedPropertySet(const RecordedPropertySet&) = delete;
    RecordedPropertySet& operator=(const RecordedPropertySet&) = delete;
    // Leaves the global list.
    ~RecordedPropertySet();

    // The id records carry (one byte on the wire: -1, the rules' own set, is 0xFF; a player's is its id).
    std::int32_t GetId() const { return m_id; }
    IGameRulesProperties* GetOwner() const { return m_owner; }
    const Entries& GetEntries() const { return m_entries; }
    const History& GetHistory() const { return m_history; }
    // The entry of the key holding a value (any type but 50), or null.
    const RecordedPropertyEntry* Find(std::uint32_t key) const;
    // The value read as a signed 32-bit integer or a bool; fallback when the key holds none (a player or
    // ped reference reads as the fallback too).
    std::int32_t GetS32(std::uint32_t key, std::int32_t fallback) const;
    bool GetBool(std::uint32_t key, bool fallback) const;

    // Every set alive, in the order they were made.
    static const std::vector<RecordedPropertySet*>& All();

    // For the recorded-property operations below (and the state repair, which merges records in).
    Entries& MutableEntries() { return m_entries; }
    History& MutableHistory() { return m_history; }

private:
    std::int32_t m_id;
    IGameRulesProperties* m_owner;  // not owned
    Entries m_entries;
    History m_history;  // oldest first
};

// The key of a property name: its CRC-32 from 0 (0 for an empty name).
std::uint32_t RecordedProperties_Key(const char* name);

// Native write of a signed 32-bit value at the current mechanics time: nothing when the key holds a value
// that reads as that number; else a history record (unless the key changed in this step already) and the
// value, type 4.
void RecordedProperties_SetS32(RecordedPropertySet& set, std::uint32_t key, std::int32_t value);
// The same for a bool (type 8): nothing when the key holds that bool already.
void RecordedProperties_SetBool(RecordedPropertySet& set, std::uint32_t key, bool value);
// Native write of any property value with a script write's rules (a history record when the type or the
// value differs and the key has not changed in this step), without the pruning.
void RecordedProperties_SetValue(RecordedPropertySet& set, std::uint32_t key, const CZorvProperty& value);
// Native write of a reference to the player of the id (type 51), with the same history rule; nothing when
// the key refers to that player already.
void RecordedProperties_SetPlayer(RecordedPropertySet& set, std::uint32_t key, std::int32_t playerId);
// Native write of a reference to a ped (type 52), with the same history rule; nothing when the key refers to
// that ped already.
void RecordedProperties_SetPed(RecordedPropertySet& set, std::uint32_t key, CPed* ped);
// The look-ups of the cheat commands: the ped under "the_ped" (type 52), the game-rules player under
// "the_fox" (type 51, found again by its id; false once it has gone), and any key's value as a signed 32-bit
// integer (0 for a player or ped reference). Each answers false, with out null or 0, when the key holds
// nothing of that kind.
bool RecordedProperties_GetPed(const RecordedPropertySet& set, CPed*& out);
bool RecordedProperties_GetPlayer(const RecordedPropertySet& set, CGameRulesPlayerState*& out);
bool RecordedProperties_GetS32(const RecordedPropertySet& set, std::uint32_t key, std::int32_t& out);
// How script values reach peds, which sit above the rules: the ped library installs the hooks (the table is
// copied; null removes them). Without them a ped's script object is stored as a property without value.
struct RecordedPropertyPedHooks {
    // The ped whose script object is the value at the stack index, or null for any other value.
    CPed* (*read)(lua_State* L, int index);
    // Pushes the ped's script object, or nil for a ped that has gone.
    void (*push)(lua_State* L, CPed* ped);
};
void RecordedProperties_SetPedHooks(const RecordedPropertyPedHooks* hooks);
// A script's assignment of the value at the stack position to the named key: the history older than
// 3000 ms is dropped first; nil erases the key; a "game_rules_player" object stores a player reference;
// a boolean, number (as a float), string or wide string its value; anything else (a table, a function)
// a property without value, which reads back as nil.
void RecordedProperties_SetFromLua(RecordedPropertySet& set, QV::CLuaStack& stack, const char* key, int position);
// Pushes the value of the key named by the string at the stack position (nil for no value, a
// "game_rules_player" value for a reference to a player of the current race, nil for one that is gone);
// returns 1, or 0 with nothing pushed when the key is
// absent or the position holds no string.
int RecordedProperties_PushToLua(const RecordedPropertySet& set, QV::CLuaStack& stack, int position);
// Removes the key, with history as for a change; nothing when it is absent.
void RecordedProperties_Erase(RecordedPropertySet& set, std::uint32_t key);

// Gives the table at the index a metatable (made when it has none) whose "__index" reads and "__newindex"
// writes the set's properties (for every key the table does not hold itself) and whose "__gc" does
// nothing. A key the set does not hold reads through the metatable's earlier "__index", so a module
// table made with package.seeall still sees the globals. The set must outlive the state's use of the table.
void RecordedProperties_BindTable(lua_State* L, int index, RecordedPropertySet* set);

// Adds the amount to "credits" (0 when absent). Refused (false, nothing changed) when the result would be
// negative and negatives are not allowed, and always when it leaves the 32-bit range (the sum is taken in
// 64 bits).
bool PlayerCredits_Add(RecordedPropertySet& set, std::int32_t amount, bool allowNegative);

// ---- The whole game: every set of the global list, in list order ----
// Empties the entries and the history of every set.
void RecordedProperties_ClearAll();
// Every set takes back its changes made after the time, newest first: afterwards each holds what it held
// at the end of that mechanics time.
void RecordedProperties_RewindAll(std::int32_t time);
// The XOR of every set's checksum.
std::uint32_t RecordedProperties_ChecksumAll();
// One set's checksum (0x811C9DC5 when it is empty).
std::uint32_t RecordedProperties_Checksum(const RecordedPropertySet& set);

// ---- The state repair's record (bits least significant first, starting on a byte boundary) ----
//   16 bits  the record's length in bytes, this field included
//   per set of the global list: its id's low byte (8 bits), its entries as of the record's time in
//   ascending key order (each: a 1 bit, the 32-bit key, then the property's wire form, or 51 and the
//   8-bit player id, or 52 and the 16-bit ped index), then a 0 bit
//   zero bits to the next byte boundary
// Wide-string entries (type 7) are never written, and reading never erases them.
//
// Writes every set as it was at the end of the time. A field that does not fit sets the stream's overflow
// flag; the length still counts the bytes written.
void RecordedProperties_WriteAll(qvBitStream* stream, std::int32_t time);
// One set's entries at the time and the closing 0 bit.
void RecordedProperties_WriteSet(qvBitStream* stream, const RecordedPropertySet& set, std::int32_t time);
// Merges a record's sets (after its length field) into the local ones: each set id names the first set of
// the list with that low byte (none: the read ends). Writes no history.
void RecordedProperties_ReadAll(qvBitStream* stream);
// Merges one set: keys the record lacks are erased, changed values are taken and the set's owner is told
// of each change (OnPropertyChanged). A record cut short (the stream runs out inside an entry or before
// the set's closing bit) stops the merge where it ran out and erases nothing more: false.
bool RecordedProperties_ReadSet(qvBitStream* stream, RecordedPropertySet& set);
