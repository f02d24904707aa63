// qv_PathStrings: the small path operations built on the canonical form (qv_PathHelpers.h), for narrow
// and wide engine strings: removing and changing extensions, cutting a path to its folder, full paths,
// archive member references ("archive.ATL@member"), suffixes and substrings.
//
// Every operation that says "normalised" brings its result into canonical form; a path holding ':' is
// absolute. The buffer forms take the buffer's capacity (in characters, terminator included) and refuse
// (false, buffer unchanged) a result that does not fit.
//
//   RemoveExtension   'dir\file.tga' -> 'dir\file'        'dir.x\file' unchanged (the dot is a folder's)
//   SetExtension      'a.b', 'tdx' -> 'a.tdx'             SetExtensionInBuffer 'a.b.c', 'tdx' -> 'a.tdx'
//                                                          (the buffer form cuts at the first dot)
//   CutToFolder       'a\b\c.txt' -> 'a\b\'
//   MakeAtlasRef      'textures\ui.png', 'icon' -> 'textures\ui.ATL@icon'
#pragma once

#include <cstddef>
#include <string>

#include "engine/system/text/qv_String.h"

// ---- Narrow ---------------------------------------------------------------------------------------
// Normalises, then removes the text from the last '.' when that dot lies after the last '\'.
void qv_Path_RemoveExtension(QV::SStringTemplate<char>& path);
void qv_Path_RemoveExtensionStd(std::string& path);
// Removes the extension, then appends "." (unless extension starts with one) and extension; a null
// extension only removes.
void qv_Path_SetExtension(QV::SStringTemplate<char>& path, const char* extension);
// From the first '.' of the buffer (its end when there is none) writes "." (unless extension starts
// with one) and the extension.
bool qv_Path_SetExtensionInBuffer(char* buffer, std::size_t capacity, const char* extension);
// Normalises, then cuts everything after the last '\' (which stays); unchanged without one.
void qv_Path_CutToFolder(QV::SStringTemplate<char>& path);
// out = normalised folder + "\" + name, or name alone when it holds ':' (or folder is null); then
// normalised. Returns out's characters.
const char* qv_Path_MakeFull(const char* name, const char* folder, QV::SStringTemplate<char>& out);
// out = path, its extension replaced (as SetExtension) when extension is given, then "@" and member when
// member is not empty; normalised.
void qv_Path_MakeArchiveRef(QV::SStringTemplate<char>& out, const char* path, const char* member, const char* extension);
void qv_Path_MakeAtlasRef(const char* path, QV::SStringTemplate<char>& out, const char* member);
void qv_Path_MakeWadRef(const char* path, QV::SStringTemplate<char>& out, const char* member);
// out = path, plus "@" and member when member is not empty; normalised.
void qv_Path_AppendSuffix(const char* path, QV::SStringTemplate<char>& out, const char* member);
// Removes the first occurrence of a non-empty text.
void qv_Path_RemoveSubstring(QV::SStringTemplate<char>& path, const char* text);
// The character after the last '/' or '\' that is followed by another character; the whole buffer
// without one ('a\b\' -> 'b\').
const char* qv_Path_GetFileName(const char* buffer);

// ---- Wide -------------------------------------------------------------------------------------------
void qv_PathW_RemoveExtension(QV::SStringTemplate<char16_t>& path);
void qv_PathW_RemoveExtensionStd(std::u16string& path);
void qv_PathW_SetExtension(QV::SStringTemplate<char16_t>& path, const char16_t* extension);
bool qv_PathW_SetExtensionInBuffer(char16_t* buffer, std::size_t capacity, const char16_t* extension);
// out = source, then, when source holds a '.', the text after its last '.' (wherever that dot is).
void qv_PathW_GetExtension(const char16_t* source, QV::SStringTemplate<char16_t>& out);
void qv_PathW_CutToFolder(QV::SStringTemplate<char16_t>& path);
const char16_t* qv_PathW_MakeFull(const char16_t* name, const char16_t* folder, QV::SStringTemplate<char16_t>& out);
// out = the current folder + "\" + name, or name alone when it holds ':' or is rooted; normalised.
// False (out empty) when the current folder cannot be read.
bool qv_PathW_MakeAbsolute(const char16_t* name, QV::SStringTemplate<char16_t>& out);
void qv_PathW_RemoveSubstring(QV::SStringTemplate<char16_t>& path, const char16_t* text);
// out = the current folder followed by "\"; false (out empty) when it cannot be read.
bool qv_PathW_SetToCurrentDirectory(QV::SStringTemplate<char16_t>& out);
