#pragma once
// Web assets embedded in the executable, brotli-compressed at build time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct EmbeddedAsset {
  std::string_view path;  // absolute, e.g. "/index.html"
  const unsigned char* data;
  std::size_t size;        // stored (compressed) bytes
  std::size_t plain_size;  // bytes after decompression
};

class AssetProvider {
 public:
  explicit AssetProvider(std::span<const EmbeddedAsset> assets) : assets_(assets) {}
  // The decompressed bytes of `path`, or nothing for a path not in the table (or a damaged entry).
  std::optional<std::string> get(std::string_view path) const;
  std::span<const EmbeddedAsset> entries() const { return assets_; }

 private:
  std::span<const EmbeddedAsset> assets_;
};

// MIME type by file extension, for the asset scheme's responses.
std::string_view mime_type_for(std::string_view path);

// Generated at build time from dist/ (embedded_assets.cpp).
std::span<const EmbeddedAsset> embedded_assets();
// Generated at build time from config/tavrin.conf.json (embedded_config.cpp).
std::string_view embedded_config_text();
// The default window and tray icon, a PNG (icons/32x32.png), embedded with the configuration.
std::string_view embedded_icon_png();

}  // namespace shell
