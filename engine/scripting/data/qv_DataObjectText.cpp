// Text forms of data trees: the Lua table form, the typed form and its reader, and the identifier check.
#include "engine/scripting/data/qv_DataObject.h"

#include "engine/scripting/stack/qv_LuaTableText.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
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

// A table being written: where its walk over the named, then the listed children stands.
struct WriteFrame {
    const CDataObject* node;
    CDataObject::NamedChildren::const_iterator named;
    std::size_t listed = 0;
    int level = 0;           // the Lua form's indent of the children
    bool first = true;       // nothing written of this table yet
    bool firstElement = true;
};

WriteFrame StartFrame(const CDataObject& node, int level) { return {&node, node.GetNamedChildren().begin(), 0, level}; }

// The frame's next child (named ones first, then the listed ones that are set), or null at its end.
const CDataObject* NextChild(WriteFrame& frame, bool* named) {
    if (frame.named != frame.node->GetNamedChildren().end()) {
        *named = true;
        return (frame.named++)->get();
    }
    const auto& listed = frame.node->GetListedChildren();
    while (frame.listed < listed.size() && !listed[frame.listed]) ++frame.listed;
    *named = false;
    return frame.listed < listed.size() ? listed[frame.listed++].get() : nullptr;
}

// The shortest decimal text that reads back as the same double (a saved number must not drift at every
// save). The tree holds no value that is not finite (its store refuses them), so no "inf" or "nan", which
// Lua would read as a name, is ever written.
void WriteLuaNumber(double value, std::ostream& out) {
    QV_ASSERT(std::isfinite(value));
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    out.write(text, written.ptr - text);
}

void WriteLuaScalar(const CDataObject& node, std::ostream& out) {
    switch (node.GetType()) {
        case CDataObject::kBool: out << (node.GetBool() ? "true" : "false"); break;
        case CDataObject::kInt: out << node.GetInt(); break;
        case CDataObject::kDouble: WriteLuaNumber(node.GetDouble(), out); break;
        case CDataObject::kString: qv_LuaWriteQuoted(out, node.GetString().data(), node.GetString().size()); break;
        case CDataObject::kTable: break;
    }
}

// The Lua table form of the root's children: named items one a line ("name = value"), then the listed
// ones on one line; ", " between items, two blanks of indent a level, a table's braces on lines of their
// own (a table that is not the first element starts on a new line).
void WriteLuaTree(const CDataObject& root, std::ostream& out) {
    std::vector<WriteFrame> stack{StartFrame(root, 0)};
    while (!stack.empty()) {
        WriteFrame& frame = stack.back();
        bool named = false;
        const CDataObject* child = NextChild(frame, &named);
        if (!child) {
            if (!frame.first) out << '\n';
            const int level = frame.level;
            stack.pop_back();
            if (!stack.empty()) {
                Indent(out, level - 1);
                out << '}';
            }
            continue;
        }
        bool newLineBeforeTable = true;
        if (named) {
            if (!frame.first) out << ", \n";
            Indent(out, frame.level);
            const std::string& name = child->GetName();
            if (qv_LuaIsIdentifier(name.c_str(), name.size())) {
                out << name;
            } else {
                out << '[';
                qv_LuaWriteQuoted(out, name.data(), name.size());
                out << ']';
            }
            out << " = ";
        } else {
            if (!frame.first) out << ", ";
            if (frame.firstElement) Indent(out, frame.level);
            newLineBeforeTable = !frame.firstElement;
            frame.firstElement = false;
        }
        frame.first = false;
        if (child->GetType() != CDataObject::kTable) {
            WriteLuaScalar(*child, out);
            continue;
        }
        if (newLineBeforeTable) {
            out << '\n';
            Indent(out, frame.level);
        }
        out << "{\n";
        const int level = frame.level + 1;
        stack.push_back(StartFrame(*child, level));  // frame is not used past this point
    }
}

void WriteTypedScalar(const CDataObject& child, std::ostream& out) {
    switch (child.GetType()) {
        case CDataObject::kBool: out << "[B][" << (child.GetBool() ? '1' : '0') << ']'; break;
        case CDataObject::kInt: out << "[I][" << child.GetInt() << ']'; break;
        case CDataObject::kDouble: out << "[D][" << child.GetDouble() << ']'; break;
        case CDataObject::kString: out << "[S:" << child.GetString().size() << "][" << child.GetString() << ']'; break;
        case CDataObject::kTable: break;
    }
}

// The typed form of the root's children: each key ("[name]", or the element's own "[n]"), then its value,
// a table's children between braces.
void WriteTypedTree(const CDataObject& root, std::ostream& out) {
    std::vector<WriteFrame> stack{StartFrame(root, 0)};
    while (!stack.empty()) {
        bool named = false;
        const CDataObject* child = NextChild(stack.back(), &named);
        if (!child) {
            stack.pop_back();
            if (!stack.empty()) out << '}';
            continue;
        }
        if (named) {
            out << '[' << child->GetName() << ']';
        } else {
            out << child->GetName();
        }
        if (child->GetType() == CDataObject::kTable) {
            out << '{';
            stack.push_back(StartFrame(*child, 0));
        } else {
            WriteTypedScalar(*child, out);
        }
    }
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

// The levels a key adds below the node it is read in: one per dot-separated step.
int KeySteps(const std::string& key) {
    return 1 + static_cast<int>(std::count(key.begin(), key.end(), '.'));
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
    WriteLuaTree(*this, out);
    return out.str();
}

std::string CDataObject::WriteTyped() const {
    std::ostringstream out;
    WriteTypedTree(*this, out);
    return out.str();
}

void CDataObject::ReadTyped(std::istream& in) {
    // The tables the read is inside, each with its depth below this node. Null entries stand for
    // subtrees whose key could not be made: what they hold is read and dropped.
    struct Open {
        CDataObject* node;
        int depth;
    };
    std::vector<Open> nodes{{this, 0}};
    Open last{nullptr, 0};
    std::string key;
    int c = in.get();
    while (c != std::char_traits<char>::eof()) {
        if (c == '[') {
            if (!ReadUpTo(in, ']', &key)) return;
            // Each step of a dotted key nests one level, as a brace does: refused past the same cap.
            const int depth = nodes.back().depth + KeySteps(key);
            if (depth > kMaxTypedDepth) return;
            last = {FindOrCreateKey(nodes.back().node, key), depth};
            c = in.get();
            if (c == '[') {
                if (!ReadTypedValue(in, last.node)) return;
                c = in.get();
            }
            continue;
        }
        if (c == '{') {
            if (static_cast<int>(nodes.size()) > kMaxTypedDepth) return;
            nodes.push_back(last.node ? last : Open{nullptr, nodes.back().depth + 1});
            last = {nullptr, 0};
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
