#include "platform/net/http/logged_url.h"

#include <curl/curl.h>

#include <memory>

namespace I2 {
namespace Http {

const char kMaskedUserInfo[] = "***";
const char kUnreadableUrl[] = "(URL not shown)";

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
typedef std::unique_ptr<CURLU, UrlDeleter> ParsedUrl;
typedef std::unique_ptr<char, TextDeleter> CurlText;

bool HasPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  const bool has = curl_url_get(url, part, &text, 0) == CURLUE_OK;
  CurlText owned(text);
  return has;
}

}  // namespace

std::string LoggedUrl(const std::string& url) {
  // User information ends with an '@'; without one there is none to mask.
  if (url.find('@') == std::string::npos) return url;
  ParsedUrl parsed(curl_url());
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK) {
    return kUnreadableUrl;
  }
  if (!HasPart(parsed.get(), CURLUPART_USER) && !HasPart(parsed.get(), CURLUPART_PASSWORD) &&
      !HasPart(parsed.get(), CURLUPART_OPTIONS)) {
    return url;  // the '@' is in the path, query or fragment
  }
  char* masked = nullptr;
  if (curl_url_set(parsed.get(), CURLUPART_USER, kMaskedUserInfo, 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_OPTIONS, nullptr, 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_URL, &masked, 0) != CURLUE_OK) {
    CurlText owned(masked);
    return kUnreadableUrl;
  }
  CurlText owned(masked);
  return std::string(masked);
}

}  // namespace Http
}  // namespace I2
