/*
 * Builds XML text by appending to one string stream, with a stack holding the names of elements
 * still open. Open writes a start tag and pushes its name unless the element is empty, and
 * TagClose pops that name to write the end tag. Calls must therefore come in document order. Only
 * attribute values are escaped here.
 */
#include "engine/services/metrics/qv_SoapRequestBody.h"

#include <cstring>
#include <iomanip>

#include "engine/system/diag/qv_ServicesLog.h"

namespace {

constexpr int kSoapLog = 1;
const char* const kEntities[] = {"&gt;", "&quot;", "&amp;", "&lt;", "&apos;"};

}  // namespace

std::string qv_Xml_Escape(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* c = text; *c; ++c) {
        switch (*c) {
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': {
                bool entity = false;
                // An ampersand that already begins an entity stays as it is: "a&b" becomes
                // "a&amp;b", while "&lt;" is unchanged. Numeric references are not in the list, so
                // "&#65;" becomes "&amp;#65;".
                for (const char* e : kEntities) entity = entity || std::strncmp(c, e, std::strlen(e)) == 0;
                out += entity ? "&" : "&amp;";
                break;
            }
            default: out += *c; break;
        }
    }
    return out;
}

bool SoapRequestBody::Open(const char* tag, int attributeCount, const char* const* pairs, std::size_t pairTexts,
                           bool empty) {
    if (!tag) {
        qv_Services_Log(1, kSoapLog, "SoapRequestBody::TagOpen - Invalid tag");
        return false;
    }
    m_text << '<' << tag;
    // Both the count and the texts passed limit the loop: a count of 2 with three texts writes one
    // attribute.
    for (int i = 0; i < attributeCount && static_cast<std::size_t>(2 * i + 1) < pairTexts; ++i) {
        const char* name = pairs[2 * i];
        const char* value = pairs[2 * i + 1];
        if (!name || !value) break;
        m_text << ' ' << name << "=\"" << qv_Xml_Escape(value) << '"';
    }
    if (empty) {
        m_text << " />";
    } else {
        m_text << '>';
        m_open.emplace_back(tag);
    }
    return true;
}

bool SoapRequestBody::TagClose() {
    if (m_open.empty()) {
        qv_Services_Log(1, kSoapLog, "SoapRequestBody::TagClose - No open tag");
        return false;
    }
    m_text << "</" << m_open.back() << '>';
    m_open.pop_back();
    return true;
}

// A stream width lasts for one formatted insertion, so this must come directly before the value.
// WriteInt(42, 5) gives three spaces and "42"; longer values are not cut.
void SoapRequestBody::Width(int width) {
    if (width != 0) m_text << std::setw(width);
}

bool SoapRequestBody::WriteInt(std::int32_t value, int width) {
    Width(width);
    m_text << value;
    return true;
}

bool SoapRequestBody::WriteUInt(std::uint32_t value, int width) {
    Width(width);
    m_text << value;
    return true;
}

bool SoapRequestBody::WriteFloat(float value, int width) {
    Width(width);
    m_text << static_cast<double>(value);
    return true;
}

bool SoapRequestBody::WriteUInt64(std::uint64_t value, int width) {
    Width(width);
    m_text << value;
    return true;
}

bool SoapRequestBody::WriteInt64(std::int64_t value, int width) {
    Width(width);
    m_text << value;
    return true;
}

// The value goes in unescaped, so text holding markup characters needs qv_Xml_Escape first.
bool SoapRequestBody::WriteText(const std::string& value, int width) {
    Width(width);
    m_text << value;
    return true;
}

bool SoapRequestBody::WriteZero(int width) { return WriteInt(0, width); }

bool SoapRequestBody::WriteRaw(const char* text) {
    if (text) m_text << text;
    return true;
}
