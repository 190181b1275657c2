/*
 * Unpacks embedded web assets on request, decompressing again on each call and caching nothing,
 * and picks a response type from the path's extension.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

namespace shell {

std::optional<std::string> AssetProvider::get(std::string_view path) const {
  for (const auto& a : assets_) {
    if (a.path != path) continue;
    std::string out(a.plain_size, '\0');
    // Goes in as the buffer's capacity and comes out as the bytes written, so a stream longer or
    // shorter than `plain_size` gives nothing.
    std::size_t decoded = out.size();
    auto rc = BrotliDecoderDecompress(a.size, a.data, &decoded,
                                      reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != a.plain_size) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string_view mime_type_for(std::string_view path) {
  // The last dot counts: "/app.min.js" gives "js".
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "webp") return "image/webp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  return "application/octet-stream";
}

}  // namespace shell
