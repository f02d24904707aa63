// game/vehicles/structure/loading: reading a vehicle's structure. The "Structure.xml" reader, the default
// file written when it cannot be loaded, the set-up passes once it is read (with the lump helpers that the
// run time shares) and the checks of the parts' lumps for the vehicle's authors.
//
// The reader of a vehicle's "Structure.xml": the part tree (ROOT, PART), the welds (WELD) and their joints
// (JOINT), the one joint of the whole vehicle (a JOINT outside any weld), the systems damage units (UNIT,
// with the zone tables built at the end of SYSTEMS) and the vehicle characteristics (CHARACTERISTICS).
//
// Element and attribute names are compared without regard to case. Most numbers are not attributes but
// script text inside the elements: each piece of an element's text runs as its own fragment against the
// parameter object of the record the element made, in document order. Unknown elements are passed over
// (their children are still read) and their text is dropped.
//
// A part whose name repeats one already read, or whose lump is not in the model, is skipped with
// everything nested in it; the next element is read under the skipped part's parent.
//
// Threads: one reader per parse, on the game-update thread, with the game's script context.
#pragma once

#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/core/GameXMLHandler.h"

namespace QV {
class Lump;
}
class CCarStructure;
class CDamageUnit;
class CVehicle;
class CVehiclePart;
class CWeld;
class CWeldJoint;

// The car-structure file's SAX handler (_CarStructureDataXMLHandler, as the XML loading's list of data-file handlers
// names it).
class CarStructureDataXMLHandler : public GameXMLHandler {
public:
    CarStructureDataXMLHandler(CVehicle* vehicle, CCarStructure* structure);

    void ElementText(const String& element, const String& text) override;
    void StartElement(const String& uri, const String& localName, const String& qName,
                      const QV::SAX::Attributes<String>& attributes) override;
    void EndElement(const String& uri, const String& localName, const String& qName) override;
    void fatalError(const QV::SAX::SAXParseException<String>& exception) override;

    // The document was malformed (the parser's error was reported).
    bool Failed() const { return m_failed; }

private:
    void StartPart(const QV::SAX::Attributes<String>& attributes);
    void EndPart();
    void StartJoint(const QV::SAX::Attributes<String>& attributes);
    // False (with a log line) for text that is a precompiled chunk rather than source.
    bool IsSourceText(const String& text, const char* element) const;

    CCarStructure* m_structure;
    CVehicle* m_vehicle;
    CVehiclePart* m_part = nullptr;        // the open part, or null (none open, or inside a skipped one)
    CVehiclePart* m_parentPart = nullptr;  // the parent of the next part made
    CWeld* m_weld = nullptr;
    CDamageUnit* m_unit = nullptr;
    CWeldJoint* m_weldJoint = nullptr;
    CWeldJoint* m_vehicleJoint = nullptr;
    int m_skipDepth = 0;  // part elements open inside a skipped part, the skipped one included
    bool m_failed = false;
};

// Reads folder + name + ".xml" into the record: 0, or the file layer's error for a file that cannot be
// read, or -1 for a malformed document.
int CarStructure_ReadXML(CCarStructure* structure, CVehicle* vehicle, const std::string& folder, const char* name);
// Reads the vehicle's "SystemsDamage" (when present) and "Structure" files from its folder (ending in
// its separator) into the record, parts matched to the lumps under model_root, and finishes what the
// later set-up relies on: the part lists in pre-order and children first, the characteristics'
// defaults, the crash sounds and the engine part. 0, or the structure read's error (the record is then
// left without parts).
int CarStructure_Load(CCarStructure* structure, CVehicle* vehicle, const std::string& folder, QV::Lump* model_root);

// ---- Attribute readers of the structure's XML handlers ----
// The attribute's text as a bool: "true" or "1" in any case; false for any other text or no attribute.
bool ReadXmlBool(const QV::SAX::Attributes<GameXMLHandler::String>& attributes, const char16_t* name);
// The attribute's text "(x,y,z)" into out; false, out unchanged, for a text without the brackets, with fewer
// than three numbers inside them or with a number that is not finite.
bool ReadXmlVector(const QV::SAX::Attributes<GameXMLHandler::String>& attributes, const char16_t* name, qvV3* out);

// ---- The art dump ----
// The structure's art-statistics file (one line per crushable part, written by the crumple build while it
// is open). Open takes the name, or "<structure name>_ArtDump.txt" for an empty one, and writes it anew;
// a file that cannot be made leaves the dump off.
class ArtDump {
public:
    explicit ArtDump(CCarStructure* structure) : m_structure(structure) {}
    bool Open(const std::string& name);
    void Close();

private:
    CCarStructure* m_structure;
};
