// The six handler interfaces the XML reader (qv_SAXReader.h) reports to: entities, the DTD's notations
// and unparsed entities, the content, errors, lexical events and declarations.
#pragma once

#include "engine/files/xml/qv_SAXExceptions.h"
#include "engine/files/xml/qv_SAXInputs.h"
#include "engine/files/xml/qv_XMLString.h"

namespace QV::SAX {

template <class S>
class EntityResolver {
public:
    virtual ~EntityResolver() = default;
    // The returned source only points at its stream or block, so the implementer must keep those
    // alive after the call.
    virtual InputSource<S> resolveEntity(const S& publicId, const S& systemId) = 0;
};

template <class S>
class DTDHandler {
public:
    virtual ~DTDHandler() = default;
    virtual void notationDecl(const S& name, const S& publicId, const S& systemId) = 0;
    // An external entity declared with a notation comes here instead of to
    // DeclHandler::externalEntityDecl.
    virtual void unparsedEntityDecl(const S& name, const S& publicId, const S& systemId, const S& notationName) = 0;
};

template <class S>
class ContentHandler {
public:
    virtual ~ContentHandler() = default;
    // Comes before startDocument; the locator is the parse session itself and must not be kept
    // after parse() returns.
    virtual void setDocumentLocator(const Locator<S>& locator) = 0;
    virtual void startDocument() = 0;
    virtual void endDocument() = 0;
    virtual void startPrefixMapping(const S& prefix, const S& uri) = 0;
    virtual void endPrefixMapping(const S& prefix) = 0;
    // The reader reuses the strings and attributes for later tags, so copy what must outlive the
    // call. With namespaces off, only qName is filled.
    virtual void startElement(const S& namespaceURI, const S& localName, const S& qName,
                              const Attributes<S>& attributes) = 0;
    virtual void endElement(const S& namespaceURI, const S& localName, const S& qName) = 0;
    // Blank text inside the root element arrives here as well, and the string is reused by later
    // events.
    virtual void characters(const S& text) = 0;
    virtual void ignorableWhitespace(const S& text) = 0;
    virtual void processingInstruction(const S& target, const S& data) = 0;
    // External entities are reported here, not fetched; a parameter entity's name starts with '%'.
    virtual void skippedEntity(const S& name) = 0;
};

template <class S>
class ErrorHandler {
public:
    virtual ~ErrorHandler() = default;
    virtual void warning(const SAXParseException<S>& exception) = 0;
    virtual void error(const SAXParseException<S>& exception) = 0;
    // Returning from this does not make parse() throw: endDocument still follows.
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
    // The section's text goes to ContentHandler::characters before endCDATA; an empty section
    // sends none.
    virtual void startCDATA() = 0;
    virtual void endCDATA() = 0;
    virtual void comment(const S& text) = 0;
};

template <class S>
class DeclHandler {
public:
    virtual ~DeclHandler() = default;
    virtual void elementDecl(const S& name, const S& model) = 0;
    // valueDefault is "#REQUIRED", "#IMPLIED" or "#FIXED", or empty for a plain default, whose
    // text is in value.
    virtual void attributeDecl(const S& elementName, const S& attributeName, const S& type,
                               const S& valueDefault, const S& value) = 0;
    virtual void internalEntityDecl(const S& name, const S& value) = 0;
    virtual void externalEntityDecl(const S& name, const S& publicId, const S& systemId) = 0;
};

}  // namespace QV::SAX
