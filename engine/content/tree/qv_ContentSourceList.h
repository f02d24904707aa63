// Content-source lists: the XML file that names the loose folders a platform mounts, and the handler
// that reads it.
//
//   <WAD_HEADER ROOT="..\..">
//     <ENTRY PLATFORM="ALL" SOURCE="Data_Core" ALIAS="Data_Core" ORDER="2"/>
//     <ENTRY PLATFORM="TOUCH" SOURCE="Data_Touch"/>
//   </WAD_HEADER>
//
// Element and attribute names are compared after upper-casing; values are used as written. An ENTRY
// counts only as a direct child of WAD_HEADER. It is taken when one of its PLATFORM attributes matches
// the running platform (qv_PlatformName), compared exactly: the platform's own name, "ALL", "TOUCH" on
// "IPAD", "ANDROID" and "IPHONE", and "IPAD" on "IPHONE". Attributes are read in document order and
// SOURCE, ALIAS and ORDER are kept only once a matching PLATFORM has come before them in the element, so
// an entry that names its SOURCE first is taken without one; a later PLATFORM that does not match takes
// nothing back. ORDER is a decimal number; an entry without one (or with one that is not a number) gets
// order 1.
//
// QV::ContentSource::LoadSourceList reads such a file and mounts what it takes
// (qv_ContentSourceList.cpp).
#pragma once

#include "engine/files/xml/qv_XMLHandler.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV {

// One ENTRY taken for this platform.
struct XMLWADHeaderEntry {
    std::int32_t order = 1;
    std::string source;  // the folder
    std::string alias;   // the content path it is mounted as
};

class XMLWADHeaderHandler : public XMLHandlerW {
public:
    // Where the handler is: outside the list, inside WAD_HEADER, inside one of its ENTRY elements.
    enum State : std::int32_t { kOutside = -1, kInList = 0, kInEntry = 1 };

    // entries receives the taken entries in document order; rootOut, when given, the list's ROOT
    // (narrowed: characters from 255 up become spaces). Neither is owned.
    XMLWADHeaderHandler(std::vector<XMLWADHeaderEntry>* entries, std::string* rootOut);

    void startElement(const XMLWString& uri, const XMLWString& localName, const XMLWString& qName,
                      const SAX::Attributes<XMLWString>& attributes) override;
    void endElement(const XMLWString& uri, const XMLWString& localName, const XMLWString& qName) override;

    State GetState() const { return m_state; }
    State GetPreviousState() const { return m_previousState; }

private:
    void SetState(State state);

    State m_state = kOutside;
    State m_previousState = kOutside;
    std::vector<XMLWADHeaderEntry>* m_entries;
    std::string* m_root;
};

// Whether a PLATFORM value applies to the running platform (as above).
bool qv_WADHeader_PlatformMatches(const char* value, const char* platform);

}  // namespace QV
