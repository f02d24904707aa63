/*
 * Turns SAX callbacks into nodes of a crash sounds tree, with three plain pointers as cursors for
 * the open category, sub-category and level. A start tag has its settings attributes read first,
 * then goes by name to a Start method, which checks the cursors, logs and ignores what does not
 * fit, and otherwise adds a node under the innermost one. End tags clear the cursors again.
 * CrashSounds_ParseInto runs one handler over one text, and the handler's failed flag, set only by
 * a fatal parse error, becomes its result.
 */
#include "game/audio/CrashSoundsXMLHandler.h"

#include <cmath>
#include <cstdio>

#include "engine/files/xml/qv_XMLAttributeValue.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// The threshold of a LEVEL: the first of these present.
constexpr const char16_t* kThresholdNames[] = {u"level", u"mass", u"severity", u"rate"};
// The same names as narrow text for log messages. StartLevel uses one index for both arrays and a
// loop bound of 4, so a new name must go into both at the same place and the bound must grow.
constexpr const char* kThresholdShown[] = {"level", "mass", "severity", "rate"};

}  // namespace

// The root is borrowed without a reference and is used without a null check, so the caller must
// pass a real one and keep it alive for the whole parse.
CCrashSoundsXMLHandler::CCrashSoundsXMLHandler(CCrashSoundsDefinition* root, std::string path)
    : GameXMLHandler(-1.0f), m_root(root) {
    m_context.path = std::move(path);
    // The parameter has been moved from by now; only the stored path still holds the text.
    SetSourceName(m_context.path);
    SetObjectName("CRASH_SOUND_CONFIG");
}

CCrashSoundsXMLHandler::~CCrashSoundsXMLHandler() = default;

const char* CCrashSoundsXMLHandler::CategoryName() const { return m_category ? m_category->GetName() : ""; }

// Leaves *out untouched on every false return. Text after a leading number is not rejected: "0.5x"
// reads as 0.5.
bool CCrashSoundsXMLHandler::ReadFloat(const QV::SAX::Attributes<String>& attributes, const char16_t* name,
                                       const char* shown, float* out) const {
    QV_ASSERT_MSG(out, "ReadFloat needs its number");
    std::string text;
    if (!XML_FindAttributeValue(attributes, name, text)) return false;
    float value = 0.0f;
    // "%f" also takes "nan" and "inf": no level could be ordered by such a threshold.
    if (std::sscanf(text.c_str(), "%f", &value) != 1 || !std::isfinite(value)) {
        qv_Log("Whoa! Bad number '%s' for attribute %s in sound config file %s", text.c_str(), shown,
               m_context.path.c_str());
        return false;
    }
    *out = value;
    return true;
}

qvChannelSettings CCrashSoundsXMLHandler::ReadSettings(const QV::SAX::Attributes<String>& attributes) const {
    qvChannelSettings settings(0);
    // One variable serves all four reads. That works because a failed read skips its assignment,
    // so an earlier value cannot leak into the next field.
    float value = 0.0f;
    if (ReadFloat(attributes, u"volume", "volume", &value)) settings.volume = {1, value};
    if (ReadFloat(attributes, u"pitch", "pitch", &value)) settings.pitch = {1, value};
    if (ReadFloat(attributes, u"falloff3DMin", "falloff3DMin", &value)) settings.cutoff3dMin = {1, value};
    if (ReadFloat(attributes, u"falloff3DMax", "falloff3DMax", &value)) settings.cutoff3dMax = {1, value};
    return settings;
}

void CCrashSoundsXMLHandler::StartElement(const String& uri, const String& localName, const String& qName,
                                          const QV::SAX::Attributes<String>& attributes) {
    (void)uri, (void)qName;
    // Read before the element's name is known, so a bad number is logged even on an element that
    // is then ignored.
    const qvChannelSettings settings = ReadSettings(attributes);
    if (NameIs(localName, "CRASH_SOUND_CONFIG")) {
        m_root->SetRootSettings(settings);
    } else if (NameIs(localName, "CATEGORY")) {
        StartCategory(attributes, settings);
    } else if (NameIs(localName, "SUB_CATEGORY")) {
        StartSubCategory(attributes, settings);
    } else if (NameIs(localName, "LEVEL")) {
        StartLevel(attributes, settings);
    } else if (NameIs(localName, "SAMPLE")) {
        StartSample(attributes, settings);
    } else {
        qv_Log("Unexpected start-element found in sound config file %s", m_context.path.c_str());
    }
}

void CCrashSoundsXMLHandler::StartCategory(const QV::SAX::Attributes<String>& attributes,
                                           const qvChannelSettings& settings) {
    if (m_category) {
        qv_Log("Whoa! Found a category inside category %s in sound config file %s", CategoryName(),
               m_context.path.c_str());
        return;
    }
    std::string name;
    if (!XML_FindAttributeValue(attributes, u"name", name)) {
        qv_Log("Whoa! No 'name' attribute in category in sound config file %s", m_context.path.c_str());
        return;
    }
    // Null for an unknown name or a taken slot. No category is open then, so the sub-categories,
    // levels and samples inside it are each logged and ignored as well.
    m_category = m_root->AddCategory(name, m_context, settings);
}

void CCrashSoundsXMLHandler::StartSubCategory(const QV::SAX::Attributes<String>& attributes,
                                              const qvChannelSettings& settings) {
    if (!m_category) {
        qv_Log("Whoa! Found a sub-category without a category in sound config file %s", m_context.path.c_str());
        return;
    }
    if (m_subCategory) {
        qv_Log("Whoa! Found a sub-category inside another sub-category in category %s in sound config file %s",
               CategoryName(), m_context.path.c_str());
        return;
    }
    std::string type;
    if (!XML_FindAttributeValue(attributes, u"type", type)) {
        qv_Log("Whoa! No 'type' attribute in sub-category in category %s in sound config file %s", CategoryName(),
               m_context.path.c_str());
        return;
    }
    // The type is passed by address because a null pointer asks for the default sub-category
    // instead.
    m_subCategory = m_category->AddSubCategory(&type, m_context, settings);
}

