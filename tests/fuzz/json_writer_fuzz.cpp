// Fuzzes the JSON string writer with any text a path or a device name can hold (16-bit units, unpaired
// surrogates and control characters included). The written string must read back, by a strict JSON
// reader written here, as exactly the text's code points; the writer fails exactly when the string
// does not fit, and then takes nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "fuzz_input.h"
#include "output/json_writer.h"

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool read_hex4(const std::string& s, size_t at, uint32_t& unit) {
    if (at + 4 > s.size()) return false;
    unit = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int v = hex_value(s[at + i]);
        if (v < 0) return false;
        unit = unit * 16 + static_cast<uint32_t>(v);
    }
    return true;
}

// One JSON string (RFC 8259) filling `s` exactly, as code points; false when it is not one.
bool read_json_string(const std::string& s, std::vector<uint32_t>& out) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    size_t at = 1;
    const size_t end = s.size() - 1;
    while (at < end) {
        const unsigned char c = bytes[at];
        if (c < 0x20 || c == '"') return false;
        if (c != '\\') {
            uint32_t code = 0;
            const size_t n = read_utf8_code_point(bytes + at, end - at, code);
            if (n == 0) return false; // JSON text is UTF-8
            out.push_back(code);
            at += n;
            continue;
        }
        if (at + 1 >= end) return false;
        const char e = s[at + 1];
        at += 2;
        switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back(0x08); break;
        case 'f': out.push_back(0x0C); break;
        case 'n': out.push_back(0x0A); break;
        case 'r': out.push_back(0x0D); break;
        case 't': out.push_back(0x09); break;
        case 'u': {
            uint32_t unit = 0;
            if (!read_hex4(s, at, unit) || at + 4 > end) return false;
            at += 4;
            if (unit >= 0xD800 && unit < 0xE000) return false; // the writer never escapes surrogates
            out.push_back(unit);
            break;
        }
        default: return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // First two bytes: how much room the document has left before the string.
    const size_t room = static_cast<size_t>(data[0] | (data[1] << 8));
    const std::wstring text = fuzz_split(fuzz_units(data + 2, size - 2), 1).front(); // ends at a zero unit

    // With room enough, the string is written whole and reads back as the text.
    const size_t roomy = text.size() * 12 + 16;
    std::vector<char> big(roomy);
    JsonWriter writer = json_writer(big.data(), big.size());
    json_append_string(writer, text.c_str());
    if (!writer.ok || std::strlen(big.data()) != writer.length) std::abort();
    const std::string written(big.data(), writer.length);
    std::vector<uint32_t> read;
    if (!read_json_string(written, read) || read != fuzz_code_points(text)) std::abort();

    // In a document with `room` bytes left after "{": whole when it fits, else failed (what a failed
    // writer holds is never used, but it stays terminated in its buffer and takes nothing more).
    std::vector<char> tight(1 + room + 1);
    JsonWriter small = json_writer(tight.data(), tight.size());
    json_append(small, "{");
    json_append_string(small, text.c_str());
    const bool fits = written.size() <= room;
    if (small.ok != fits || std::strlen(tight.data()) != small.length || small.length >= tight.size() ||
        tight[0] != '{')
        std::abort();
    if (fits && std::string(tight.data()) != "{" + written) std::abort();
    const uint64_t length = small.length;
    json_append(small, "}");
    if (!fits && (small.length != length || std::strlen(tight.data()) != length)) std::abort();

    JsonWriter null_writer = json_writer(big.data(), big.size());
    json_append_string(null_writer, nullptr);
    if (!null_writer.ok || std::strcmp(big.data(), "null") != 0) std::abort();
    return 0;
}
