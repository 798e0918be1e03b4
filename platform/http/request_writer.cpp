// The GET request, exactly as the service sees it: four headers in a fixed order and
// nothing else (no Connection, no cookies, no credentials).
#include "request_writer.h"

namespace http {

std::string BuildGetRequest(const HttpUrl& url) {
  std::string request;
  request.reserve(160 + url.path.size() + url.host.size());
  request += "GET ";
  request += url.path;
  request += " HTTP/1.1\r\nHost: ";
  request += url.host;
  request +=
      "\r\n"
      "Accept: text/html, */*\r\n"
      "Accept-Encoding: identity\r\n"
      "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
      "\r\n";
  return request;
}

}  // namespace http
