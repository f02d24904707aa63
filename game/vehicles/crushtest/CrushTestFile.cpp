/*
 * Turns a crush test XML file into a list of wrecking ball objects and hands that list to the
 * controller. The loader streams elements into the handler, which keeps one set of current
 * settings: value elements overwrite them as they arrive, and a closing OBJECT copies them into
 * the list. The handover happens once, when CRUSHTEST closes, so the controller's balls are not
 * touched while the file is still being read. Some settings are cleared at every OBJECT and others
 * persist, so the order of elements in the file matters.
 */
#include "game/vehicles/crushtest/CrushTestFile.h"

#include <cstdio>

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/xml/qv_XMLAttributeValue.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/damage/DamageRecording.h"

namespace {

// The version limit of the base, switched off: crush test files are never stopped by a "version".
constexpr float kCrushTestNoVersionLimit = -1.0f;
// The start velocity is given in mph, the spin in degrees per second.
constexpr float kCrushTestMphToMetresPerSecond = 0.44704f;
// Pi / 180, so an OMEGA component of 180 becomes about 3.1416 radians per second.
constexpr float kCrushTestDegreesToRadians = 0.017453292f;
// The script name buffer of the loader.
constexpr std::size_t kCrushTestScriptNameChars = 256;

bool Is(const GameXMLHandler::String& name, const char* wanted) { return GameXMLHandler::NameIs(name, wanted); }

qvV3 Scaled(const qvV3& v, float k) { return {v.x * k, v.y * k, v.z * k}; }

}  // namespace

std::string CrushTest_ScriptPath(int n) {
    char name[kCrushTestScriptNameChars];
    std::snprintf(name, sizeof name, "[SCRIPTS]\\crush_test\\CrushTest_%d.xml", n);
    return name;
}

// Only the exact texts count: " true" with a leading space has five characters and gives false.
// Letters are lowered by ASCII arithmetic, independent of the locale; 'T' (84) becomes 84 - 65 +
// 97 = 116, 't'.
bool CrushTest_ParseBool(const std::string& text) {
    if (text == "1") return true;
    if (text.size() != 4) return false;
    const char* const wanted = "true";
    for (std::size_t k = 0; k < 4; ++k) {
        const char c = text[k] >= 'A' && text[k] <= 'Z' ? static_cast<char>(text[k] - 'A' + 'a') : text[k];
        if (c != wanted[k]) return false;
    }
    return true;
}

// Reads into a local first, so the caller's number is untouched on failure. Text after the number
// is ignored: "2.5m" gives 2.5.
bool CrushTest_ParseFloat(const std::string& text, float* out) {
    QV_ASSERT_MSG(out, "CrushTest_ParseFloat needs its number");
    float value = 0.0f;
    if (std::sscanf(text.c_str(), "%f", &value) != 1) return false;
    *out = value;
    return true;
}

bool CrushTest_ParseVector(const std::string& text, qvV3* out) {
    QV_ASSERT_MSG(out, "CrushTest_ParseVector needs its vector");
    // The closing bracket needs its own test, because sscanf has already counted three numbers by
    // the time it reaches it and would return 3 without it.
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // A vector of fewer numbers is not a vector: the setting keeps its value rather than half of one.
    if (std::sscanf(text.c_str(), "(%f,%f,%f)", &x, &y, &z) != 3) return false;
    *out = {x, y, z};
    return true;
}

CCrushTestXMLHandler::CCrushTestXMLHandler(CrushTestController* controller)
    : GameXMLHandler(kCrushTestNoVersionLimit), m_controller(controller) {}

CCrushTestXMLHandler::~CCrushTestXMLHandler() = default;

// Clears what belongs to a single object. Gravity, auto delete, shape, sizes and mass are left out
// on purpose: with SIZE 2 in the first OBJECT and none in the second, both balls get size 2.
void CCrushTestXMLHandler::ResetObject() {
    m_velocity = {};
    m_spin = {};
    m_position = {};
    m_rotationAxis = {};
    m_rotationAmount = 0.0f;
    m_reference = kCrushTestReference_Car;
    m_referenceLump = nullptr;
}

void CCrushTestXMLHandler::StartElement(const String& uri, const String& localName, const String& qName,
                                        const QV::SAX::Attributes<String>& attributes) {
    (void)uri;
    // A parser that does not process namespaces may leave the local name empty, so the qualified
    // name stands in.
    const String& name = localName.empty() ? qName : localName;
    if (Is(name, "CRUSHTEST")) {
        m_list = std::make_unique<std::vector<CCrushTestObject>>();
    } else if (Is(name, "OBJECT")) {
        // Must happen at the opening tag, before the child elements arrive. A VELOCITY placed
        // before the first OBJECT is therefore lost, while a MASS there becomes the starting value
        // for the objects that follow.
        ResetObject();
    } else {
        ReadValue(name, attributes);
    }
}

