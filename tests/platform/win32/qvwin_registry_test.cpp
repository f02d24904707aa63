// The headless registry: key paths, typed values, enumeration, deletion and the per-root files.
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Registry.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qvwin_registry_test {

// Keeps the registry in memory and empties it around each test, so keys do not pass from one test
// to the next and the user's own registry files stay out of it.
class QvWinRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        qvWin_Reg_SetMemoryOnly(true);
        qvWin_Reg_Clear();
    }
    // Also runs for the derived file fixture, which turns files on. It runs before the members are
    // destroyed, so the temporary folder is still there while the registry goes back to memory
    // only.
    void TearDown() override {
        qvWin_Reg_SetMemoryOnly(true);
        qvWin_Reg_Clear();
    }
    // Uses EXPECT because ASSERT needs a function that returns void. After a failure the test goes
    // on with whatever key holds, null unless the call wrote to it.
    static qvWinHKEY Create(const char* path, const char* class_name = nullptr) {
        qvWinHKEY key = nullptr;
        EXPECT_EQ(qvWin_RegCreateKeyEx(QVWIN_HKEY_CURRENT_USER, path, class_name, 0, QVWIN_KEY_ALL_ACCESS, &key, nullptr),
                  0);
        return key;
    }
    // The stored size is the text without its terminator, so "abc" takes 3 bytes and a reader must
    // go by the size. A null name writes the key's default value.
    static std::int32_t SetText(qvWinHKEY key, const char* name, const char* text) {
        return qvWin_RegSetValueEx(key, name, QVWIN_REG_SZ, reinterpret_cast<const std::uint8_t*>(text),
                                   static_cast<std::uint32_t>(std::strlen(text)));
    }
};

TEST_F(QvWinRegistry, PathsThatCouldLeaveTheirKeyAreRefused) {
    // Covers a leading separator of either kind, an empty name between separators, and "." or ".."
    // as a whole name at the start, in the middle or alone.
    const char* refused[] = {"\\Software", "/Software", "Software\\..\\Other", "Software\\.\\x", "a\\\\b", "..", "."};
    for (const char* path : refused) {
        qvWinHKEY key = nullptr;
        EXPECT_EQ(qvWin_RegCreateKeyEx(QVWIN_HKEY_CURRENT_USER, path, nullptr, 0, QVWIN_KEY_ALL_ACCESS, &key, nullptr),
                  static_cast<std::int32_t>(QVWIN_ERROR_INVALID_PARAMETER))
            << path;
        EXPECT_EQ(key, nullptr);
        // None of these keys exists, so an answer of FILE_NOT_FOUND would mean that the path was
        // looked up first. Open and delete must refuse the path itself, just as create does.
        EXPECT_EQ(qvWin_RegOpenKeyEx(QVWIN_HKEY_CURRENT_USER, path, 0, QVWIN_KEY_READ, &key),
                  static_cast<std::int32_t>(QVWIN_ERROR_INVALID_PARAMETER))
            << path;
        EXPECT_EQ(qvWin_RegDeleteKey(QVWIN_HKEY_CURRENT_USER, path), static_cast<std::int32_t>(QVWIN_ERROR_INVALID_PARAMETER))
            << path;
    }
    // A trailing separator and '/' between names are accepted.
    qvWinHKEY a = Create("Software/Ferrowood\\");
    qvWinHKEY b = nullptr;
    EXPECT_EQ(qvWin_RegOpenKeyEx(QVWIN_HKEY_CURRENT_USER, "SOFTWARE\\ferrowood", 0, QVWIN_KEY_READ, &b), 0);
    qvWin_RegCloseKey(a);
    qvWin_RegCloseKey(b);
}

