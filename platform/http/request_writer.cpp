// The GET request, exactly as the service sees it: four headers in a fixed order and
// nothing else (no Connection, no cookies, no credentials). Host carries a port other than
// HTTP's own, as a virtual host behind it expects.
#include "request_writer.h"

namespace http {

std::string BuildGetRequest(const HttpUrl& url) {
  std::string request;
  request.reserve(166 + url.path.size() + url.host.size());
  request += "GET ";
  request += url.path;
  request += " HTTP/1.1\r\nHost: ";
  request += url.host;
  if (url.port != 80) {
    request += ':';
    request += std::to_string(url.port);
  }
  request +=
      "\r\n"
      "Accept: text/html, */*\r\n"
      "Accept-Encoding: identity\r\n"
      "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
      "\r\n";
  return request;
}

}  // namespace http
