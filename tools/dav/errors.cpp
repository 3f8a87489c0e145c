// The client's statuses, and how curl's errors and the HTTP statuses map
// to them. Certificates and logins are refusals (trying again will not
// help); a connection that fails or breaks off is a failure to try again.
#include "errors.h"

#include <curl/curl.h>

namespace nv::dav {

DavStatus Success() { return {}; }

DavStatus Refusal(std::string message) { return {DavStatus::Refused, 0, std::move(message)}; }

DavStatus Failure(std::string message) { return {DavStatus::Failed, 0, std::move(message)}; }

DavStatus FromTransfer(int code, const std::string& server, const std::string& detail) {
    const std::string why = detail.empty() ? curl_easy_strerror(CURLcode(code)) : detail;
    switch (CURLcode(code)) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return {DavStatus::Refused, 0,
                "the certificate of " + server + " was not accepted: " + why};
    case CURLE_SSL_CONNECT_ERROR:
        return {DavStatus::Refused, 0,
                "no secure connection could be made to " + server + ": " + why};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return {DavStatus::Refused, 0, "cannot ask " + server + ": " + why};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return {DavStatus::Failed, 0, "cannot reach " + server + ": " + why};
    case CURLE_OPERATION_TIMEDOUT:
        return {DavStatus::Failed, 0, server + " did not answer in time: " + why};
    case CURLE_WRITE_ERROR:
        return {DavStatus::Failed, 0, "the answer of " + server + " was too large"};
    default: return {DavStatus::Failed, 0, "the connection to " + server + " failed: " + why};
    }
}

DavStatus FromHttp(long http, const std::string& method, const std::string& server,
                   const std::string& url) {
    const std::string what = method + " " + url;
    const std::string code = std::to_string(http);
    if (http == 401)
        return {DavStatus::Refused, http, "the user name or password was refused by " + server};
    if (http == 403)
        return {DavStatus::Refused, http, server + " does not allow " + what + " (403)"};
    if (http == 404 || http == 410)
        return {DavStatus::NotFound, http,
                "not found on " + server + ": " + url + " (" + code + ")"};
    if (http == 412)
        return {DavStatus::Conflict, http,
                "changed on " + server + " meanwhile: " + url + " (412)"};
    if (http == 408 || http == 429 || http >= 500)
        return {DavStatus::Failed, http,
                server + " failed to answer " + what + " (" + code + "), try again later"};
    if (http >= 300 && http < 400)
        return {DavStatus::Refused, http, server + " moved " + url + " (" + code + ")"};
    return {DavStatus::Refused, http, server + " refused " + what + " (" + code + ")"};
}

}  // namespace nv::dav
