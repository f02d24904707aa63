// qv_TypedChars: the queue of typed characters that the menus read for text entry.
//
// A ring of 1024 entries with a read and a write position. The keyboard pushes an entry for each press
// (and each auto-repeat) with the game-clock time, the key code and the characters it types; the menus
// peek and pop them; the keyboard's poll drops entries older than a second, so a character nobody read
// does not turn up much later. The ring keeps at most 1023 unread entries: a push into a full ring
// drops the oldest unread one, so the newest input always survives.
//
// Threads: main thread only (the pushes come from the keyboard poll and the window's messages, the reads
// from the menus), so there is no lock.
#pragma once

#include <cstdint>

inline constexpr int kQvTypedCharSlots = 1024;
// How long an unread entry is kept, in milliseconds of the game clock.
inline constexpr std::int32_t kQvTypedCharLifetimeMs = 1000;

struct qvTypedChar {
    std::int32_t time;       // game-clock milliseconds
    std::int32_t code;       // key code
    std::uint8_t character;  // the ASCII character, 0 when the key types none
    std::uint16_t wide;      // the UTF-16 character, 0 when not translated
};

struct qvTypedCharQueue {
    qvTypedChar entries[kQvTypedCharSlots];
    std::int32_t read;
    std::int32_t write;
};

// Appends an entry (the oldest unread one makes room when the ring is full).
void qv_Input_PushTypedChar(std::int32_t code, std::uint8_t character, std::int32_t time, std::uint16_t wide);
// The entry at the read position; 0 when the queue is empty.
std::int32_t qv_Input_PeekTypedCode();
std::uint8_t qv_Input_PeekTypedChar();
std::uint16_t qv_Input_PeekTypedWideChar();
// The same, taking the entry.
std::int32_t qv_Input_PopTypedCode();
std::uint8_t qv_Input_PopTypedChar();
std::uint16_t qv_Input_PopTypedWideChar();
// Unread entries.
int qv_Input_CountTypedChars();
// Drops unread entries more than a second older than now (game-clock milliseconds).
void qv_Input_ExpireTypedChars(std::int32_t now);
// Drops every unread entry.
void qv_Input_FlushTypedChars();
