// PartEvents: the race's record of parts coming off, going back and moving to another joint, for the
// action replay ("Detaching" and "Jointing", one item per change, the part as the item's object) and, in a
// networked race, for the car's network damage log (kinds 3 and 4, the same bytes).
//
// "Detaching" item (2 bytes): byte 0 is 1 when the part came off, 0 when it went back; byte 1 is 1 when
// the part's body had been put to rest before it went back.
// "Jointing" item (16 bytes, in memory order): the joint set (a pointer), the joint index before and the
// joint index after (signed 32-bit each; -1: no joint in use).
//
// The types live from the race's set-up (PartEvents_Register) to its clean-up (PartEvents_Unregister);
// their handles sit in the vehicles' shared record. Recording follows the damage recording's rule (nothing
// while a replay plays back, the rewind runs or the world re-simulates). Threads: the game-update thread.
#pragma once

#include <cstdint>

class CVehiclePart;
struct WeldJointSet;
struct qvARSessionType;

inline constexpr std::uint32_t kPartDetachItemSize = 2;
inline constexpr std::uint32_t kPartJointingItemSize = 16;

struct PartJointingItem {
    WeldJointSet* set;
    std::int32_t previous;
    std::int32_t next;
};
static_assert(sizeof(PartJointingItem) == kPartJointingItemSize);

inline constexpr int kPartEventType_Detaching = 0;
inline constexpr int kPartEventType_Jointing = 1;

// Registers "Detaching", then "Jointing" (null handles without an action replay).
void PartEvents_Register();
// Unregisters "Detaching", then "Jointing".
void PartEvents_Unregister();
qvARSessionType* PartEvents_GetType(int index);

// Going backwards over an item, as the backward replay and the network log's undo both do: a detach
// undone puts the part back at once, a put-back undone takes it off again (at rest when its body had been);
// a joint change undone hangs the part on the joint before, or puts it back when there was none.
void PartEvents_UndoDetach(CVehiclePart* part, const std::uint8_t* item);
void PartEvents_UndoJointing(CVehiclePart* part, const PartJointingItem& item);

void PartEvents_RecordPutBack(CVehiclePart* part);
void PartEvents_RecordDetach(CVehiclePart* part);
void PartEvents_RecordJointing(CVehiclePart* part, WeldJointSet* set, std::int32_t previous, std::int32_t next);
