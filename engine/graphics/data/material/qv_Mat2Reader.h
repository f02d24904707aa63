// The MT2 material reader: a SAX handler that fills a QV::Material from MT2 text (the XML material
// format). Each recognised element name maps to a handler that reads the element's attributes and acts on
// the material and on the load state shared by the file and the base files it is "BasedOffOf".
//
// Elements are recognised by name wherever they stand (no nesting or order is checked) and a later one
// overrides an earlier one; names, attribute names and keywords are exact and case-sensitive. No problem
// aborts a load: it is logged and the material keeps what was read.
//
// Base files: "BasedOffOf" reads the named file into the same material, depth first, through a nested
// handler over the same state. The state keeps the chain of base paths being read: a base that is already
// in the chain, or a chain deeper than kQvMat2MaxBaseDepth, is refused with "MT2:%s BasedOffOf cycle
// through %s" and the rest of the document is read.
//
// Threads: one state and its handlers per load; the element tables are filled once, before the first
// load, and only read after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/graphics/device/qv_SamplerDesc.h"

namespace QV {

class Material;
class MaterialContext;

inline constexpr int kQvMat2MaxBaseDepth = 16;
inline constexpr std::size_t kQvMat2NameChars = 260;  // texture file names, with the terminator

struct Mat2LoadState {
    Material* material = nullptr;
    const MaterialContext* context = nullptr;
    std::int32_t samplerSemantic = -1;  // id of the current "Sampler"; -1 none
    std::int32_t samplerDimension = 0;  // 1 "1D", 3 "2D", 5 "3D", 7 "CUBE"; recorded only
    Graphics::SamplerDesc samplerDesc;
    std::vector<std::string> baseChain;  // base files being read, outermost first
};

class Mat2XMLHandler : public XMLHandlerA {
public:
    using Attributes = SAX::Attributes<XMLString>;
    using StartHandler = void (*)(Mat2XMLHandler& handler, const Attributes& attributes);
    using EndHandler = void (*)(Mat2XMLHandler& handler);

    explicit Mat2XMLHandler(Mat2LoadState* state) : m_state(state) {}

    // Fills both element tables (once per process; later calls change nothing).
    static void RegisterHandlers();
    static void RegisterStartHandlers();
    static void RegisterEndHandlers();
    // "Tex0".."Tex3" give 0..3; any other name the first unused slot of the material, 4 when all are used.
    static int TexCoordSlotFromAlias(const Material& material, const char* alias);

    void startElement(const XMLString& uri, const XMLString& localName, const XMLString& qName,
                      const Attributes& attributes) override;
    void endElement(const XMLString& uri, const XMLString& localName, const XMLString& qName) override;
    void characters(const XMLString& text) override;
    void warning(const SAX::SAXParseException<XMLString>& exception) override;
    void error(const SAX::SAXParseException<XMLString>& exception) override;
    void fatalError(const SAX::SAXParseException<XMLString>& exception) override;

    Mat2LoadState& State() { return *m_state; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
    Mat2LoadState* m_state;
};

// Parses MT2 bytes into the state's material (the element tables are filled first when needed).
void qv_Mat2_Parse(Mat2LoadState& state, const void* data, std::size_t size);

}  // namespace QV

// "NONE" 0, "POINT" 1, "LINEAR" 2, "ANISOTROPIC" 3; anything else -1.
std::int32_t qv_ParseSamplerFilter(const char* keyword);
// "WRAP" 1, "MIRROR" 2, "CLAMP" 3, "BORDER" 4, "MIRROR_ONCE" 5; anything else -1.
std::int32_t qv_ParseSamplerAddress(const char* keyword);
// And back: the keyword of an address mode (1..5) or filter (0..3); "INVALID" for any other value.
const char* qv_SamplerAddressModeName(std::int32_t mode);
const char* qv_SamplerFilterName(std::int32_t filter);
// "1D" 1, "2D" 3, "3D" 5, "CUBE" 7, anything else 0; and back: 0 "INVALID", the four types their
// keywords, any other value null.
std::int32_t qv_TextureTypeFromName(const char* name);
const char* qv_TextureTypeName(std::int32_t type);
// Sets one filter of a description: when its old value or the new one is 3 (anisotropic), all three
// filters take the new value, since anisotropic filtering is all or nothing.
void qv_Mat2_SetSamplerFilter(QV::Graphics::SamplerDesc& desc, std::int32_t QV::Graphics::SamplerDesc::*which,
                              std::int32_t filter);