// Does nothing when a sub-category is open, so several levels or samples in a row given straight
// in a category share one default node.
bool CCrashSoundsXMLHandler::EnsureSubCategory() {
    QV_ASSERT_MSG(m_category, "a sub-category is read inside a category");
    if (!m_subCategory) m_subCategory = m_category->AddSubCategory(nullptr, m_context, qvChannelSettings(0));
    return m_subCategory != nullptr;
}

// Call it after EnsureSubCategory has succeeded. Thresholds are unique, so if the sub-category
// already has a closed 0.0 level, AddLevel answers null and the sample that needed it is ignored.
bool CCrashSoundsXMLHandler::EnsureLevel() {
    QV_ASSERT_MSG(m_subCategory, "a level is read inside a sub-category");
    if (!m_level) m_level = m_subCategory->AddLevel(0.0f, m_context, qvChannelSettings(0));
    return m_level != nullptr;
}

void CCrashSoundsXMLHandler::StartLevel(const QV::SAX::Attributes<String>& attributes,
                                        const qvChannelSettings& settings) {
    if (!m_category) {
        // Nothing says where such a level would go: it is dropped, and said so.
        qv_Log("Whoa! Found a level without a category in sound config file %s", m_context.path.c_str());
        return;
    }
    if (m_level) {
        qv_Log("Whoa! Found a level inside another level in sound config file %s", m_context.path.c_str());
        return;
    }
    // This pass only finds which name is present; the value is read afterwards. With level="x"
    // mass="5" the index is 0, the read of "level" fails and the element is dropped; "mass" is not
    // tried.
    std::string ignored;
    int present = -1;
    for (int i = 0; i < 4 && present < 0; ++i) {
        if (XML_FindAttributeValue(attributes, kThresholdNames[i], ignored)) present = i;
    }
    if (present < 0) {
        qv_Log("Whoa! No scalar attribute in level in sound config file %s", m_context.path.c_str());
        return;
    }
    float threshold = 0.0f;
    if (!ReadFloat(attributes, kThresholdNames[present], kThresholdShown[present], &threshold)) return;
    // Made only after the threshold has been read, so a bad level leaves no empty default
    // sub-category behind.
    if (!EnsureSubCategory()) return;
    m_level = m_subCategory->AddLevel(threshold, m_context, settings);
}

void CCrashSoundsXMLHandler::StartSample(const QV::SAX::Attributes<String>& attributes,
                                         const qvChannelSettings& settings) {
    std::string name;
    // Looked up before the category check so that the message about a missing category can name
    // the sample.
    const bool named = XML_FindAttributeValue(attributes, u"name", name);
    if (!m_category) {
        qv_Log("Whoa! Found a sample (%s) without a category in sound config file %s", name.c_str(),
               m_context.path.c_str());
        return;
    }
    if (!named) {
        qv_Log("Whoa! No 'name' attribute in sample in category %s in sound config file %s", CategoryName(),
               m_context.path.c_str());
        return;
    }
    if (!EnsureSubCategory() || !EnsureLevel()) return;
    // The result is not checked: a sample that cannot be added leaves its level in the tree,
    // perhaps with no samples.
    m_level->AddSample(name, m_context, settings);
}

void CCrashSoundsXMLHandler::EndElement(const String& uri, const String& localName, const String& qName) {
    (void)uri, (void)qName;
    if (NameIs(localName, "CRASH_SOUND_CONFIG") || NameIs(localName, "SAMPLE")) return;
    if (NameIs(localName, "CATEGORY")) {
        if (!m_category) {
            qv_Log("Whoa! End category without any start in sound config file %s", m_context.path.c_str());
            return;
        }
        // All three are cleared because a default sub-category or level has no end tag of its own.
        // Only the cursors go; the nodes stay in the tree.
        m_level = nullptr;
        m_subCategory = nullptr;
        m_category = nullptr;
    } else if (NameIs(localName, "SUB_CATEGORY")) {
        if (!m_category || !m_subCategory) {
            qv_Log("Whoa! End sub-category without any start in sound config file %s", m_context.path.c_str());
            return;
        }
        m_level = nullptr;
        m_subCategory = nullptr;
    } else if (NameIs(localName, "LEVEL")) {
        // Silent when no level is open, since a LEVEL ignored for a bad threshold still sends its
        // end tag.
        if (m_category && m_subCategory && m_level) m_level = nullptr;
    } else {
        qv_Log("Unexpected end-element found in sound config file %s", m_context.path.c_str());
    }
}

void CCrashSoundsXMLHandler::fatalError(const QV::SAX::SAXParseException<String>& exception) {
    // Set before the base class runs, so the failure is recorded even if that call does not return
    // normally.
    m_failed = true;
    GameXMLHandler::fatalError(exception);
}

// A null root fails at once, before a handler could use it. After a malformed document the nodes
// added before the error stay in the root, as nothing here removes them.
int CrashSounds_ParseInto(CCrashSoundsDefinition* root, const std::string& path, const char* text, std::size_t size) {
    if (!root) return 1;
    CCrashSoundsXMLHandler handler(root, path);
    handler.GetPath() = QV::XMLPath(path.c_str());
    ParseXmlFromMemory(text, size, &handler);
    return handler.Failed() ? 1 : 0;
}
