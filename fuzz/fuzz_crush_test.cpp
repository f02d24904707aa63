// Fuzzes the crush test file's reader with arbitrary bytes, parsed from memory as the loader parses a
// file, by a reader with no controller (so no ball is built and nothing is handed over).
// Properties checked: the reader never crashes; it keeps at most one object per OBJECT end tag that the
// input can hold; every value it reads is one the input could give (the shape one of the four).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/xml/qv_XMLHandler.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/vehicles/crushtest/CrushTestFile.h"

namespace {

// The reader, with its list looked at before CRUSHTEST closes (a reader without a controller drops it then).
class QvFuzzCrushReader : public CCrushTestXMLHandler {
public:
    QvFuzzCrushReader() : CCrushTestXMLHandler(nullptr) {}
    void EndElement(const String& uri, const String& localName, const String& qName) override {
        if (const auto* list = GetList()) {
            if (list->size() > most) most = list->size();
            for (const CCrushTestObject& object : *list) {
                if (object.shape < 0 || object.shape > 3) qv_fuzz::Fail("a shape outside the four");
                if (object.placementMode < 0 || object.placementMode > 2) qv_fuzz::Fail("a reference outside the three");
                if (object.referenceLump) qv_fuzz::Fail("a reference lump without a level");
            }
        }
        CCrushTestXMLHandler::EndElement(uri, localName, qName);
    }
    std::size_t most = 0;
};

std::vector<std::string> QvFuzzCrushSeeds() {
    return {
        "<CRUSHTEST><SIZE value='2'/><OBJECT><SPHERE/><MASS value='50'/><VELOCITY value='(10,0,0)'/>"
        "<OMEGA value='(0,90,0)'/><POSITION value='(1,2,3)'/><ROTATION_AXIS value='(0,1,0)'/>"
        "<ROTATION_AMOUNT value='45'/><GRAVITY state='TRUE'/><AUTO_DELETE state='1'/></OBJECT>"
        "<object><spike/><reference_lump lump='post'/><additional_size value='3'/></object></CRUSHTEST>",
        "<CRUSHTEST><OBJECT><VELOCITY value='(1,2'/><POSITION value='()'/><MASS value='nan'/></OBJECT>",
        "<OBJECT><REFERENCE_CAR/></OBJECT><CRUSHTEST></CRUSHTEST><CRUSHTEST>",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzCrushSeeds());
    // The faults of an input are logged (the XML layer's and the reader's): in a fuzzing run, to no file.
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    QvFuzzCrushReader reader;
    ParseXmlFromMemory(data, size, &reader);
    // An object needs at least "<OBJECT/>" of the input.
    if (reader.most > size / 9 + 1) qv_fuzz::Fail("more objects than the input can hold");
    return 0;
}
