// QV::SAX: the engine's SAX2-style XML reader, an event layer over two parsers.
//
// A reader (XMLReader<S>) parses one byte stream and reports what it finds to up to six handler objects,
// in the order the document holds it. S is the string type every event carries: QV::XMLString hands
// on the UTF-8 text as it is, QV::XMLWString decodes it to 16-bit units. The document may be in any
// encoding expat reads by itself (UTF-8, UTF-16, ISO-8859-1, US-ASCII).
//
// Parsers. A plain UTF-8 document (no DTD, ASCII names without namespace declarations or prefixes, text
// in UTF-8, only predefined entities and character references) is read by the engine's own scanner
// (qv_XmlScanner.h), which decodes it in place into a flat list of events with no tree; the events then
// go out from that list. Another UTF-8 document without a DTD whose bytes pass a quick check is parsed
// by pugixml into a tree whose walk delivers the events; every other document is parsed by expat. All
// give the same events in the same order and the same faults: a document the scanner or pugixml does not
// take goes on to the next parser from its first byte, before any event; a fault found in the tree walk
// (a duplicate attribute, an unbound prefix, "]]>" in text) is reported with the description and
// position expat gives it. Text may arrive in other pieces.
//
// Features, set by their SAX2 names before parse():
//   http://xml.org/sax/features/namespaces            on by default: names are split into namespace URI,
//                                                     local name and qualified name ("ss:Data" / "Data")
//   http://xml.org/sax/features/namespace-prefixes    off by default: when on, "xmlns" and "xmlns:p"
//                                                     declarations are reported among the attributes
//   http://xml.org/sax/features/external-general-entities    accepted either way
//   http://xml.org/sax/features/external-parameter-entities  accepted either way
//   http://xml.org/sax/features/validation            only off (the reader does not validate)
// Any other name raises SAXNotRecognizedException; a value the reader cannot honour raises
// SAXNotSupportedException.
//
// Safety. The reader never opens anything but the stream it is given: a reference to an external
// entity is reported to skippedEntity() and its system identifier is never fetched, whatever the
// external-entity features say, and the external DTD subset is never read. Entity expansion is bounded
// by expat's amplification guard; a document that breaks it ends with fatalError().
//
// Errors. A malformed document is reported once to fatalError() with expat's description and position;
// the events before the fault have been delivered, and endDocument() follows. An exception thrown by a
// handler stops the parse and leaves parse() unchanged (expat's own frames are never unwound).
//
// Its exceptions, inputs and handler interfaces have headers of their own (qv_SAXExceptions.h,
// qv_SAXInputs.h, qv_SAXHandlers.h), which this one includes.
//
// Threads: a reader and its handlers belong to the thread that parses; readers share nothing.
#pragma once

#include <string>

#include "engine/files/xml/qv_SAXExceptions.h"
#include "engine/files/xml/qv_SAXHandlers.h"
#include "engine/files/xml/qv_SAXInputs.h"
#include "engine/files/xml/qv_XMLString.h"

namespace QV::SAX {

// SAX2 feature names.
inline constexpr const char* kFeatureNamespaces = "http://xml.org/sax/features/namespaces";
inline constexpr const char* kFeatureNamespacePrefixes = "http://xml.org/sax/features/namespace-prefixes";
inline constexpr const char* kFeatureExternalGeneralEntities = "http://xml.org/sax/features/external-general-entities";
inline constexpr const char* kFeatureExternalParameterEntities =
    "http://xml.org/sax/features/external-parameter-entities";
inline constexpr const char* kFeatureValidation = "http://xml.org/sax/features/validation";

// ---- The reader ---------------------------------------------------------------------------------

// Built for S = QV::XMLString and S = QV::XMLWString.
template <class S>
class XMLReader {
public:
    XMLReader();
    ~XMLReader();
    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    // Raises SAXNotRecognizedException / SAXNotSupportedException as described above.
    void setFeature(const std::string& name, bool value);
    bool getFeature(const std::string& name) const;

    // Handlers are not owned; null removes one. Changes take effect at the next parse.
    void setEntityResolver(EntityResolver<S>* resolver) { m_entityResolver = resolver; }
    void setDTDHandler(DTDHandler<S>* handler) { m_dtdHandler = handler; }
    void setContentHandler(ContentHandler<S>* handler) { m_contentHandler = handler; }
    void setErrorHandler(ErrorHandler<S>* handler) { m_errorHandler = handler; }
    void setLexicalHandler(LexicalHandler<S>* handler) { m_lexicalHandler = handler; }
    void setDeclHandler(DeclHandler<S>* handler) { m_declHandler = handler; }
    EntityResolver<S>* getEntityResolver() const { return m_entityResolver; }
    DTDHandler<S>* getDTDHandler() const { return m_dtdHandler; }
    ContentHandler<S>* getContentHandler() const { return m_contentHandler; }
    ErrorHandler<S>* getErrorHandler() const { return m_errorHandler; }
    LexicalHandler<S>* getLexicalHandler() const { return m_lexicalHandler; }
    DeclHandler<S>* getDeclHandler() const { return m_declHandler; }

    // Parses the source's byte stream to its end, or to the first fatal error. A source without a
    // byte stream is reported to fatalError() (the reader opens no system identifiers).
    void parse(InputSource<S>& source);

private:
    bool m_namespaces = true;
    bool m_namespacePrefixes = false;
    bool m_externalGeneral = true;
    bool m_externalParameter = true;
    bool m_parsing = false;
    EntityResolver<S>* m_entityResolver = nullptr;
    DTDHandler<S>* m_dtdHandler = nullptr;
    ContentHandler<S>* m_contentHandler = nullptr;
    ErrorHandler<S>* m_errorHandler = nullptr;
    LexicalHandler<S>* m_lexicalHandler = nullptr;
    DeclHandler<S>* m_declHandler = nullptr;
};

extern template class Attributes<XMLString>;
extern template class Attributes<XMLWString>;
extern template class XMLReader<XMLString>;
extern template class XMLReader<XMLWString>;

}  // namespace QV::SAX
