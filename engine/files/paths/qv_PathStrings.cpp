// Path strings: extensions, folders, full paths, archive references.
#include "engine/files/paths/qv_PathStrings.h"

#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/system/text/qv_UTF8.h"

namespace qv_path_strings_detail {

// Null counts as empty text, so callers can measure an optional argument without a check of their
// own.
template <class T>
std::size_t Length(const T* text) {
    std::size_t n = 0;
    while (text && text[n]) ++n;
    return n;
}

template <class T>
bool HasColon(const T* text) {
    for (std::size_t i = 0; text && text[i]; ++i)
        if (text[i] == T(':')) return true;
    return false;
}

// These overloads let the templates below call one name for both character types. They must stay
// above those templates: the string type lives in namespace QV, so a lookup by argument at
// instantiation would not search this namespace.
inline void Normalise(QV::SStringTemplate<char>& path) { qv_Path_Normalise(path); }
inline void Normalise(QV::SStringTemplate<char16_t>& path) { qv_Path_NormaliseW(path); }

// Normalising first turns "/" into "\", which is why the search for the last separator needs only
// one character.
template <class T>
void RemoveExtension(QV::SStringTemplate<T>& path) {
    Normalise(path);
    const std::uint32_t dot = path.ReverseFindChar(T('.'));
    if (dot == QV_STRING_NPOS) return;
    const std::uint32_t slash = path.ReverseFindChar(T('\\'));
    // A dot before the last separator belongs to a folder: in "a.b\c" the dot is at 1 and the
    // separator at 3, so nothing is cut.
    if (slash == QV_STRING_NPOS || dot > slash) path.SetLength(dot);
}

// Unlike RemoveExtension, this does not normalise. The caller must do so first, or a "/" would go
// unseen and a folder's dot could be taken for the extension's.
template <class S, class T>
void RemoveExtensionStd(S& path) {
    const auto dot = path.rfind(T('.'));
    if (dot == S::npos) return;
    const auto slash = path.rfind(T('\\'));
    if (slash == S::npos || dot > slash) path.resize(dot);
}

// Null only strips the old extension. The new one may come with or without its dot: "a.txt"
// becomes "a.wad" for both "wad" and ".wad".
template <class T>
void SetExtension(QV::SStringTemplate<T>& path, const T* extension) {
    RemoveExtension(path);
    if (!extension) return;
    if (extension[0] != T('.')) {
        const T dot[2] = {T('.'), T(0)};
        path += dot;
    }
    path += extension;
}

// The buffer must already hold terminated text, because the scan for the dot is not limited by
// capacity.
template <class T>
bool SetExtensionInBuffer(T* buffer, std::size_t capacity, const T* extension) {
    if (!buffer || !extension) return false;
    std::size_t at = 0;
    while (buffer[at] && buffer[at] != T('.')) ++at;
    const bool dotted = extension[0] == T('.');
    const std::size_t extensionLength = Length(extension);
    // Checked before the first write, so a refusal leaves the buffer as it was. "map.txt" with
    // "wad" needs 3 + 1 + 3 + 1 = 8 characters, terminator included.
    if (at + (dotted ? 0 : 1) + extensionLength + 1 > capacity) return false;
    if (!dotted) buffer[at++] = T('.');
    // The bound is inclusive so that the terminator is copied too.
    for (std::size_t i = 0; i <= extensionLength; ++i) buffer[at + i] = extension[i];
    return true;
}

// Normalising drops a trailing separator, so "a\b\" is cut to "a\", just as "a\b" is. Text with no
// separator is kept whole.
template <class T>
void CutToFolder(QV::SStringTemplate<T>& path) {
    Normalise(path);
    const std::uint32_t slash = path.ReverseFindChar(T('\\'));
    if (slash != QV_STRING_NPOS) path.SetLength(slash + 1);
}

// A name with a colon ignores the folder, but one that merely starts with "\" is still put behind
// it: "\x" in "C:\a" gives "C:\a\x", the doubled separator collapsing in the final normalise. The
// name must not point into out, which is overwritten before the name is appended.
template <class T>
const T* MakeFull(const T* name, const T* folder, QV::SStringTemplate<T>& out) {
    if (!name) name = QV::SStringRefTemplate<T>().CStr();
    if (HasColon(name) || !folder) {
        out = name;
    } else {
        out = folder;
        Normalise(out);
        out.AppendBackslash();
        out += name;
    }
    Normalise(out);
    return out.CStr();
}

// Only the first occurrence goes, and the result is not normalised again.
template <class T>
void RemoveSubstring(QV::SStringTemplate<T>& path, const T* text) {
    const std::size_t length = Length(text);
    if (length == 0) return;
    const std::uint32_t at = path.Find(text);
    if (at != QV_STRING_NPOS) path.Erase(at, static_cast<std::uint32_t>(length));
}

}  // namespace qv_path_strings_detail

namespace qps = qv_path_strings_detail;

