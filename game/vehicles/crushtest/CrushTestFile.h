// The crush test file: a small XML file that places wrecking balls around the player's car, in the world or
// at a named lump of the level, each with a shape, size, mass, start velocity and spin, so that a designer
// can fire the same balls at a car again and again.
//
//   <CRUSHTEST>
//     <OBJECT> <SPHERE/> <SIZE value="2"/> <VELOCITY value="(10,0,0)"/> <POSITION value="(0,1,-8)"/> </OBJECT>
//   </CRUSHTEST>
//
// Element and attribute names are matched without regard to case; element text is ignored. The value
// elements (GRAVITY state, AUTO_DELETE state, MASS, SIZE, ADDITIONAL_SIZE, VELOCITY in mph, OMEGA in degrees
// per second, ROTATION_AXIS, ROTATION_AMOUNT in degrees, POSITION; the empty SQUARE, SPHERE, PILLAR, SPIKE,
// REFERENCE_WORLD, REFERENCE_CAR, and REFERENCE_LUMP with its lump name) set the current object's settings.
// Velocity, spin, position, rotation and reference start afresh with every OBJECT; the ball's own settings
// (gravity, auto delete, shape, sizes, mass) carry over from the previous OBJECT of the file.
//
// The file is outside input: values are read with bounded patterns, a vector is taken whole (all three
// numbers) or not at all, unknown elements and attributes are ignored, and a file that never closes its
// CRUSHTEST hands nothing over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/core/GameXMLHandler.h"
#include "game/vehicles/crushtest/CCrushTestObject.h"

class CrushTestController;

// The script file of number n: "[SCRIPTS]\crush_test\CrushTest_%d.xml".
std::string CrushTest_ScriptPath(int n);

// Value texts: a boolean is "true" or "1" (any case), anything else false; a float is read with "%f"
// (false when there is no number); a vector must be bracketed and hold three numbers "(%f,%f,%f)".
bool CrushTest_ParseBool(const std::string& text);
bool CrushTest_ParseFloat(const std::string& text, float* out);
bool CrushTest_ParseVector(const std::string& text, qvV3* out);

// The crush-test file's SAX handler (_CrushTestXMLHandler, as the XML loading's list of data-file handlers
// names it).
class CCrushTestXMLHandler : public GameXMLHandler {
public:
    explicit CCrushTestXMLHandler(CrushTestController* controller);
    ~CCrushTestXMLHandler() override;

    void StartElement(const String& uri, const String& localName, const String& qName,
                      const QV::SAX::Attributes<String>& attributes) override;
    void EndElement(const String& uri, const String& localName, const String& qName) override;
    void ElementText(const String& element, const String& text) override;

    // The list being read (null before CRUSHTEST and after it was handed over).
    const std::vector<CCrushTestObject>* GetList() const { return m_list.get(); }

private:
    void ResetObject();
    void ReadValue(const String& name, const QV::SAX::Attributes<String>& attributes);

    CrushTestController* m_controller;
    // Owned until CRUSHTEST closes; a file that never closes it frees it with the handler.
    std::unique_ptr<std::vector<CCrushTestObject>> m_list;
    std::uint8_t m_gravity = 1;
    std::uint8_t m_autoDelete = 0;
    std::int32_t m_shape = 0;
    float m_size = 1.0f;
    float m_additionalSize = 1.0f;
    float m_mass = 1000.0f;
    qvV3 m_velocity{};
    qvV3 m_spin{};
    qvV3 m_position{};
    qvV3 m_rotationAxis{};
    float m_rotationAmount = 0.0f;
    std::int32_t m_reference = kCrushTestReference_Car;
    QV::Lump* m_referenceLump = nullptr;
};

// Switches damage on, reads the script file of number n and hands its objects to the controller. A file
// that cannot be opened is reported by the loader and changes nothing.
void CrushTest_LoadScript(CrushTestController* controller, int n);
// The same for a file named by path; the loader's result (0 read, 20 not opened).
int CrushTest_LoadScriptFile(CrushTestController* controller, const std::string& path);
