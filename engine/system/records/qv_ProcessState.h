// Process-wide state: what a subsystem keeps for the whole process (hooks that higher libraries
// install, settings, counters, lists, the locks that guard them) lives in one record per concept,
// never in loose file-scope variables.
//
// A record is a struct whose default member initialisers are its start-up values; its locks are
// members, next to the fields they guard (QV_GUARDED_BY). The concept's start-up fills the record and
// its shut-down returns it to those values with qv_ProcessState_Reset, so that a subsystem started
// again in the same process (a new race, a new session, the next test) begins from a known state.
// Each library offers one reset of all its records (qv_<Library>_ResetState) for the engine's
// shut-down and for tests.
//
// Reset destroys the record in place and makes it again from its initialisers: every field, lock and
// owned resource goes back at once, and a field added later cannot be forgotten. Call it only while no
// other thread uses the subsystem, and never while one of the record's locks is held.
#pragma once

#include <memory>
#include <new>
#include <type_traits>

template <class Record>
void qv_ProcessState_Reset(Record& record) {
    static_assert(std::is_default_constructible_v<Record>, "a record's initialisers are its start-up values");
    std::destroy_at(&record);
    std::construct_at(&record);
}

// The one record of a library (qv_<Library>_State): made on first use, in static storage, and never
// destroyed. First use makes it whichever static constructor gets there first, it takes nothing from the
// engine heap (which may not have started, or may already have stopped), and other objects' destructors
// may still reach it while the process exits.
template <class Record>
Record& qv_ProcessState_Static() {
    alignas(Record) static unsigned char storage[sizeof(Record)];
    static Record* const record = ::new (static_cast<void*>(storage)) Record();
    return *record;
}
