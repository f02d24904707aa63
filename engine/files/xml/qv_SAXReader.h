// QV::SAX: the engine's SAX2-style XML reader, a thin event layer over expat.
//
// A reader (XMLReader<S>) parses one byte stream and reports what it finds to up to six handler objects,
// in the order the document holds it. S is the string type every event carries: QV::XMLString hands
// on expat's UTF-8 as it is, QV::XMLWString decodes it to 16-bit units. The document may be in any
// encoding expat reads by itself (UTF-8, UTF-16, ISO-8859-1, US-ASCII).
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
// Threads: a reader and its handlers belong to the thread that parses; readers share nothing.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/files/xml/qv_XMLString.h"

namespace QV::SAX {

// SAX2 feature names.
inline constexpr const char* kFeatureNamespaces = "http://xml.org/sax/features/namespaces";
inline constexpr const char* kFeatureNamespacePrefixes = "http://xml.org/sax/features/namespace-prefixes";
inline constexpr const char* kFeatureExternalGeneralEntities = "http://xml.org/sax/features/external-general-entities";
inline constexpr const char* kFeatureExternalParameterEntities =
    "http://xml.org/sax/features/external-parameter-entities";
inline constexpr const char* kFeatureValidation = "http://xml.org/sax/features/validation";

// ---- Exceptions ---------------------------------------------------------------------------------

class SAXException : public std::runtime_error {
public:
    explicit SAXException(const std::string& message) : std::runtime_error(message) {}
};

// A feature name the reader does not know.
class SAXNotRecognizedException : public SAXException {
public:
    using SAXException::SAXException;
};

// A known feature set to a value the reader cannot honour, or changed during a parse.
class SAXNotSupportedException : public SAXException {
public:
    using SAXException::SAXException;
};

// A problem in the document, with where it was found (line and column from 1; 0 when unknown).
template <class S>
class SAXParseException : public SAXException {
public:
    SAXParseException(const std::string& message, const S& publicId, const S& systemId, int line, int column)
        : SAXException(message), m_publicId(publicId), m_systemId(systemId), m_line(line), m_column(column) {}
    const S& getPublicId() const { return m_publicId; }
    const S& getSystemId() const { return m_systemId; }
    int getLineNumber() const { return m_line; }
    int getColumnNumber() const { return m_column; }

private:
    S m_publicId;
    S m_systemId;
    int m_line;
    int m_column;
};

// ---- Parse inputs and positions -----------------------------------------------------------------

// What to parse: a byte stream, or a block of bytes already in memory (neither owned), with optional
// identifiers and encoding name. A block is parsed where it lies, without a copy through a stream; it
// takes precedence over a stream.
template <class S>
class InputSource {
public:
    InputSource() = default;
    explicit InputSource(std::istream& byteStream) : m_byteStream(&byteStream) {}

    std::istream* getByteStream() const { return m_byteStream; }
    void setByteStream(std::istream& byteStream) { m_byteStream = &byteStream; }
    const void* getBytes() const { return m_bytes; }
    std::size_t getByteCount() const { return m_byteCount; }
    void setBytes(const void* data, std::size_t size) {
        m_bytes = data;
        m_byteCount = data ? size : 0;
    }
    const S& getPublicId() const { return m_publicId; }
    void setPublicId(const S& id) { m_publicId = id; }
    const S& getSystemId() const { return m_systemId; }
    void setSystemId(const S& id) { m_systemId = id; }
    // The encoding to assume instead of the document's own declaration; empty lets the document say.
    const std::string& getEncoding() const { return m_encoding; }
    void setEncoding(const std::string& encoding) { m_encoding = encoding; }

private:
    std::istream* m_byteStream = nullptr;
    const void* m_bytes = nullptr;
    std::size_t m_byteCount = 0;
    S m_publicId;
    S m_systemId;
    std::string m_encoding;
};

// Where the reader is: valid only during the parse that handed it out.
template <class S>
class Locator {
public:
    virtual ~Locator() = default;
    virtual S getPublicId() const = 0;
    virtual S getSystemId() const = 0;
    virtual int getLineNumber() const = 0;    // from 1
    virtual int getColumnNumber() const = 0;  // from 1
};

// The attributes of one start tag, in the order written (namespace declarations first when reported).
template <class S>
class Attributes {
public:
    struct Entry {
        S uri;
        S localName;
        S qName;
        S value;
    };

