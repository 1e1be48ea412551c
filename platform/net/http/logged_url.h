// URLs as log lines and error texts show them. A URL may carry a user name
// and password ("http://user:secret@host/path"), which libcurl sends as
// credentials; written anywhere else they would leak. Every URL a client
// logs or puts into an error text goes through LoggedUrl first.
#pragma once

#include <string>

#pragma GCC visibility push(default)

namespace I2 {
namespace Http {

// What stands for the user information of a URL that carries any.
extern const char kMaskedUserInfo[];
// What stands for a text that holds an '@' but cannot be read as a URL:
// there is no telling its user information apart.
extern const char kUnreadableUrl[];

// `url` with its user information (user name, password, login options)
// replaced by kMaskedUserInfo; a URL without any comes back as it is. A
// URL whose user information is masked is written back in libcurl's form
// (a missing scheme becomes "http://").
std::string LoggedUrl(const std::string& url);

}  // namespace Http
}  // namespace I2

#pragma GCC visibility pop