// Nesting is not checked: a value element counts wherever it appears, and a later one replaces an
// earlier one, so SQUARE followed by SPHERE gives a sphere. A missing attribute or unreadable
// number leaves the current setting as it was.
void CCrushTestXMLHandler::ReadValue(const String& name, const QV::SAX::Attributes<String>& attributes) {
    std::string value;
    const auto attribute = [&](const char16_t* key) { return XML_FindAttributeValue(attributes, key, value); };
    qvV3 v{};
    float f = 0.0f;
    if (Is(name, "GRAVITY")) {
        if (attribute(u"state")) m_gravity = CrushTest_ParseBool(value) ? 1 : 0;
    } else if (Is(name, "AUTO_DELETE")) {
        if (attribute(u"state")) m_autoDelete = CrushTest_ParseBool(value) ? 1 : 0;
    } else if (Is(name, "MASS")) {
        if (attribute(u"value")) CrushTest_ParseFloat(value, &m_mass);
    } else if (Is(name, "SIZE")) {
        if (attribute(u"value")) CrushTest_ParseFloat(value, &m_size);
    } else if (Is(name, "ADDITIONAL_SIZE")) {
        if (attribute(u"value")) CrushTest_ParseFloat(value, &m_additionalSize);
    } else if (Is(name, "VELOCITY")) {
        // Parsed into a temporary so that the scaling is applied only to a complete vector;
        // (10,0,0) mph is stored as (4.4704,0,0) m/s.
        if (attribute(u"value") && CrushTest_ParseVector(value, &v)) m_velocity = Scaled(v, kCrushTestMphToMetresPerSecond);
    } else if (Is(name, "OMEGA")) {
        if (attribute(u"value") && CrushTest_ParseVector(value, &v)) m_spin = Scaled(v, kCrushTestDegreesToRadians);
    } else if (Is(name, "SQUARE")) {
        m_shape = kWreckingBall_Square;
    } else if (Is(name, "SPHERE")) {
        m_shape = kWreckingBall_Sphere;
    } else if (Is(name, "PILLAR")) {
        m_shape = kWreckingBall_Pillar;
    } else if (Is(name, "SPIKE")) {
        m_shape = kWreckingBall_Spike;
    } else if (Is(name, "REFERENCE_WORLD")) {
        m_reference = kCrushTestReference_World;
    } else if (Is(name, "REFERENCE_CAR")) {
        m_reference = kCrushTestReference_Car;
        // The lump is looked up while the file is read, so the object refers to the car as it is
        // at load time.
        m_referenceLump = CrushTest_FirstPlayerLump();
    } else if (Is(name, "REFERENCE_LUMP")) {
        // The reference kind changes even when no lump can be looked up; the pointer is then null,
        // which also drops a lump set by an earlier reference element of the same object.
        m_reference = kCrushTestReference_Lump;
        QV::Lump* level = CrushTest_LevelRoot();
        m_referenceLump = attribute(u"lump") && level ? QV::Lump::FindByName(level, value.c_str()) : nullptr;
    } else if (Is(name, "ROTATION_AXIS")) {
        if (attribute(u"value")) CrushTest_ParseVector(value, &m_rotationAxis);
    } else if (Is(name, "ROTATION_AMOUNT")) {
        if (attribute(u"value") && CrushTest_ParseFloat(value, &f)) m_rotationAmount = f;
    } else if (Is(name, "POSITION")) {
        if (attribute(u"value")) CrushTest_ParseVector(value, &m_position);
    }
}

void CCrushTestXMLHandler::EndElement(const String& uri, const String& localName, const String& qName) {
    (void)uri;
    const String& name = localName.empty() ? qName : localName;
    if (Is(name, "OBJECT")) {
        // An OBJECT outside a CRUSHTEST has no list to join.
        if (!m_list) return;
        // Added at the closing tag, when all child elements have been read.
        m_list->emplace_back(m_controller, m_gravity, m_autoDelete, m_shape, m_size, m_additionalSize, m_mass,
                             m_position, m_velocity, m_spin, m_reference, m_referenceLump, m_rotationAxis,
                             m_rotationAmount);
    } else if (Is(name, "CRUSHTEST")) {
        // An empty CRUSHTEST still hands over its empty list, which removes the existing balls.
        // Without a controller the list is simply freed by the reset below.
        if (m_list && m_controller) CrushTest_SetScript(m_controller, std::move(m_list));
        m_list.reset();
    }
}

void CCrushTestXMLHandler::ElementText(const String& element, const String& text) { (void)element, (void)text; }

// The handler lives on the stack for this one load, so carried-over settings never leak from one
// file into the next. Damage is enabled before the file is opened and is not switched back here if
// the load fails.
int CrushTest_LoadScriptFile(CrushTestController* controller, const std::string& path) {
    // Damage is on while crush testing, whatever the cheat switch said.
    Damage_Enable();
    CCrushTestXMLHandler handler(controller);
    return XML2_Load(QV::XMLPath(path.c_str()), handler, false);
}

void CrushTest_LoadScript(CrushTestController* controller, int n) { CrushTest_LoadScriptFile(controller, CrushTest_ScriptPath(n)); }
