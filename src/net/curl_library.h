#pragma once
// libcurl, loaded the first time a URL is parsed or a request is made rather than when the
// process starts. Its thirteen libraries (TLS, LDAP, SSH, Kerberos…) cost start-up time that the
// first paint does not need: nothing parses a URL or sends a request before the account starts,
// and the account starts after the main page has painted. The functions the host calls are
// looked up once; everything else uses libcurl's own header for its types and constants.

#include <curl/curl.h>

namespace quillet {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_free) free;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_version_info) version_info;
};

// The library, loaded and initialised (curl_global_init) on the first call; null when it cannot be
// loaded, which is said once on stderr (an installation without libcurl: no URL parses and no
// request is sent, each failing as such). Thread: any.
const CurlLibrary* curl_library();

}  // namespace quillet
