// What the XML reader (qv_SAXReader.h) parses and hands its handlers besides the strings: the input
// source, the locator of the current position and an element's attributes.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "engine/files/xml/qv_XMLString.h"

namespace QV::SAX {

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
// The reader may hand a value over as its UTF-8 text, valid while the tag is reported: it is decoded
// into the string type on its first read, so that a handler pays only for the values it reads. A copy
// of the attributes decodes every value first, so that it never refers to the reader's text.
template <class S>
class Attributes {
public:
    struct Entry {
        S uri;
        S localName;
        S qName;
        S value;
        const char* rawValue = nullptr;  // the value still as the reader's UTF-8 text (null: value holds it)
    };
    // Decodes a UTF-8 value into the string type (the reader's).
    using Decoder = void (*)(S& out, const char* utf8);

    Attributes() = default;
    Attributes(const Attributes& other) { *this = other; }
    Attributes& operator=(const Attributes& other) {
        if (this == &other) return *this;
        other.DecodeAll();
        m_entries = other.m_entries;
        m_count = other.m_count;
        m_decode = other.m_decode;
        return *this;
    }

    int getLength() const { return static_cast<int>(m_count); }
    // Each accessor gives an empty string for an index outside 0 .. getLength() - 1.
    const S& getURI(int index) const { return Field(index, &Entry::uri); }
    const S& getLocalName(int index) const { return Field(index, &Entry::localName); }
    const S& getQName(int index) const { return Field(index, &Entry::qName); }
    const S& getValue(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= m_count) return m_empty;
        Entry& entry = m_entries[static_cast<std::size_t>(index)];
        Decode(entry);
        return entry.value;
    }
    // Always "CDATA": the reader does not apply attribute types.
    S getType(int index) const;
    // The index of the attribute with that qualified name, or -1.
    int getIndex(const S& qName) const;
    // The value of the attribute with that qualified name, or an empty string.
    const S& getValue(const S& qName) const { return getValue(getIndex(qName)); }

    // Building (the reader's side). Entries are reused between start tags to keep their storage.
    void Clear() { m_count = 0; }
    Entry& Append();
    void SetDecoder(Decoder decode) { m_decode = decode; }

private:
    const S& Field(int index, S Entry::*field) const {
        if (index < 0 || static_cast<std::size_t>(index) >= m_count) return m_empty;
        return m_entries[static_cast<std::size_t>(index)].*field;
    }
    void Decode(Entry& entry) const {
        if (!entry.rawValue) return;
        m_decode(entry.value, entry.rawValue);
        entry.rawValue = nullptr;
    }
    void DecodeAll() const {
        for (std::size_t i = 0; i < m_count; ++i) Decode(m_entries[i]);
    }

    // Values are decoded in place on their first read.
    mutable std::vector<Entry> m_entries;
    std::size_t m_count = 0;
    Decoder m_decode = nullptr;
    S m_empty;
};

}  // namespace QV::SAX
