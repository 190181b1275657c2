#pragma once
// What a page is told before any of its scripts runs: the channel to the host, injected into each
// web view as a user script, with the window's label and whether the app runs under --automation.
// The page hands its raw channel to end-to-end tests (window.__host) only when the host says so.

#include <string>
#include <string_view>

namespace shell {

// The script for the page of window `label`; both values are fixed for the page's life.
std::string page_bridge_script(std::string_view label, bool automation);

// `text` as a JavaScript string literal (JSON's quoting; invalid UTF-8 replaced).
std::string js_string(std::string_view text);

}  // namespace shell
