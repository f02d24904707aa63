/*
 * Turns the XML events of a ped file into settings of the ped manager. A COUNT element sets the
 * counter's limit as soon as it opens, while a SPAWN_SPEC element is gathered over its start, text
 * and end events and handed over only when it closes. Specs still open wait on a stack, so text
 * goes to the innermost one.
 */
#include "game/peds/ped/PedSpawnFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/files/xml/qv_XMLAttributeValue.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/peds/ped/CPedManager.h"

// Leaves the output untouched on failure. "12abc" gives 12 and "-5" gives -5; refusing negatives
// is left to the caller.
bool PedSpawnFile_ParseCount(const std::string& text, std::int32_t* out) {
    QV_ASSERT_MSG(out, "PedSpawnFile_ParseCount needs its numbers");
    // As "%d" reads it: blanks, an optional sign and at least one digit; what follows the digits is
    // ignored. A number outside 32 bits is refused rather than wrapped.
    const char* begin = text.c_str();
    while (*begin != '\0' && std::strchr(" \t\n\r\f\v", *begin)) ++begin;
    const char* digits = begin + ((*begin == '-' || *begin == '+') ? 1 : 0);
    // Checked by hand because strtoll returns 0 when there are no digits, which would look like a
    // real zero.
    if (*digits < '0' || *digits > '9') return false;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    const long long value = std::strtoll(begin, nullptr, 10);
    // 3000000000 fits a long long and is caught by the limits; longer numbers are caught by
    // ERANGE.
    if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    *out = static_cast<std::int32_t>(value);
    return true;
}

// No "version" attribute of this file stops it.
_PedofileXMLHandler::_PedofileXMLHandler(CPedManager& manager, const std::string& fileName)
    : GameXMLHandler(-1.0f), m_manager(manager), m_fileName(fileName) {
    SetSourceName(fileName);
    SetObjectName("SPAWN_SPEC");
}

_PedofileXMLHandler::~_PedofileXMLHandler() = default;

void _PedofileXMLHandler::StartElement(const String& uri, const String& localName, const String& qName,
                                       const QV::SAX::Attributes<String>& attributes) {
    (void)uri, (void)qName;
    if (NameIs(localName, "COUNT")) {
        std::string value;
        if (!XML_FindAttributeValue(attributes, u"number", value)) return;
        std::int32_t number = 0;
        if (!PedSpawnFile_ParseCount(value, &number)) {
            qv_Log("pedfile: COUNT number '%s' is not a number (%s)", value.c_str(), m_fileName.c_str());
        } else if (number < 0) {
            qv_Log("pedfile: COUNT number '%s' is negative (%s)", value.c_str(), m_fileName.c_str());
        } else {
            // Zero is accepted as a limit; a rejected number leaves the previous limit in place.
            m_manager.GetCounter().SetLimit(number);
        }
    } else if (NameIs(localName, "SPAWN_SPEC")) {
        m_open.emplace_back();
    }
}

// Text may arrive in several pieces, so it is appended rather than assigned.
void _PedofileXMLHandler::ElementText(const String& element, const String& text) {
    if (m_open.empty() || !NameIs(element, "SPAWN_SPEC")) return;
    OpenSpec& spec = m_open.back();
    if (spec.tooLong) return;
    // Tested before appending, so a spec of exactly the maximum length is kept. Past it the buffer
    // is released and the flag makes later pieces be ignored.
    if (spec.text.size() + text.size() > kMaxSpecText) {
        spec.tooLong = true;
        spec.text.clear();
        spec.text.shrink_to_fit();
        return;
    }
    spec.text += text;
}

void _PedofileXMLHandler::EndElement(const String& uri, const String& localName, const String& qName) {
    (void)uri, (void)qName;
    if (!NameIs(localName, "SPAWN_SPEC") || m_open.empty()) return;
    // Moved out before the pop, which destroys the stack's entry.
    OpenSpec spec = std::move(m_open.back());
    m_open.pop_back();
    if (spec.tooLong) {
        qv_Log("pedfile: a SPAWN_SPEC longer than %zu characters is skipped (%s)", kMaxSpecText, m_fileName.c_str());
        return;
    }
    AddSpec(spec.text);
}

void _PedofileXMLHandler::AddSpec(const String& text) {
    // Each character is converted to char16_t on its own, with no decoding.
    m_manager.AddSpawnSpec(std::u16string(text.begin(), text.end()));
}

void _PedofileXMLHandler::fatalError(const QV::SAX::SAXParseException<String>& exception) {
    // Set before the base handler runs, so the failure is recorded however that call ends.
    m_failed = true;
    GameXMLHandler::fatalError(exception);
}
