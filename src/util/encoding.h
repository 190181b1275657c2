#pragma once
// Byte and text helpers over libsodium: Base64 in both alphabets, SHA-256, random bytes, UUIDs,
// UTF-8 checks and Unicode white-space trimming.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

enum class Base64Alphabet { Standard, UrlSafeNoPadding };

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet);
// Canonical decoding only: the standard alphabet requires "=" padding and zero trailing bits;
// characters outside the alphabet (also white space) fail.
std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet);

std::string sha256(std::string_view bytes);  // 32 raw bytes
std::string hex_encode(std::string_view bytes);

// Thread: any. Bytes from the operating system's random source.
std::string random_bytes(std::size_t count);
// Random UUID version 4, lower case with hyphens.
std::string uuid_v4();
// 8-4-4-4-12 lower-case hexadecimal digits (any version).
bool is_lower_hyphenated_uuid(std::string_view text);

bool is_valid_utf8(std::string_view bytes);
// Trims Unicode White_Space characters from both ends of UTF-8 text.
std::string trim_unicode_whitespace(std::string_view text);
// Number of Unicode scalar values in valid UTF-8 text.
std::size_t utf8_length(std::string_view text);
// The first `count` scalar values of valid UTF-8 text.
std::string utf8_prefix(std::string_view text, std::size_t count);
// Text from outside for an error message: at most `max_chars` scalar values, followed by "…" when
// it was cut, so that a long argument echoed back stays short.
std::string shorten_for_message(std::string_view text, std::size_t max_chars = 64);

}  // namespace quillet
