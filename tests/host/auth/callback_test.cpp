// The loopback callback as bytes: request heads in, results and reply pages out.

#include <gtest/gtest.h>

#include "auth/callback.h"
#include "auth/loopback.h"

namespace {

using namespace quillet::auth;

// Checks the parts of the loopback callback that need no socket or clock: bytes go in as strings
// and come out as results, steps or whole reply texts. The pieces follow the path of one request.
// HeadReader collects reads up to the blank line, parse_callback_request turns the finished head
// and the expected state into a CallbackResult, and callback_reply turns that result into the page
// sent back. The last test covers the PKCE challenge and the random tokens. The state and code
// constants are well formed, so a case that alters one of them fails on that change alone.
const std::string kState(43, 'S');
// The prefix and 43 characters make 47 in all. The cases below rely on that total: substr(1)
// leaves 46, one more C makes 48, and substr(0, 46) plus a dot keeps the length right, so that the
// character alone is at fault.
const std::string kCode = std::string(QUILLET_APP_CODE_PREFIX) + std::string(43, 'C');

// Builds a head as HeadReader::head() would return it, without the blank line that ended it.
std::string get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1";
}

TEST(ParseCallbackRequest, TurnsEachHeadIntoItsResult) {
  using R = CallbackResult;
  using F = CallbackFailure;
  struct Case {
    const char* name;
    std::string head;
    CallbackResult result;
  };
  const std::string ok_query = "/callback?state=" + kState;
  // The expected results show which check wins. An unknown path gives 404 even for a POST, a
  // repeated state, app_code or error gives 400 although the state matches, and a missing or wrong
  // state gives 400 even with a good code. Once the state matches, trouble with the code or an
  // error becomes a failed result instead of a 400.
  const Case cases[] = {
      {"success", get(ok_query + "&app_code=" + kCode), R::success(kCode)},
      {"keys in any order", get("/callback?app_code=" + kCode + "&x=1&state=" + kState),
       R::success(kCode)},
      {"encoded key names count", get("/callback?st%61te=" + kState + "&app%5Fcode=" + kCode),
       R::success(kCode)},
      {"bare line feeds", "GET " + ok_query + "&app_code=" + kCode + " HTTP/1.0\nHost: x",
       R::success(kCode)},
      {"favicon", get("/favicon.ico"), R::not_callback(404)},
      {"path with a slash more", get("/callback/?state=" + kState), R::not_callback(404)},
      {"encoded path", get("/%63allback?state=" + kState), R::not_callback(404)},
      {"post", "POST " + ok_query + "&app_code=" + kCode + " HTTP/1.1", R::not_callback(405)},
      {"lower-case get", "get " + ok_query + " HTTP/1.1", R::not_callback(405)},
      {"unknown path before method", "POST /x HTTP/1.1", R::not_callback(404)},
      {"two spaces", "GET  " + ok_query + " HTTP/1.1", R::not_callback(400)},
      {"fourth part", "GET " + ok_query + " HTTP/1.1 extra", R::not_callback(400)},
      {"not http/1", "GET " + ok_query + " HTTP/2", R::not_callback(400)},
      {"empty", "", R::not_callback(400)},
      {"no state", get("/callback?app_code=" + kCode), R::not_callback(400)},
      {"wrong state", get("/callback?state=" + std::string(42, 'S') + "T&app_code=" + kCode),
       R::not_callback(400)},
      {"short state", get("/callback?state=SSS&app_code=" + kCode), R::not_callback(400)},
      {"state twice", get(ok_query + "&state=" + kState + "&app_code=" + kCode),
       R::not_callback(400)},
      {"app code twice", get(ok_query + "&app_code=" + kCode + "&app_code=" + kCode),
       R::not_callback(400)},
      {"error twice", get(ok_query + "&error=access_denied&error=access_denied"),
       R::not_callback(400)},
      {"twice beats a wrong state", get("/callback?state=x&state=y"), R::not_callback(400)},
      {"state only", get(ok_query), R::failed(F::VerificationFailed)},
      {"access denied", get(ok_query + "&error=access_denied"), R::failed(F::AccessDenied)},
      {"verification failed", get(ok_query + "&error=verification_failed"),
       R::failed(F::VerificationFailed)},
      {"upper-case error", get(ok_query + "&error=ACCESS_DENIED"), R::failed(F::ServerError)},
      {"other error", get(ok_query + "&error=temporarily_unavailable"), R::failed(F::ServerError)},
      {"code and error", get(ok_query + "&app_code=" + kCode + "&error=access_denied"),
       R::failed(F::VerificationFailed)},
      {"code of 46", get(ok_query + "&app_code=" + kCode.substr(1)),
       R::failed(F::VerificationFailed)},
      {"code of 48", get(ok_query + "&app_code=" + kCode + "C"), R::failed(F::VerificationFailed)},
      {"code with a dot", get(ok_query + "&app_code=" + kCode.substr(0, 46) + "."),
       R::failed(F::VerificationFailed)},
      {"code with another prefix", get(ok_query + "&app_code=zzz_" + std::string(43, 'C')),
       R::failed(F::VerificationFailed)},
      {"plus is a space", get(ok_query + "&app_code=" + kCode.substr(0, 46) + "+"),
       R::failed(F::VerificationFailed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_callback_request(c.head, kState), c.result);
  }
}

TEST(HeadReader, FramesTheHeadWithinItsLimits) {
  {
    HeadReader r;
    EXPECT_EQ(r.feed("GET / HT"), HeadReader::Step::NeedMore);
    // Bytes after the blank line may come in the same read; they are left out of head(), as is the
    // blank line itself.
    EXPECT_EQ(r.feed("TP/1.1\r\nA: b\r\n\r\nbody"), HeadReader::Step::Complete);
    EXPECT_EQ(r.head(), "GET / HTTP/1.1\r\nA: b");
  }
  {
    HeadReader r;  // the blank line split over two reads
    EXPECT_EQ(r.feed("GET / HTTP/1.1\r\n\r"), HeadReader::Step::NeedMore);
    EXPECT_EQ(r.feed("\n"), HeadReader::Step::Complete);
  }
  {
    HeadReader r;  // 8192 bytes without a blank line are still waited on; one more is too many
    std::string chunk(1024, 'a');
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.feed(chunk), HeadReader::Step::NeedMore);
    EXPECT_EQ(r.feed("b"), HeadReader::Step::Bad);
  }
  {
    HeadReader r;  // a blank line that arrives in the read crossing the limit still counts
    // The steps of these eight reads were checked in the block above, so they are dropped. The
    // ninth read takes the total from 8192 to 8196 bytes, and the blank line in it outweighs the
    // size.
    for (int i = 0; i < 8; ++i) (void)r.feed(std::string(1024, 'a'));
    EXPECT_EQ(r.feed("\r\n\r\n"), HeadReader::Step::Complete);
  }
  {
    HeadReader r;
    // 0xFF occurs nowhere in UTF-8, so the head is refused although its blank line has arrived.
    EXPECT_EQ(r.feed("GET /callback?state=\xFF HTTP/1.1\r\n\r\n"), HeadReader::Step::Bad);
  }
}

