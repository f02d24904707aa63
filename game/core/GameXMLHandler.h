// GameXMLHandler: the base of the game's SAX readers of XML data files (car structures, crash sounds,
// crush tests, the pedestrian file, powerups, weapons).
//
// It turns the reader's raw events into a few hooks for the derived reader: an element was pushed, an
// element starts (with its attributes) or ends, and an element's text arrived. Text is collected between
// tags and delivered in pieces: what precedes a child element when the child starts, what follows the
// last child when the element ends; a piece of nothing but blanks, tabs and line breaks is never
// delivered, any other piece is delivered whole (untrimmed).
//
// A "version" attribute can stop a file: its value goes to SetCurrentValue, and when GetCurrentValue
// then answers something other than -1 and the handler's threshold is at least that value, the rest of
// the file is ignored (start tags, text) apart from the end-tag hooks. The base's GetCurrentValue answers
// -1, so a reader that does not take part is never stopped.
//
// Each start tag records where it is in the game's script context (file = the source name, chunk = the
// object name, line = the locator's line), so a Lua chunk that a derived reader compiles from the element
// reports errors as "<object> chunk @ XML <file> line <n>".
//
// Threads: one handler per parse, like every SAX handler.
#pragma once

#include <deque>
#include <string>

#include "engine/files/xml/qv_XMLHandler.h"

class GameXMLHandler : public QV::XMLHandlerW {
public:
    using String = QV::XMLWString;

    // Whole element or attribute names compared without regard to case (the data's names are ASCII; each
    // UTF-16 unit is lower-cased on its own).
    static bool NameIs(const String& name, const char* ascii);

    // The version threshold: a file stops at the first "version" the handler reports at or below it.
    explicit GameXMLHandler(float versionThreshold);
    ~GameXMLHandler() override;

    // ---- Hooks for the derived reader (all empty in the base) ----
    // A piece of an element's text (never only blanks and line breaks).
    virtual void ElementText(const String& element, const String& text);
    virtual void ElementPushed(const String& element);
    virtual void BeforeStartElement();
    virtual void StartElement(const String& uri, const String& localName, const String& qName,
                              const QV::SAX::Attributes<String>& attributes);
    // Also called for every end tag after the file was stopped.
    virtual void EndElement(const String& uri, const String& localName, const String& qName);
    // The version the reader is at; -1 takes no part in the version gate.
    virtual float GetCurrentValue();
    virtual void SetCurrentValue(float value);
    // Delivers the collected text to ElementText unless it is only blanks (or the file was stopped).
    virtual void FlushText(const String& element);

    // ---- SAX content events ----
    void startDocument() override {}
    void startElement(const String& uri, const String& localName, const String& qName,
                      const QV::SAX::Attributes<String>& attributes) override;
    void endElement(const String& uri, const String& localName, const String& qName) override;
    void characters(const String& text) override;
    void ignorableWhitespace(const String&) override {}

    // Ignores the rest of the file (end tags still reach EndElement).
    void Stop() { m_stopped = true; }
    bool IsStopped() const { return m_stopped; }
    const std::string& GetSourceName() const { return m_sourceName; }
    void SetSourceName(const std::string& name) { m_sourceName = name; }
    const std::string& GetObjectName() const { return m_objectName; }
    void SetObjectName(const std::string& name) { m_objectName = name; }
    const String& GetText() const { return m_text; }
    // The local names of the open elements, innermost last.
    const std::deque<String>& GetElementStack() const { return m_elements; }

private:
    void RecordScriptLocation() const;

    String m_text;
    bool m_stopped = false;
    float m_versionThreshold;
    std::deque<String> m_elements;
    std::string m_objectName;
    std::string m_sourceName;
};
