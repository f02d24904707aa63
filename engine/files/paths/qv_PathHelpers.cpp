#include "engine/files/paths/qv_PathHelpers.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/text/qv_UTF8.h"

namespace {

constexpr std::size_t kMaxFolderChars = 259;
constexpr std::size_t kJoinChars = 256;

template <class T>
void SlashesToBackslashes(T* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == T('/')) text[i] = T('\\');
}

// Blanks and control characters (codes up to 32; bytes above 127 are not among them).
template <class T>
bool IsBlankOrControl(T c) {
    return static_cast<std::make_unsigned_t<T>>(c) <= 32;
}

// The canonical form of Normalise, in place over length characters; returns the new length.
template <class T>
std::size_t NormaliseChars(T* s, std::size_t n) {
    if (n == 0) return 0;
    SlashesToBackslashes(s, n);

    // ".\" components go, until the first one that belongs to a "..\". One at the very start goes
    // whole: removing only its dot would make a relative path rooted.
    std::size_t w = 0;
    bool dots_done = false;
    for (std::size_t r = 0; r < n; ++r) {
        const T c = s[r];
        if (!dots_done && c == T('.') && r + 1 < n && s[r + 1] == T('\\')) {
            if (w > 0 && s[w - 1] == T('.')) {
                dots_done = true;
            } else {
                if (w == 0) ++r;  // the separator goes with it
                continue;
            }
        }
        s[w++] = c;
    }
    n = w;

    // Doubled separators collapse, except a pair at the very start (a network path).
    w = 0;
    for (std::size_t r = 0; r < n; ++r) {
        if (s[r] == T('\\') && w >= 2 && s[w - 1] == T('\\')) continue;
        s[w++] = s[r];
    }
    n = w;

    if (n > 0 && s[n - 1] == T('\\')) --n;
    while (n > 0 && IsBlankOrControl(s[n - 1])) --n;
    return n;
}

template <class T>
bool IsDriveAt(const T* s, std::size_t begin, std::size_t end) {
    const T c = begin < end ? s[begin] : T(0);
    return end - begin >= 2 && s[begin + 1] == T(':') && ((c >= T('A') && c <= T('Z')) || (c >= T('a') && c <= T('z')));
}

template <class T>
bool IsDotDot(const T* s, std::size_t begin, std::size_t end) {
    return end - begin == 2 && s[begin] == T('.') && s[begin + 1] == T('.');
}

// Resolves ".." components in place over length characters; returns the new length. Components are
// copied down one at a time, each followed by its separator when it had one; a ".." takes the last
// copied component back out. Output before `keep` (the root and leading ".." runs) is never taken.
template <class T>
std::size_t CollapseDotsChars(T* s, std::size_t n) {
    SlashesToBackslashes(s, n);
    std::size_t root = 0;
    if (IsDriveAt(s, 0, n)) {
        root = n >= 3 && s[2] == T('\\') ? 3 : 2;
    } else if (n >= 1 && s[0] == T('\\')) {
        root = n >= 2 && s[1] == T('\\') ? 2 : 1;
    }
    std::size_t w = root;
    std::size_t keep = root;
    std::size_t r = root;
    while (r < n) {
        std::size_t end = r;
        while (end < n && s[end] != T('\\')) ++end;
        const bool has_separator = end < n;
        if (IsDotDot(s, r, end)) {
            if (w > keep) {
                // Take back the last component with its separator (a ".." always follows one).
                std::size_t back = w - 1;
                while (back > keep && s[back - 1] != T('\\')) --back;
                w = back;
                // A ".." that ends the path also takes the separator the kept text now ends with.
                if (!has_separator && w > keep && s[w - 1] == T('\\')) --w;
            } else if (root == 0) {
                // Nothing left to climb out of: the ".." stays, and stays out of reach.
                s[w++] = T('.');
                s[w++] = T('.');
                if (has_separator) s[w++] = T('\\');
                keep = w;
            }
        } else if (end == r && w == 0 && root == 0) {
            // An empty component left at the very start (after "a\..\") would root the path: it goes.
        } else {
            // So would a name like "C:x" moved to the very start: it keeps a ".\" in front of it.
            if (w == 0 && root == 0 && r > 0 && IsDriveAt(s, r, end)) {
                s[w++] = T('.');
                s[w++] = T('\\');
            }
            for (std::size_t i = r; i < end; ++i) s[w++] = s[i];
            if (has_separator) s[w++] = T('\\');
        }
        r = end + 1;
    }
    if (w == 1 && s[0] == T('\\')) w = 0;
    return w;
}

