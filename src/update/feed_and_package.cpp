/*
 * Finds a newer release, fetches and verifies its package, and runs it as an installer. A
 * service's build turns the settings into an updater; its check yields a record, which the caller
 * hands back to download_and_verify to get the package's bytes. Those bytes are returned only once
 * verify_update_package has accepted them. install then writes them to a new private directory,
 * starts them and ends this process. It looks at neither the record nor a signature, so its caller
 * must pass exactly the bytes that download_and_verify returned.
 */
#include "update/feed_and_package.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/url.h"
#include "shell/config.h"
#include "util/encoding.h"
#include "util/json.h"
#include "util/minisign.h"
#include "util/time.h"

// Passed to posix_spawn, so the installer inherits this process's environment.
extern char** environ;

namespace quillet {

namespace {

// The result converts to any Result whose error is an UpdateError, so each check can fail in a
// single return whatever its function yields.
Unexpected<UpdateError> update_error(UpdateError::Kind kind, std::string message) {
  return fail(UpdateError{kind, std::move(message)});
}

// Parses an absolute URL and answers its scheme; none when it does not parse or has no host.
std::optional<std::string> url_scheme(const std::string& text) {
  auto parsed = parse_url(text);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  return parsed->scheme;
}

// Only a bad address keeps a kind of its own; other transport failures become HttpClient. HTTP
// statuses do not come through here: get hands them back as responses and its callers judge them.
Unexpected<UpdateError> from_http_error(const HttpError& e) {
  if (e.kind == HttpError::Kind::InvalidUrl)
    return update_error(UpdateError::Kind::UrlParse, e.message);
  return update_error(UpdateError::Kind::HttpClient, e.message);
}

// Holds one configuration, unchanged after construction. check and download_and_verify share no
// other state: the record travels through the caller.
class CurlUpdater final : public Updater {
 public:
  CurlUpdater(std::shared_ptr<HttpClient> http, std::vector<std::string> endpoints,
              std::optional<std::string> pubkey, bool require_signed_version,
              std::string platform_key, std::string current_version, std::chrono::seconds timeout)
      : http_(std::move(http)),
        endpoints_(std::move(endpoints)),
        pubkey_(std::move(pubkey)),
        require_signed_version_(require_signed_version),
        platform_key_(std::move(platform_key)),
        current_version_(std::move(current_version)),
        timeout_(timeout) {}

  // Endpoints are tried in order; the first that answers 204 or gives a usable release decides.
  // When none does, the failure of the last one tried is the answer.
  Result<std::optional<UpdateRecord>, UpdateError> check() override {
    // This first value is the answer when the list of endpoints is empty.
    UpdateError last{UpdateError::Kind::ReleaseNotFound, "no endpoint gave a release"};
    for (const auto& endpoint : endpoints_) {
      auto answer = get(endpoint, kMaxFeedBytes);
      if (!answer.ok()) {
        last = answer.error();
        continue;
      }
      const HttpResponse& response = answer.value();
      // No content means no update: an ok result without a record, and the later endpoints are not
      // asked.
      if (response.status == 204) return std::optional<UpdateRecord>{};
      if (response.status < 200 || response.status > 299) {
        last = {UpdateError::Kind::ReleaseNotFound,
                "the feed answered HTTP " + std::to_string(response.status)};
        continue;
      }
      auto release = parse_update_feed(response.body, platform_key_, current_version_);
      // Ok also covers a feed whose version is not newer, which holds no record. That ends the
      // search as well, so a later endpoint with a newer release is not reached.
      if (release.ok()) return std::move(release.value());
      last = release.error();
    }
    return fail(std::move(last));
  }

