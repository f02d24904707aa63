// QV::memory_streambuf: a read-only stream buffer over a block of memory that the caller keeps alive.
//
// The get area is the whole block, so a stream over it reads exactly the block and then ends. It copies
// and owns nothing, and offers no seeking and no output.
#pragma once

#include <cstddef>
#include <streambuf>

namespace QV {

class memory_streambuf : public std::basic_streambuf<char, std::char_traits<char>> {
public:
    memory_streambuf(const void* data, std::size_t size) {
        // The get area is never written through: the pointers are non-const only because the standard
        // interface has them so.
        char* begin = const_cast<char*>(static_cast<const char*>(data));
        setg(begin, begin, begin + (data ? size : 0));
    }

protected:
    // Called when the get area is used up: the block has nothing more.
    int_type underflow() override {
        return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }
};

}  // namespace QV