    int getLength() const { return static_cast<int>(m_count); }
    // Each accessor gives an empty string for an index outside 0 .. getLength() - 1.
    const S& getURI(int index) const { return Field(index, &Entry::uri); }
    const S& getLocalName(int index) const { return Field(index, &Entry::localName); }
    const S& getQName(int index) const { return Field(index, &Entry::qName); }
    const S& getValue(int index) const { return Field(index, &Entry::value); }
    // Always "CDATA": the reader does not apply attribute types.
    S getType(int index) const;
    // The index of the attribute with that qualified name, or -1.
    int getIndex(const S& qName) const;
    // The value of the attribute with that qualified name, or an empty string.
    const S& getValue(const S& qName) const { return getValue(getIndex(qName)); }

    // Building (the reader's side). Entries are reused between start tags to keep their storage.
    void Clear() { m_count = 0; }
    Entry& Append();

private:
    const S& Field(int index, S Entry::*field) const {
        if (index < 0 || static_cast<std::size_t>(index) >= m_count) return m_empty;
        return m_entries[static_cast<std::size_t>(index)].*field;
    }

    std::vector<Entry> m_entries;
    std::size_t m_count = 0;
    S m_empty;
};

// ---- The six handler interfaces -----------------------------------------------------------------

template <class S>
class EntityResolver {
public:
    virtual ~EntityResolver() = default;
    virtual InputSource<S> resolveEntity(const S& publicId, const S& systemId) = 0;
};

template <class S>
class DTDHandler {
public:
    virtual ~DTDHandler() = default;
    virtual void notationDecl(const S& name, const S& publicId, const S& systemId) = 0;
    virtual void unparsedEntityDecl(const S& name, const S& publicId, const S& systemId, const S& notationName) = 0;
};

template <class S>
class ContentHandler {
public:
    virtual ~ContentHandler() = default;
    virtual void setDocumentLocator(const Locator<S>& locator) = 0;
    virtual void startDocument() = 0;
    virtual void endDocument() = 0;
    virtual void startPrefixMapping(const S& prefix, const S& uri) = 0;
    virtual void endPrefixMapping(const S& prefix) = 0;
    virtual void startElement(const S& namespaceURI, const S& localName, const S& qName,
                              const Attributes<S>& attributes) = 0;
    virtual void endElement(const S& namespaceURI, const S& localName, const S& qName) = 0;
    virtual void characters(const S& text) = 0;
    virtual void ignorableWhitespace(const S& text) = 0;
    virtual void processingInstruction(const S& target, const S& data) = 0;
    virtual void skippedEntity(const S& name) = 0;
};

template <class S>
class ErrorHandler {
public:
    virtual ~ErrorHandler() = default;
    virtual void warning(const SAXParseException<S>& exception) = 0;
    virtual void error(const SAXParseException<S>& exception) = 0;
    virtual void fatalError(const SAXParseException<S>& exception) = 0;
};

template <class S>
class LexicalHandler {
public:
    virtual ~LexicalHandler() = default;
    virtual void startDTD(const S& name, const S& publicId, const S& systemId) = 0;
    virtual void endDTD() = 0;
    virtual void startEntity(const S& name) = 0;
    virtual void endEntity(const S& name) = 0;
    virtual void startCDATA() = 0;
    virtual void endCDATA() = 0;
    virtual void comment(const S& text) = 0;
};

template <class S>
class DeclHandler {
public:
    virtual ~DeclHandler() = default;
    virtual void elementDecl(const S& name, const S& model) = 0;
    virtual void attributeDecl(const S& elementName, const S& attributeName, const S& type,
                               const S& valueDefault, const S& value) = 0;
    virtual void internalEntityDecl(const S& name, const S& value) = 0;
    virtual void externalEntityDecl(const S& name, const S& publicId, const S& systemId) = 0;
};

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
