// One HTTP connection for the client, on libcurl: the URL rule (https, or
// plain http only to the loopback addresses), the login sent only to the
// server the user named, redirects followed by that same rule, and the
// count of exchanges.
#pragma once

#include "dav/client.h"

#include <string>
#include <vector>

namespace nv::dav {

// A URL split as the client needs it.
struct Url {
    std::string origin;  // "https://host:port" (the port only when given)
    std::string path;    // "/path/", at least "/"
};

// url parsed and checked against the rule; *error set when it breaks it.
bool CheckUrl(const std::string& url, Url* out, DavStatus* error);
// href (an absolute URL, an absolute path or a relative one) against base.
std::string ResolveHref(const std::string& base, const std::string& href);
// The path of a URL or of an href, canonical.
std::string PathOf(const std::string& urlOrHref);
// A path in one canonical percent-encoding: every byte but the unreserved
// ones and "/" encoded, so that two spellings of one path compare equal.
std::string CanonicalPath(const std::string& path);

struct HttpRequest {
    const char* method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    bool follow = false;  // follow redirects (reads only)
};

struct HttpAnswer {
    long status = 0;
    std::string url;     // where it came from after redirects
    std::string origin;  // the server of url, for messages
    std::string etag;
    std::string body;
};

class HttpSession {
public:
    HttpSession(const Url& origin, const ClientOptions& options);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    const std::string& server() const { return origin_.origin; }
    // Ok for any answer that came (its status in answer->status); a failure
    // when none came or the URL breaks the rule.
    DavStatus send(const HttpRequest& request, HttpAnswer* answer);
    long exchanges() const { return exchanges_; }

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);

    Url origin_;
    std::string user_;
    std::string password_;
    void* curl_ = nullptr;
    HttpAnswer* answer_ = nullptr;
    long exchanges_ = 0;
    long offered_ = 0;     // the login methods the server named in its refusals
    bool digest_ = false;  // the server asked for Digest
    char error_[256] = {};
};

}  // namespace nv::dav