  Result<std::string, UpdateError> download_and_verify(const UpdateRecord& record) override {
    // Checked here again because the record comes from the caller. An address that does not parse
    // gives an empty optional, which is unequal to "https" and so refused too.
    if (url_scheme(record.url) != "https") {
      return update_error(UpdateError::Kind::UrlParse, "the package address is not an https URL");
    }
    auto answer = get(record.url, kMaxPackageBytes);
    if (!answer.ok()) return fail(answer.error());
    HttpResponse& response = answer.value();
    // Comes before verification, so that a server's error page is reported by its status and not
    // as a bad signature.
    if (response.status < 200 || response.status > 299) {
      return update_error(UpdateError::Kind::PackageHttpStatus,
                          "the package server answered HTTP " + std::to_string(response.status));
    }
    // build accepts settings without a key, so check works without one; the lack of it stops the
    // flow here, before any bytes are handed out.
    if (!pubkey_) return update_error(UpdateError::Kind::Minisign, "no public key is configured");
    auto verified = verify_update_package(*pubkey_, record, response.body, require_signed_version_);
    if (!verified.ok()) return fail(verified.error());
    // Moved out, so a package of up to kMaxPackageBytes is not held twice.
    return std::move(response.body);
  }

 private:
  // A response with any HTTP status counts as success here. The caller sets the size limit, as a
  // feed and a package have different ones; the timeout is the same for both.
  Result<HttpResponse, UpdateError> get(const std::string& url, std::size_t max_body) {
    HttpRequest request;
    request.url = url;
    request.timeout = timeout_;
    request.max_body = max_body;
    request.follow_redirects = true;  // the client follows https redirects only
    auto response = http_->send(request);
    if (!response.ok()) return from_http_error(response.error());
    return std::move(response.value());
  }

  std::shared_ptr<HttpClient> http_;
  std::vector<std::string> endpoints_;
  // Still Base64 text as configured; verify_update_package decodes it at each use.
  std::optional<std::string> pubkey_;
  bool require_signed_version_;
  std::string platform_key_;
  std::string current_version_;
  std::chrono::seconds timeout_;
};

// Keeps one HTTP client and shares it with every updater it builds, so an updater stays usable
// after the service is gone.
class CurlUpdateService final : public UpdateService {
 public:
  explicit CurlUpdateService(UpdateServiceOptions options)
      : options_(std::move(options)), http_(make_curl_http_client(options_.http)) {}

  // Checks the settings without any network traffic. The first failing check gives the error, and
  // one bad endpoint fails the whole build even when the others are good.
  Result<std::shared_ptr<Updater>, UpdateError> build(const UpdaterConfig& config) override {
    if (!options_.platform_key) {
      return update_error(UpdateError::Kind::UnsupportedArch,
                          "no package platform for this processor");
    }
    const Json& s = config.settings;
    if (!s.is_object())
      return update_error(UpdateError::Kind::Other, "the updater settings are not an object");
    auto endpoints_it = s.find("endpoints");
    // A missing list and an empty one are the same error; any other value that is not an array
    // falls to the next check.
    if (endpoints_it == s.end() || (endpoints_it->is_array() && endpoints_it->empty())) {
      return update_error(UpdateError::Kind::NoEndpoints, "no feed endpoint is configured");
    }
    if (!endpoints_it->is_array())
      return update_error(UpdateError::Kind::Other, "endpoints is not a list");
    std::vector<std::string> endpoints;
    for (const auto& e : *endpoints_it) {
      if (!e.is_string())
        return update_error(UpdateError::Kind::UrlParse, "an endpoint is not a text");
      auto scheme = url_scheme(e.get<std::string>());
      if (!scheme) return update_error(UpdateError::Kind::UrlParse, "an endpoint does not parse");
      if (*scheme != "https") {
        return update_error(UpdateError::Kind::InsecureEndpoint, "an endpoint is not https");
      }
      endpoints.push_back(e.get<std::string>());
    }
    std::optional<std::string> pubkey;
    // A pubkey that is not a text counts as none and shows up only in download_and_verify, whereas
    // a requireSignedVersion of the wrong type fails the build.
    if (auto k = s.find("pubkey"); k != s.end() && k->is_string()) pubkey = k->get<std::string>();
    // Strict unless the settings say otherwise: leaving the member out means that a signed version
    // is required.
    bool require_signed_version = true;
    if (auto r = s.find("requireSignedVersion"); r != s.end()) {
      if (!r->is_boolean())
        return update_error(UpdateError::Kind::Other, "requireSignedVersion is not a boolean");
      require_signed_version = r->get<bool>();
    }
    // Dereferencing platform_key relies on the check at the top of build.
    return std::shared_ptr<Updater>(std::make_shared<CurlUpdater>(
        http_, std::move(endpoints), std::move(pubkey), require_signed_version,
        *options_.platform_key, config.current_version, config.timeout));
  }