TEST(CallbackReply, IsExactForEveryPage) {
  // Builds the body first, so that Content-Length is counted from the same bytes that follow the
  // headers.
  auto expected = [](const std::string& status, const std::string& text) {
    std::string body =
        "<!doctype html><meta charset=utf-8><title>Tavrin</title><p>" + text + "</p>";
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: "
           "close\r\n\r\n" +
           body;
  };
  EXPECT_EQ(callback_reply(CallbackResult::not_callback(404)),
            expected("404 Not Found", "Not found."));
  EXPECT_EQ(callback_reply(CallbackResult::not_callback(405)),
            expected("405 Method Not Allowed", "Not allowed."));
  EXPECT_EQ(callback_reply(CallbackResult::not_callback(400)),
            expected("400 Bad Request", "This sign-in link is not valid."));
  // A failed sign-in still gets 200 OK; the difference from success lies in the page text.
  EXPECT_EQ(
      callback_reply(CallbackResult::failed(CallbackFailure::ServerError)),
      expected("200 OK", "Sign-in didn't finish. You can close this tab and return to Tavrin."));
  EXPECT_EQ(callback_reply(CallbackResult::success(kCode)),
            expected("200 OK", "You can close this tab and return to Tavrin."));
}

TEST(Pkce, VerifierStateAndChallengeAreBase64UrlOf43Characters) {
  // Computed independently: printf %s VERIFIER | openssl dgst -sha256 -binary | base64url.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mJ92K9qpDGgNHQx9vqgaw5MzfHqrzs"),
            "YkewkiiKNmfg-SBrgfWio-fklh8NyD8-O21E1Lgkipg");
  // A 32-byte SHA-256 digest in base64url without padding has 43 characters: thirty bytes give 40
  // and the last two give 3. Padding, or the plain base64 characters + and /, would fail the
  // check.
  auto is_b64url = [](const std::string& s) {
    return s.size() == 43 &&
           s.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
               std::string::npos;
  };
  std::string a = random_token(), b = random_token();
  EXPECT_TRUE(is_b64url(a));
  EXPECT_TRUE(is_b64url(b));
  EXPECT_NE(a, b);
  EXPECT_TRUE(is_b64url(pkce_challenge(a)));
}

}  // namespace
