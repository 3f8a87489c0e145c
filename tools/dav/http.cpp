// The client's HTTP on libcurl. One easy handle for the client's life, so
// that a server that keeps connections alive is reached over one. The
// login goes as Basic with each request (over TLS, or to the loopback
// address), or as Digest once the server asks for that. Redirects are
// followed here, not by curl, so that each hop is held to the URL rule and
// the login goes only to the server of the URL the user gave.
#include "http.h"

#include "errors.h"

#include "core/text.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace nv::dav {

namespace {

constexpr std::size_t kMaxAnswer = 256u << 20;  // no address book's answer comes near this
constexpr int kMaxRedirects = 5;

struct UrlHandle {
    CURLU* u = curl_url();
    ~UrlHandle() { curl_url_cleanup(u); }
    std::string get(CURLUPart part, unsigned flags = 0) const {
        char* text = nullptr;
        if (curl_url_get(u, part, &text, flags) != CURLUE_OK || !text) return {};
        std::string out = text;
        curl_free(text);
        return out;
    }
};

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithNoCase(const char* data, std::size_t size, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return size >= n && SameText(std::string_view(data, n), prefix);
}

}  // namespace

bool CheckUrl(const std::string& url, Url* out, DavStatus* error) {
    UrlHandle h;
    if (curl_url_set(h.u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        *error = Refusal("not a URL: " + url);
        return false;
    }
    const std::string scheme = h.get(CURLUPART_SCHEME);
    const std::string host = h.get(CURLUPART_HOST);
    if (!h.get(CURLUPART_USER).empty() || !h.get(CURLUPART_PASSWORD).empty()) {
        *error =
            Refusal("the URL may not hold a user name or password (give the user with --user): " +
                    h.get(CURLUPART_SCHEME) + "://" + host + "/...");
        return false;
    }
    if (scheme == "http") {
        if (host != "127.0.0.1" && host != "[::1]") {
            *error =
                Refusal("plain http:// is only for 127.0.0.1 and ::1, use https:// for " + host);
            return false;
        }
    } else if (scheme != "https") {
        *error = Refusal("not an http:// or https:// URL: " + url);
        return false;
    }
    const std::string port = h.get(CURLUPART_PORT);
    out->origin = scheme + "://" + host + (port.empty() ? "" : ":" + port);
    out->path = h.get(CURLUPART_PATH);
    if (out->path.empty()) out->path = "/";
    const std::string query = h.get(CURLUPART_QUERY);
    if (!query.empty()) out->path += "?" + query;
    return true;
}

std::string ResolveHref(const std::string& base, const std::string& href) {
    UrlHandle h;
    if (curl_url_set(h.u, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return href;
    if (curl_url_set(h.u, CURLUPART_URL, href.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return href;
    curl_url_set(h.u, CURLUPART_FRAGMENT, nullptr, 0);
    return h.get(CURLUPART_URL);
}

std::string PathOf(const std::string& urlOrHref) {
    UrlHandle h;
    curl_url_set(h.u, CURLUPART_URL, "http://127.0.0.1/", 0);
    if (curl_url_set(h.u, CURLUPART_URL, urlOrHref.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return CanonicalPath(urlOrHref);
    const std::string path = h.get(CURLUPART_PATH);
    return CanonicalPath(path.empty() ? "/" : path);
}

std::string CanonicalPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 &&
            HexValue(path[i + 2]) >= 0) {
            c = static_cast<unsigned char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
            i += 2;
        }
        if (Unreserved(c) || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

HttpSession::HttpSession(const Url& origin, const ClientOptions& options)
    : origin_(origin), user_(options.user), password_(options.password) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* c = curl_easy_init();
    curl_ = c;
    if (!c) return;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!options.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connectSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "norvela-contacts");
    // Basic with the first request: asking for either method would have
    // curl send each request without a login first, to be refused and told
    // the method (a round trip per request). A server that wants Digest
    // says so in that refusal, and the session moves to it.
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &HttpSession::OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpSession::OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
}

HttpSession::~HttpSession() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
    WipeSecret(password_);
}

size_t HttpSession::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* session = static_cast<HttpSession*>(self);
    const std::size_t n = size * count;
    HttpAnswer* answer = session->answer_;
    if (StartsWithNoCase(data, n, "HTTP/")) {
        // The status line of a new answer: a refusal asking for the login, or a
        // redirect, comes before the one that counts.
        ++session->exchanges_;
        answer->etag.clear();
        answer->body.clear();
    } else if (StartsWithNoCase(data, n, "www-authenticate:")) {
        const std::string method = Trim(std::string_view(data + 17, n - 17));
        if (StartsWithNoCase(method.data(), method.size(), "digest"))
            session->offered_ |= CURLAUTH_DIGEST;
        if (StartsWithNoCase(method.data(), method.size(), "basic"))
            session->offered_ |= CURLAUTH_BASIC;
    } else if (StartsWithNoCase(data, n, "etag:")) {
        answer->etag = Trim(std::string_view(data + 5, n - 5));
    }
    return n;
}

size_t HttpSession::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* session = static_cast<HttpSession*>(self);
    const std::size_t n = size * count;
    if (session->answer_->body.size() + n > kMaxAnswer) return 0;  // ends the transfer
    session->answer_->body.append(data, n);
    return n;
}

DavStatus HttpSession::send(const HttpRequest& request, HttpAnswer* answer) {
    CURL* c = static_cast<CURL*>(curl_);
    if (!c) return Failure("cannot start a connection to " + origin_.origin);
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    headers = curl_slist_append(headers, "Expect:");
    std::string url = request.url;
    DavStatus status;
    for (int hop = 0;; ++hop) {
        Url target;
        if (!CheckUrl(url, &target, &status)) break;
        // The login only to the server the user named: a redirect elsewhere
        // is followed without it.
        const bool ours = target.origin == origin_.origin;
        curl_easy_setopt(c, CURLOPT_USERNAME, ours ? user_.c_str() : nullptr);
        curl_easy_setopt(c, CURLOPT_PASSWORD, ours ? password_.c_str() : nullptr);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        if (!request.body.empty()) {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        } else {
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }
        const bool get = std::strcmp(request.method, "GET") == 0;
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, get ? nullptr : request.method);
        answer->status = 0;
        answer->etag.clear();
        answer->body.clear();
        answer_ = answer;
        error_[0] = 0;
        const CURLcode rc = curl_easy_perform(c);
        answer_ = nullptr;
        if (rc != CURLE_OK) {
            status = FromTransfer(rc, target.origin, error_);
            break;
        }
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer->status);
        answer->url = url;
        answer->origin = target.origin;
        if (ours && answer->status == 401 && !digest_ && (offered_ & CURLAUTH_DIGEST) &&
            !(offered_ & CURLAUTH_BASIC)) {
            digest_ = true;
            curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
            --hop;
            continue;
        }
        const char* next = nullptr;
        if (request.follow && answer->status >= 300 && answer->status < 400 &&
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
            if (hop == kMaxRedirects) {
                status = Refusal(target.origin + " redirects " + request.url + " too often");
                break;
            }
            url = next;
            continue;
        }
        status = Success();
        break;
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(headers);
    return status;
}

}  // namespace nv::dav
