#pragma once
// The engine's pool of std::u16string objects that game and engine code create and destroy by pointer.
//
// The objects live in one engine fixed-size pool (2,048 slots per bunch, 4 bunches made at once); a
// second pool of 32-bit slots (16 per bunch, 1 bunch) is made and destroyed with it. Each string is
// constructed in place in its slot; its characters are an ordinary heap buffer. Engine start-up makes
// the pools and shut-down destroys them. Creation and deletion are thread-safe (the pool's own lock).
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int QV_WSTRING_POOL_SLOTS_PER_BUNCH = 2048;
inline constexpr int QV_WSTRING_POOL_BUNCHES = 4;

// Creates both pools (nothing when they exist). Returns 0, or the memory manager's error code.
int qv_WString_PoolInit();
// Destroys both pools; strings still alive in them are gone with their slots.
void qv_WString_PoolShutdown();
// Shuts the pools down (their record is then as before start-up).
void qv_WString_ResetState();
// The pool index of the string objects (0 when the pool does not exist).
int qv_WString_PoolIndex();
// Gives whole bunches whose slots are all free back to the heap; returns the bytes given back.
size_t qv_WString_PoolCompact();

// Pooled strings; each returns null when the pool cannot supply a slot (or does not exist).
std::u16string* qv_WString_New(const char16_t* text);
std::u16string* qv_WString_NewFromCStr(const char* text);   // each byte widened
std::u16string* qv_WString_NewFromBuffer(const char16_t* units, uint32_t count);
std::u16string* qv_WString_NewCopy(const std::u16string& text);
std::u16string* qv_WString_NewEmpty();
// An empty string with room for at least n units.
std::u16string* qv_WString_NewReserved(uint32_t n);
// Units first to end - 1 of text (limited to the text).
std::u16string* qv_WString_Substring(const std::u16string& text, uint32_t first, uint32_t end);
// Destroys a pooled string and returns its slot; null does nothing.
void qv_WString_Delete(std::u16string* text);
