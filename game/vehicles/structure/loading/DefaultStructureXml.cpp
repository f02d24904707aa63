#include "game/vehicles/structure/loading/DefaultStructureXml.h"

#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileWhole.h"
#include "engine/system/diag/qv_Log.h"

namespace {

constexpr const char* kSkippedLumps[] = {"Wheel_FL", "Wheel_FR", "Wheel_RL", "Wheel_RR", "point_emitter", "skids"};
constexpr const char* kEffectAnchorPrefix = "dyn_vfx";

bool IsSkipped(const char* name) {
    for (const char* skipped : kSkippedLumps) {
        if (strcasecmp(name, skipped) == 0) return true;
    }
    return strncasecmp(name, kEffectAnchorPrefix, 7) == 0;
}

// A lump name as attribute text: the characters XML gives a meaning escaped.
std::string Escaped(const char* name) {
    std::string out;
    for (const char* c = name; *c; ++c) {
        switch (*c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += *c;
        }
    }
    return out;
}

int Depth(const QV::Lump* lump) {
    int deepest = 0;
    for (const QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
        deepest = std::max(deepest, 1 + Depth(child));
        if (deepest > kDefaultStructureMaxDepth) break;
    }
    return deepest;
}

// Copies the template after a leading UTF-8 byte-order mark; a missing template copies nothing. The rest is
// copied whole, a fault mended: ending the copy at the first byte of 0x80 or more, as a rule that takes the
// text for plain ASCII does, cuts a template holding one non-ASCII character (a name in a comment) inside an
// element, and the written file no longer parses.
void CopyTemplate(qvFileHandle* out, const char* path) {
    if (!path) return;
    qvFileHandle* in = qv_FOpen(path, "rb");
    if (!in) return;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(qv_FSize(in)));
    const std::size_t read = bytes.empty() ? 0 : qv_FRead(in, bytes.data(), bytes.size(), false);
    qv_FClose(in);
    bytes.resize(read);
    std::size_t start = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
    if (bytes.size() > start) qv_FWrite(out, bytes.data() + start, bytes.size() - start);
}

void WriteLump(qvFileHandle* out, const QV::Lump* lump, std::string& indent) {
    const char* name = lump->GetName() ? lump->GetName() : "";
    const bool root = indent.size() == 2;
    // A skipped lump is left out with everything below it, so the end tags keep matching. The root always
    // stands for the car.
    if (!root && IsSkipped(name)) return;
    const std::string text = Escaped(name);
    qv_FPrintf(out, root ? "%s<ROOT name=\"%s\">\n" : "%s<PART name=\"%s\">\n", indent.c_str(), text.c_str());
    if (name[0] == 'C' || name[0] == 'c') {
        if (name[1] == '_') {
            qv_FPrintf(out, "%s  <![CDATA[\n", indent.c_str());
            qv_FPrintf(out, "%s    CDamageParameters:Set_Crushability( 1.0 )\n", indent.c_str());
            qv_FPrintf(out, "%s  ]]>\n", indent.c_str());
        }
    }
    indent += "  ";
    for (const QV::Lump* child = lump->firstChild; child; child = child->nextSibling) WriteLump(out, child, indent);
    indent.resize(indent.size() - 2);
    if (!root) qv_FPrintf(out, "%s</PART>\n", indent.c_str());
}

}  // namespace

std::string DefaultStructure_OutputPath(const std::string& structure_path) {
    const std::size_t slash = structure_path.find('\\');
    if (slash == std::string::npos) return "";
    std::string rest = structure_path.substr(slash);
    if (rest.find("..") != std::string::npos || rest.find(':') != std::string::npos) return "";
    // The extension starts at the last '.' of the last component.
    const std::size_t dot = rest.find_last_of('.');
    const std::size_t last_slash = rest.find_last_of("\\/");
    if (dot != std::string::npos && (last_slash == std::string::npos || dot > last_slash)) rest.resize(dot);
    return std::string(kDefaultStructureFolder) + rest + ".XML";
}

bool DefaultStructure_Write(const std::string& path, QV::Lump* root, const char* characteristics_template,
                            const char* wheels_template) {
    if (!root || path.empty()) return false;
    if (Depth(root) > kDefaultStructureMaxDepth) {
        qv_Log("%s: the model's lumps nest deeper than %d levels; no default structure is written", path.c_str(),
               kDefaultStructureMaxDepth);
        return false;
    }
    const std::string temporary = path + ".tmp";
    qvFileHandle* out = qv_FOpen(temporary.c_str(), "wb");
    if (!out) {
        qv_Log("%s: the default structure cannot be written", path.c_str());
        return false;
    }
    qv_FPrintf(out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    qv_FPrintf(out, "<STRUCTURE>\n");
    CopyTemplate(out, characteristics_template);
    std::string indent = "  ";
    WriteLump(out, root, indent);
    if (QV::Lump::FindByName(root, "Wheel_RL")) CopyTemplate(out, wheels_template);
    qv_FPrintf(out, "  </ROOT>\n");
    qv_FPrintf(out, "</STRUCTURE>\n");
    qv_FClose(out);
    if (!qv_File_Replace(temporary.c_str(), path.c_str())) {
        qv_Remove(temporary.c_str());
        qv_Log("%s: the default structure cannot be written", path.c_str());
        return false;
    }
    return true;
}

void WriteDefaultStructureXml(const std::string& structure_path, QV::Lump* root) {
    const std::string path = DefaultStructure_OutputPath(structure_path);
    if (path.empty()) return;
    DefaultStructure_Write(path, root, kDefaultCharacteristicsTemplate, kDefaultWheelsTemplate);
}