TEST_F(QvWinRegistry, ValuesKeepTypeAndSizeAndNamesIgnoreCase) {
    qvWinHKEY key = Create("Software\\Game", "DATA");
    ASSERT_EQ(SetText(key, "Name", "abc"), 0);
    const std::uint32_t dword = 0x11223344;
    ASSERT_EQ(qvWin_RegSetValueEx(key, "Count", QVWIN_REG_DWORD, reinterpret_cast<const std::uint8_t*>(&dword), 4), 0);

    std::uint32_t type = 0, size = 0;
    // A null buffer asks for type and size alone, which lets a caller allocate before reading.
    ASSERT_EQ(qvWin_RegQueryValueEx(key, "NAME", &type, nullptr, &size), 0);
    EXPECT_EQ(type, QVWIN_REG_SZ);
    EXPECT_EQ(size, 3u);
    std::uint8_t small[2];
    size = sizeof small;
    // Two bytes cannot hold three. The call fails, but still reports the needed size, so the
    // caller can try again with enough room.
    EXPECT_EQ(qvWin_RegQueryValueEx(key, "name", &type, small, &size), static_cast<std::int32_t>(QVWIN_ERROR_MORE_DATA));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(qvWin_RegQueryValueEx(key, "missing", &type, nullptr, &size), static_cast<std::int32_t>(QVWIN_ERROR_FILE_NOT_FOUND));

    char class_name[16];
    std::uint32_t class_chars = sizeof class_name, values = 0, longest_name = 0, largest = 0;
    ASSERT_EQ(qvWin_RegQueryInfoKey(key, class_name, &class_chars, nullptr, nullptr, &values, &longest_name, &largest), 0);
    EXPECT_STREQ(class_name, "DATA");
    EXPECT_EQ(values, 2u);
    // The longest name is "Count" with 5 characters, against 4 for "Name". The largest value is
    // the 4-byte number, against 3 bytes of text.
    EXPECT_EQ(longest_name, 5u);
    EXPECT_EQ(largest, 4u);

    // A read-only handle cannot write.
    qvWinHKEY reader = nullptr;
    // Access belongs to the handle, not to the key: "key" is still open with full access while
    // "reader" is refused.
    ASSERT_EQ(qvWin_RegOpenKeyEx(QVWIN_HKEY_CURRENT_USER, "Software\\Game", 0, QVWIN_KEY_READ, &reader), 0);
    EXPECT_EQ(SetText(reader, "Name", "x"), static_cast<std::int32_t>(QVWIN_ERROR_ACCESS_DENIED));
    qvWin_RegCloseKey(reader);
    qvWin_RegCloseKey(key);
}

