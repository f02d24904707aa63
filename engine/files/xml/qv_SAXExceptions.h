// The XML reader's exceptions (qv_SAXReader.h): a feature name it does not know, a value it cannot
// honour, and a malformed document with its position.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/files/xml/qv_XMLString.h"

namespace QV::SAX {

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

}  // namespace QV::SAX