  // On success this ends the process and does not return, unless options_.end_process is set and
  // itself returns. Failures before the installer starts come back as errors and the program runs
  // on.
  Result<void, UpdateError> install(const Json& settings, const UpdateRecord& /*record*/,
                                    std::string_view package) override {
    auto args = installer_arguments(settings);
    if (!args.ok()) return fail(args.error());
    std::filesystem::path base = options_.temp_base;
    if (base.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      // An empty TMPDIR counts as unset, since an empty base would put the directory under the
      // current one.
      base = tmp && *tmp ? tmp : "/tmp";
    }
    auto started = start_installer(package, args.value(), base);
    if (!started.ok()) return fail(started.error());
    if (options_.end_process) {
      options_.end_process(0);
      return {};
    }
    // The installer runs on its own; nothing of the exit handling after this may run.
    std::fflush(nullptr);
    // _Exit runs no atexit handlers or static destructors and need not flush stdio, hence the
    // fflush before it.
    std::_Exit(0);
  }

 private:
  // Must stay declared before http_: members are initialised in this order, and http_ is made from
  // options_.http.
  UpdateServiceOptions options_;
  std::shared_ptr<HttpClient> http_;
};

}  // namespace

// Fixed at compile time. The text must equal a name under the feed's "platforms"; none makes build
// fail with UnsupportedArch.
std::optional<std::string> update_platform_key() {
#if defined(__linux__) && defined(__x86_64__)
  return std::string("linux-x86_64");
#elif defined(__linux__) && defined(__aarch64__)
  return std::string("linux-aarch64");
#else
  return std::nullopt;
#endif
}

bool is_semantic_version(std::string_view text) {
  return shell::SemVer::parse(text).has_value();
}

// Checks the feed's shape first, then the versions, and this platform's entry last. So a release
// that is not newer gives no record, and no error, even when it has no package for this platform.
Result<std::optional<UpdateRecord>, UpdateError> parse_update_feed(
    std::string_view body, std::string_view platform_key, std::string_view current_version) {
  // Refusing duplicate keys means that two "version" members cannot be read differently by
  // different parsers.
  auto parsed = parse_json_no_duplicates(body);
  if (!parsed.ok()) return update_error(UpdateError::Kind::FeedJson, parsed.error().text);
  const Json& feed = parsed.value();
  // An absent optional member leaves out as it was, here empty; a present one of the wrong type is
  // an error even when optional.
  auto text_member = [](const Json& object, const char* name, bool required,
                        std::string& out) -> Result<void, UpdateError> {
    auto it = object.find(name);
    if (it == object.end()) {
      if (required)
        return update_error(UpdateError::Kind::FeedJson, std::string("no \"") + name + "\"");
      return {};
    }
    if (!it->is_string()) {
      return update_error(UpdateError::Kind::FeedJson,
                          std::string("\"") + name + "\" is not a text");
    }
    out = it->get<std::string>();
    return {};
  };

  if (!feed.is_object())
    return update_error(UpdateError::Kind::FeedJson, "the feed is not an object");
  UpdateRecord record;
  // The braces run all three calls, left to right, before the loop starts, so the first failure in
  // this order is the one reported.
  for (auto r : {text_member(feed, "version", true, record.version),
                 text_member(feed, "notes", false, record.notes),
                 text_member(feed, "date", false, record.date)}) {
    if (!r.ok()) return fail(r.error());
  }
  if (!record.date.empty() && !parse_rfc3339(record.date)) {
    return update_error(UpdateError::Kind::FeedJson, "\"date\" is not an RFC 3339 date-time");
  }
  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) {
    return update_error(UpdateError::Kind::FeedJson, "no \"platforms\" object");
  }
  // Every entry is checked, not just this platform's, so a malformed feed fails alike everywhere.
  // The lookups in *entry further down rely on it.
  for (const auto& [name, entry] : platforms->items()) {
    if (!entry.is_object()) {
      return update_error(UpdateError::Kind::FeedJson,
                          "the platform " + name + " is not an object");
    }
  }

