#include "platform/win32/qvWin_Registry.h"

#include "platform/win32/qvWin_Messages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qvwin_registry_detail {

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    }
};

bool SameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && !NoCaseLess()(a, b) && !NoCaseLess()(b, a);
}

struct Value {
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

struct Node {
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    std::string name;
    std::string class_name;
    Node* parent = nullptr;
    bool deleted = false;
    std::map<std::string, std::shared_ptr<Node>, NoCaseLess> subkeys;
    std::vector<Value> values;
};

// A deep tree would take a stack frame a level if each node freed its own children: the subtree is
// taken apart here instead, one node at a time. A node that an open handle still holds keeps its own
// children; they go when that handle lets it go.
Node::~Node() {
    std::vector<std::shared_ptr<Node>> pending;
    for (auto& entry : subkeys) pending.push_back(std::move(entry.second));
    subkeys.clear();
    while (!pending.empty()) {
        std::shared_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() != 1) continue;
        for (auto& entry : node->subkeys) pending.push_back(std::move(entry.second));
        node->subkeys.clear();
    }
}

// Levels below the root.
std::size_t DepthOf(const Node* node) {
    std::size_t depth = 0;
    for (; node && node->parent; node = node->parent) ++depth;
    return depth;
}

constexpr int kRoots = 5;
const char* const kRootNames[kRoots] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                        "HKEY_CURRENT_CONFIG"};
const std::uintptr_t kRootValues[kRoots] = {0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000005u};

struct Root {
    std::shared_ptr<Node> node = std::make_shared<Node>();
    bool loaded = false;
    bool dirty = false;
};

struct OpenKey {
    std::shared_ptr<Node> node;
    std::uint32_t access = 0;
    int root = 0;
};

struct Store {
    std::mutex mutex;
    Root roots[kRoots];
    std::map<std::uintptr_t, OpenKey> open;
    std::uintptr_t next_handle = 1;
    bool memory_only = false;
};

Store& TheStore() {
    static Store* store = new Store();
    return *store;
}

// ---- Text of the root files -----------------------------------------------------------------------------

