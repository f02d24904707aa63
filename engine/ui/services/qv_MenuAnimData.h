// qvMenuAnimData: a loaded menu animation data file as the menu library's data player uses it: its name,
// a string table (images and sub-animations referred to by index), the named parts, the compiled opcode
// words (qv_MenuAnimOpcodes.h) and two section maps. Here: reading the string table and compiling the
// code while loading, the look-ups the player makes while playing, and a debug listing of the whole
// object in readable form.
//
// Layout of the bytes read here (the rest of the file is the loader's):
//   strings   a count byte n, then n entries of a length byte L and L bytes (a terminator, when the file
//             has one, is among them; every entry is kept terminated all the same)
//   code      sections back to back: a section key byte, then instructions up to the section's end opcode;
//             the walk stops before the data's last byte
// Both read through a bounded cursor: a length or an instruction that runs past the data ends the read
// with a failure and leaves the object as it was.
//
// Threads: the thread that loads and plays the menus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct qvMenuAnimData {
    std::string fileName;
    std::vector<std::string> strings;
    std::vector<std::string> partNames;
    std::vector<std::uint32_t> opcodes;  // exactly the words the code compiles to
    std::uint32_t opcodeWordCount = 0;
    std::uint16_t animationId = 0;       // the upper half of the code's reference words
    // Named sections by their 16-bit id (the loader's), and each section's first word by its key byte.
    std::map<std::uint16_t, const std::uint32_t*> sectionsById;
    std::map<std::uint8_t, const std::uint32_t*> sections;

    std::uint32_t StringCount() const { return static_cast<std::uint32_t>(strings.size()); }
    std::uint32_t PartNameCount() const { return static_cast<std::uint32_t>(partNames.size()); }
};

// Where mode 0 of the listing goes; the data player installs none, so mode 0 prints nothing.
class qvIMenuAnimDebugOutput {
public:
    virtual ~qvIMenuAnimDebugOutput() = default;
    virtual void Print(const char* text) = 0;
};
void qv_MenuAnim_SetDebugOutput(qvIMenuAnimDebugOutput* output);

// Reads the string table at data (size bytes available) into the object: the byte after the table, or
// null (the object unchanged) when the table runs past the data.
const std::uint8_t* qv_MenuAnim_ReadStrings(qvMenuAnimData* object, const std::uint8_t* data, std::size_t size);
// Compiles the code: a counting pass, then exactly that many words filled by a second pass, each section
// key mapped to its first word. False (the object unchanged) for code that runs past the data, a section
// without its end opcode, or a count of 0x40000000 words or more.
bool qv_MenuAnim_CompileOpcodes(qvMenuAnimData* object, const std::uint8_t* data, std::size_t size);
// The entry stored for the id, or null.
const std::uint32_t* qv_MenuAnim_FindSection(const qvMenuAnimData* object, std::uint16_t id);
// A named part's name (null outside the table) and the number of named parts.
const char* qv_MenuAnim_GetPartName(const qvMenuAnimData* object, std::uint32_t index);
std::uint32_t qv_MenuAnim_GetPartNameCount(const qvMenuAnimData* object);
// Mode 0: to the debug output; mode 2: the text and a line feed to standard output; other modes: nothing.
void qv_MenuAnim_Print(const char* text, int mode);
// The listing: file name, named sections, images, sub-animations, named parts, then the opcodes word by
// word until every section's end has been listed (or the words run out), one line each through
// qv_MenuAnim_Print.
void qv_MenuAnim_List(const qvMenuAnimData* object, int mode);
