// Fuzzes what the update check does with the bytes a server sends: strict UTF-8 decoding, the
// response parser and the version comparison. Also feeds the bytes directly as text units, which
// reaches parser states that valid UTF-8 alone does not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "base/https_address.h"
#include "ui/dialogs/update_parse.h"

namespace {

void check_result(const wchar_t* text) {
    UpdateResult result;
    std::memset(&result, 0xA5, sizeof result);
    result.error[0] = 0;
    if (parse_update_text(text, &result)) {
        // An accepted result is an https:// address with a version, every field terminated in place.
        if (!starts_with_https(result.url) || result.version[0] == 0 || result.description[0] == 0)
            std::abort();
        if (wcsnlen(result.url, std::size(result.url)) == std::size(result.url)) std::abort();
        if (wcsnlen(result.version, std::size(result.version)) == std::size(result.version)) std::abort();
        if (wcsnlen(result.description, std::size(result.description)) == std::size(result.description)) {
            std::abort();
        }
        (void)is_newer_version(result.version, L"3.4.0-beta2");
    } else if (result.error[0] == 0 ||
               wcsnlen(result.error, std::size(result.error)) == std::size(result.error)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > update_body_limit) return 0;
    static wchar_t text[update_text_capacity];
    const BodyDecode decode = decode_utf8_body(data, size, text, update_text_capacity);
    if (wcsnlen(text, update_text_capacity) == update_text_capacity) std::abort();
    if (decode == BodyDecode::ok) check_result(text);

    static wchar_t raw[update_text_capacity];
    size_t n = 0;
    for (; n < size && n + 1 < update_text_capacity; ++n)
        raw[n] = static_cast<wchar_t>(data[n] == 0 ? 1 : data[n]);
    raw[n] = 0;
    check_result(raw);

    uint32_t numbers[4];
    parse_version(raw, numbers);
    return 0;
}
