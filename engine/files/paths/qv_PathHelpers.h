// qv_PathHelpers: the engine's canonical path text, and small helpers that build paths.
//
// Engine paths are Windows-style text: "\" separates components (the file layer also accepts "/"),
// letter case does not matter to the file layer, and content paths are compared as text once they are
// in canonical form. Two routines bring a path into that form, in place, for narrow and wide text:
//
//   Normalise     "/" -> "\", ".\" components dropped (up to the first "..\"), doubled "\" collapsed
//                 (a leading "\\" stays), one trailing "\" and trailing blanks and control characters
//                 dropped. "..\" components stay where they are.
//                   ".\data\\textures\" -> "data\textures"    "\\server\share//x" -> "\\server\share\x"
//   CollapseDots  (the fold of ".." pairs, qv_Path_FoldDotDot, as it is also called)
//                 "/" -> "\", then every ".." component removes itself and the component before it.
//                 A ".." with nothing before it to remove stays as a leading "..\" (a relative path
//                 never turns into a rooted one); under a root ("\", "\\", "X:") it is dropped.
//                   "a/b/../c" -> "a\c"    "a\..\..\b" -> "..\b"    "\a\..\..\b" -> "\b"    "\" -> ""
//
// Neither routine touches the disk, and neither ever lengthens its text. Both run over every content
// path the engine looks up: they make no allocation and pass over the text a small fixed number of
// times.
//
// The join helpers write into the caller's buffer and refuse (empty text, false) what does not fit,
// rather than cut a path into a different one.
#pragma once

#include <cstddef>
#include <string>

#include "engine/system/text/qv_String.h"

// ---- Canonical form ------------------------------------------------------------------------------

// Normalises in place (see above) and returns the string's characters.
char* qv_Path_Normalise(QV::SStringTemplate<char>& path);
char16_t* qv_Path_NormaliseW(QV::SStringTemplate<char16_t>& path);
void qv_Path_Normalise(std::string& path);

// Resolves ".." components in place (see above).
void qv_Path_CollapseDots(QV::SStringTemplate<char>& path);
void qv_Path_CollapseDotsW(QV::SStringTemplate<char16_t>& path);
void qv_Path_CollapseDots(std::string& path);

// Every "/" becomes "\", in place (the string form is the slash-to-backslash routine,
// qv_Path_SlashesToBackslashes).
void qv_Path_ToBackslashes(char* path);
void qv_Path_ToBackslashesW(char16_t* path);
void qv_Path_ToBackslashesString(std::string& text);
void qv_Path_ToBackslashesT(QV::SStringTemplate<char16_t>& text);

// The last component of a wide path: the character after the last "/" or "\" that is followed by
// another character, so a trailing separator stays with the name ("dir\file.txt\" -> "file.txt\");
// the path itself when there is no such separator. Null gives null.
const char16_t* qv_Path_FileNameW(const char16_t* path);
const char* qv_Path_FileNamePart(const char* path);

// ---- Folders of the process ------------------------------------------------------------------------

// The current folder with "\" separators and a trailing "\". A folder longer than 259 characters (or
// one that cannot be read) leaves the string empty and gives false.
bool qv_Path_GetCurrentDirectory(QV::SStringTemplate<char>& out);

// A path made absolute: a path that holds no ":" and is not rooted ("\" or "/" first, this system's
// absolute paths) is put behind the current folder; then the result is normalised. ".." components are
// kept (qv_Path_CollapseDots folds them). False, with out empty, when the current folder cannot be read.
bool qv_Path_MakeAbsolute(const char* path, std::string& out);

// The executable's folder with its trailing separator, read once and kept for the process; "" when the
// executable's path cannot be had.
const char* qv_GetExeFolder();

// ---- Joining ---------------------------------------------------------------------------------------

// out = folder + "\" + name, or the name alone when folder is null. A result that does not fit in size
// characters (terminator included), or a null out or name, gives false and an empty out (when out is
// there to empty).
bool qv_Path_Join2(char* out, std::size_t size, const char* folder, const char* name);
// a\b\c and a\b\c\d: the leading parts are joined in a 256-character buffer first, then joined to the
// last part; false as above, also when the leading parts do not fit in 256 characters.
bool qv_Path_Join3(char* out, std::size_t size, const char* a, const char* b, const char* c);
bool qv_Path_Join4(char* out, std::size_t size, const char* a, const char* b, const char* c, const char* d);

// ---- Taking paths apart ------------------------------------------------------------------------------

// The parts of a Windows-style path: drive ("X:" when the second character is ':'), folder (up to and
// including the last "\" or "/"), name (up to the last '.' after the folder) and extension (from that
// '.' on). Nothing is checked on disk.
struct qvPathParts {
    std::string drive;
    std::string folder;
    std::string name;
    std::string extension;
};
qvPathParts qv_Path_Split(const char* path);

// Each assigns the named parts of the path to out and returns out's text ("" for a null path).
const char* qv_Path_GetDrive(const char* path, QV::SStringTemplate<char>& out);
const char* qv_Path_GetFolderWithDrive(const char* path, QV::SStringTemplate<char>& out);
const char* qv_Path_GetFolder(const char* path, QV::SStringTemplate<char>& out);
const char* qv_Path_GetFileName(const char* path, QV::SStringTemplate<char>& out);
const char* qv_Path_GetBaseName(const char* path, QV::SStringTemplate<char>& out);
const char* qv_Path_GetExtension(const char* path, QV::SStringTemplate<char>& out);
const char* qv_Path_StripDriveAndExtension(const char* path, QV::SStringTemplate<char>& out);
// Removes the extension, as the split finds it, in place.
void qv_Path_StripExtension(char* path);
// The same on a standard string; the extension is handed back in extension when it is given.
void qv_Path_StripExtensionString(std::string& path, QV::SStringTemplate<char>* extension);
// Appends "\" unless the text is empty or ends in "\" or "/", and only when it fits in capacity
// characters with its terminator. A null buffer is ignored. (The short-name converter's one-argument
// form appends "/" to disk paths.)
void qv_Path_AddSlash(char* buffer, std::size_t capacity);
// Whether the text holds a ':'.
bool qv_Path_HasDrive(const char* path);
// With from not empty: the first occurrence of from in path, compared without regard to case, replaced
// by to. With from empty and to not: to and "\" put in front of the path.
void qv_Path_ReplacePrefix(std::string& path, const char* from, const char* to);
