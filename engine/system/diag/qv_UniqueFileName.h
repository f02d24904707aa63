// qv_UniqueFileName: numbered file names for reports, dumps and screenshots that must not replace an
// earlier one.
//
// A name holds one "%" where a six-digit number goes ("Report%.csv"). The number is the first of
// 000000 to 999999 for which no file of that name exists; a name without "%" is taken as it is. The
// "%" grows the name by five characters, so the buffer needs room for them.
//
// Files are reached through the diagnostics log's file operations (qv_Log.h): the engine's file layer
// once it has started, stdio before that.
#pragma once

#include <cstddef>

// Makes name unique in place: true with the first free number written in, false (name unchanged)
// when every number is taken or the buffer of capacity bytes has no room for five more characters (the
// capacity is asked for so that the five characters the number adds can never be written past the
// caller's buffer). A name without "%" is left as it is and answers true.
// Only a name: another writer can take it before the caller creates the file; a caller that creates
// the file uses qv_File_CreateUniqueFile.
bool qv_MakeNumberedFileName(char* name, std::size_t capacity);

// Makes name unique and creates that file for writing, exclusively: a file that appears between the
// search and the create moves the search on to the next number, so an existing file is never
// emptied. A name without "%" is opened "wb" as it stands. False, with name and *handle unchanged,
// when no name is free (as qv_MakeNumberedFileName). Otherwise true, name holds the chosen name and
// *handle the open file, or null when it could not be created (a missing folder, for example).
bool qv_File_CreateUniqueFile(char* name, std::size_t capacity, void** handle);
