// XML loading through SAX handlers: the handler base every XML reader of the engine derives from, the
// whole-file loader XML2_Load, the memory parse and the file-loaded call-back.
//
// One handler object serves the reader as all six of its handlers (entity resolver, DTD, content, error,
// lexical, declaration). The base does nothing with the document's events; it stores the locator, logs
// the reader's warnings and errors, and hands each loaded file to the flavour's call-back. A handler
// comes in two flavours, by the string type its events carry:
//   QV::XMLHandlerW (16-bit text): XML2_Load and every reader of files;
//   QV::XMLHandlerA (UTF-8 bytes): readers that parse a block they already hold.
//
// Failures: XML2_Load returns 20 when the file cannot be opened or read whole (the handler then has
// received no events); problems inside the document are logged by the error operations and never
// returned, so a malformed document still loads with 0.
//
// Threads: each parse needs its own handler object. The two call-back pointers are process-wide
// atomics; the call-back's implementer guards its own data.
#pragma once

#include <atomic>
#include <cstddef>

#include "engine/files/xml/qv_SAXReader.h"
#include "engine/files/xml/qv_XMLString.h"

namespace QV {

// Shown every file that XML2_Load reads, before it is parsed.
class XML2_callback {
public:
    virtual ~XML2_callback() = default;
    virtual void OnFileLoaded(const void* data, std::size_t size, const XMLPath& path) = 0;
};

template <class T>
class XMLHandler : public SAX::EntityResolver<T>,
                   public SAX::DTDHandler<T>,
                   public SAX::ContentHandler<T>,
                   public SAX::ErrorHandler<T>,
                   public SAX::LexicalHandler<T>,
                   public SAX::DeclHandler<T> {
public:
    using string_type = T;

    XMLHandler() = default;
    ~XMLHandler() override = default;
    XMLHandler(const XMLHandler&) = delete;
    XMLHandler& operator=(const XMLHandler&) = delete;

    // Entity resolver: no redirection (an empty input source).
    SAX::InputSource<T> resolveEntity(const T& publicId, const T& systemId) override;
    // Calls the flavour's call-back, when one is installed, with the same arguments.
    virtual void NotifyFileLoaded(const void* data, std::size_t size, const XMLPath& path);

    // DTD handler: nothing.
    void notationDecl(const T&, const T&, const T&) override {}
    void unparsedEntityDecl(const T&, const T&, const T&, const T&) override {}

    // Content handler: stores the locator; everything else does nothing.
    void setDocumentLocator(const SAX::Locator<T>& locator) override { m_locator = &locator; }
    void startDocument() override {}
    void endDocument() override {}
    void startPrefixMapping(const T&, const T&) override {}
    void endPrefixMapping(const T&) override {}
    void startElement(const T&, const T&, const T&, const SAX::Attributes<T>&) override {}
    void endElement(const T&, const T&, const T&) override {}
    void characters(const T&) override {}
    void ignorableWhitespace(const T&) override {}
    void processingInstruction(const T&, const T&) override {}
    void skippedEntity(const T&) override {}

    // Error handler: one line each ("XML: WARNING: %s (%s)", "XML: ERROR: %s (%s)",
    // "XML: FATAL ERROR: %s (%s)", with the reader's message and the path); the parse goes on.
    void warning(const SAX::SAXParseException<T>& exception) override;
    void error(const SAX::SAXParseException<T>& exception) override;
    void fatalError(const SAX::SAXParseException<T>& exception) override;

    // Lexical handler: nothing.
    void startDTD(const T&, const T&, const T&) override {}
    void endDTD() override {}
    void startEntity(const T&) override {}
    void endEntity(const T&) override {}
    void startCDATA() override {}
    void endCDATA() override {}
    void comment(const T&) override {}

    // Declaration handler: nothing.
    void elementDecl(const T&, const T&) override {}
    void attributeDecl(const T&, const T&, const T&, const T&, const T&) override {}
    void internalEntityDecl(const T&, const T&) override {}
    void externalEntityDecl(const T&, const T&, const T&) override {}

    // The file being loaded (set by XML2_Load before anything else; empty for memory parses).
    const XMLPath& GetPath() const { return m_path; }
    XMLPath& GetPath() { return m_path; }
    // The reader's locator: meaningful only during a parse; null before the first.
    const SAX::Locator<T>* GetLocator() const { return m_locator; }

    // The flavour's process-wide call-back (null by default). Its implementer installs itself when it is
    // created and removes itself (null) when it is destroyed.
    static void SetFileLoadedCallback(XML2_callback* callback);
    static XML2_callback* GetFileLoadedCallback();

protected:
    const SAX::Locator<T>* m_locator = nullptr;
    XMLPath m_path;
};

using XMLHandlerW = XMLHandler<XMLWString>;
using XMLHandlerA = XMLHandler<XMLString>;

extern template class XMLHandler<XMLWString>;
extern template class XMLHandler<XMLString>;

}  // namespace QV

// Reads the whole file through the file layer and parses it into the handler. checkOpen first tries an
// open and close of its own (a failure then returns 20 without a message). Returns 0 when the file was
// read and parsed, whatever the document holds; 20 when it cannot be opened ("ERROR: XML2_Load:
// Couldn't open file '%s'" on the debug print), is empty or cannot be read whole. A read error in the
// middle of the file raises the file layer's "File Read Error".
int XML2_Load(const QV::XMLPath& path, QV::XMLHandlerW& handler, bool checkOpen);

// Parses size bytes at data (no terminating zero needed; the block must stay valid until the call
// returns) and delivers the events to the handler of that flavour; a null handler only parses. The
// three features external-general-entities, namespaces and namespace-prefixes are switched on; a reader
// that rejects one writes its message to the standard error stream and goes on. Always returns 0.
int ParseXmlFromMemory(const void* data, std::size_t size, QV::XMLHandlerW* handler);
int ParseXmlFromMemory(const void* data, std::size_t size, QV::XMLHandlerA* handler);
// A parse without a handler (the wide reader).
int ParseXmlFromMemory(const void* data, std::size_t size, std::nullptr_t);
