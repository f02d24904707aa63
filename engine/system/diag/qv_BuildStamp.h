// qv_BuildStamp: when this program was built, packed into 32 bits and as a line of text.
//
//   bits 0-5 second, 6-11 minute, 12-16 hour, 17-21 day of the month, 22-25 month - 1, 26-31 year % 100
//
// The text ("BUILD" in the console) reads "Built on 20yy-mm-dd at hh:mm.ss (RELEASE) - qvInternalBuild":
// the stamp's fields, the kind of build ("DEBUG" when assertions are compiled in) and the build name.
#pragma once

#include <cstdint>
#include <string>

// The stamp of this build (computed once).
std::uint32_t qv_BuildStamp();
// The stamp of a compiler date ("Jan 17 2018": month abbreviation, day, year) and time ("12:59:05").
std::uint32_t qv_BuildStamp_Pack(const char* date, const char* time);
// The build text, kept for the life of the process.
const char* qv_BuildStampText();
// The build text of a stamp for a debug or release build.
std::string qv_BuildStamp_Text(std::uint32_t stamp, bool debug);
