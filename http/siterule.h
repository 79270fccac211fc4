#pragma once

#include "http/httpmessage.h"

// What a browser tells of the page behind a request: a request that changes something is taken
// only from this service's own page or from a client that is no page at all, and only as JSON,
// which a page of another site cannot send without asking the service first (a CORS preflight
// this service never approves).
namespace siterule {

// Whether the request's Origin is another than this service's own ("http://" and the Host it
// asked for; "null" included), or its Sec-Fetch-Site says another site.
bool fromAnotherSite(const HttpRequest &request);

// Whether the request's Content-Type is application/json (parameters and case aside).
bool isJson(const HttpRequest &request);

} // namespace siterule
