// qv_Registry: reading and writing registry values, enumerating keys and values through open-key
// records, and copying, renaming and deleting whole key trees.
//
// Every operation takes a root key (QVWIN_HKEY_CURRENT_USER, ...) and a key path below it; the store
// behind them is the platform layer's (qvWin_Registry.h), which refuses paths that would leave the
// root. Keys that the writers have to create get the class "DATA".
//
// Open-key records (qvRegKey) form one process-wide list, newest first, from qv_Reg_OpenKey (or
// qv_Reg_OpenSubKey) until qv_Reg_CloseKey. The list and the shared result buffer are not locked:
// callers use these operations from one thread at a time.
#pragma once

#include "platform/win32/qvWin_Registry.h"

#include <cstddef>
#include <cstdint>

struct qvRegKey {
    qvWinHKEY key;                       // the open key
    char* path;                          // engine-heap copy of the path, relative to its root
    std::uint32_t subkeys;               // the counts and maxima below are filled when an existing key
    std::uint32_t max_subkey_chars;      // is opened, and zero for a key just created
    std::uint32_t values;
    std::uint32_t max_value_name_chars;
    std::uint32_t max_value_bytes;
    qvRegKey* next;                      // the next open record
};

// The process-wide result buffer (260 characters) that qv_Reg_ReadOpenValue fills; the browser-command
// lookup returns it.
inline constexpr std::size_t kQvRegResultChars = 260;
inline constexpr std::uint32_t kQvRegResultReadBytes = 256;
char* qv_Reg_GetResultBuffer();

// Opens with read access (read-only) or full access; a full-access open that fails creates the key.
// Null for a read-only open of a missing key, a failed create or an allocation failure.
qvRegKey* qv_Reg_OpenKey(const char* path, qvWinHKEY root, bool read_only);
// Flushes and closes the key, unlinks the record and frees it.
void qv_Reg_CloseKey(qvRegKey* key);
// Opens subkey number index of the parent ("<parent path>\<name>") relative to the root. Null when
// there is no such subkey; an allocation failure of the path is reported ("Out of memory").
qvRegKey* qv_Reg_OpenSubKey(const qvRegKey* parent, qvWinHKEY root, std::uint32_t index, bool read_only);
// Name and type of value number index.
bool qv_Reg_EnumValueName(const qvRegKey* key, std::uint32_t index, char* name, std::uint32_t name_chars,
                          std::uint32_t* type);
// The newest open record (the list's head), or null.
qvRegKey* qv_Reg_GetOpenKeys();
// Closes every key still open and clears the result buffer: the helpers' state before start-up.
void qv_Reg_ResetState();

// True when the key opens for reading (and, when its default value cannot be read, so does the path
// with a final backslash).
bool qv_Reg_KeyExists(qvWinHKEY root, const char* path);
// Reads a value into the caller's buffer; *size in: the buffer's size, out: the value's size.
bool qv_Reg_ReadValue(const char* path, qvWinHKEY root, const char* name, void* buffer, std::uint32_t* size);
bool qv_Reg_ReadDword(const char* path, qvWinHKEY root, const char* name, std::uint32_t* value);
// Reads at most 256 bytes of a value of an open key into the result buffer (zero-terminated) and
// closes the key.
bool qv_Reg_ReadOpenValue(qvWinHKEY key, const char* name);

// Open with full access or create the key, then store the value. A text is stored without its
// terminating zero ("abc" has a size of 3).
bool qv_Reg_WriteString(const char* path, qvWinHKEY root, const char* name, const char* text);
bool qv_Reg_WriteBinary(const char* path, qvWinHKEY root, const char* name, const void* data, std::uint32_t size);
bool qv_Reg_WriteDword(const char* path, qvWinHKEY root, const char* name, std::uint32_t value);
bool qv_Reg_DeleteValue(const char* path, qvWinHKEY root, const char* name);

// Copies the source tree (values, then subkeys, recursively) to a destination that must not exist yet.
bool qv_Reg_CopyTree(qvWinHKEY source_root, const char* source_path, qvWinHKEY destination_root,
                     const char* destination_path);
// Deletes the key and everything below it, each key's subkeys from the last to the first.
bool qv_Reg_DeleteTree(qvWinHKEY root, const char* path);
// Copies "<parent>\<old>" to "<parent>\<new>" and, when that worked, deletes the old tree.
bool qv_Reg_RenameKey(qvWinHKEY root, const char* parent_path, const char* old_name, const char* new_name);
