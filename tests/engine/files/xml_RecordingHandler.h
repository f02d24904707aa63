// A handler for the XML tests that writes every event it receives as one line of narrow text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/files/xml/qv_XMLHandler.h"

namespace qv_xml_test {

// The bytes are copied unchanged, so UTF-8 from the narrow flavour appears in the events exactly
// as it was delivered.
inline std::string Narrow(const QV::XMLString& text) { return std::string(text.begin(), text.end()); }

// Wide text to UTF-8 would hide what the reader decoded; tests of wide events compare units, so show
// each unit above 0x7F as "\uXXXX".
inline std::string Narrow(const QV::XMLWString& text) {
    std::string out;
    for (char16_t unit : text) {
        // Units below 0x80 stay as they are, control characters included, so a newline in the text
        // remains a real newline in the event.
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(unit));
            out += code;
        }
    }
    return out;
}

// The overload of Narrow is picked by T, so both flavours produce lines of the same form and can
// share expected values as long as the text is ASCII. Apart from fatalError, the overrides do not
// call the base class.
template <class T>
class RecordingHandler : public QV::XMLHandler<T> {
public:
    // Kept in order of arrival and open to the tests, which read it by index; derived handlers may
    // also extend the last line.
    std::vector<std::string> events;

    void startDocument() override { events.push_back("startDocument"); }
    void endDocument() override { events.push_back("endDocument"); }
    void startPrefixMapping(const T& prefix, const T& uri) override {
        events.push_back("startPrefixMapping " + Narrow(prefix) + "=" + Narrow(uri));
    }
    void endPrefixMapping(const T& prefix) override { events.push_back("endPrefixMapping " + Narrow(prefix)); }
    void startElement(const T& uri, const T& localName, const T& qName,
                      const QV::SAX::Attributes<T>& attributes) override {
        std::string line = "start " + Narrow(qName) + " local=" + Narrow(localName) + " uri=" + Narrow(uri);
        // Attributes keep the reader's order, each as [qualified name|local name=value], for
        // example [ss:Index|Index=3]. Their namespace and type are not shown.
        for (int i = 0; i < attributes.getLength(); ++i)
            line += " [" + Narrow(attributes.getQName(i)) + "|" + Narrow(attributes.getLocalName(i)) + "=" +
                    Narrow(attributes.getValue(i)) + "]";
        events.push_back(line);
    }
    void endElement(const T&, const T&, const T& qName) override { events.push_back("end " + Narrow(qName)); }
    void characters(const T& text) override {
        // expat may split a run of text; join neighbouring pieces so tests see one event per run.
        if (!events.empty() && events.back().rfind("text ", 0) == 0)
            events.back() += Narrow(text);
        else
            events.push_back("text " + Narrow(text));
    }
    // The blank is written even when the data is empty, so an instruction with only a target ends
    // in a space, as in "pi after ".
    void processingInstruction(const T& target, const T& data) override {
        events.push_back("pi " + Narrow(target) + " " + Narrow(data));
    }
    void skippedEntity(const T& name) override { events.push_back("skipped " + Narrow(name)); }
    // The line is recorded before the base class runs, so it is in the list whatever the base does
    // with the fault. The message from what() already includes the line and column.
    void fatalError(const QV::SAX::SAXParseException<T>& exception) override {
        events.push_back(std::string("fatal ") + exception.what());
        QV::XMLHandler<T>::fatalError(exception);
    }
    void comment(const T& text) override { events.push_back("comment " + Narrow(text)); }
    void startCDATA() override { events.push_back("startCDATA"); }
    void endCDATA() override { events.push_back("endCDATA"); }
    // Missing identifiers leave their separators behind: a DTD r without either gives "startDTD r"
    // and two trailing spaces.
    void startDTD(const T& name, const T& publicId, const T& systemId) override {
        events.push_back("startDTD " + Narrow(name) + " " + Narrow(publicId) + " " + Narrow(systemId));
    }
    void endDTD() override { events.push_back("endDTD"); }
    void elementDecl(const T& name, const T& model) override {
        events.push_back("elementDecl " + Narrow(name) + " " + Narrow(model));
    }
    // With five fields and fixed separators, an empty mode shows as a double space and an empty
    // default as a trailing one.
    void attributeDecl(const T& element, const T& attribute, const T& type, const T& mode, const T& value) override {
        events.push_back("attributeDecl " + Narrow(element) + " " + Narrow(attribute) + " " + Narrow(type) + " " +
                         Narrow(mode) + " " + Narrow(value));
    }
    void internalEntityDecl(const T& name, const T& value) override {
        events.push_back("internalEntityDecl " + Narrow(name) + " " + Narrow(value));
    }
    void externalEntityDecl(const T& name, const T& publicId, const T& systemId) override {
        events.push_back("externalEntityDecl " + Narrow(name) + " " + Narrow(publicId) + " " + Narrow(systemId));
    }
    // The public id is left out of the line, so a test cannot check it here; the same holds for
    // unparsed entities.
    void notationDecl(const T& name, const T&, const T& systemId) override {
        events.push_back("notationDecl " + Narrow(name) + " " + Narrow(systemId));
    }
    void unparsedEntityDecl(const T& name, const T&, const T& systemId, const T& notation) override {
        events.push_back("unparsedEntityDecl " + Narrow(name) + " " + Narrow(systemId) + " " + Narrow(notation));
    }

    // The events as one text, a line each.
    std::string Joined() const {
        std::string all;
        // The newline follows each event, the last one too, so no events give an empty string.
        // Text that itself ends in a newline therefore seems to be followed by a blank line.
        for (const std::string& event : events) all += event + "\n";
        return all;
    }
};

}  // namespace qv_xml_test
