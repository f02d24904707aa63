// Salad stores, the name trees, dotted paths, readers, setters and bindings.
#include "engine/system/text/qv_Salad.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/text/qv_SystemTextState.h"
#include "engine/system/text/qv_SaladInternal.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kOutOfSalads = "Out of salads or memory (or something)";

// Maps a store number to its slot, or null when out of range. A slot that is not in use is
// returned too, so callers that care test inUse themselves.
qvSaladStore* StoreOf(int store) {
    return store >= 0 && store < kQvSaladStores ? &qv_SystemText_State().salad.stores[store] : nullptr;
}

// ---- The name tree -----------------------------------------------------------------------------------

qvSaladItem* FindNamed(qvSaladItem* node, const char* name) {
    while (node) {
        const int order = std::strcmp(name, node->name);
        if (order == 0) return node;
        node = order < 0 ? node->left : node->right;
    }
    return nullptr;
}

// Needs a right child. Only links change here: the caller sets the balances and must store the
// returned pivot where node hung before.
qvSaladItem* RotateLeft(qvSaladItem* node) {
    qvSaladItem* pivot = node->right;
    node->right = pivot->left;
    pivot->left = node;
    return pivot;
}

qvSaladItem* RotateRight(qvSaladItem* node) {
    qvSaladItem* pivot = node->left;
    node->left = pivot->right;
    pivot->right = node;
    return pivot;
}

// Brings a node that became doubly heavy on one side back into balance; returns the subtree's root.
qvSaladItem* Rebalance(qvSaladItem* node) {
    // The balance is the right height minus the left height. This half handles +2, the code after
    // it mirrors the steps for -2.
    if (node->balance > 1) {
        qvSaladItem* right = node->right;
        if (right->balance >= 0) {  // single rotation
            node->balance = 0;
            right->balance = 0;
            return RotateLeft(node);
        }
        // The right child leans left, so one rotation would only move the excess to the other
        // side. Inserting "a", "c", "b" ends here: "a" has +2, "c" has -1, and "b" becomes the
        // root with both as its children.
        qvSaladItem* middle = right->left;  // double rotation
        // The node receives the middle's left subtree and the right child its right one. Whichever
        // gets the shorter subtree ends up leaning away from it, so these values must be taken
        // before the middle's balance is cleared.
        node->balance = middle->balance > 0 ? -1 : 0;
        right->balance = middle->balance < 0 ? 1 : 0;
        middle->balance = 0;
        node->right = RotateRight(right);
        return RotateLeft(node);
    }
    qvSaladItem* left = node->left;
    if (left->balance <= 0) {
        node->balance = 0;
        left->balance = 0;
        return RotateRight(node);
    }
    qvSaladItem* middle = left->right;
    node->balance = middle->balance < 0 ? 1 : 0;
    left->balance = middle->balance > 0 ? -1 : 0;
    middle->balance = 0;
    node->left = RotateLeft(left);
    return RotateRight(node);
}

// Inserts a new leaf below node; *grew tells the caller that the subtree got taller.
qvSaladItem* Insert(qvSaladItem* node, qvSaladItem* leaf, bool* grew) {
    if (!node) {
        *grew = true;
        return leaf;
    }
    const bool left = std::strcmp(leaf->name, node->name) < 0;
    if (left)
        node->left = Insert(node->left, leaf, grew);
    else
        node->right = Insert(node->right, leaf, grew);
    // The subtree below kept its height, so no balance from here up to the root changes.
    if (!*grew) return node;
    node->balance = static_cast<std::int8_t>(node->balance + (left ? -1 : 1));
    // The leaf filled the shorter side. This subtree is as tall as before, and the callers above
    // must stop adjusting.
    if (node->balance == 0) {
        *grew = false;
        return node;
    }
    // An even node now leans one way, so the subtree did get taller and *grew stays true for the
    // parent.
    if (node->balance == 1 || node->balance == -1) return node;
    *grew = false;
    // The rotation brings the subtree back to its height before the insert, which is why *grew was
    // cleared.
    return Rebalance(node);
}

// ---- Paths -------------------------------------------------------------------------------------------

