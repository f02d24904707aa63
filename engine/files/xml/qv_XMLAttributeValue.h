// Attribute values of a start tag as narrow text, for readers whose data names things in 8-bit text
// (the car-structure reader's element names, unit names and the like).
//
// Narrowing keeps each UTF-16 unit below 256 as its byte and turns every other unit into 0xA4, the
// engine's rule for narrowing text (qv_WStringToString).
#pragma once

#include <string>

#include "engine/files/xml/qv_SAXReader.h"
#include "engine/files/xml/qv_XMLString.h"

// The value of attribute `index`, narrowed, into out (empty for an index outside the list).
void XML_GetAttributeValue(const QV::SAX::Attributes<QV::XMLWString>& attributes, int index, std::string& out);
// Finds the attribute whose qualified name equals `name` without regard to case and stores its narrowed
// value in out: true when found. Otherwise false, and out is left as it was.
bool XML_FindAttributeValue(const QV::SAX::Attributes<QV::XMLWString>& attributes, const char16_t* name,
                            std::string& out);