  if (!is_semantic_version(record.version)) {
    return update_error(UpdateError::Kind::Semver,
                        "the announced version is not a semantic version");
  }
  // Both versions must pass before the comparison below, which dereferences the parse results
  // without a test.
  if (!is_semantic_version(current_version)) {
    return update_error(UpdateError::Kind::Semver, "the running version is not a semantic version");
  }
  // Equal counts as not newer: with 1.4.0 running, a feed with 1.4.0 or 1.3.9 gives no record,
  // while 1.5.0 goes on.
  if (compare(*shell::SemVer::parse(record.version), *shell::SemVer::parse(current_version)) <= 0) {
    return std::optional<UpdateRecord>{};
  }

  auto entry = platforms->find(std::string(platform_key));
  if (entry == platforms->end()) {
    return update_error(UpdateError::Kind::TargetNotFound,
                        "the release has no package for " + std::string(platform_key));
  }
  for (auto r : {text_member(*entry, "url", true, record.url),
                 text_member(*entry, "signature", true, record.signature)}) {
    if (!r.ok()) return fail(r.error());
  }
  auto scheme = url_scheme(record.url);
  if (!scheme)
    return update_error(UpdateError::Kind::UrlParse, "the package address does not parse");
  if (*scheme != "https")
    return update_error(UpdateError::Kind::UrlParse, "the package address is not https");
  return std::optional<UpdateRecord>(std::move(record));
}

// Decodes the key and the signature, verifies the package's bytes, and only then reads the version
// from the trusted comment, which minisign's signature also covers. Reading it any earlier would
// mean relying on unverified text.
Result<void, UpdateError> verify_update_package(std::string_view pubkey_setting,
                                                const UpdateRecord& record,
                                                std::string_view package,
                                                bool require_signed_version) {
  // The setting is the Base64 form of the key's whole text, not the bare key, so it is decoded
  // once here before the minisign parser sees it. Whitespace around it, such as a final newline,
  // is allowed.
  auto key_text = base64_decode(trim_unicode_whitespace(pubkey_setting), Base64Alphabet::Standard);
  if (!key_text) return update_error(UpdateError::Kind::Base64, "the public key is not Base64");
  auto key = parse_minisign_public_key(*key_text);
  if (!key.ok()) return update_error(UpdateError::Kind::Minisign, key.error().message);

  auto signature = base64_decode(record.signature, Base64Alphabet::Standard);
  if (!signature) return update_error(UpdateError::Kind::Base64, "the signature is not Base64");
  if (!is_valid_utf8(*signature))
    return update_error(UpdateError::Kind::Utf8, "the signature is not UTF-8");
  auto comment = minisign_verify(key.value(), *signature, package);
  if (!comment.ok()) return update_error(UpdateError::Kind::Minisign, comment.error().message);

  // Three outcomes: an error in reading the field counts as a mismatch, an absent field is judged
  // by require_signed_version, and a present one must match the record.
  auto signed_version = trusted_comment_field(comment.value(), "version");
  if (!signed_version.ok()) {
    return update_error(UpdateError::Kind::SignedVersionMismatch, signed_version.error().text);
  }
  if (!signed_version.value()) {
    if (require_signed_version) {
      return update_error(UpdateError::Kind::SignedVersionMissing,
                          "the signature names no version");
    }
    return {};
  }
  // Ties the package to the announced version; otherwise an older package with a valid signature
  // could be installed under a newer number. The texts must be identical, so "1.2.0" and "1.2.0+1"
  // do not match.
  if (*signed_version.value() != record.version) {
    return update_error(UpdateError::Kind::SignedVersionMismatch,
                        "the package was signed for version " + *signed_version.value());
  }
  return {};
}

