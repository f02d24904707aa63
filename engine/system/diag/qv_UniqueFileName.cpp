// Numbered file names.
#include "engine/system/diag/qv_UniqueFileName.h"

#include "engine/system/diag/qv_Log.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kNumbers = 1000000;
constexpr std::size_t kDigits = 6;

bool Exists(const char* name) {
    const qvLogFileIO& io = qv_Log_GetFileIO();
    void* file = io.open(name, "rb");
    if (!file) return false;
    io.close(file);
    return true;
}

// A name with its "%" opened up into six places, each try writing its digits there.
class NumberedName {
public:
    // False when name has no "%" (nothing to number) or the buffer is too small.
    bool Open(char* name, std::size_t capacity, bool* has_mark) {
        m_name = name;
        m_mark = name ? std::strchr(name, '%') : nullptr;
        *has_mark = m_mark != nullptr;
        if (!m_mark) return false;
        m_length = std::strlen(name);
        if (m_length + kDigits - 1 >= capacity) return false;
        std::memmove(m_mark + kDigits, m_mark + 1, m_length - static_cast<std::size_t>(m_mark - name));
        return true;
    }
    void Write(int number) {
        char digits[kDigits + 1];
        std::snprintf(digits, sizeof digits, "%06d", number);
        std::memcpy(m_mark, digits, kDigits);
    }
    // The first number from first on whose name does not exist; -1 when all are taken.
    int FindFree(int first) {
        for (int number = first; number < kNumbers; ++number) {
            Write(number);
            if (!Exists(m_name)) return number;
        }
        return -1;
    }
    // Puts the "%" back.
    void Restore() {
        std::memmove(m_mark + 1, m_mark + kDigits, m_length - static_cast<std::size_t>(m_mark - m_name));
        *m_mark = '%';
    }

private:
    char* m_name = nullptr;
    char* m_mark = nullptr;
    std::size_t m_length = 0;
};

}  // namespace

bool qv_MakeNumberedFileName(char* name, std::size_t capacity) {
    NumberedName numbered;
    bool has_mark = false;
    if (!numbered.Open(name, capacity, &has_mark)) return name && !has_mark;
    if (numbered.FindFree(0) >= 0) return true;
    numbered.Restore();
    return false;
}

bool qv_File_CreateUniqueFile(char* name, std::size_t capacity, void** handle) {
    if (!name || !handle) return false;
    const qvLogFileIO& io = qv_Log_GetFileIO();
    NumberedName numbered;
    bool has_mark = false;
    if (!numbered.Open(name, capacity, &has_mark)) {
        if (has_mark) return false;
        *handle = io.open(name, "wb");
        return true;
    }
    for (int number = numbered.FindFree(0); number >= 0; number = numbered.FindFree(number + 1)) {
        if (void* file = io.open(name, "wbx")) {
            *handle = file;
            return true;
        }
        // Taken since the search looked: try the next number. Otherwise the file cannot be made.
        if (!Exists(name)) {
            *handle = nullptr;
            return true;
        }
    }
    numbered.Restore();
    return false;
}
