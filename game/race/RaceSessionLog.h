// The race's lines in the application's session log (dated, and kept in memory when asked).
#pragma once

void RaceSessionLog(const char* text, bool memory);

#include <cstdint>

// What the process's memory holds, in bytes, as the race's memory line gives it: its resident set (now and
// at its peak) and the parts that make it up. The named parts (files, the engine heap held, the other
// blocks the C library handed out) add up to the resident set but for thread stacks, the C library's free
// blocks and what the GL driver maps on its own (the compiled shaders): `unaccounted`, or `overcounted`
// when the parts come to more.
struct RaceMemoryAccount {
    std::uint64_t resident = 0, peak = 0;
    std::uint64_t files = 0;                 // code and mapped files
    std::uint64_t heapInUse = 0;             // the engine heap's bytes in use
    std::uint64_t heapHeld = 0;              // of them, in memory (large blocks: the pages written)
    std::uint64_t soundPoolReserved = 0;     // the sound layer's fixed pool, a block of the heap
    std::uint64_t soundPoolUsed = 0;         // of it, handed out to the sound layer now
    std::uint64_t deviceCopies = 0;          // the render device's CPU copies (in the engine heap)
    std::uint64_t driverStorage = 0;         // the GL driver's texture and buffer storage
    std::uint64_t driverWorking = 0;         // the other blocks of the GL driver and the libraries
    std::uint64_t unaccounted = 0, overcounted = 0;
};
RaceMemoryAccount RaceMemoryAccount_Take();

// One line saying what the process's memory holds (RaceMemoryAccount), into the session log.
void RaceSessionLogMemoryUse();
