// The HTTP calls of the index server's curl wrapper, as the system calls
// them. All go through the transport seam (http_transport.h), so each has
// the time-outs of the settings and ends when the service shuts down.
//
// Result of every call here: 0 when the server answered with a 2xx status;
// -1 when no answer came (bad or refused URL, connection or TLS failure,
// time-out, service shutdown); minus the HTTP status when the server answered with another
// status (-404, -500, ...; redirects are not followed, so -302 as well).
// The reply text holds the answer's body whenever one came, and is empty
// otherwise.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#pragma GCC visibility push(default)

// GET of `url` into `reply`.
int HttpGet(const std::string& url, std::string& reply);

// GET of `url` into `reply`; `httpCode` receives the HTTP status (0 when no
// answer came). The two leading values are options of the calling
// convention that have no effect: the status is always checked.
int HttpsGetRespCheck(int checkOption, int reservedOption, const std::string& url,
                      std::string& reply, int& httpCode);

// POST of `requestText` to `url`, the answer's body into `reply`.
// `contentType` is the request's content type, "text/xml; charset=utf-8"
// when empty. `authToken`, when not empty, goes to the server in the
// "Authtoken" header; it is never logged.
int GetCurlResponse6(const std::string& url, const std::string& requestText,
                     const std::string& contentType, std::string& reply,
                     const std::string& authToken);

// POST of `body` with the given content type; `httpCode`, when given,
// receives the HTTP status (0 when no answer came).
int HttpPost(const std::string& url, const std::string& body, const std::string& contentType,
             std::string& reply, int* httpCode = nullptr);

namespace I2 {

// GET of `url` into `reply`. The flag is an option of the calling
// convention with no effect; in particular it never turns off the
// certificate check.
int SendHttpsReq(const std::string& url, std::string& reply, bool flag);

// HttpGet of an answer that may take at most `maxReplyBytes` bytes, what
// the request can bring back: a 2xx body past it is not read and counts as
// no answer (-1, `reply` empty).
int HttpGetWithin(const std::string& url, size_t maxReplyBytes, std::string& reply);

// GetCurlResponse6 of an answer that may take at most `maxReplyBytes`
// bytes: a 2xx body past it is not read and counts as no answer (-1).
int GetCurlResponseWithin(const std::string& url, const std::string& requestText,
                          const std::string& contentType, std::string& reply,
                          const std::string& authToken, size_t maxReplyBytes);

// HttpsGetRespCheck for an answer too long to hold: the body of a 2xx
// answer goes to `sink` piece by piece as it arrives and `reply` stays
// empty; the body of another answer comes into `reply` as usual. A sink
// that returns false ends the transfer, which then counts as no answer
// (-1, `httpCode` 0).
int HttpsGetRespCheckToSink(const std::string& url,
                            const std::function<bool(const char* data, size_t size)>& sink,
                            std::string& reply, int& httpCode);

}  // namespace I2

#pragma GCC visibility pop
