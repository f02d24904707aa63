/*
 * Looks up the attributes of a start tag by position or by name and narrows the value found. The
 * search by name walks the list from index 0, so the first match wins, and passes its index to the
 * lookup by position.
 */
#include "engine/files/xml/qv_XMLAttributeValue.h"

#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringConvert.h"

void XML_GetAttributeValue(const QV::SAX::Attributes<QV::XMLWString>& attributes, int index, std::string& out) {
    qv_WideToString(out, attributes.getValue(index).c_str());
}

bool XML_FindAttributeValue(const QV::SAX::Attributes<QV::XMLWString>& attributes, const char16_t* name,
                            std::string& out) {
    const std::u16string wanted = name ? name : u"";
    for (int index = 0; index < attributes.getLength(); ++index) {
        if (qv_WString_ICompareCStr(wanted, attributes.getQName(index).c_str()) == 0) {
            XML_GetAttributeValue(attributes, index, out);
            return true;
        }
    }
    return false;
}
