// The reader of a crash sounds file: the five elements CRASH_SOUND_CONFIG, CATEGORY, SUB_CATEGORY, LEVEL
// and SAMPLE (names in any case) fill a CCrashSoundsDefinition. Each start tag first reads its settings
// attributes ("volume", "pitch", "falloff3DMin", "falloff3DMax") into a fresh record. Problems inside a
// well-formed file are logged (naming the file) and the element is ignored; only a malformed document
// fails the load.
//
// A LEVEL or SAMPLE with no sub-category open makes a default one (-1), and a SAMPLE with no level open a
// 0.0 level; each stays current until its parent ends.
#pragma once

#include <string>

#include "game/audio/CrashSoundsDefinition.h"
#include "game/core/GameXMLHandler.h"

// The crash-sounds file's SAX handler (_CrashSoundsXMLHandler, as the XML loading's list of data-file handlers
// names it).
class CCrashSoundsXMLHandler : public GameXMLHandler {
public:
    CCrashSoundsXMLHandler(CCrashSoundsDefinition* root, std::string path);
    ~CCrashSoundsXMLHandler() override;

    void StartElement(const String& uri, const String& localName, const String& qName,
                      const QV::SAX::Attributes<String>& attributes) override;
    void EndElement(const String& uri, const String& localName, const String& qName) override;
    void fatalError(const QV::SAX::SAXParseException<String>& exception) override;

    bool Failed() const { return m_failed; }

private:
    void StartCategory(const QV::SAX::Attributes<String>& attributes, const qvChannelSettings& settings);
    void StartSubCategory(const QV::SAX::Attributes<String>& attributes, const qvChannelSettings& settings);
    void StartLevel(const QV::SAX::Attributes<String>& attributes, const qvChannelSettings& settings);
    void StartSample(const QV::SAX::Attributes<String>& attributes, const qvChannelSettings& settings);
    // The default sub-category (and level) a LEVEL or SAMPLE given higher up needs; false when it cannot
    // be made.
    bool EnsureSubCategory();
    bool EnsureLevel();
    qvChannelSettings ReadSettings(const QV::SAX::Attributes<String>& attributes) const;
    // A float attribute read as "%f" reads it; false when absent or not a number (logged).
    bool ReadFloat(const QV::SAX::Attributes<String>& attributes, const char16_t* name, const char* shown,
                   float* out) const;
    const char* CategoryName() const;

    CCrashSoundsDefinition* m_root;  // not counted
    CCrashSoundsCategoryDefinition* m_category = nullptr;
    CCrashSoundsSubCategoryDefinition* m_subCategory = nullptr;
    CCrashSoundsLevelDefinition* m_level = nullptr;
    CrashSoundsLoadContext m_context;
    bool m_failed = false;
};

// Parses a crash sounds file's text (size bytes, read whole) into the root: 0 when the document was read,
// non-zero when it is malformed.
int CrashSounds_ParseInto(CCrashSoundsDefinition* root, const std::string& path, const char* text, std::size_t size);
