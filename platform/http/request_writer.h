// The bytes of the one request the client sends.
#pragma once

#include <string>

#include "http_url.h"

namespace http {

std::string BuildGetRequest(const HttpUrl& url);

}  // namespace http
