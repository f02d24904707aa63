// Fuzzes the binary string table reader (".bsf") with arbitrary bytes, the way the engine reads one:
// through the string table's file operations (here a table that serves the fuzz input as every file),
// so the header check, the length and the whole-file read run as well as the record parser. The table
// is then looked up, written back out through the same operations and the written file read again;
// the second reading must give a file identical to the first writing's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/locale/qv_StringTableFile.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// ---- A file table over memory: reads serve one input; writes collect into one output ---------------

struct QvFuzzStringFile {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    bool writing = false;
};

struct QvFuzzStringFiles {
    const std::uint8_t* input = nullptr;
    std::size_t input_size = 0;
    std::string written;
    QvFuzzStringFile file;
    bool open = false;
};

QvFuzzStringFiles& QvFuzzFiles() {
    static QvFuzzStringFiles files;
    return files;
}

void* QvFuzzOpen(const char*, const char* mode) {
    QvFuzzStringFiles& files = QvFuzzFiles();
    if (files.open) std::abort();  // the table never holds two files at once
    files.open = true;
    files.file = {};
    files.file.writing = mode && mode[0] == 'w';
    if (files.file.writing) {
        files.written.clear();
    } else {
        files.file.data = files.input;
        files.file.size = files.input_size;
    }
    return &files.file;
}

void* QvFuzzOpenWithExtension(const char* path, const char*, const char* mode) { return QvFuzzOpen(path, mode); }

std::size_t QvFuzzRead(void* buffer, void* handle, std::size_t size) {
    auto* file = static_cast<QvFuzzStringFile*>(handle);
    const std::size_t left = file->at < file->size ? file->size - file->at : 0;
    const std::size_t n = size < left ? size : left;
    if (n) std::memcpy(buffer, file->data + file->at, n);
    file->at += n;
    return n;
}

std::size_t QvFuzzWrite(const void* data, void*, std::size_t size) {
    QvFuzzFiles().written.append(static_cast<const char*>(data), size);
    return size;
}

int QvFuzzSeek(void* handle, long offset, int origin) {
    auto* file = static_cast<QvFuzzStringFile*>(handle);
    const long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<long>(file->at) : static_cast<long>(file->size);
    if (base + offset < 0) return -1;
    file->at = static_cast<std::size_t>(base + offset);
    return 0;
}

std::uint64_t QvFuzzLength(void* handle) { return static_cast<QvFuzzStringFile*>(handle)->size; }

int QvFuzzClose(void*) {
    QvFuzzFiles().open = false;
    return 0;
}

bool QvFuzzRename(const char*, const char*) { return true; }
void QvFuzzRemove(const char*) {}

const qvStringTableFileIO kQvFuzzStringIO = {&QvFuzzOpen, &QvFuzzOpenWithExtension, &QvFuzzRead, &QvFuzzWrite,
                                             &QvFuzzSeek, &QvFuzzLength,           &QvFuzzClose, &QvFuzzRename,
                                             &QvFuzzRemove, nullptr};

// True when a file written by the table holds a tag that starts with "PC_".
bool QvFuzzHasPrefixedTag(const std::string& file) {
    std::size_t at = 16;
    while (at + 4 <= file.size()) {
        const std::size_t tag_units = static_cast<unsigned char>(file[at + 1]);
        const std::size_t text_units =
            static_cast<unsigned char>(file[at + 2]) | static_cast<std::size_t>(static_cast<unsigned char>(file[at + 3])) << 8;
        const std::string tag = file.substr(at + 4, 2 * tag_units);
        if (tag.compare(0, 6, std::string("P\0C\0_\0", 6)) == 0) return true;
        at += 4 + 2 * (tag_units + text_units);
    }
    return false;
}

// ---- Seeds ---------------------------------------------------------------------------------------------

void QvFuzzPutRecord(std::string& out, const std::u16string& tag, const std::u16string& text) {
    out.push_back('\0');
    out.push_back(static_cast<char>(tag.size()));
    qv_fuzz::PutU16(out, static_cast<std::uint32_t>(text.size()));
    for (char16_t unit : tag) qv_fuzz::PutU16(out, unit);
    for (char16_t unit : text) qv_fuzz::PutU16(out, unit);
}

std::string QvFuzzStringFileHeader() {
    std::string out = "QVBT";
    qv_fuzz::PutU16(out, 1);
    qv_fuzz::PutU16(out, 2);
    qv_fuzz::PutU32(out, 16);
    qv_fuzz::PutU32(out, 0);
    return out;
}

std::vector<std::string> QvFuzzStringSeeds() {
    std::string full = QvFuzzStringFileHeader();
    QvFuzzPutRecord(full, u"APPLICATION_TITLE", u"Title");
    QvFuzzPutRecord(full, u"PC_MENU_START", u"Start \u00e9\u4e2d");
    QvFuzzPutRecord(full, u"PS4_MENU_START", u"refused");
    QvFuzzPutRecord(full, u"EMPTY", u"");
    full += "\x07\x07";  // stray bytes between records
    QvFuzzPutRecord(full, u"APPLICATION_TITLE", u"second definition");
    std::string cut = full.substr(0, full.size() - 3);
    return {full, cut, QvFuzzStringFileHeader()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzStringSeeds());
    qv_fuzz::SilenceLog();
    qv_StringTable_SetFileIO(&kQvFuzzStringIO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QvFuzzStringFiles& files = QvFuzzFiles();
    files.input = data;
    files.input_size = size;

    QV::StringTable table;
    if (!table.LoadBinaryStringFile("Strings\\fuzz")) return 0;
    table.GetString(u"APPLICATION_TITLE");
    table.GetStringFromLocTag("menu_start");
    const std::u16string* found = nullptr;
    table.FindString("EMPTY", &found);
    // Also straight from the buffer, into another bank (the first definition wins across banks).
    table.SetCurrentBank(1);
    table.ParseBinaryStringFile(data, size);

    // Written out and read again: the reading of a written file writes the same file.
    if (!table.SaveBinaryStringFile("Strings\\fuzz_out_1.bsf")) std::abort();
    const std::string first = files.written;
    files.input = reinterpret_cast<const std::uint8_t*>(first.data());
    files.input_size = first.size();
    QV::StringTable reread;
    if (first.size() > 16 && !reread.LoadBinaryStringFile("Strings\\fuzz_out_1")) std::abort();
    if (!reread.SaveBinaryStringFile("Strings\\fuzz_out_2.bsf")) std::abort();
    // A platform prefix that survives one reading ("PC_PC_X") is taken off by the next: only then may
    // the files differ.
    if (files.written != first && !QvFuzzHasPrefixedTag(first)) {
        std::fprintf(stderr, "string table changed on a second reading (%zu bytes, then %zu)\n", first.size(),
                     files.written.size());
        std::abort();
    }
    files.input = nullptr;
    files.input_size = 0;
    return 0;
}