template <class T>
void Normalise(QV::SStringTemplate<T>& path) {
    if (path.Length() == 0 || !path.Buffer()) return;
    path.SetLength(static_cast<std::uint32_t>(NormaliseChars(path.Buffer(), path.Length())));
}

template <class T>
void CollapseDots(QV::SStringTemplate<T>& path) {
    if (path.Length() == 0 || !path.Buffer()) return;
    path.SetLength(static_cast<std::uint32_t>(CollapseDotsChars(path.Buffer(), path.Length())));
}

// Writes "a\b" (or b alone for a null a) into out; false and an empty out when it does not fit.
bool JoinTwo(char* out, std::size_t size, const char* a, const char* b) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    if (!b) return false;
    const int written = a ? std::snprintf(out, size, "%s\\%s", a, b) : std::snprintf(out, size, "%s", b);
    if (written < 0 || static_cast<std::size_t>(written) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

}  // namespace

// ---- Canonical form --------------------------------------------------------------------------------

char* qv_Path_Normalise(QV::SStringTemplate<char>& path) {
    Normalise(path);
    return path.Buffer();
}

char16_t* qv_Path_NormaliseW(QV::SStringTemplate<char16_t>& path) {
    Normalise(path);
    return path.Buffer();
}

void qv_Path_Normalise(std::string& path) { path.resize(NormaliseChars(path.data(), path.size())); }

void qv_Path_CollapseDots(QV::SStringTemplate<char>& path) { CollapseDots(path); }
void qv_Path_CollapseDotsW(QV::SStringTemplate<char16_t>& path) { CollapseDots(path); }
void qv_Path_CollapseDots(std::string& path) { path.resize(CollapseDotsChars(path.data(), path.size())); }

void qv_Path_ToBackslashes(char* path) {
    if (path) SlashesToBackslashes(path, std::strlen(path));
}

void qv_Path_ToBackslashesW(char16_t* path) {
    if (!path) return;
    std::size_t length = 0;
    while (path[length]) ++length;
    SlashesToBackslashes(path, length);
}

void qv_Path_ToBackslashesString(std::string& text) { SlashesToBackslashes(text.data(), text.size()); }

void qv_Path_ToBackslashesT(QV::SStringTemplate<char16_t>& text) {
    if (text.Buffer()) SlashesToBackslashes(text.Buffer(), text.Length());
}

namespace {

template <typename Char>
const Char* FileName(const Char* path) {
    if (!path) return nullptr;
    const Char* name = path;
    for (const Char* p = path; *p; ++p) {
        if ((*p == Char('\\') || *p == Char('/')) && p[1] != Char(0)) name = p + 1;
    }
    return name;
}

}  // namespace

const char16_t* qv_Path_FileNameW(const char16_t* path) { return FileName(path); }
const char* qv_Path_FileNamePart(const char* path) { return FileName(path); }

// ---- Folders of the process ------------------------------------------------------------------------

bool qv_Path_GetCurrentDirectory(QV::SStringTemplate<char>& out) {
    char folder[4096];
    if (!::getcwd(folder, sizeof folder) || std::strlen(folder) > kMaxFolderChars) {
        out = "";
        return false;
    }
    qv_Path_ToBackslashes(folder);
    out = folder;
    if (out.IsEmpty() || out.Last() != '\\') out.AppendBackslash();
    return true;
}

bool qv_Path_MakeAbsolute(const char* path, std::string& out) {
    out = path ? path : "";
    const bool rooted = !out.empty() && (out[0] == '\\' || out[0] == '/');
    if (out.find(':') == std::string::npos && !rooted) {
        QV::SStringTemplate<char> folder;
        if (!qv_Path_GetCurrentDirectory(folder)) {
            out.clear();
            return false;
        }
        out.insert(0, folder.CStr());
    }
    qv_Path_Normalise(out);
    return true;
}

const char* qv_GetExeFolder() {
    // The executable's folder does not change while the process runs: read once, on first use.
    static const std::string folder = [] {
        char16_t wide[4096];
        if (qv_System_GetModulePath(wide, sizeof wide / sizeof wide[0], false) == 0) return std::string();
        return qv_WStringToUTF8(std::u16string(wide));
    }();
    return folder.c_str();
}

// ---- Joining ---------------------------------------------------------------------------------------

bool qv_Path_Join2(char* out, std::size_t size, const char* folder, const char* name) {
    return JoinTwo(out, size, folder, name);
}

