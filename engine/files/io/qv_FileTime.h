// qv_FileTime: file times as the data and the engine's callers count them, 64-bit counts of 100 ns
// since 1 January 1601 (UTC), whatever the file system underneath keeps.
//
// Archives store DOS dates and times (two 16-bit words, two-second steps, no time zone); they convert
// with their fields taken as given, without a time-zone shift, so that the same archive gives the same
// times on every machine.
#pragma once

#include <cstdint>

// 100-ns steps between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t kQvFileTimeUnixEpoch = 116444736000000000ull;

// A Unix time (seconds and nanoseconds since 1970) as a file time; times before 1601 give 0.
std::uint64_t qv_File_UnixToFileTime(std::int64_t seconds, std::int64_t nanoseconds);

// The last-write time of a file or folder on disk (the path resolved as the file layer resolves it);
// 0 when it cannot be read. This is the disk backing's qv_File_GetLastWriteTime, named for what it reads.
std::uint64_t qv_File_GetModifiedTime(const char* path);

// -1, 0 or 1 as a is earlier than, equal to or later than b.
int qv_File_CompareTimes(std::uint64_t a, std::uint64_t b);

// A DOS date (bits 0-4 day, 5-8 month, 9-15 years since 1980) and time (bits 0-4 seconds / 2, 5-10
// minutes, 11-15 hours) as a file time; 0 for a date or time that names no moment (month 13, day 0,
// hour 24, ...). This is the file layer's qv_File_DosToFileTime, named for the times it converts.
std::uint64_t qv_File_DosTimeToFileTime(std::uint16_t dos_date, std::uint16_t dos_time);