void qv_Path_RemoveExtension(QV::SStringTemplate<char>& path) { qps::RemoveExtension(path); }
void qv_Path_RemoveExtensionStd(std::string& path) {
    qv_Path_Normalise(path);
    qps::RemoveExtensionStd<std::string, char>(path);
}
void qv_Path_SetExtension(QV::SStringTemplate<char>& path, const char* extension) { qps::SetExtension(path, extension); }
bool qv_Path_SetExtensionInBuffer(char* buffer, std::size_t capacity, const char* extension) {
    return qps::SetExtensionInBuffer(buffer, capacity, extension);
}
void qv_Path_CutToFolder(QV::SStringTemplate<char>& path) { qps::CutToFolder(path); }
const char* qv_Path_MakeFull(const char* name, const char* folder, QV::SStringTemplate<char>& out) {
    return qps::MakeFull(name, folder, out);
}

// The extension is set before the member is added, since otherwise the member's dot would be the
// last one and be replaced instead. "maps/x.txt" with member "a/b.dds" and extension "WAD" gives
// "maps\x.WAD@a\b.dds".
void qv_Path_MakeArchiveRef(QV::SStringTemplate<char>& out, const char* path, const char* member, const char* extension) {
    out = path ? path : "";
    if (extension) qv_Path_SetExtension(out, extension);
    if (member && *member) {
        out += "@";
        out += member;
    }
    qv_Path_Normalise(out);
}

void qv_Path_MakeAtlasRef(const char* path, QV::SStringTemplate<char>& out, const char* member) {
    qv_Path_MakeArchiveRef(out, path, member, "ATL");
}

void qv_Path_MakeWadRef(const char* path, QV::SStringTemplate<char>& out, const char* member) {
    qv_Path_MakeArchiveRef(out, path, member, "WAD");
}

// With a null extension the path keeps its own: "a.b" and "m" give "a.b@m".
void qv_Path_AppendSuffix(const char* path, QV::SStringTemplate<char>& out, const char* member) {
    qv_Path_MakeArchiveRef(out, path, member, nullptr);
}

void qv_Path_RemoveSubstring(QV::SStringTemplate<char>& path, const char* text) { qps::RemoveSubstring(path, text); }

const char* qv_Path_GetFileName(const char* buffer) { return qv_Path_FileNamePart(buffer); }

void qv_PathW_RemoveExtension(QV::SStringTemplate<char16_t>& path) { qps::RemoveExtension(path); }
void qv_PathW_RemoveExtensionStd(std::u16string& path) {
    // The wide normaliser takes only the engine's string type, so the text goes through a copy and
    // back before the extension is cut.
    QV::SStringTemplate<char16_t> text(path);
    qv_Path_NormaliseW(text);
    path.assign(text.CStr(), text.Length());
    qps::RemoveExtensionStd<std::u16string, char16_t>(path);
}
void qv_PathW_SetExtension(QV::SStringTemplate<char16_t>& path, const char16_t* extension) {
    qps::SetExtension(path, extension);
}
bool qv_PathW_SetExtensionInBuffer(char16_t* buffer, std::size_t capacity, const char16_t* extension) {
    return qps::SetExtensionInBuffer(buffer, capacity, extension);
}

void qv_PathW_GetExtension(const char16_t* source, QV::SStringTemplate<char16_t>& out) {
    out = source ? source : u"";
    const std::uint32_t dot = out.ReverseFindChar(u'.');
    // Erasing dot + 1 characters removes the dot as well: "a.tar.gz" leaves "gz".
    if (dot != QV_STRING_NPOS) out.Erase(0, dot + 1);
}

void qv_PathW_CutToFolder(QV::SStringTemplate<char16_t>& path) { qps::CutToFolder(path); }
const char16_t* qv_PathW_MakeFull(const char16_t* name, const char16_t* folder, QV::SStringTemplate<char16_t>& out) {
    return qps::MakeFull(name, folder, out);
}

bool qv_PathW_SetToCurrentDirectory(QV::SStringTemplate<char16_t>& out) {
    QV::SStringTemplate<char> folder;
    // Cleared first, so a failure leaves out empty.
    out.Clear();
    if (!qv_Path_GetCurrentDirectory(folder)) return false;
    // Folder names are UTF-8 on this system.
    out = qv_UTF8ToWString(folder.CStr());
    return true;
}

bool qv_PathW_MakeAbsolute(const char16_t* name, QV::SStringTemplate<char16_t>& out) {
    if (!name) name = u"";
    // A rooted name stands alone here, unlike in MakeFull. Both separators are tested because the
    // name is not normalised yet.
    if (qps::HasColon(name) || name[0] == u'\\' || name[0] == u'/') {
        out = name;
    } else {
        if (!qv_PathW_SetToCurrentDirectory(out)) return false;
        // No separator is added, as the current folder already ends in "\".
        out += name;
    }
    qv_Path_NormaliseW(out);
    return true;
}

void qv_PathW_RemoveSubstring(QV::SStringTemplate<char16_t>& path, const char16_t* text) { qps::RemoveSubstring(path, text); }
