// Text forms of data trees: the Lua table form, the typed form and its reader, and the identifier check.
#include "engine/scripting/data/qv_DataObject.h"

#include "engine/scripting/stack/qv_LuaTableText.h"
#include "engine/system/diag/qv_Log.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

using QV::CDataObject;

void Indent(std::ostream& out, int level) {
    for (int i = 0; i < level; ++i) out << "  ";
}

void WriteLuaChildren(const CDataObject& node, std::ostream& out, int level);

// A named item or an element: its value, with a table's braces.
void WriteLuaValue(const CDataObject& node, std::ostream& out, int level, bool newLineBeforeTable) {
    switch (node.GetType()) {
        case CDataObject::kBool: out << (node.GetBool() ? "true" : "false"); break;
        case CDataObject::kInt: out << node.GetInt(); break;
        case CDataObject::kDouble: out << node.GetDouble(); break;
        case CDataObject::kString: qv_LuaWriteQuoted(out, node.GetString().data(), node.GetString().size()); break;
        case CDataObject::kTable:
            if (newLineBeforeTable) {
                out << '\n';
                Indent(out, level);
            }
            out << "{\n";
            WriteLuaChildren(node, out, level + 1);
            Indent(out, level);
            out << '}';
            break;
    }
}

void WriteLuaChildren(const CDataObject& node, std::ostream& out, int level) {
    bool first = true;
    for (const auto& child : node.GetNamedChildren()) {
        if (!first) out << ", \n";
        Indent(out, level);
        const std::string& name = child->GetName();
        if (qv_LuaIsIdentifier(name.c_str(), name.size())) {
            out << name;
        } else {
            out << '[';
            qv_LuaWriteQuoted(out, name.data(), name.size());
            out << ']';
        }
        out << " = ";
        WriteLuaValue(*child, out, level, true);
        first = false;
    }
    bool firstElement = true;
    for (const auto& child : node.GetListedChildren()) {
        if (!child) continue;
        if (!first) out << ", ";
        if (firstElement) Indent(out, level);
        WriteLuaValue(*child, out, level, !firstElement);
        first = false;
        firstElement = false;
    }
    if (!first) out << '\n';
}

void WriteTypedChildren(const CDataObject& node, std::ostream& out);

void WriteTypedItem(const std::string& key, const CDataObject& child, std::ostream& out) {
    out << key;
    switch (child.GetType()) {
        case CDataObject::kBool: out << "[B][" << (child.GetBool() ? '1' : '0') << ']'; break;
        case CDataObject::kInt: out << "[I][" << child.GetInt() << ']'; break;
        case CDataObject::kDouble: out << "[D][" << child.GetDouble() << ']'; break;
        case CDataObject::kString: out << "[S:" << child.GetString().size() << "][" << child.GetString() << ']'; break;
        case CDataObject::kTable:
            out << '{';
            WriteTypedChildren(child, out);
            out << '}';
            break;
    }
}

void WriteTypedChildren(const CDataObject& node, std::ostream& out) {
    for (const auto& child : node.GetNamedChildren()) WriteTypedItem("[" + child->GetName() + "]", *child, out);
    for (const auto& child : node.GetListedChildren())
        if (child) WriteTypedItem(child->GetName(), *child, out);
}

// Reads up to the character stop (consumed); false when the input ends first.
bool ReadUpTo(std::istream& in, char stop, std::string* text) {
    text->clear();
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        if (c == stop) return true;
        text->push_back(static_cast<char>(c));
    }
    return false;
}

void Skip(std::istream& in, int count) {
    for (int i = 0; i < count; ++i) in.get();
}

