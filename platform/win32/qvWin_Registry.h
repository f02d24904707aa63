// The registry of the headless layer: a tree of keys per root, each key holding typed values.
//
// Roots: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS and HKEY_CURRENT_CONFIG
// (the desktop system's handle values). Key names compare without regard to case and keep the case they
// were made with; subkeys enumerate in name order, values in the order they were first written. A value
// is a type number and bytes (REG_SZ, REG_BINARY and REG_DWORD are the ones the engine writes; any type
// is kept as it is). A key keeps its class text (for example "DATA") as metadata.
//
// Key paths use "\" (or "/") between names. A path that starts with a separator, holds an empty name in
// its middle or a "." or ".." name is refused (QVWIN_ERROR_INVALID_PARAMETER): a path always names a
// key below the one it starts from. One trailing separator is accepted.
//
// Persistence: each root is one text file, "<root name>.reg" in $XDG_CONFIG_HOME/ferrowood/registry/
// (~/.config when XDG_CONFIG_HOME is unset), read when the root is first used and written (to a
// temporary name, then renamed over the old file) when a key of a changed root is flushed or closed.
// File layout, one record per line, every field after its tag written as "=" and the bytes with
// anything outside '!'..'~' and '%' itself as %XX:
//
//     QVREG 1                                   first line
//     K =<key path> =<class>                    a key (the root itself has an empty path)
//     V =<value name> <type, decimal> =<hex>    a value of the key above
//
// A file that does not read as this is renamed to "<root name>.reg.corrupt" (reported on standard
// error) and the root starts empty. In memory-only mode (tests) no file is read or written.
//
// Threads: any thread; the whole store has one lock.
#pragma once

#include <cstdint>
#include <string>

struct qvWinKeyTag;
using qvWinHKEY = qvWinKeyTag*;

inline qvWinHKEY const QVWIN_HKEY_CLASSES_ROOT = reinterpret_cast<qvWinHKEY>(std::uintptr_t{0x80000000u});
inline qvWinHKEY const QVWIN_HKEY_CURRENT_USER = reinterpret_cast<qvWinHKEY>(std::uintptr_t{0x80000001u});
inline qvWinHKEY const QVWIN_HKEY_LOCAL_MACHINE = reinterpret_cast<qvWinHKEY>(std::uintptr_t{0x80000002u});
inline qvWinHKEY const QVWIN_HKEY_USERS = reinterpret_cast<qvWinHKEY>(std::uintptr_t{0x80000003u});
inline qvWinHKEY const QVWIN_HKEY_CURRENT_CONFIG = reinterpret_cast<qvWinHKEY>(std::uintptr_t{0x80000005u});

// Value types.
inline constexpr std::uint32_t QVWIN_REG_NONE = 0;
inline constexpr std::uint32_t QVWIN_REG_SZ = 1;
inline constexpr std::uint32_t QVWIN_REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t QVWIN_REG_BINARY = 3;
inline constexpr std::uint32_t QVWIN_REG_DWORD = 4;
inline constexpr std::uint32_t QVWIN_REG_MULTI_SZ = 7;
inline constexpr std::uint32_t QVWIN_REG_QWORD = 11;

// Access rights.
inline constexpr std::uint32_t QVWIN_KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t QVWIN_KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t QVWIN_KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t QVWIN_KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t QVWIN_KEY_READ = 0x20019;
inline constexpr std::uint32_t QVWIN_KEY_WRITE = 0x20006;
inline constexpr std::uint32_t QVWIN_KEY_ALL_ACCESS = 0xF003F;

inline constexpr std::uint32_t QVWIN_REG_OPTION_NON_VOLATILE = 0;
// Create dispositions.
inline constexpr std::uint32_t QVWIN_REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t QVWIN_REG_OPENED_EXISTING_KEY = 2;

// Key names are at most this long, and keys nest at most this many levels below their root: a path that
// would go deeper is refused (QVWIN_ERROR_INVALID_PARAMETER), and a root file holding a deeper key is
// damaged.
inline constexpr std::uint32_t QVWIN_REG_MAX_KEY_NAME = 255;
inline constexpr std::uint32_t QVWIN_REG_MAX_DEPTH = 512;

// Every call answers a system error code (QVWIN_ERROR_SUCCESS on success).

// Opens an existing key below key (null or "" opens key itself again).
std::int32_t qvWin_RegOpenKeyEx(qvWinHKEY key, const char* sub_key, std::uint32_t options, std::uint32_t access,
                                qvWinHKEY* result);
// Opens the key, making it and the keys above it as needed (with the class, when given).
std::int32_t qvWin_RegCreateKeyEx(qvWinHKEY key, const char* sub_key, const char* class_name, std::uint32_t options,
                                  std::uint32_t access, qvWinHKEY* result, std::uint32_t* disposition);
// Writes a changed root out, then forgets the handle (the predefined roots are never closed).
std::int32_t qvWin_RegCloseKey(qvWinHKEY key);
// Writes the key's root out when it has changed.
std::int32_t qvWin_RegFlushKey(qvWinHKEY key);
// Counts and largest sizes (names in characters without the zero, data in bytes); the class with its
// length. Any output may be null.
std::int32_t qvWin_RegQueryInfoKey(qvWinHKEY key, char* class_name, std::uint32_t* class_chars,
                                   std::uint32_t* subkeys, std::uint32_t* max_subkey_chars, std::uint32_t* values,
                                   std::uint32_t* max_value_name_chars, std::uint32_t* max_value_bytes);
// The name of subkey number index; *name_chars in: the buffer's size, out: the name's length.
// QVWIN_ERROR_NO_MORE_ITEMS past the end, QVWIN_ERROR_MORE_DATA when the buffer is too small.
std::int32_t qvWin_RegEnumKeyEx(qvWinHKEY key, std::uint32_t index, char* name, std::uint32_t* name_chars);
// Name, type and data of value number index (data and its size may be null).
std::int32_t qvWin_RegEnumValue(qvWinHKEY key, std::uint32_t index, char* name, std::uint32_t* name_chars,
                                std::uint32_t* type, std::uint8_t* data, std::uint32_t* data_bytes);
// Reads a value (null or "" is the key's default value). With data null only the size is given;
// QVWIN_ERROR_MORE_DATA (and the size needed) when the buffer is too small.
std::int32_t qvWin_RegQueryValueEx(qvWinHKEY key, const char* name, std::uint32_t* type, std::uint8_t* data,
                                   std::uint32_t* data_bytes);
std::int32_t qvWin_RegSetValueEx(qvWinHKEY key, const char* name, std::uint32_t type, const std::uint8_t* data,
                                 std::uint32_t data_bytes);
std::int32_t qvWin_RegDeleteValue(qvWinHKEY key, const char* name);
// Deletes a key that has no subkeys (QVWIN_ERROR_ACCESS_DENIED while it has some).
std::int32_t qvWin_RegDeleteKey(qvWinHKEY key, const char* sub_key);

// ---- The store ------------------------------------------------------------------------------------------

// Memory-only mode: no file is read or written from now on (tests).
void qvWin_Reg_SetMemoryOnly(bool on);
// Forgets every key of every root (the files are not touched); open handles read as deleted.
void qvWin_Reg_Clear();
// The folder that holds the root files.
std::string qvWin_Reg_GetStoreFolder();