bool qv_Path_Join3(char* out, std::size_t size, const char* a, const char* b, const char* c) {
    char leading[kJoinChars];
    if (!JoinTwo(leading, sizeof leading, a, b)) {
        if (out && size > 0) out[0] = '\0';
        return false;
    }
    return JoinTwo(out, size, leading, c);
}

bool qv_Path_Join4(char* out, std::size_t size, const char* a, const char* b, const char* c, const char* d) {
    char first[kJoinChars];
    char leading[kJoinChars];
    if (!JoinTwo(first, sizeof first, a, b) || !JoinTwo(leading, sizeof leading, first, c)) {
        if (out && size > 0) out[0] = '\0';
        return false;
    }
    return JoinTwo(out, size, leading, d);
}

// ---- Taking paths apart --------------------------------------------------------------------------------

qvPathParts qv_Path_Split(const char* path) {
    qvPathParts parts;
    if (!path) return parts;
    const char* rest = path;
    if (path[0] && path[1] == ':') {
        parts.drive.assign(path, 2);
        rest = path + 2;
    }
    const char* last_separator = nullptr;
    for (const char* c = rest; *c; ++c)
        if (*c == '\\' || *c == '/') last_separator = c;
    const char* name = rest;
    if (last_separator) {
        parts.folder.assign(rest, static_cast<std::size_t>(last_separator + 1 - rest));
        name = last_separator + 1;
    }
    const char* dot = std::strrchr(name, '.');
    if (dot) {
        parts.name.assign(name, static_cast<std::size_t>(dot - name));
        parts.extension = dot;
    } else {
        parts.name = name;
    }
    return parts;
}

namespace {

const char* AssignPart(QV::SStringTemplate<char>& out, const std::string& text) {
    out = text;
    return out.CStr();
}

}  // namespace

const char* qv_Path_GetDrive(const char* path, QV::SStringTemplate<char>& out) {
    return AssignPart(out, qv_Path_Split(path).drive);
}

const char* qv_Path_GetFolderWithDrive(const char* path, QV::SStringTemplate<char>& out) {
    const qvPathParts parts = qv_Path_Split(path);
    return AssignPart(out, parts.drive + parts.folder);
}

const char* qv_Path_GetFolder(const char* path, QV::SStringTemplate<char>& out) {
    return AssignPart(out, qv_Path_Split(path).folder);
}

const char* qv_Path_GetFileName(const char* path, QV::SStringTemplate<char>& out) {
    const qvPathParts parts = qv_Path_Split(path);
    return AssignPart(out, parts.name + parts.extension);
}

const char* qv_Path_GetBaseName(const char* path, QV::SStringTemplate<char>& out) {
    return AssignPart(out, qv_Path_Split(path).name);
}

const char* qv_Path_GetExtension(const char* path, QV::SStringTemplate<char>& out) {
    return AssignPart(out, qv_Path_Split(path).extension);
}

const char* qv_Path_StripDriveAndExtension(const char* path, QV::SStringTemplate<char>& out) {
    const qvPathParts parts = qv_Path_Split(path);
    return AssignPart(out, parts.folder + parts.name);
}

void qv_Path_StripExtension(char* path) {
    if (!path) return;
    const qvPathParts parts = qv_Path_Split(path);
    path[std::strlen(path) - parts.extension.size()] = '\0';
}

void qv_Path_StripExtensionString(std::string& path, QV::SStringTemplate<char>* extension) {
    const qvPathParts parts = qv_Path_Split(path.c_str());
    if (extension) *extension = parts.extension.substr(0, 255);
    path.resize(path.size() - parts.extension.size());
}

void qv_Path_AddSlash(char* buffer, std::size_t capacity) {
    if (!buffer) return;
    const std::size_t length = std::strlen(buffer);
    if (length == 0 || buffer[length - 1] == '\\' || buffer[length - 1] == '/' || length + 2 > capacity) return;
    buffer[length] = '\\';
    buffer[length + 1] = '\0';
}

bool qv_Path_HasDrive(const char* path) { return path && std::strchr(path, ':') != nullptr; }

void qv_Path_ReplacePrefix(std::string& path, const char* from, const char* to) {
    const std::string replacement = to ? to : "";
    if (!from || !*from) {
        if (!replacement.empty()) path = replacement + "\\" + path;
        return;
    }
    auto upper = [](std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    const std::size_t at = upper(path).find(upper(from));
    if (at != std::string::npos) path.replace(at, std::strlen(from), replacement);
}