// The child a key names: each dot-separated step that starts with a digit is an element (by its leading
// digits), any other step a name. Null when a step cannot be made (an element above the bound).
CDataObject* FindOrCreateKey(CDataObject* current, const std::string& key) {
    std::size_t start = 0;
    while (current) {
        const std::size_t dot = key.find('.', start);
        const std::string_view step = std::string_view(key).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!step.empty() && step[0] >= '0' && step[0] <= '9') {
            std::uint64_t n = 0;
            for (std::size_t i = 0; i < step.size() && step[i] >= '0' && step[i] <= '9'; ++i) {
                n = n * 10 + static_cast<std::uint64_t>(step[i] - '0');
                if (n > CDataObject::kMaxElement) return nullptr;
            }
            current = current->GetOrCreateChildByIndex(static_cast<std::uint32_t>(n));
        } else {
            current = current->WalkStep(step, true);
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return current;
}

// Reads the value after "[" that follows a key into node (null: read and dropped); false when the
// input ended or was malformed, which ends the read.
bool ReadTypedValue(std::istream& in, CDataObject* node) {
    const int letter = in.get();
    std::string text;
    switch (letter) {
        case 'B': {
            Skip(in, 2);
            const int value = in.get();
            if (node && value == '0') node->SetBool(false);
            if (node && value == '1') node->SetBool(true);
            Skip(in, 1);
            return in.good();
        }
        case 'D':
        case 'I': {
            Skip(in, 2);
            if (!ReadUpTo(in, ']', &text)) return false;
            if (node && letter == 'D') node->SetDouble(std::strtod(text.c_str(), nullptr));
            if (node && letter == 'I') {
                const long long value = std::strtoll(text.c_str(), nullptr, 10);
                node->SetInt(static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value));
            }
            return true;
        }
        case 'S': {
            Skip(in, 1);
            if (!ReadUpTo(in, ']', &text) || text.empty() || text.size() > 10) return false;
            std::uint64_t length = 0;
            for (char c : text) {
                if (c < '0' || c > '9') return false;
                length = length * 10 + static_cast<std::uint64_t>(c - '0');
            }
            Skip(in, 1);
            // Grows with what arrives: a length larger than the input reserves nothing.
            std::string value;
            for (std::uint64_t i = 0; i < length; ++i) {
                const int c = in.get();
                if (c == std::char_traits<char>::eof()) return false;
                value.push_back(static_cast<char>(c));
            }
            Skip(in, 1);
            if (node) node->SetString(value);
            return true;
        }
        default:
            // An unknown letter is skipped; the read goes on with the next character.
            return letter != std::char_traits<char>::eof();
    }
}

}  // namespace

namespace QV {

std::string CDataObject::ToString() const {
    std::ostringstream out;
    WriteLuaChildren(*this, out, 0);
    return out.str();
}

std::string CDataObject::WriteTyped() const {
    std::ostringstream out;
    WriteTypedChildren(*this, out);
    return out.str();
}

void CDataObject::ReadTyped(std::istream& in) {
        // Null entries stand for subtrees whose key could not be made: what they hold is read and dropped.
    std::vector<CDataObject*> nodes{this};
    CDataObject* last = nullptr;
    std::string key;
    int c = in.get();
    while (c != std::char_traits<char>::eof()) {
        if (c == '[') {
            if (!ReadUpTo(in, ']', &key)) return;
            last = FindOrCreateKey(nodes.back(), key);
            c = in.get();
            if (c == '[') {
                if (!ReadTypedValue(in, last)) return;
                c = in.get();
            }
            continue;
        }
        if (c == '{') {
            if (static_cast<int>(nodes.size()) > kMaxTypedDepth) return;
            nodes.push_back(last);
            last = nullptr;
        } else if (c == '}') {
            if (nodes.size() > 1) nodes.pop_back();
        }
        c = in.get();
    }
}

}  // namespace QV

bool qv_DataObject_IsValidLuaName(const char* name) {
    const char* text = name ? name : "";
    if (qv_LuaIsIdentifier(text, std::strlen(text))) return true;
    qv_Log("ERROR: CDataObject: Invalid Lua identifier '%s'", text);
    return false;
}