// A missing level, or a "windows" that is not an object, leaves the default; only an installMode
// that is present with a wrong type or value is an error.
Result<std::vector<std::string>, UpdateError> installer_arguments(const Json& settings) {
  // The configuration names the mode under "windows"; it is the one install-mode setting there is.
  std::string mode = "passive";
  if (settings.is_object()) {
    if (auto w = settings.find("windows"); w != settings.end() && w->is_object()) {
      if (auto m = w->find("installMode"); m != w->end()) {
        if (!m->is_string())
          return update_error(UpdateError::Kind::Other, "installMode is not a text");
        mode = m->get<std::string>();
      }
    }
  }
  if (mode != "passive")
    return update_error(UpdateError::Kind::Other, "unsupported install mode " + mode);
  return std::vector<std::string>{"--passive"};
}

// Writes the package to an executable file in a fresh directory and spawns it. On failure both are
// removed. On success they stay, as the installer runs from that file, and the caller gets its
// path and pid; nothing here waits for the child.
Result<StartedInstaller, UpdateError> start_installer(std::string_view package,
                                                      const std::vector<std::string>& args,
                                                      const std::filesystem::path& temp_base) {
  std::string dir_template = (temp_base / "tavrin-update-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so dir_template holds the real path afterwards and must
  // not be read as one before.
  if (!mkdtemp(dir_template.data())) {  // mode 0700
    return update_error(UpdateError::Kind::Io, std::string("mkdtemp: ") + std::strerror(errno));
  }
  std::filesystem::path dir = dir_template;
  std::filesystem::path file = dir / "tavrin-installer";
  // The file goes first, because rmdir removes only an empty directory. Both calls may change
  // errno, so callers save it beforehand.
  auto remove_all = [&] {
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
  };

  // O_EXCL insists on creating the file itself. O_CLOEXEC keeps the descriptor out of programs
  // that other threads start meanwhile: Linux refuses to execute a file that someone still holds
  // open for writing.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) {
    int e = errno;
    remove_all();
    return update_error(UpdateError::Kind::Io, std::string("open: ") + std::strerror(e));
  }
  std::size_t written = 0;
  int write_error = 0;
  while (written < package.size()) {
    // A write may take only part: if 60 of 100 bytes go through, the next round starts at offset
    // 60 with 40 left. An interrupted call is simply repeated.
    ssize_t n = ::write(fd, package.data() + written, package.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      write_error = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // The umask may have taken bits from the mode given to open, so it is set again. Each step runs
  // only while no error is recorded, which keeps the first one for the message.
  if (write_error == 0 && ::fchmod(fd, 0700) != 0) write_error = errno;
  if (write_error == 0 && ::fsync(fd) != 0) write_error = errno;
  // Closed even after a failure, and in any case before the spawn, which would fail with ETXTBSY
  // while the file is open for writing.
  if (::close(fd) != 0 && write_error == 0) write_error = errno;
  if (write_error != 0) {
    remove_all();
    return update_error(UpdateError::Kind::Io, std::string("write: ") + std::strerror(write_error));
  }

  std::vector<std::string> argv_text;
  argv_text.push_back(file.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argv_text is complete; adding a string later could move the
  // others and leave these dangling. The list must end in a null pointer.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The installer reads nothing from this process's input, while standard output and error are
  // left as they are.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The installer outlives this process: its own session, no inherited signal mask or handlers.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The action for SIGKILL and SIGSTOP cannot be changed, so both are left out of the set to be
  // reset.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // The mask and the default set above take effect only through these flags; SETSID starts the new
  // session.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // glibc reports a failed exec here, so success means the installer is running.
  int rc = posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so rc and not errno goes to strerror.
  if (rc != 0) {
    remove_all();
    return update_error(UpdateError::Kind::InstallerStart,
                        std::string("posix_spawn: ") + std::strerror(rc));
  }
  return StartedInstaller{pid, file};
}

std::shared_ptr<UpdateService> make_update_service(UpdateServiceOptions options) {
  return std::make_shared<CurlUpdateService>(std::move(options));
}

// Takes the proxy-independent parts from here: HTTP settings from the environment and the platform
// fixed at compile time. The remaining options keep their defaults.
std::shared_ptr<UpdateService> make_update_service() {
  UpdateServiceOptions options;
  options.http = http_settings_from_environment();
  options.platform_key = update_platform_key();
  return make_update_service(std::move(options));
}

}  // namespace quillet
