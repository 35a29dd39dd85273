#pragma once
// Reading what a request carries: its target's path and query, and the urlencoded or multipart
// form of a posted body. Malformed input is refused as a whole, never half read.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "http_message.h"

namespace tarnwell::server {

// %XX becomes its byte; a '%' without two hex digits after it stays as it is.
std::string percentDecode(std::string_view text, bool plusIsSpace);

// "a=1&b=2": names and values percent-decoded with '+' as a space, in the order sent. A piece
// without '=' has the empty value; a piece without a name is skipped.
std::multimap<std::string, std::string> parseQuery(std::string_view query);

// The boundary parameter of a multipart Content-Type (quoted or not); nullopt without one.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// The fields of a multipart/form-data body, by name; nullopt when the body is malformed or a
// field has no name.
std::optional<std::multimap<std::string, FormPart>> parseMultipart(std::string_view body,
                                                                   std::string_view boundary);

// The request the handlers see: path and params from the target, and the form of an
// urlencoded or multipart body after the query's values. nullopt when a multipart body cannot
// be read.
std::optional<Request> makeRequest(std::string method, std::string target, std::string body,
                                   std::string_view contentType, std::string remoteAddress);

} // namespace tarnwell::server
