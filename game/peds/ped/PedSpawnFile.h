// The level's spawn file reader: "COUNT" sets the ped counter's population limit (the last one read
// wins) and every "SPAWN_SPEC" element's text becomes one spawn spec of the ped manager when the
// element ends. Names are compared without regard to case; the root and every other element are ignored.
//
// The file comes from level data and mods: nothing is kept in fixed buffers, a "COUNT" number that does
// not begin with a decimal integer, or is negative, is reported and changes nothing, and a "SPAWN_SPEC" whose text grows past
// kMaxSpecText bytes is reported and skipped. Spawn specs may nest; each keeps its own text and is
// added when its own end tag is read, so an inner one comes before the one around it.
//
// Threads: one handler per parse, on the race set-up thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "game/core/GameXMLHandler.h"

class CPedManager;

class _PedofileXMLHandler : public GameXMLHandler {
public:
    static constexpr std::size_t kMaxSpecText = 64 * 1024;  // UTF-16 units of one spawn spec's text

    _PedofileXMLHandler(CPedManager& manager, const std::string& fileName);
    ~_PedofileXMLHandler() override;

    void StartElement(const String& uri, const String& localName, const String& qName,
                      const QV::SAX::Attributes<String>& attributes) override;
    void EndElement(const String& uri, const String& localName, const String& qName) override;
    void ElementText(const String& element, const String& text) override;

    // The reader's fatal errors are logged by the base and remembered: the file did not parse.
    void fatalError(const QV::SAX::SAXParseException<String>& exception) override;
    bool Failed() const { return m_failed; }

protected:
    // A finished spawn spec's text; the manager makes the record (a reader that only checks the file,
    // such as the fuzzer's, takes the text itself).
    virtual void AddSpec(const String& text);

private:
    struct OpenSpec {
        String text;
        bool tooLong = false;
    };

    CPedManager& m_manager;
    std::string m_fileName;
    std::vector<OpenSpec> m_open;  // the open "SPAWN_SPEC" elements, innermost last
    bool m_failed = false;
};

// The decimal number text begins with (leading blanks and a sign allowed, the rest ignored, as "%d" reads
// it) into out; false when it begins with no number or the number does not fit 32 bits.
bool PedSpawnFile_ParseCount(const std::string& text, std::int32_t* out);
