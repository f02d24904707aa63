// Fuzzes the readers of small records that arrive from outside: the typed text of data trees (decoded
// from peers), chunk definition files and camera chunks of object files. A typed text read is written out
// and read again, which must give the same text; a definition table must answer its look-ups.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/content/install/qv_ChunkInstaller.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

[[noreturn]] void QvFuzzDataTextFail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void QvFuzzDataTextTyped(const std::string& text) {
    QV::CDataObject root;
    std::istringstream in(text);
    root.ReadTyped(in);
    const std::string written = root.WriteTyped();
    (void)root.ToString();
    QV::CDataObject again;
    std::istringstream back(written);
    again.ReadTyped(back);
    if (again.WriteTyped() != written) QvFuzzDataTextFail("typed text written from a tree reads back differently");
}

void QvFuzzDataTextChunks(const std::uint8_t* data, std::size_t size) {
    QV::STUB_ChunkInstaller installer;
    if (installer.ReadDefinitionImage(std::vector<std::uint8_t>(data, data + size))) {
        installer.GetChunkForFile("a");
        installer.GetChunkForFile("");
        installer.IsChunkInstalled(1);
    }
}

void QvFuzzDataTextCamera(const std::uint8_t* data, std::size_t size) {
    QV::ByteCursor cursor(data, data + size);
    if (QV::Camera* camera = qv_Camera_ReadChunk(cursor)) {
        camera->UpdateProjection();
        camera->Release();
    }
}

std::vector<std::string> QvFuzzDataTextSeeds() {
    std::string chunks = "CKIN";
    qv_fuzz::PutU32(chunks, 2);
    qv_fuzz::PutU32(chunks, 1);
    qv_fuzz::PutU32(chunks, 12 + 17);
    qv_fuzz::PutU32(chunks, 8);
    qv_fuzz::PutU32(chunks, 3);
    chunks += '\1';
    qv_fuzz::PutU32(chunks, 0);
    chunks += std::string("\6\0a.zad\0", 8);
    return {"[a][I][1][b]{[c][S:2][x]][[1][B][1][2][D][0.5]}", chunks, std::string(28, '\0')};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzDataTextSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QvFuzzDataTextTyped(std::string(reinterpret_cast<const char*>(data), size));
    QvFuzzDataTextChunks(data, size);
    QvFuzzDataTextCamera(data, size);
    return 0;
}
