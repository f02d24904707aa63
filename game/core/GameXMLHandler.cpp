#include "game/core/GameXMLHandler.h"

#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Assert.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The version value of a handler that does not take part in the gate.
constexpr float kQvNoVersion = -1.0f;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The attribute's text as a number; text that is not a number reads as 0. Narrowed into a buffer on the
// stack when it fits (a version number always does).
float ToFloat(const GameXMLHandler::String& text) {
    // Most versions are a few plain digits: read as a whole number, which below 2^24 is the float strtof
    // gives, without a narrowing copy and the C library's general parse.
    constexpr std::size_t kExactDigits = 7;
    if (!text.empty() && text.size() <= kExactDigits) {
        std::int32_t whole = 0;
        std::size_t i = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) whole = whole * 10 + (text[i] - u'0');
        if (i == text.size()) return static_cast<float>(whole);
    }
    constexpr std::size_t kShort = 64;
    char buffer[kShort];
    std::string longer;
    char* narrow = buffer;
    if (text.size() >= kShort) {
        longer.resize(text.size() + 1);
        narrow = longer.data();
    }
    for (std::size_t i = 0; i < text.size(); ++i) narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    narrow[text.size()] = '\0';
    return std::strtof(narrow, nullptr);
}

const GameXMLHandler::String kVersionAttribute = u"version";
// The element text outside every element belongs to.
const GameXMLHandler::String kNoElement;

}  // namespace

bool GameXMLHandler::NameIs(const String& name, const char* ascii) {
    QV_ASSERT_MSG(ascii, "NameIs needs its ascii");
    std::size_t i = 0;
    for (; ascii[i]; ++i) {
        if (i >= name.size()) return false;
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        char a = ascii[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (c != static_cast<char16_t>(a)) return false;
    }
    return i == name.size();
}

GameXMLHandler::GameXMLHandler(float versionThreshold) : m_versionThreshold(versionThreshold) {}

GameXMLHandler::~GameXMLHandler() = default;

void GameXMLHandler::ElementText(const String&, const String&) {}
void GameXMLHandler::ElementPushed(const String&) {}
void GameXMLHandler::BeforeStartElement() {}
void GameXMLHandler::StartElement(const String&, const String&, const String&, const QV::SAX::Attributes<String>&) {}
void GameXMLHandler::EndElement(const String&, const String&, const String&) {}
float GameXMLHandler::GetCurrentValue() { return kQvNoVersion; }
void GameXMLHandler::SetCurrentValue(float) {}

void GameXMLHandler::FlushText(const String& element) {
    if (m_stopped) return;
    for (const char16_t c : m_text) {
        if (!IsBlank(c)) {
            ElementText(element, m_text);
            return;
        }
    }
}

void GameXMLHandler::RecordScriptLocation() const {
    QV::CXMLScriptContext* context = qv_Lua_GetGameScriptContext();
    if (!context) return;
    context->SetXmlName(m_sourceName);
    context->SetChunkName(m_objectName);
    context->SetLine(m_locator ? m_locator->getLineNumber() : 0);
}

void GameXMLHandler::startElement(const String& uri, const String& localName, const String& qName,
                                  const QV::SAX::Attributes<String>& attributes) {
    if (m_stopped) return;
    RecordScriptLocation();
    // Text before a child belongs to the parent, which is still on top of the stack.
    if (!m_text.empty()) {
        // Both arms name a string, so the parent's name is handed on without a copy.
        FlushText(m_elements.empty() ? kNoElement : m_elements.back());
        m_text.clear();
    }
    m_elements.push_back(localName);
    BeforeStartElement();
    ElementPushed(localName);
    for (int i = 0; i < attributes.getLength(); ++i) {
        if (attributes.getQName(i) != kVersionAttribute) continue;
        SetCurrentValue(ToFloat(attributes.getValue(i)));
        const float current = GetCurrentValue();
        if (current != kQvNoVersion && m_versionThreshold >= current) {
            m_stopped = true;
            return;
        }
    }
    StartElement(uri, localName, qName, attributes);
}

void GameXMLHandler::endElement(const String& uri, const String& localName, const String& qName) {
    FlushText(localName);
    EndElement(uri, localName, qName);
    m_text.clear();
    if (!m_elements.empty()) m_elements.pop_back();
}

void GameXMLHandler::characters(const String& text) {
    if (!m_stopped) m_text += text;
}