std::vector<std::string> PathComponents(const char* path) {
    std::vector<std::string> components;
    if (!path) return components;
    // The path is cut to kQvSaladTokenChars characters before it is split, so anything beyond that
    // takes no part in lookup or creation.
    const std::string text = std::string(path).substr(0, kQvSaladTokenChars);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::size_t end = dot == std::string::npos ? text.size() : dot;
        // Empty parts are skipped: "a..b" and ".a.b." both give "a" and "b", while "." gives no
        // component and so counts as an empty path.
        if (end > start) components.push_back(text.substr(start, end - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return components;
}

qvSaladItem* NewItem(int store) {
    qvSaladStore* owner = StoreOf(store);
    owner->items.emplace_back();
    // The address is kept in name trees, unnamed lists and cursors, so the container must not move
    // its elements when it grows.
    qvSaladItem* item = &owner->items.back();
    item->store = static_cast<std::uint8_t>(store);
    return item;
}

qvSalad* SaladOf(qvSaladItem* item) { return item && item->kind == kQvSaladSalad ? item->value.salad : nullptr; }

// The salad a path names, or null.
qvSalad* FindSaladAt(qvSalad* salad, const char* path) {
    // An empty path means the salad itself here. qv_Salad_Find would take it as the item at the
    // cursor, so it must be caught first.
    if (!path || PathComponents(path).empty()) return salad;
    return SaladOf(qv_Salad_Find(salad, path, false));
}

}  // namespace

// ---- Internals shared with the parser and the writers ------------------------------------------------

namespace qv_salad_internal {

qvSalad* ClaimStore(const char* name) {
    for (int store = 0; store < kQvSaladStores; ++store) {
        qvSaladStore& owner = qv_SystemText_State().salad.stores[store];
        if (owner.inUse) continue;
        // The slot starts from a fresh store, so that no items, pages or name of an earlier user
        // remain.
        owner = qvSaladStore{};
        owner.inUse = true;
        const char* text = name ? name : "";
        owner.name = CopyString(store, text, std::strlen(text));
        owner.root = NewSalad(store);
        // A name that cannot be copied gives the slot back at once. The loop then ends without
        // trying another slot, and the failure is reported below just as when every slot is taken.
        if (!owner.name) {
            ReleaseStore(store);
            break;
        }
        return owner.root;
    }
    SetError(kOutOfSalads);
    return nullptr;
}

void ReleaseStore(int store) {
    if (qvSaladStore* owner = StoreOf(store)) *owner = qvSaladStore{};
}

const char* CopyString(int store, const char* text, std::size_t length) {
    qvSaladStore* owner = StoreOf(store);
    // A text must fit in one page with its terminator, since it is never spread over two.
    if (!owner || length + 1 > kQvSaladPageBytes) return nullptr;
    // When the last page lacks room, a new one is started and the old page's tail stays unused.
    // Pages are separate allocations, so strings handed out earlier keep their addresses while the
    // page list grows.
    if (owner->pageUsed + length + 1 > kQvSaladPageBytes) {
        if (owner->pages.size() >= static_cast<std::size_t>(kQvSaladPages)) return nullptr;
        owner->pages.push_back(std::make_unique<char[]>(kQvSaladPageBytes));
        owner->pageUsed = 0;
    }
    char* copy = owner->pages.back().get() + owner->pageUsed;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    owner->pageUsed += length + 1;
    return copy;
}

qvSalad* NewSalad(int store) {
    qvSaladStore* owner = StoreOf(store);
    owner->salads.emplace_back();
    qvSalad* salad = &owner->salads.back();
    salad->store = static_cast<std::uint8_t>(store);
    return salad;
}

qvSaladItem* AppendUnnamed(qvSalad* salad) {
    qvSaladItem* item = NewItem(salad->store);
    // Only the first item sets the cursor. Later ones are linked at the tail, so reading starts at
    // the oldest item and follows the order of appending.
    if (salad->unnamed_last)
        salad->unnamed_last->next = item;
    else
        salad->unnamed_first = salad->cursor = item;
    salad->unnamed_last = item;
    ++salad->unnamed_count;
    return item;
}

qvSaladItem* GetOrCreateNamed(qvSalad* salad, const char* name, std::size_t length) {
    // The name comes with a length and need not be terminated there, while the tree compares
    // terminated strings.
    const std::string key(name, length);
    // Looking first keeps names unique within a salad and spends no page space on a name already
    // stored. An existing item comes back with its kind and value untouched.
    if (qvSaladItem* found = FindNamed(salad->named, key.c_str())) return found;
    const char* copy = CopyString(salad->store, key.c_str(), key.size());
    if (!copy) {
        SetError(kOutOfSalads);
        return nullptr;
    }
    qvSaladItem* item = NewItem(salad->store);
    item->flags = 1;
    item->name = copy;
    bool grew = false;
    salad->named = Insert(salad->named, item, &grew);
    return item;
}

// Keeps the pointer, not a copy, so the message must stay valid until it is replaced. Null clears
// the error.
void SetError(const char* message) { qv_SystemText_State().salad.error = message; }

void SetErrorPosition(int line, int column) {
    qvSaladState& salads = qv_SystemText_State().salad;
    salads.errorLine = line;
    salads.errorColumn = column;
}

}  // namespace qv_salad_internal

using namespace qv_salad_internal;

// ---- Loading and releasing -----------------------------------------------------------------------------

qvSalad* qv_Salad_LoadFile(const char* file_name, const char* salad_name) {
    const qvSaladFileOps& io = qv_SystemText_State().saladFiles;
    // A null name, missing open or canRead operations, a refusal by canRead and a failed open all
    // end in the same "file not found" error.
    void* file = file_name && io.open && io.canRead && io.canRead() ? io.open(file_name, "rb") : nullptr;
    if (!file) {
        SetError("file not found");
        return nullptr;
    }
    std::string text;
    char piece[4096];
    // Reads until a call returns 0, so the size need not be known beforehand; a short piece does
    // not end the loop.
    for (std::size_t got; (got = io.read(piece, sizeof piece, file)) > 0;) text.append(piece, got);
    io.close(file);
    return qv_Salad_ParseRange(text.c_str(), text.size(), salad_name ? salad_name : file_name);
}

qvSalad* qv_Salad_LoadFileOrCreate(const char* file_name, const char* salad_name) {
    // Any failed load leads to an empty salad, whether the file was not found or its text was not
    // accepted.
    if (qvSalad* loaded = qv_Salad_LoadFile(file_name, salad_name)) return loaded;
    return qv_Salad_Create(salad_name ? salad_name : file_name);
}

qvSalad* qv_Salad_Create(const char* name) {
    qvSalad* root = ClaimStore(name);
    // Success clears an error left by an earlier call, such as the failed load in
    // qv_Salad_LoadFileOrCreate. On failure the message from ClaimStore stays.
    if (root) SetError(nullptr);
    return root;
}

void qv_Salad_Free(qvSalad* root) {
    if (!root) return;
    qvSaladStore* owner = StoreOf(root->store);
    // Only a store's root can be freed, because nested salads share its storage. Freeing releases
    // the whole store, so item, salad and string pointers taken from it become invalid together.
    if (!owner || !owner->inUse || owner->root != root) {
        SetError("Not root salad");
        return;
    }
    ReleaseStore(root->store);
}

qvSalad* qv_Salad_FindByName(const char* name) {
    if (!name) return nullptr;
    // If several stores have the same name, the one in the lowest slot is returned.
    for (qvSaladStore& owner : qv_SystemText_State().salad.stores)
        if (owner.inUse && owner.name && std::strcmp(owner.name, name) == 0) return owner.root;
    return nullptr;
}

const char* qv_Salad_GetStoreName(int index) {
    qvSaladStore* owner = StoreOf(index);
    return owner && owner->inUse ? owner->name : nullptr;
}

void qv_Salad_ResetState() { qv_ProcessState_Reset(qv_SystemText_State().salad); }

const char* qv_Salad_GetLastError() { return qv_SystemText_State().salad.error; }
void qv_Salad_SetError(const char* message) { qv_salad_internal::SetError(message); }
int qv_Salad_GetErrorLine() { return qv_SystemText_State().salad.errorLine; }
int qv_Salad_GetErrorColumn() { return qv_SystemText_State().salad.errorColumn; }

// ---- Paths -------------------------------------------------------------------------------------------

qvSaladItem* qv_Salad_Find(qvSalad* salad, const char* path, bool advance) {
    if (!salad) return nullptr;
    const std::vector<std::string> components = PathComponents(path);
    // An empty path reads the unnamed list at the cursor, and advance matters only in this case.
    // Stepping past the last item leaves the cursor null, so the next call returns null.
    if (components.empty()) {
        qvSaladItem* item = salad->cursor;
        if (item && advance) salad->cursor = item->next;
        return item;
    }
    qvSalad* current = salad;
    qvSaladItem* item = nullptr;
    for (const std::string& component : components) {
        if (!current) return nullptr;
        item = FindNamed(current->named, component.c_str());
        if (!item) return nullptr;
        // Becomes null for an item that is not a salad. That is fine for the last component, but
        // with "a.b" and a number at "a" the next round returns null.
        current = SaladOf(item);
    }
    return item;
}

qvSaladItem* qv_Salad_GetOrCreate(qvSalad* salad, const char* path) {
    if (!salad) return nullptr;
    const std::vector<std::string> components = PathComponents(path);
    // With an empty path each call appends a new unnamed item, so setting twice gives two items,
    // where a named path would reuse one.
    if (components.empty()) return AppendUnnamed(salad);
    qvSalad* current = salad;
    qvSaladItem* item = nullptr;
    for (std::size_t i = 0; i < components.size(); ++i) {
        item = GetOrCreateNamed(current, components[i].c_str(), components[i].size());
        if (!item) return nullptr;
        if (i + 1 == components.size()) break;
        // An item in the middle of a path must be a salad, so another kind is replaced: setting
        // "a.b" while "a" is a number drops that number and puts a new salad there.
        if (item->kind != kQvSaladSalad) {
            item->kind = kQvSaladSalad;
            item->value.salad = NewSalad(current->store);
        }
        current = item->value.salad;
    }
    return item;
}

bool qv_Salad_Exists(qvSalad* salad, const char* path) {
    if (!salad) return false;
    qvSaladItem* cursor = salad->cursor;
    const bool found = qv_Salad_Find(salad, path, false) != nullptr;
    salad->cursor = cursor;
    return found;
}

qvSalad* qv_Salad_GetSalad(qvSalad* salad, const char* path) { return SaladOf(qv_Salad_Find(salad, path, false)); }

bool qv_Salad_GetNumber(qvSalad* salad, const char* path, float* out) {
    qvSaladItem* item = qv_Salad_Find(salad, path, false);
    // Bound items do not count as numbers here even when bound to a float. On failure *out keeps
    // its value, so a caller can preload a default.
    if (!item || item->kind != kQvSaladNumber || !out) return false;
    *out = item->value.number;
    return true;
}

// Reads through the float version and drops the fraction toward zero: 2.9 gives 2 and -2.9 gives
// -2.
bool qv_Salad_GetNumber(qvSalad* salad, const char* path, std::int32_t* out) {
    float value = 0.0f;
    if (!out || !qv_Salad_GetNumber(salad, path, &value)) return false;
    *out = static_cast<std::int32_t>(value);
    return true;
}

bool qv_Salad_NextNumber(qvSalad* salad, float* out) {
    // The cursor moves on before the kind is checked, so an item of another kind is consumed
    // although the call returns false.
    qvSaladItem* item = qv_Salad_Find(salad, nullptr, true);
    if (!item || item->kind != kQvSaladNumber || !out) return false;
    *out = item->value.number;
    return true;
}

bool qv_Salad_NextNumber(qvSalad* salad, std::int32_t* out) {
    float value = 0.0f;
    // Testing out first keeps a null pointer from using up an item.
    if (!out || !qv_Salad_NextNumber(salad, &value)) return false;
    *out = static_cast<std::int32_t>(value);
    return true;
}

bool qv_Salad_NextString(qvSalad* salad, const char** out) {
    qvSaladItem* item = qv_Salad_Find(salad, nullptr, true);
    if (!item || item->kind != kQvSaladString || !out) return false;
    *out = item->value.string;
    return true;
}

int qv_Salad_ReadStrings(qvSalad* salad, const char* path, const char** out, int max) {
    qvSalad* list = FindSaladAt(salad, path);
    if (!list || !out) return 0;
    // Reading starts at the first unnamed item wherever the cursor stood. It ends at max or at the
    // first item of another kind, and the cursor stays on the first item not read.
    list->cursor = list->unnamed_first;
    int count = 0;
    while (count < max && list->cursor && list->cursor->kind == kQvSaladString) qv_Salad_NextString(list, &out[count++]);
    return count;
}

int qv_Salad_ReadFloats(qvSalad* salad, const char* path, float* out, int max) {
    qvSalad* list = FindSaladAt(salad, path);
    if (!list || !out) return 0;
    list->cursor = list->unnamed_first;
    int count = 0;
    while (count < max && list->cursor && list->cursor->kind == kQvSaladNumber) qv_Salad_NextNumber(list, &out[count++]);
    return count;
}

int qv_Salad_ReadInts(qvSalad* salad, const char* path, std::int32_t* out, int max) {
    qvSalad* list = FindSaladAt(salad, path);
    if (!list || !out) return 0;
    list->cursor = list->unnamed_first;
    int count = 0;
    while (count < max && list->cursor && list->cursor->kind == kQvSaladNumber) qv_Salad_NextNumber(list, &out[count++]);
    return count;
}

bool qv_Salad_ReadVector3(qvSalad* salad, const char* path, float* xyz) {
    if (!xyz) return false;
    float values[3];
    // Goes through a local array so that a list with fewer than three leading numbers leaves xyz
    // unchanged. Numbers after the third are ignored.
    if (qv_Salad_ReadFloats(salad, path, values, 3) != 3) return false;
    xyz[0] = values[0];
    xyz[1] = values[1];
    xyz[2] = values[2];
    return true;
}

bool qv_Salad_ForEachSalad(qvSalad* salad, bool (*callback)(qvSalad* salad, void* user), void* user) {
    bool result = false;
    if (!salad || !callback) return result;
    // Visits unnamed salads only and leaves the cursor alone. A callback returning true stops the
    // walk and makes the result true. The next link is read after the callback, so the callback
    // must not free the store.
    for (qvSaladItem* item = salad->unnamed_first; item; item = item->next) {
        if (item->kind != kQvSaladSalad) continue;
        result = callback(item->value.salad, user);
        if (result) break;
    }
    return result;
}

// ---- Setting and binding -------------------------------------------------------------------------------

bool qv_Salad_SetString(qvSalad* salad, const char* path, const char* text) {
    qvSaladItem* item = qv_Salad_GetOrCreate(salad, path);
    if (!item || !text) return false;
    // The copy is made before the item changes, so an item that already had a value keeps it when
    // the store has no room. The bytes of a replaced string stay in their page until the store is
    // released.
    const char* copy = CopyString(item->store, text, std::strlen(text));
    if (!copy) return false;
    item->kind = kQvSaladString;
    item->value.string = copy;
    return true;
}

bool qv_Salad_SetNumber(qvSalad* salad, const char* path, float value) {
    qvSaladItem* item = qv_Salad_GetOrCreate(salad, path);
    if (!item) return false;
    item->kind = kQvSaladNumber;
    item->value.number = value;
    return true;
}

bool qv_Salad_SetNumber(qvSalad* salad, const char* path, std::int32_t value) {
    // Numbers are stored as float, which is exact for integers up to 16,777,216 in magnitude;
    // 16,777,217 reads back as 16,777,216.
    return qv_Salad_SetNumber(salad, path, static_cast<float>(value));
}

bool qv_Salad_SetNumber(qvSalad* salad, const char* path, std::uint8_t value) {
    return qv_Salad_SetNumber(salad, path, static_cast<float>(value));
}

bool qv_Salad_BindString(qvSalad* salad, const char* path, const char** variable) {
    qvSaladItem* item = qv_Salad_GetOrCreate(salad, path);
    if (!item || !variable) return false;
    // A string set earlier is handed to the variable before the item turns into a binding. The
    // item then holds the variable's address, so the variable must outlive the binding.
    if (item->kind == kQvSaladString) *variable = item->value.string;
    item->kind = kQvSaladBoundString;
    item->value.bound_string = variable;
    return true;
}

bool qv_Salad_BindFloat(qvSalad* salad, const char* path, float* variable) {
    qvSaladItem* item = qv_Salad_GetOrCreate(salad, path);
    if (!item || !variable) return false;
    if (item->kind == kQvSaladNumber) *variable = item->value.number;
    item->kind = kQvSaladBoundFloat;
    item->value.bound_float = variable;
    return true;
}

bool qv_Salad_BindInt(qvSalad* salad, const char* path, std::int32_t* variable) {
    qvSaladItem* item = qv_Salad_GetOrCreate(salad, path);
    if (!item || !variable) return false;
    if (item->kind == kQvSaladNumber) *variable = static_cast<std::int32_t>(item->value.number);
    // The first binding gives kQvSaladBoundInt; binding an item that already has that kind gives
    // kQvSaladBoundInt2. The stored number has to be read above, before the kind changes.
    item->kind = item->kind == kQvSaladBoundInt ? kQvSaladBoundInt2 : kQvSaladBoundInt;
    item->value.bound_int = variable;
    return true;
}

void qv_Salad_SetValueFromText(qvSaladItem* item, const char* text) {
    if (item && text) SetItemFromText(item, text);
}
