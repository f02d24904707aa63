// CLuaSoundName: a ped type's sounds, from the name of a sound event to the sample it plays, as a
// pedestrian record class. Keys are kept in lower case, in their byte order; a ped looks its sample up by
// the event's name in lower case.
//
// From Lua: sounds.Key = "sample" sets or replaces the key's sample; sounds.KEY reads it (nil when
// missing). The reader of the whole record (Read) takes a table (each text key applied in turn), an object
// of the class (its map replaces this one's); any other value, nil included, changes nothing and writes
// the call stack to the log.
#pragma once

#include <map>
#include <string>

#include "game/pedtypes/CLuaTypeBinding.h"

class CLuaSoundName {
public:
    static constexpr const char* LuaClassName = "CLuaSoundName";
    static const LuaMethodEntry<CLuaSoundName> LuaMethods[];

    std::map<std::string, std::string> Samples;  // lower-case key -> sample name

    // The sample of an event (its name in any case); null when there is none.
    const std::string* Find(const std::string& event) const;
    // One line "\t%s      = %s\r" (key, six blanks, "= ", sample) per entry, in key order.
    std::string Dump() const;
    // Takes the first argument as described above and removes it.
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
