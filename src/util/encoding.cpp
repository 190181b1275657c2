/*
 * Turns untrusted or raw bytes into checked text and back. The libsodium calls first pass through
 * ensure_sodium, which initialises the library once per process. Validation and trimming share one
 * strict UTF-8 decoder, while counting and cutting only look for bytes that start a character, and
 * so rely on valid input. UUIDs are built from random_bytes and hex_encode, and shortened messages
 * from utf8_prefix.
 */
#include "util/encoding.h"

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace quillet {

namespace {

void ensure_sodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) std::abort();  // no random source: nothing here can work safely
    return true;
  }();
  (void)ready;
}

int variant_of(Base64Alphabet a) {
  return a == Base64Alphabet::Standard ? sodium_base64_VARIANT_ORIGINAL
                                       : sodium_base64_VARIANT_URLSAFE_NO_PADDING;
}

// Decodes one scalar value at `i`; returns its length or 0 when the sequence is invalid.
std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp) {
  // Plain char may be signed: without the cast a byte such as 0xE2 would be negative and pass the
  // ASCII test below.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t len;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Smallest value allowed for each length, indexed by the length itself. It refuses overlong
  // forms: C0 80 decodes to 0, below the 0x80 that two bytes require. The surrogate test below
  // refuses ED A0 80, which decodes to 0xD800.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    // U+200B, the zero width space, lies just past this range and counts as text.
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet) {
  ensure_sodium();
  int variant = variant_of(alphabet);
  // The library's length includes the NUL it writes: three bytes need 5 here and leave 4
  // characters after the resize.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet) {
  ensure_sodium();
  if (alphabet == Base64Alphabet::Standard && text.size() % 4 != 0) return std::nullopt;
  // Rounded up so that an unpadded tail fits: 6 characters give 1 * 3 + 3 = 6 bytes of room for
  // the 4 they decode to.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, variant_of(alphabet)) != 0) {
    return std::nullopt;
  }
  // Given an end pointer, libsodium stops at a foreign character and can still report success.
  // Without this test "QUJD!" in the URL-safe alphabet would pass as "ABC".
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

std::string sha256(std::string_view bytes) {
  ensure_sodium();
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

std::string hex_encode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so that the shift gives an index from 0 to 15: 0xA7 becomes "a7".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

std::string random_bytes(std::size_t count) {
  ensure_sodium();
  std::string out(count, '\0');
  randombytes_buf(out.data(), count);
  return out;
}

std::string uuid_v4() {
  std::string b = random_bytes(16);
  // The high half of byte 6 becomes the version digit 4, and the top two bits of byte 8 become the
  // variant 10: 0xFF turns into 0x4F and 0xBF. The other 122 bits stay random.
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
  std::string h = hex_encode(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20, 12);
}

bool is_lower_hyphenated_uuid(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return false;
    } else if (!((t[i] >= '0' && t[i] <= '9') || (t[i] >= 'a' && t[i] <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_decode(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string trim_unicode_whitespace(std::string_view text) {
  // Decode into (offset, length, is-space) runs; invalid bytes count as non-space.
  std::vector<std::array<std::size_t, 3>> cps;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = utf8_decode(text, i, cp);
    bool space = n != 0 && is_white_space(cp);
    // An invalid byte is stepped over singly, so the loop advances and trimming stops at that byte
    // instead of dropping it.
    if (n == 0) n = 1;
    cps.push_back({i, n, space ? 1u : 0u});
    i += n;
  }
  std::size_t first = 0, last = cps.size();
  while (first < last && cps[first][2]) ++first;
  while (last > first && cps[last - 1][2]) --last;
  // Empty or all-space text ends here, before last - 1 could run below zero.
  if (first == last) return {};
  std::size_t begin = cps[first][0];
  std::size_t end = cps[last - 1][0] + cps[last - 1][1];
  return std::string(text.substr(begin, end - begin));
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so the three bytes of "aé" count
    // as 2.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut waits for the start of the next character, which keeps the last one whole: one
      // character of "éa" is two bytes. A count of 0 cuts at the first character.
      if (seen == count) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

std::string shorten_for_message(std::string_view text, std::size_t max_chars) {
  std::string head = utf8_prefix(text, max_chars);
  // Equal sizes mean nothing was cut, so text of exactly max_chars gets no ellipsis. The ellipsis
  // comes on top of the limit.
  if (head.size() == text.size()) return head;
  return head + "\u2026";
}

}  // namespace quillet
