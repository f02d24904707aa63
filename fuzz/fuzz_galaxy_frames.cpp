// Fuzzes the platform client's lobby wire with arbitrary bytes: the input is a stream from the broker (or
// to it), split into frames as a connection splits it, and every lobby description in it is read.
// Properties checked: the splitter never reports a frame larger than the limit or past the bytes it was
// given; a description read back writes out to the very frame it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "platform/galaxy/qvGalaxy_Wire.h"

namespace {

std::vector<std::string> QvFuzzGalaxySeeds() {
    qvgalaxy::LobbyState state;
    state.id = 0x0200000000000001ull;
    state.limit = 4;
    state.joinable = true;
    state.owner = 0x0100000000000002ull;
    state.members = {state.owner, 0x0100000000000003ull};
    state.data = {{"__GAME", "FALSE"}, {"__LOBBY_KEY", "1215134530007AGQBHJG"}};
    const std::string lobby = qvgalaxy::WriteLobbyState(state);
    const std::string created = qvgalaxy::Writer(qvgalaxy::Frame::kCreated).U64(state.id).I32(0).Done();
    return {lobby, lobby + created, created.substr(0, 6), std::string("\x01\x00\x01\x00", 4)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzGalaxySeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string stream(reinterpret_cast<const char*>(data), size);
    for (;;) {
        std::size_t at = 0, length = 0;
        const qvgalaxy::Split split = qvgalaxy::SplitFrame(stream, at, length);
        if (split != qvgalaxy::Split::kFrame) break;
        if (length > qvgalaxy::kMaxFrame || at + length > stream.size()) std::abort();
        qvgalaxy::Reader r(stream.data() + at, length);
        if (static_cast<qvgalaxy::Frame>(r.U8()) == qvgalaxy::Frame::kLobbyState) {
            if (auto state = qvgalaxy::ReadLobbyState(r)) {
                if (qvgalaxy::WriteLobbyState(*state) != stream.substr(0, at + length)) std::abort();
            }
        }
        stream.erase(0, at + length);
    }
    return 0;
}
