// Registry access: values, open-key records, and copying, renaming and deleting key trees. The key
// store runs in memory only.
#include "engine/system/platform/qv_Registry.h"
#include "platform/win32/qvWin_Messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv_registry_test {

const qvWinHKEY kUser = QVWIN_HKEY_CURRENT_USER;

// Fixture that gives each test an empty key store. The store and the list of open records belong
// to the process, not to the test object, so they are reset around every test.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // Memory-only mode goes on first, so that the clear and all later writes run in it.
        qvWin_Reg_SetMemoryOnly(true);
        qvWin_Reg_Clear();
    }
    void TearDown() override {
        // Records can still be open when a test ends, as root and first are in the enumeration
        // test. Without this reset they could upset a later test that expects an empty list of
        // open keys.
        qv_Reg_ResetState();
        qvWin_Reg_Clear();
    }
    static std::string ReadText(const char* path, const char* name) {
        char buffer[300] = {};
        // The size goes in as the room available and comes back as the bytes stored. Text is
        // stored without its zero, so the result is built from that count.
        std::uint32_t size = sizeof buffer - 1;
        // The marker keeps a failed read apart from a value that is present but empty.
        if (!qv_Reg_ReadValue(path, kUser, name, buffer, &size)) return "<none>";
        return std::string(buffer, size);
    }
    static std::vector<std::string> SubkeysOf(const char* path) {
        std::vector<std::string> names;
        qvRegKey* key = qv_Reg_OpenKey(path, kUser, true);
        if (!key) return {"<none>"};
        char name[QVWIN_REG_MAX_KEY_NAME + 1];
        for (std::uint32_t i = 0;; ++i) {
            // The call replaces this count with the length of the name it found, so it is set anew
            // each round. Left at 4 after "Body", it would be too small for "Engine".
            std::uint32_t chars = sizeof name;
            if (qvWin_RegEnumKeyEx(key->key, i, name, &chars) != 0) break;
            names.emplace_back(name);
        }
        qv_Reg_CloseKey(key);
        return names;
    }
    // Settings\Car with two values and a three-level tree beneath.
    static void MakeTree(const char* root) {
        // A failed ASSERT leaves just this helper; the calling test carries on.
        const std::string base = root;
        ASSERT_TRUE(qv_Reg_WriteString(base.c_str(), kUser, "Name", "Rustbucket"));
        ASSERT_TRUE(qv_Reg_WriteDword(base.c_str(), kUser, "Wheels", 4));
        // Each key stores its own path relative to the root in "Level", so a test can tell which
        // key a copied or moved value came from.
        for (const char* child : {"\\Engine", "\\Engine\\Turbo", "\\Engine\\Turbo\\Valve", "\\Paint", "\\Body"}) {
            ASSERT_TRUE(qv_Reg_WriteString((base + child).c_str(), kUser, "Level", child));
        }
    }
};

