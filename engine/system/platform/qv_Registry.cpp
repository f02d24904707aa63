// Registry access over the platform layer's key store.
#include "engine/system/platform/qv_Registry.h"

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/platform/qv_PlatformState.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "platform/win32/qvWin_Messages.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kRegistrySource = "SOURCE\\COMMON\\UTILITY\\qvPC_Registry";
constexpr const char* kKeyClass = "DATA";
constexpr std::size_t kMaxPathChars = 260;
constexpr std::uint32_t kKeyNameChars = QVWIN_REG_MAX_KEY_NAME + 1;

char* CopyText(const char* text) {
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(qv_Mem_Alloc(length + 1, 0));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// "<parent>\<name>", or the name alone below the root itself; false when longer than a path may be.
bool JoinPath(const char* parent, const char* name, std::string* path) {
    *path = parent && parent[0] ? std::string(parent) + "\\" + name : std::string(name);
    return path->size() < kMaxPathChars;
}

// Opens with full access, or creates the key (class "DATA") when that fails.
qvWinHKEY OpenForWriting(const char* path, qvWinHKEY root) {
    qvWinHKEY key = nullptr;
    if (qvWin_RegOpenKeyEx(root, path, 0, QVWIN_KEY_ALL_ACCESS, &key) == 0) return key;
    if (qvWin_RegCreateKeyEx(root, path, kKeyClass, QVWIN_REG_OPTION_NON_VOLATILE, QVWIN_KEY_ALL_ACCESS, &key,
                             nullptr) == 0) {
        return key;
    }
    return nullptr;
}

bool WriteValue(const char* path, qvWinHKEY root, const char* name, std::uint32_t type, const void* data,
                std::uint32_t size) {
    qvWinHKEY key = OpenForWriting(path, root);
    if (!key) return false;
    const bool ok = qvWin_RegSetValueEx(key, name, type, static_cast<const std::uint8_t*>(data), size) == 0;
    qvWin_RegCloseKey(key);
    return ok;
}

// Copies every value of the source record into the destination key.
bool CopyValues(const qvRegKey* source, qvWinHKEY destination) {
    char* name = static_cast<char*>(qv_Mem_Alloc(source->max_value_name_chars + 1, 0));
    auto* data = static_cast<std::uint8_t*>(qv_Mem_Alloc(source->max_value_bytes + 1, 0));
    bool ok = name && data;
    for (std::uint32_t i = 0; ok && i < source->values; ++i) {
        std::uint32_t name_chars = source->max_value_name_chars + 1;
        std::uint32_t size = source->max_value_bytes + 1;
        std::uint32_t type = 0;
        ok = qvWin_RegEnumValue(source->key, i, name, &name_chars, &type, data, &size) == 0 &&
             qvWin_RegSetValueEx(destination, name, type, data, size) == 0;
    }
    qv_Mem_FreeIfSet(name);
    qv_Mem_FreeIfSet(data);
    return ok;
}

}  // namespace

char* qv_Reg_GetResultBuffer() { return qv_Platform_State().registry.result; }

void qv_Reg_ResetState() {
    qvRegistryState& registry = qv_Platform_State().registry;
    while (qvRegKey* open = registry.openKeys) qv_Reg_CloseKey(open);
    qv_ProcessState_Reset(registry);
}
qvRegKey* qv_Reg_GetOpenKeys() { return qv_Platform_State().registry.openKeys; }

qvRegKey* qv_Reg_OpenKey(const char* path, qvWinHKEY root, bool read_only) {
    qvRegistryState& registry = qv_Platform_State().registry;
    qvWinHKEY key = nullptr;
    bool created = false;
    if (read_only) {
        if (qvWin_RegOpenKeyEx(root, path, 0, QVWIN_KEY_READ, &key) != 0) return nullptr;
    } else if (qvWin_RegOpenKeyEx(root, path, 0, QVWIN_KEY_ALL_ACCESS, &key) != 0) {
        if (qvWin_RegCreateKeyEx(root, path, nullptr, QVWIN_REG_OPTION_NON_VOLATILE, QVWIN_KEY_WRITE, &key, nullptr) != 0) {
            return nullptr;
        }
        created = true;
    }
    auto* record = static_cast<qvRegKey*>(qv_Mem_Alloc(sizeof(qvRegKey), QV_MEM_ZERO));
    char* copy = record ? CopyText(path ? path : "") : nullptr;
    if (!copy) {
        qv_Mem_FreeIfSet(record);
        qvWin_RegCloseKey(key);
        return nullptr;
    }
    record->key = key;
    record->path = copy;
    if (!created) {
        qvWin_RegQueryInfoKey(key, nullptr, nullptr, &record->subkeys, &record->max_subkey_chars, &record->values,
                              &record->max_value_name_chars, &record->max_value_bytes);
    }
    record->next = registry.openKeys;
    registry.openKeys = record;
    return record;
}