TEST_F(QvWinRegistry, SubkeysEnumerateInNameOrderValuesInWriteOrder) {
    qvWinHKEY key = Create("Order");
    // Each handle is closed at once; the subkeys stay, since closing does not delete.
    for (const char* name : {"beta", "Alpha", "gamma"}) qvWin_RegCloseKey(Create((std::string("Order\\") + name).c_str()));
    for (const char* name : {"z", "a"}) SetText(key, name, "v");

    std::string keys;
    char name[8];
    for (std::uint32_t i = 0;; ++i) {
        // Holds the buffer size on the way in and is passed by pointer, so the call may change it.
        // It is set again on each round, or a shorter size could make a later name fail.
        std::uint32_t chars = sizeof name;
        const std::int32_t r = qvWin_RegEnumKeyEx(key, i, name, &chars);
        // The loop has no bound of its own and ends here. Any other failure stops the test on the
        // next line.
        if (r == static_cast<std::int32_t>(QVWIN_ERROR_NO_MORE_ITEMS)) break;
        ASSERT_EQ(r, 0);
        keys += std::string(name) + ",";
    }
    EXPECT_EQ(keys, "Alpha,beta,gamma,");
    std::uint32_t chars = 3;  // too small for "gamma"
    EXPECT_EQ(qvWin_RegEnumKeyEx(key, 2, name, &chars), static_cast<std::int32_t>(QVWIN_ERROR_MORE_DATA));

    chars = sizeof name;
    // "z" was written first and comes first, although "a" would sort before it.
    ASSERT_EQ(qvWin_RegEnumValue(key, 0, name, &chars, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(name, "z");
    qvWin_RegCloseKey(key);
}

TEST_F(QvWinRegistry, KeysWithSubkeysAreNotDeletedAndDeletedKeysReadAsDeleted) {
    qvWinHKEY parent = Create("Tree");
    qvWinHKEY child = Create("Tree\\Leaf");
    // Refused while Leaf exists; once Leaf is gone, the same call succeeds below. A whole tree
    // therefore has to be deleted from the leaves up.
    EXPECT_EQ(qvWin_RegDeleteKey(QVWIN_HKEY_CURRENT_USER, "Tree"), static_cast<std::int32_t>(QVWIN_ERROR_ACCESS_DENIED));
    EXPECT_EQ(qvWin_RegDeleteKey(parent, "Leaf"), 0);
    // The handle outlives its key. Using it gives KEY_DELETED, and it still has to be closed,
    // which succeeds further down.
    EXPECT_EQ(SetText(child, "v", "x"), static_cast<std::int32_t>(QVWIN_ERROR_KEY_DELETED));
    EXPECT_EQ(qvWin_RegDeleteKey(QVWIN_HKEY_CURRENT_USER, "Tree"), 0);
    EXPECT_EQ(qvWin_RegCloseKey(child), 0);
    EXPECT_EQ(qvWin_RegCloseKey(parent), 0);
    // A closed handle is recognised as such and refused on the second close.
    EXPECT_EQ(qvWin_RegCloseKey(parent), static_cast<std::int32_t>(QVWIN_ERROR_INVALID_HANDLE));
}

// Runs the registry against real files in a temporary folder. Members are built before SetUp, so
// XDG_CONFIG_HOME already points there when files are turned on. SetUp replaces the base version,
// which would choose memory only.
class QvWinRegistryFiles : public QvWinRegistry {
protected:
    void SetUp() override {
        qvWin_Reg_SetMemoryOnly(false);
        qvWin_Reg_Clear();
    }
    std::string File() const { return m_folder + "/ferrowood/registry/HKEY_CURRENT_USER.reg"; }
    qv_test::TempFolder m_config{"qvwin_reg"};
    const std::string& m_folder = m_config.Path();
    qv_test::ScopedEnv m_env{"XDG_CONFIG_HOME", m_folder.c_str()};
};

TEST_F(QvWinRegistryFiles, ARootIsWrittenOnCloseAndReadBack) {
    // Names and data hold what a line-based text file cannot take as it is: blanks, which separate
    // the fields of a line, a line end and a zero byte. They must come back unchanged.
    qvWinHKEY key = Create("Software\\Odd Name%", "DATA");
    const std::uint8_t bytes[] = {0, 1, 0xFF, ' ', '\n'};
    ASSERT_EQ(qvWin_RegSetValueEx(key, "bin value", QVWIN_REG_BINARY, bytes, sizeof bytes), 0);
    ASSERT_EQ(SetText(key, nullptr, "default"), 0);
    ASSERT_EQ(qvWin_RegCloseKey(key), 0);

    struct stat st{};
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    // Readable and writable by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    qvWin_Reg_Clear();  // forget memory: the next use reads the file
    ASSERT_EQ(qvWin_RegOpenKeyEx(QVWIN_HKEY_CURRENT_USER, "software\\odd name%", 0, QVWIN_KEY_READ, &key), 0);
    std::uint8_t read[16];
    std::uint32_t type = 0, size = sizeof read;
    ASSERT_EQ(qvWin_RegQueryValueEx(key, "BIN VALUE", &type, read, &size), 0);
    EXPECT_EQ(type, QVWIN_REG_BINARY);
    // Must hold before the bytes are compared, hence ASSERT. The data contains a zero byte, so it
    // is compared by size and not as text.
    ASSERT_EQ(size, sizeof bytes);
    EXPECT_EQ(std::memcmp(read, bytes, sizeof bytes), 0);
    size = sizeof read;
    // An empty name reads the value that was written above with a null name.
    ASSERT_EQ(qvWin_RegQueryValueEx(key, "", &type, read, &size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), size), "default");
    char class_name[8];
    std::uint32_t chars = sizeof class_name;
    ASSERT_EQ(qvWin_RegQueryInfoKey(key, class_name, &chars, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(class_name, "DATA");
    qvWin_RegCloseKey(key);
}

TEST_F(QvWinRegistryFiles, ADamagedFileIsMovedAsideAndTheRootStartsEmpty) {
    // The test puts its own file in place before the registry has saved anything, so it has to
    // make the folder as well.
    std::system(("mkdir -p '" + m_folder + "/ferrowood/registry'").c_str());
    // The key line is well formed, but the data of its value cannot be read. One bad line rejects
    // the whole file, so even "Software" is not found below.
    std::ofstream(File()) << "QVREG 1\nK =Software =\nV =x 1 =zz\n";
    testing::internal::CaptureStderr();
    qvWinHKEY key = nullptr;
    EXPECT_EQ(qvWin_RegOpenKeyEx(QVWIN_HKEY_CURRENT_USER, "Software", 0, QVWIN_KEY_READ, &key),
              static_cast<std::int32_t>(QVWIN_ERROR_FILE_NOT_FOUND));
    // The caller just sees a missing key; the message on stderr is what tells of the damage.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("damaged"), std::string::npos);
    struct stat st{};
    // The rejected file is kept under a new name, so a later save cannot overwrite what was in it.
    EXPECT_EQ(stat((File() + ".corrupt").c_str(), &st), 0);
}

// Keys nest at most QVWIN_REG_MAX_DEPTH levels below their root: a file with a deeper key is damaged
// (a key 200,000 deep would end the process when freed), and no call makes one that the next start could
// not read back.
TEST_F(QvWinRegistryFiles, KeysNestAtMostTheDepthLimit) {
    // Joins the given number of one-letter keys: path(3) is "k\\k\\k".
    auto path = [](int levels) {
        std::string text = "k";
        for (int i = 1; i < levels; ++i) text += "\\k";
        return text;
    };
    std::system(("mkdir -p '" + m_folder + "/ferrowood/registry'").c_str());
    std::ofstream(File()) << "QVREG 1\nK =" << path(200000) << " =\n";
    testing::internal::CaptureStderr();
    qvWinHKEY key = nullptr;
    EXPECT_EQ(qvWin_RegOpenKeyEx(QVWIN_HKEY_CURRENT_USER, "k", 0, QVWIN_KEY_READ, &key),
              static_cast<std::int32_t>(QVWIN_ERROR_FILE_NOT_FOUND));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("damaged"), std::string::npos);

    const int limit = static_cast<int>(QVWIN_REG_MAX_DEPTH);
    // One call makes all the levels in between. It also shows that the root can be used again
    // after its file was rejected.
    key = Create(path(limit).c_str());
    ASSERT_NE(key, nullptr);
    qvWinHKEY deeper = nullptr;
    // Depth counts from the root, not from the handle: one more level under a key at the limit is
    // refused, just like the full path of limit + 1 below.
    EXPECT_EQ(qvWin_RegCreateKeyEx(key, "k", nullptr, 0, QVWIN_KEY_ALL_ACCESS, &deeper, nullptr),
              static_cast<std::int32_t>(QVWIN_ERROR_INVALID_PARAMETER));
    EXPECT_EQ(qvWin_RegCreateKeyEx(QVWIN_HKEY_CURRENT_USER, path(limit + 1).c_str(), nullptr, 0, QVWIN_KEY_ALL_ACCESS,
                                   &deeper, nullptr),
              static_cast<std::int32_t>(QVWIN_ERROR_INVALID_PARAMETER));
    EXPECT_EQ(deeper, nullptr);
    ASSERT_EQ(qvWin_RegCloseKey(key), 0);
    // With memory forgotten, the open below must read the file. If saving and loading disagreed by
    // one level about the limit, the file would be taken for damaged here.
    qvWin_Reg_Clear();
    EXPECT_EQ(qvWin_RegOpenKeyEx(QVWIN_HKEY_CURRENT_USER, path(limit).c_str(), 0, QVWIN_KEY_READ, &key), 0)
        << "the deepest key allowed is saved and read back";
    qvWin_RegCloseKey(key);
}

}  // namespace qvwin_registry_test
