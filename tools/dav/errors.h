// The one place where the client's failures become a DavStatus: curl's
// transfer errors, the HTTP statuses, and the client's own refusals, each
// worded for the user with the server named and no secret in it.
#pragma once

#include "dav/client.h"

#include <string>

namespace nv::dav {

DavStatus Success();
// A request the client refuses to make, or an answer it cannot use.
DavStatus Refusal(std::string message);
DavStatus Failure(std::string message);
// A transfer that curl ended with code (a CURLcode), with curl's detail
// text (which names no secret).
DavStatus FromTransfer(int code, const std::string& server, const std::string& detail);
// An HTTP answer outside 2xx to method on url.
DavStatus FromHttp(long http, const std::string& method, const std::string& server,
                   const std::string& url);

}  // namespace nv::dav