void qv_Reg_CloseKey(qvRegKey* key) {
    if (!key) return;
    qvWin_RegFlushKey(key->key);
    qvWin_RegCloseKey(key->key);
    for (qvRegKey** link = &qv_Platform_State().registry.openKeys; *link; link = &(*link)->next) {
        if (*link == key) {
            *link = key->next;
            break;
        }
    }
    qv_Mem_Free(key->path);
    qv_Mem_Free(key);
}

qvRegKey* qv_Reg_OpenSubKey(const qvRegKey* parent, qvWinHKEY root, std::uint32_t index, bool read_only) {
    if (!parent) return nullptr;
    char name[kKeyNameChars];
    std::uint32_t name_chars = sizeof name;
    if (qvWin_RegEnumKeyEx(parent->key, index, name, &name_chars) != 0) return nullptr;
    // Sized from the name actually found: a parent that was just created reports a longest name of 0.
    const std::size_t parent_chars = std::strlen(parent->path);
    char* path = static_cast<char*>(qv_Mem_Alloc(parent_chars + name_chars + 2, 0));
    if (!path) {
        qv_SetErrorLocation(kRegistrySource, __LINE__);
        qv_FatalError("Error", "Out of memory");
        return nullptr;
    }
    if (parent_chars) std::snprintf(path, parent_chars + name_chars + 2, "%s\\%s", parent->path, name);
    else std::snprintf(path, name_chars + 1, "%s", name);
    qvRegKey* record = qv_Reg_OpenKey(path, root, read_only);
    qv_Mem_Free(path);
    return record;
}

bool qv_Reg_EnumValueName(const qvRegKey* key, std::uint32_t index, char* name, std::uint32_t name_chars,
                          std::uint32_t* type) {
    if (!key) return false;
    return qvWin_RegEnumValue(key->key, index, name, &name_chars, type, nullptr, nullptr) == 0;
}

bool qv_Reg_KeyExists(qvWinHKEY root, const char* path) {
    qvWinHKEY key = nullptr;
    if (qvWin_RegOpenKeyEx(root, path, 0, QVWIN_KEY_READ, &key) != 0) return false;
    char probe[4];
    std::uint32_t size = sizeof probe;
    const std::int32_t read = qvWin_RegQueryValueEx(key, nullptr, nullptr, reinterpret_cast<std::uint8_t*>(probe), &size);
    qvWin_RegCloseKey(key);
    if (read == 0 || read == static_cast<std::int32_t>(QVWIN_ERROR_MORE_DATA)) return true;
    const std::string with_separator = std::string(path ? path : "") + "\\";
    if (qvWin_RegOpenKeyEx(root, with_separator.c_str(), 0, QVWIN_KEY_READ, &key) != 0) return false;
    qvWin_RegCloseKey(key);
    return true;
}

bool qv_Reg_ReadValue(const char* path, qvWinHKEY root, const char* name, void* buffer, std::uint32_t* size) {
    qvWinHKEY key = nullptr;
    if (qvWin_RegOpenKeyEx(root, path, 0, QVWIN_KEY_READ, &key) != 0) return false;
    const bool ok = qvWin_RegQueryValueEx(key, name, nullptr, static_cast<std::uint8_t*>(buffer), size) == 0;
    qvWin_RegCloseKey(key);
    return ok;
}

bool qv_Reg_ReadDword(const char* path, qvWinHKEY root, const char* name, std::uint32_t* value) {
    std::uint8_t bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    if (!value || !qv_Reg_ReadValue(path, root, name, bytes, &size)) return false;
    // A 32-bit value is stored little-endian.
    *value = QV::LittleEndian::ReadU32(bytes);
    return true;
}