std::string Escape(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out = "=";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x21 || c > 0x7E || c == '%') {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Unescape(const std::string& field, std::string* out) {
    if (field.empty() || field[0] != '=') return false;
    out->clear();
    for (std::size_t i = 1; i < field.size(); ++i) {
        if (field[i] != '%') {
            out->push_back(field[i]);
            continue;
        }
        if (i + 2 >= field.size()) return false;
        const int hi = HexDigit(field[i + 1]);
        const int lo = HexDigit(field[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

std::string HexOf(const std::vector<std::uint8_t>& data) {
    static const char* const kHex = "0123456789abcdef";
    std::string out = "=";
    for (const std::uint8_t b : data) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

bool BytesOf(const std::string& field, std::vector<std::uint8_t>* out) {
    if (field.empty() || field[0] != '=' || (field.size() - 1) % 2 != 0) return false;
    out->clear();
    for (std::size_t i = 1; i < field.size(); i += 2) {
        const int hi = HexDigit(field[i]);
        const int lo = HexDigit(field[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// ---- Paths ---------------------------------------------------------------------------------------------

// Splits a key path into names; false for a path that could leave the key it starts from.
bool SplitPath(const char* path, std::vector<std::string>* names) {
    names->clear();
    if (!path || !path[0]) return true;
    std::string text = path;
    if (text[0] == '\\' || text[0] == '/') return false;
    if (text.back() == '\\' || text.back() == '/') text.pop_back();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\\/", start);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start, end - start);
        if (name.empty() || name == "." || name == ".." || name.size() > QVWIN_REG_MAX_KEY_NAME) return false;
        names->push_back(std::move(name));
        start = end + 1;
    }
    return true;
}

std::string FullPathOf(const Node* node) {
    std::string path;
    for (; node && node->parent; node = node->parent) path = node->name + (path.empty() ? "" : "\\" + path);
    return path;
}

// ---- Files ------------------------------------------------------------------------------------------------

std::string StoreFolder() {
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* pw = getpwuid(geteuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/ferrowood/registry";
}

bool MakeFolders(const std::string& folder) {
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            const std::string part = folder.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

std::string RootFile(int root) { return StoreFolder() + "/" + kRootNames[root] + ".reg"; }

bool ParseRootText(const std::string& text, Node* root) {
    std::size_t start = 0;
    bool first = true;
    Node* current = nullptr;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            if (line != "QVREG 1") return false;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        const std::vector<std::string> f = Fields(line);
        if (f[0] == "K" && f.size() == 3) {
            std::string path, class_name;
            std::vector<std::string> names;
            if (!Unescape(f[1], &path) || !Unescape(f[2], &class_name) || !SplitPath(path.c_str(), &names) ||
                names.size() > QVWIN_REG_MAX_DEPTH) {
                return false;
            }
            current = root;
            for (const std::string& name : names) {
                std::shared_ptr<Node>& child = current->subkeys[name];
                if (!child) {
                    child = std::make_shared<Node>();
                    child->name = name;
                    child->parent = current;
                }
                current = child.get();
            }
            current->class_name = class_name;
        } else if (f[0] == "V" && f.size() == 4 && current) {
            Value value;
            char* type_end = nullptr;
            const unsigned long type = std::strtoul(f[2].c_str(), &type_end, 10);
            if (!Unescape(f[1], &value.name) || f[2].empty() || *type_end != '\0' || type > 0xFFFFFFFFul ||
                !BytesOf(f[3], &value.data)) {
                return false;
            }
            value.type = static_cast<std::uint32_t>(type);
            current->values.push_back(std::move(value));
        } else {
            return false;
        }
    }
    return !first;
}

// The key and its subtree, each key before its subkeys, subkeys in name order.
void WriteNode(const Node& root, std::string* text) {
    std::vector<const Node*> pending{&root};
    while (!pending.empty()) {
        const Node& node = *pending.back();
        pending.pop_back();
        *text += "K " + Escape(FullPathOf(&node)) + " " + Escape(node.class_name) + "\n";
        for (const Value& value : node.values) {
            *text += "V " + Escape(value.name) + " " + std::to_string(value.type) + " " + HexOf(value.data) + "\n";
        }
        for (auto it = node.subkeys.rbegin(); it != node.subkeys.rend(); ++it) pending.push_back(it->second.get());
    }
}

void LoadRootLocked(Store& store, int root) {
    Root& r = store.roots[root];
    if (r.loaded) return;
    r.loaded = true;
    if (store.memory_only) return;
    const std::string path = RootFile(root);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    auto parsed = std::make_shared<Node>();
    if (ParseRootText(text, parsed.get())) {
        r.node = parsed;
        return;
    }
    const std::string aside = path + ".corrupt";
    std::rename(path.c_str(), aside.c_str());
    std::fprintf(stderr, "Registry file %s is damaged: moved to %s, %s starts empty\n", path.c_str(), aside.c_str(),
                 kRootNames[root]);
}

bool SaveRootLocked(Store& store, int root) {
    Root& r = store.roots[root];
    if (!r.dirty || store.memory_only) {
        r.dirty = false;
        return true;
    }
    const std::string folder = StoreFolder();
    if (!MakeFolders(folder)) return false;
    std::string text = "QVREG 1\n";
    WriteNode(*r.node, &text);
    const std::string path = RootFile(root);
    const std::string temporary = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == text.size() && fsync(fd) == 0;
    close(fd);
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    r.dirty = false;
    return true;
}

// ---- Handles ----------------------------------------------------------------------------------------------

int RootIndex(qvWinHKEY key) {
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    for (int i = 0; i < kRoots; ++i) {
        if (kRootValues[i] == value) return i;
    }
    return -1;
}

// Resolves a handle to its key and checks that it was opened with one of the needed rights (none
// needed: 0); QVWIN_ERROR_SUCCESS or the error to answer.
std::int32_t ResolveLocked(Store& store, qvWinHKEY key, std::uint32_t needed, OpenKey* out) {
    const int root = RootIndex(key);
    if (root >= 0) {
        LoadRootLocked(store, root);
        *out = {store.roots[root].node, QVWIN_KEY_ALL_ACCESS, root};
        return QVWIN_ERROR_SUCCESS;
    }
    auto it = store.open.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == store.open.end()) return QVWIN_ERROR_INVALID_HANDLE;
    if (it->second.node->deleted) return QVWIN_ERROR_KEY_DELETED;
    if (needed && !(it->second.access & needed)) return QVWIN_ERROR_ACCESS_DENIED;
    *out = it->second;
    return QVWIN_ERROR_SUCCESS;
}

// Splits the path and resolves the key it starts from; the caller holds the store's lock.
std::int32_t StartPathLocked(Store& store, qvWinHKEY key, const char* sub_key, std::vector<std::string>* names,
                             OpenKey* base) {
    if (!SplitPath(sub_key, names)) return QVWIN_ERROR_INVALID_PARAMETER;
    return ResolveLocked(store, key, 0, base);
}

qvWinHKEY NewHandleLocked(Store& store, const OpenKey& key) {
    const std::uintptr_t value = store.next_handle++;
    store.open.emplace(value, key);
    return reinterpret_cast<qvWinHKEY>(value);
}

Node* FindChild(Node* node, const std::string& name) {
    auto it = node->subkeys.find(name);
    return it == node->subkeys.end() ? nullptr : it->second.get();
}

std::shared_ptr<Node> SharedChild(Node* node, const std::string& name) {
    auto it = node->subkeys.find(name);
    return it == node->subkeys.end() ? nullptr : it->second;
}

Value* FindValue(Node* node, const char* name) {
    const std::string wanted = name ? name : "";
    for (Value& value : node->values) {
        if (SameNoCase(value.name, wanted)) return &value;
    }
    return nullptr;
}

void MarkDeleted(Node* root) {
    std::vector<Node*> pending{root};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        node->deleted = true;
        for (auto& entry : node->subkeys) pending.push_back(entry.second.get());
    }
}

// Copies a name into a caller's buffer of *chars characters (zero included).
std::int32_t CopyName(const std::string& name, char* buffer, std::uint32_t* chars) {
    if (!chars) return QVWIN_ERROR_INVALID_PARAMETER;
    const auto needed = static_cast<std::uint32_t>(name.size());
    if (!buffer || *chars <= needed) {
        *chars = needed;
        return QVWIN_ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *chars = needed;
    return QVWIN_ERROR_SUCCESS;
}

std::int32_t CopyData(const Value& value, std::uint32_t* type, std::uint8_t* data, std::uint32_t* bytes) {
    if (type) *type = value.type;
    const auto size = static_cast<std::uint32_t>(value.data.size());
    if (!bytes) return data ? QVWIN_ERROR_INVALID_PARAMETER : QVWIN_ERROR_SUCCESS;
    if (!data) {
        *bytes = size;
        return QVWIN_ERROR_SUCCESS;
    }
    if (*bytes < size) {
        *bytes = size;
        return QVWIN_ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, value.data.data(), size);
    *bytes = size;
    return QVWIN_ERROR_SUCCESS;
}

}  // namespace qvwin_registry_detail

using namespace qvwin_registry_detail;

std::int32_t qvWin_RegOpenKeyEx(qvWinHKEY key, const char* sub_key, std::uint32_t /*options*/, std::uint32_t access,
                                qvWinHKEY* result) {
    if (!result) return QVWIN_ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    std::vector<std::string> names;
    OpenKey base;
    if (const std::int32_t error = StartPathLocked(store, key, sub_key, &names, &base)) return error;
    std::shared_ptr<Node> node = base.node;
    for (const std::string& name : names) {
        node = SharedChild(node.get(), name);
        if (!node) return QVWIN_ERROR_FILE_NOT_FOUND;
    }
    *result = NewHandleLocked(store, {node, access, base.root});
    return QVWIN_ERROR_SUCCESS;
}

std::int32_t qvWin_RegCreateKeyEx(qvWinHKEY key, const char* sub_key, const char* class_name, std::uint32_t /*options*/,
                                  std::uint32_t access, qvWinHKEY* result, std::uint32_t* disposition) {
    if (!result) return QVWIN_ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    std::vector<std::string> names;
    OpenKey base;
    if (const std::int32_t error = StartPathLocked(store, key, sub_key, &names, &base)) return error;
    if (DepthOf(base.node.get()) + names.size() > QVWIN_REG_MAX_DEPTH) return QVWIN_ERROR_INVALID_PARAMETER;
    std::shared_ptr<Node> node = base.node;
    bool created = false;
    for (const std::string& name : names) {
        std::shared_ptr<Node> child = SharedChild(node.get(), name);
        if (!child) {
            child = std::make_shared<Node>();
            child->name = name;
            child->parent = node.get();
            node->subkeys.emplace(name, child);
            created = true;
        }
        node = child;
    }
    if (created) {
        if (class_name) node->class_name = class_name;
        store.roots[base.root].dirty = true;
    }
    if (disposition) *disposition = created ? QVWIN_REG_CREATED_NEW_KEY : QVWIN_REG_OPENED_EXISTING_KEY;
    *result = NewHandleLocked(store, {node, access, base.root});
    return QVWIN_ERROR_SUCCESS;
}

std::int32_t qvWin_RegFlushKey(qvWinHKEY key) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey open;
    const std::int32_t error = ResolveLocked(store, key, 0, &open);
    if (error == QVWIN_ERROR_INVALID_HANDLE) return error;
    int root = RootIndex(key);
    if (root < 0) root = store.open.at(reinterpret_cast<std::uintptr_t>(key)).root;
    return SaveRootLocked(store, root) ? QVWIN_ERROR_SUCCESS : QVWIN_ERROR_ACCESS_DENIED;
}

std::int32_t qvWin_RegCloseKey(qvWinHKEY key) {
    if (RootIndex(key) >= 0) return QVWIN_ERROR_SUCCESS;
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto it = store.open.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == store.open.end()) return QVWIN_ERROR_INVALID_HANDLE;
    const int root = it->second.root;
    store.open.erase(it);
    SaveRootLocked(store, root);
    return QVWIN_ERROR_SUCCESS;
}

std::int32_t qvWin_RegQueryInfoKey(qvWinHKEY key, char* class_name, std::uint32_t* class_chars, std::uint32_t* subkeys,
                                   std::uint32_t* max_subkey_chars, std::uint32_t* values,
                                   std::uint32_t* max_value_name_chars, std::uint32_t* max_value_bytes) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey open;
    if (const std::int32_t error = ResolveLocked(store, key, QVWIN_KEY_QUERY_VALUE, &open)) return error;
    const Node& node = *open.node;
    if (class_chars) {
        const std::int32_t error = CopyName(node.class_name, class_name, class_chars);
        if (error && class_name) return error;
    }
    std::uint32_t longest_key = 0, longest_name = 0, largest = 0;
    for (const auto& [name, child] : node.subkeys) longest_key = std::max(longest_key, static_cast<std::uint32_t>(name.size()));
    for (const Value& value : node.values) {
        longest_name = std::max(longest_name, static_cast<std::uint32_t>(value.name.size()));
        largest = std::max(largest, static_cast<std::uint32_t>(value.data.size()));
    }
    if (subkeys) *subkeys = static_cast<std::uint32_t>(node.subkeys.size());
    if (max_subkey_chars) *max_subkey_chars = longest_key;
    if (values) *values = static_cast<std::uint32_t>(node.values.size());
    if (max_value_name_chars) *max_value_name_chars = longest_name;
    if (max_value_bytes) *max_value_bytes = largest;
    return QVWIN_ERROR_SUCCESS;
}

std::int32_t qvWin_RegEnumKeyEx(qvWinHKEY key, std::uint32_t index, char* name, std::uint32_t* name_chars) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey open;
    if (const std::int32_t error = ResolveLocked(store, key, QVWIN_KEY_ENUMERATE_SUB_KEYS, &open)) return error;
    if (index >= open.node->subkeys.size()) return QVWIN_ERROR_NO_MORE_ITEMS;
    auto it = open.node->subkeys.begin();
    std::advance(it, index);
    return CopyName(it->second->name, name, name_chars);
}

std::int32_t qvWin_RegEnumValue(qvWinHKEY key, std::uint32_t index, char* name, std::uint32_t* name_chars,
                                std::uint32_t* type, std::uint8_t* data, std::uint32_t* data_bytes) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey open;
    if (const std::int32_t error = ResolveLocked(store, key, QVWIN_KEY_QUERY_VALUE, &open)) return error;
    if (index >= open.node->values.size()) return QVWIN_ERROR_NO_MORE_ITEMS;
    const Value& value = open.node->values[index];
    if (const std::int32_t error = CopyName(value.name, name, name_chars)) return error;
    return CopyData(value, type, data, data_bytes);
}

std::int32_t qvWin_RegQueryValueEx(qvWinHKEY key, const char* name, std::uint32_t* type, std::uint8_t* data,
                                   std::uint32_t* data_bytes) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey open;
    if (const std::int32_t error = ResolveLocked(store, key, QVWIN_KEY_QUERY_VALUE, &open)) return error;
    const Value* value = FindValue(open.node.get(), name);
    if (!value) return QVWIN_ERROR_FILE_NOT_FOUND;
    return CopyData(*value, type, data, data_bytes);
}

std::int32_t qvWin_RegSetValueEx(qvWinHKEY key, const char* name, std::uint32_t type, const std::uint8_t* data,
                                 std::uint32_t data_bytes) {
    if (!data && data_bytes) return QVWIN_ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey open;
    if (const std::int32_t error = ResolveLocked(store, key, QVWIN_KEY_SET_VALUE, &open)) return error;
    Value* value = FindValue(open.node.get(), name);
    if (!value) {
        open.node->values.push_back({name ? name : "", 0, {}});
        value = &open.node->values.back();
    }
    value->type = type;
    value->data.assign(data, data + data_bytes);
    store.roots[open.root].dirty = true;
    return QVWIN_ERROR_SUCCESS;
}

std::int32_t qvWin_RegDeleteValue(qvWinHKEY key, const char* name) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey open;
    if (const std::int32_t error = ResolveLocked(store, key, QVWIN_KEY_SET_VALUE, &open)) return error;
    std::vector<Value>& values = open.node->values;
    const std::string wanted = name ? name : "";
    auto it = std::find_if(values.begin(), values.end(), [&](const Value& v) { return SameNoCase(v.name, wanted); });
    if (it == values.end()) return QVWIN_ERROR_FILE_NOT_FOUND;
    values.erase(it);
    store.roots[open.root].dirty = true;
    return QVWIN_ERROR_SUCCESS;
}

std::int32_t qvWin_RegDeleteKey(qvWinHKEY key, const char* sub_key) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    std::vector<std::string> names;
    OpenKey open;
    if (const std::int32_t error = StartPathLocked(store, key, sub_key, &names, &open)) return error;
    Node* node = open.node.get();
    for (const std::string& name : names) {
        node = FindChild(node, name);
        if (!node) return QVWIN_ERROR_FILE_NOT_FOUND;
    }
    if (!node->parent) return QVWIN_ERROR_ACCESS_DENIED;  // a root is never deleted
    if (!node->subkeys.empty()) return QVWIN_ERROR_ACCESS_DENIED;
    MarkDeleted(node);
    node->parent->subkeys.erase(node->name);
    store.roots[open.root].dirty = true;
    return QVWIN_ERROR_SUCCESS;
}

void qvWin_Reg_SetMemoryOnly(bool on) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.memory_only = on;
}

void qvWin_Reg_Clear() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    for (Root& root : store.roots) {
        MarkDeleted(root.node.get());
        root.node = std::make_shared<Node>();
        root.loaded = store.memory_only;
        root.dirty = false;
    }
}

std::string qvWin_Reg_GetStoreFolder() { return StoreFolder(); }
