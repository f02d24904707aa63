// SoapRequestBody: builds the XML text of a SOAP request in memory. Elements open and close through a
// stack of open element names, attributes are written inline, values between the tags with an optional
// right-aligned field width. The metrics collector writes its upload message with it and the SOAP form of
// QV::HttpRequest takes the finished text as its body.
//
//   TagOpen(tag, n, name1, value1, ...)   "<tag name1="value1" ...>" (the first n pairs, up to the first
//                                         pair with a null name or value), pushed on the stack; a null tag
//                                         logs "SoapRequestBody::TagOpen - Invalid tag" (level 1) and
//                                         writes nothing. Attribute values are escaped (qv_Xml_Escape),
//                                         which leaves already escaped text and plain constants unchanged.
//   TagEmpty(tag, n, ...)                 the same ending " />", pushing nothing.
//   TagClose()                            "</innermost>"; with none open it logs
//                                         "SoapRequestBody::TagClose - No open tag" and returns false.
//   Write...(value, width)                the value in the stream's default form (the float as a double
//                                         with six significant digits), right-aligned in width characters
//                                         when width is not 0.
//
// Threads: a body belongs to its writer.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Text escaped for element content or an attribute value: '"' "&quot;", '\'' "&apos;", '<' "&lt;", '>'
// "&gt;", '&' "&amp;" unless it begins one of those five entities (so escaped text is not escaped twice).
// A null text gives an empty string.
std::string qv_Xml_Escape(const char* text);

class SoapRequestBody {
public:
    SoapRequestBody() = default;
    ~SoapRequestBody() = default;
    SoapRequestBody(const SoapRequestBody&) = delete;
    SoapRequestBody& operator=(const SoapRequestBody&) = delete;

    template <class... Texts>
    bool TagOpen(const char* tag, int attributeCount, Texts... pairs) {
        const char* list[] = {pairs..., nullptr};
        return Open(tag, attributeCount, list, sizeof...(pairs), false);
    }
    bool TagOpen(const char* tag) { return Open(tag, 0, nullptr, 0, false); }
    template <class... Texts>
    bool TagEmpty(const char* tag, int attributeCount, Texts... pairs) {
        const char* list[] = {pairs..., nullptr};
        return Open(tag, attributeCount, list, sizeof...(pairs), true);
    }
    bool TagEmpty(const char* tag) { return Open(tag, 0, nullptr, 0, true); }
    bool TagClose();

    bool WriteInt(std::int32_t value, int width = 0);
    bool WriteUInt(std::uint32_t value, int width = 0);
    bool WriteFloat(float value, int width = 0);
    bool WriteUInt64(std::uint64_t value, int width = 0);
    bool WriteInt64(std::int64_t value, int width = 0);
    bool WriteText(const std::string& value, int width = 0);
    bool WriteZero(int width = 0);
    bool WriteRaw(const char* text);

    std::string GetText() const { return m_text.str(); }
    int Depth() const { return static_cast<int>(m_open.size()); }

private:
    bool Open(const char* tag, int attributeCount, const char* const* pairs, std::size_t pairTexts, bool empty);
    void Width(int width);

    std::ostringstream m_text;
    std::vector<std::string> m_open;
};