bool qv_Reg_ReadOpenValue(qvWinHKEY key, const char* name) {
    qvRegistryState& registry = qv_Platform_State().registry;
    std::uint32_t size = kQvRegResultReadBytes;
    const bool ok =
        qvWin_RegQueryValueEx(key, name, nullptr, reinterpret_cast<std::uint8_t*>(registry.result), &size) == 0;
    registry.result[ok ? size : 0] = '\0';
    qvWin_RegCloseKey(key);
    return ok;
}

bool qv_Reg_WriteString(const char* path, qvWinHKEY root, const char* name, const char* text) {
    if (!text) return false;
    return WriteValue(path, root, name, QVWIN_REG_SZ, text, static_cast<std::uint32_t>(std::strlen(text)));
}

bool qv_Reg_WriteBinary(const char* path, qvWinHKEY root, const char* name, const void* data, std::uint32_t size) {
    return WriteValue(path, root, name, QVWIN_REG_BINARY, data, size);
}

bool qv_Reg_WriteDword(const char* path, qvWinHKEY root, const char* name, std::uint32_t value) {
    std::uint8_t bytes[4];
    QV::LittleEndian::WriteU32(bytes, value);
    return WriteValue(path, root, name, QVWIN_REG_DWORD, bytes, sizeof bytes);
}

bool qv_Reg_DeleteValue(const char* path, qvWinHKEY root, const char* name) {
    qvWinHKEY key = nullptr;
    if (qvWin_RegOpenKeyEx(root, path, 0, QVWIN_KEY_ALL_ACCESS, &key) != 0) return false;
    const bool ok = qvWin_RegDeleteValue(key, name) == 0;
    qvWin_RegCloseKey(key);
    return ok;
}

bool qv_Reg_CopyTree(qvWinHKEY source_root, const char* source_path, qvWinHKEY destination_root,
                     const char* destination_path) {
    if (!source_path || !source_path[0]) return false;
    if (qv_Reg_KeyExists(destination_root, destination_path)) return false;  // nothing is overwritten
    qvRegKey* source = qv_Reg_OpenKey(source_path, source_root, true);
    if (!source) return false;
    qvRegKey* destination = qv_Reg_OpenKey(destination_path, destination_root, false);
    if (!destination) {
        qv_Reg_CloseKey(source);
        return false;
    }
    bool ok = CopyValues(source, destination->key);
    for (std::uint32_t i = 0; ok && i < source->subkeys; ++i) {
        char name[kKeyNameChars];
        std::uint32_t name_chars = sizeof name;
        ok = qvWin_RegEnumKeyEx(source->key, i, name, &name_chars) == 0 &&
             qv_Reg_CopyTree(source->key, name, destination->key, name);
    }
    qv_Reg_CloseKey(destination);
    qv_Reg_CloseKey(source);
    return ok;
}

bool qv_Reg_DeleteTree(qvWinHKEY root, const char* path) {
    if (!path || !path[0]) return false;
    qvRegKey* key = qv_Reg_OpenKey(path, root, false);
    if (!key) return false;
    bool ok = true;
    for (std::uint32_t i = key->subkeys; ok && i-- > 0;) {
        char name[kKeyNameChars];
        std::uint32_t name_chars = sizeof name;
        ok = qvWin_RegEnumKeyEx(key->key, i, name, &name_chars) == 0 && qv_Reg_DeleteTree(key->key, name);
    }
    qv_Reg_CloseKey(key);
    if (qvWin_RegDeleteKey(root, path) != 0) return false;
    return ok;
}

bool qv_Reg_RenameKey(qvWinHKEY root, const char* parent_path, const char* old_name, const char* new_name) {
    std::string old_path, new_path;
    if (!old_name || !new_name || !JoinPath(parent_path, old_name, &old_path) || !JoinPath(parent_path, new_name, &new_path)) {
        return false;
    }
    if (!qv_Reg_CopyTree(root, old_path.c_str(), root, new_path.c_str())) return false;
    return qv_Reg_DeleteTree(root, old_path.c_str());
}