TEST_F(Registry, ValuesAreWrittenAndReadBack) {
    ASSERT_TRUE(qv_Reg_WriteString("Software\\Game", kUser, "Text", "abc"));
    std::uint32_t type = 0, size = 0;
    qvRegKey* key = qv_Reg_OpenKey("Software\\Game", kUser, true);
    ASSERT_NE(key, nullptr);
    // With no data buffer the query reports just the type and the size.
    ASSERT_EQ(qvWin_RegQueryValueEx(key->key, "Text", &type, nullptr, &size), 0);
    EXPECT_EQ(type, QVWIN_REG_SZ);
    EXPECT_EQ(size, 3u);  // the text without its zero
    qv_Reg_CloseKey(key);
    EXPECT_EQ(ReadText("Software\\Game", "Text"), "abc");

    // The key the writer had to make has the class "DATA".
    qvWinHKEY handle = nullptr;
    ASSERT_EQ(qvWin_RegOpenKeyEx(kUser, "Software\\Game", 0, QVWIN_KEY_READ, &handle), 0);
    char class_name[8];
    std::uint32_t chars = sizeof class_name;
    ASSERT_EQ(qvWin_RegQueryInfoKey(handle, class_name, &chars, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(class_name, "DATA");
    qvWin_RegCloseKey(handle);

    ASSERT_TRUE(qv_Reg_WriteDword("Software\\Game", kUser, "Count", 0xA1B2C3D4));
    std::uint32_t value = 0;
    ASSERT_TRUE(qv_Reg_ReadDword("Software\\Game", kUser, "Count", &value));
    EXPECT_EQ(value, 0xA1B2C3D4u);
    // The zero in the middle shows that binary data is not cut off as text would be.
    const std::uint8_t blob[] = {1, 2, 0, 3};
    ASSERT_TRUE(qv_Reg_WriteBinary("Software\\Game", kUser, "Blob", blob, sizeof blob));
    std::uint8_t read[8];
    size = sizeof read;
    ASSERT_TRUE(qv_Reg_ReadValue("Software\\Game", kUser, "Blob", read, &size));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(read, blob, 4), 0);
    // Two bytes of room for a four-byte value: the read fails as a whole instead of reporting a
    // shortened value as success.
    size = 2;
    EXPECT_FALSE(qv_Reg_ReadValue("Software\\Game", kUser, "Blob", read, &size));  // too small

    EXPECT_TRUE(qv_Reg_DeleteValue("Software\\Game", kUser, "Blob"));
    EXPECT_FALSE(qv_Reg_DeleteValue("Software\\Game", kUser, "Blob"));
    EXPECT_FALSE(qv_Reg_DeleteValue("Software\\Missing", kUser, "Blob"));
    EXPECT_FALSE(qv_Reg_ReadDword("Software\\Game", kUser, "Nothing", &value));
}

TEST_F(Registry, OpenRecordsFormOneListThatCloseUnlinks) {
    EXPECT_EQ(qv_Reg_OpenKey("Missing", kUser, true), nullptr);  // read-only never creates
    EXPECT_FALSE(qv_Reg_KeyExists(kUser, "Missing"));

    MakeTree("Settings\\Car");
    qvRegKey* a = qv_Reg_OpenKey("Settings\\Car", kUser, true);
    qvRegKey* b = qv_Reg_OpenKey("Settings\\New", kUser, false);  // made
    qvRegKey* c = qv_Reg_OpenKey("Settings", kUser, false);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(qv_Reg_KeyExists(kUser, "Settings\\New"));
    // New records go in at the head, so opening a, b and c in turn gives the list c, b, a.
    EXPECT_EQ(qv_Reg_GetOpenKeys(), c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_STREQ(a->path, "Settings\\Car");
    // Engine, Paint and Body; Turbo and Valve lie deeper and are not counted.
    EXPECT_EQ(a->subkeys, 3u);
    EXPECT_EQ(a->values, 2u);
    EXPECT_EQ(a->max_value_name_chars, 6u);   // "Wheels"
    EXPECT_EQ(a->max_value_bytes, 10u);       // "Rustbucket"
    EXPECT_EQ(a->max_subkey_chars, 6u);       // "Engine"
    EXPECT_EQ(b->subkeys + b->values + b->max_value_bytes, 0u);  // just created: nothing queried

    // Closing b takes a record from the middle, c then takes the head, and a the last one left, so
    // each way of unlinking is covered.
    qv_Reg_CloseKey(b);
    EXPECT_EQ(c->next, a);
    qv_Reg_CloseKey(c);
    EXPECT_EQ(qv_Reg_GetOpenKeys(), a);
    qv_Reg_CloseKey(a);
    EXPECT_EQ(qv_Reg_GetOpenKeys(), nullptr);
}

TEST_F(Registry, SubkeysAndValuesAreEnumeratedThroughRecords) {
    MakeTree("Settings\\Car");
    qvRegKey* car = qv_Reg_OpenKey("Settings\\Car", kUser, true);
    ASSERT_NE(car, nullptr);
    std::vector<std::string> paths;
    // The number of subkeys is not asked for: an index past the last one gives null and ends the
    // loop. Each record is closed before the next is opened, while car stays open throughout.
    for (std::uint32_t i = 0;; ++i) {
        qvRegKey* sub = qv_Reg_OpenSubKey(car, kUser, i, true);
        if (!sub) break;
        paths.emplace_back(sub->path);
        qv_Reg_CloseKey(sub);
    }
    // The names come back in alphabetical order, although MakeTree creates Engine before Paint and
    // Body.
    EXPECT_EQ(paths, (std::vector<std::string>{"Settings\\Car\\Body", "Settings\\Car\\Engine", "Settings\\Car\\Paint"}));

    char name[16];
    std::uint32_t type = 0;
    ASSERT_TRUE(qv_Reg_EnumValueName(car, 1, name, sizeof name, &type));
    EXPECT_STREQ(name, "Wheels");
    EXPECT_EQ(type, QVWIN_REG_DWORD);
    EXPECT_FALSE(qv_Reg_EnumValueName(car, 2, name, sizeof name, &type));
    qv_Reg_CloseKey(car);

    // Below a root itself the subkey's path is its name alone.
    qvRegKey* root = qv_Reg_OpenKey("", kUser, true);
    // The empty path opens the root itself. Joining it to the name with a backslash would give
    // "\Settings", a form that the path checks refuse.
    qvRegKey* first = qv_Reg_OpenSubKey(root, kUser, 0, true);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->path, "Settings");
}

TEST_F(Registry, ReadOpenValueFillsTheSharedBufferAndClosesTheKey) {
    // A null name stands for the key's unnamed default value.
    ASSERT_TRUE(qv_Reg_WriteString("Classes\\http\\shell", kUser, nullptr, "open"));
    // 257 bytes is one more than the reader accepts.
    ASSERT_TRUE(qv_Reg_WriteString("Classes\\big", kUser, nullptr, std::string(257, 'x').c_str()));
    qvWinHKEY key = nullptr;
    ASSERT_EQ(qvWin_RegOpenKeyEx(kUser, "Classes\\http\\shell", 0, QVWIN_KEY_READ, &key), 0);
    // The reader takes over the handle and closes it, so after a successful read the caller must
    // not use or close it again. The text is left in the shared result buffer.
    ASSERT_TRUE(qv_Reg_ReadOpenValue(key, nullptr));
    EXPECT_STREQ(qv_Reg_GetResultBuffer(), "open");
    EXPECT_EQ(qvWin_RegCloseKey(key), static_cast<std::int32_t>(QVWIN_ERROR_INVALID_HANDLE));  // already closed

    ASSERT_EQ(qvWin_RegOpenKeyEx(kUser, "Classes\\big", 0, QVWIN_KEY_READ, &key), 0);
    EXPECT_FALSE(qv_Reg_ReadOpenValue(key, nullptr));  // more than 256 bytes
}

TEST_F(Registry, CopyTreeCopiesEverythingButNeverOverwrites) {
    MakeTree("Settings\\Car");
    // Backup does not exist yet, so the copy has to create the missing parent as well.
    ASSERT_TRUE(qv_Reg_CopyTree(kUser, "Settings\\Car", kUser, "Backup\\Car"));
    EXPECT_EQ(ReadText("Backup\\Car", "Name"), "Rustbucket");
    std::uint32_t wheels = 0;
    EXPECT_TRUE(qv_Reg_ReadDword("Backup\\Car", kUser, "Wheels", &wheels));
    EXPECT_EQ(wheels, 4u);
    EXPECT_EQ(ReadText("Backup\\Car\\Engine\\Turbo\\Valve", "Level"), "\\Engine\\Turbo\\Valve");
    EXPECT_EQ(SubkeysOf("Backup\\Car"), (std::vector<std::string>{"Body", "Engine", "Paint"}));

    // Onto an existing destination: false, nothing changes.
    ASSERT_TRUE(qv_Reg_WriteString("Other", kUser, "Name", "kept"));
    EXPECT_FALSE(qv_Reg_CopyTree(kUser, "Settings\\Car", kUser, "Other"));
    EXPECT_EQ(ReadText("Other", "Name"), "kept");
    EXPECT_EQ(SubkeysOf("Other"), std::vector<std::string>{});

    // An empty path would name the whole root, so it is refused as a source, just like null and a
    // missing key.
    EXPECT_FALSE(qv_Reg_CopyTree(kUser, "", kUser, "Elsewhere"));
    EXPECT_FALSE(qv_Reg_CopyTree(kUser, nullptr, kUser, "Elsewhere"));
    EXPECT_FALSE(qv_Reg_CopyTree(kUser, "Missing", kUser, "Elsewhere"));
    EXPECT_EQ(qv_Reg_GetOpenKeys(), nullptr);  // every record it opened is closed again
}

TEST_F(Registry, DeleteTreeRemovesEveryLevel) {
    MakeTree("Settings\\Car");
    // A sibling of the deleted tree, to show that the removal stops at the named key and leaves
    // its parent in place.
    ASSERT_TRUE(qv_Reg_WriteString("Settings\\Bike", kUser, "Name", "stays"));
    ASSERT_TRUE(qv_Reg_DeleteTree(kUser, "Settings\\Car"));
    EXPECT_FALSE(qv_Reg_KeyExists(kUser, "Settings\\Car"));
    EXPECT_FALSE(qv_Reg_KeyExists(kUser, "Settings\\Car\\Engine\\Turbo"));
    EXPECT_EQ(SubkeysOf("Settings"), std::vector<std::string>{"Bike"});
    // An empty path opens the root elsewhere; here it is refused, so a blank string cannot wipe
    // everything below the root.
    EXPECT_FALSE(qv_Reg_DeleteTree(kUser, ""));
    EXPECT_FALSE(qv_Reg_DeleteTree(kUser, nullptr));
    EXPECT_EQ(qv_Reg_GetOpenKeys(), nullptr);
}

TEST_F(Registry, RenameMovesTheTreeOrLeavesItWhenTheCopyFails) {
    MakeTree("Settings\\Car");
    // The parent is given as a path, the old and new names as single keys within it. The tree is
    // copied to the new name and the old one removed, so the removal must wait until the copy has
    // succeeded.
    ASSERT_TRUE(qv_Reg_RenameKey(kUser, "Settings", "Car", "Truck"));
    EXPECT_FALSE(qv_Reg_KeyExists(kUser, "Settings\\Car"));
    EXPECT_EQ(ReadText("Settings\\Truck\\Engine\\Turbo\\Valve", "Level"), "\\Engine\\Turbo\\Valve");

    ASSERT_TRUE(qv_Reg_WriteString("Settings\\Van", kUser, "Name", "van"));
    // The copy refuses an existing destination, so the rename stops there: Truck keeps its tree
    // and Van its own value.
    EXPECT_FALSE(qv_Reg_RenameKey(kUser, "Settings", "Truck", "Van"));  // the destination exists
    EXPECT_EQ(ReadText("Settings\\Truck", "Name"), "Rustbucket");
    EXPECT_EQ(ReadText("Settings\\Van", "Name"), "van");

    // Windows limits a key name to 255 characters; a 300-letter name must end in a plain false.
    EXPECT_FALSE(qv_Reg_RenameKey(kUser, "Settings", std::string(300, 'a').c_str(), "b"));
}

TEST_F(Registry, PathsLeavingTheirRootAreRefused) {
    // The second path goes down one level and up two, ending above its root, so looking at the
    // start of a path is not enough. The last two are absolute, one with each kind of slash.
    for (const char* path : {"..\\Escape", "Settings\\..\\..\\x", "\\Absolute", "/etc"}) {
        EXPECT_FALSE(qv_Reg_WriteString(path, kUser, "v", "x")) << path;
        // Opened with creation allowed, so null here means the path was refused and not merely
        // that the key is missing.
        EXPECT_EQ(qv_Reg_OpenKey(path, kUser, false), nullptr) << path;
        EXPECT_FALSE(qv_Reg_KeyExists(kUser, path)) << path;
        EXPECT_FALSE(qv_Reg_DeleteTree(kUser, path)) << path;
    }
    // Settings\.. climbs no higher than the root, yet ".." is still not accepted as a key name.
    EXPECT_FALSE(qv_Reg_RenameKey(kUser, "Settings", "..", "x"));
}

}  // namespace qv_registry_test
