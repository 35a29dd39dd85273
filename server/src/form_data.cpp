/*
 * Turns the raw method, target, body and content type of an HTTP request into a Request, with the
 * path percent-decoded and form fields split out. makeRequest is the entry point: the query string
 * and any urlencoded body go through parseQuery and percentDecode into one multimap of parameters,
 * and a multipart/form-data body goes through multipartBoundary, parseMultipart and readPartHead
 * into named parts. A multipart body that cannot be parsed fails the whole request with nullopt;
 * with any other content type the body is kept as it came and adds no parameters.
 */
#include "form_data.h"

#include <algorithm>
#include <cctype>

namespace tarnwell::server {
namespace {

// Returns -1 for a non-hex character so percentDecode can check both digits before decoding
// either.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmed(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    // find_last_not_of cannot return npos here, because find_first_not_of already found a
    // non-blank character.
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// One parameter value of a header: a quoted string (backslash escapes one character) or a token.
std::string parameterValue(std::string_view raw)
{
    raw = trimmed(raw);
    if (!raw.starts_with('"'))
        return std::string(raw);
    std::string out;
    // An unterminated quote takes everything up to the end; a backslash as the last character is
    // kept as it is.
    for (std::size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size())
            ++i;
        out.push_back(raw[i]);
    }
    return out;
}

// The parameters after the first ';' of a header value, names lower-cased. Quoted values may
// hold ';'.
std::multimap<std::string, std::string> headerParameters(std::string_view value)
{
    std::multimap<std::string, std::string> params;
    std::size_t pos = value.find(';');
    while (pos != std::string_view::npos) {
        ++pos;
        std::size_t end = pos;
        bool quoted = false;
        // The scan tracks quotes so a ';' inside a quoted value does not end the parameter; a
        // backslash inside quotes skips the next character, which can leave end one past the size.
        for (; end < value.size(); ++end) {
            if (value[end] == '\\' && quoted)
                ++end;
            else if (value[end] == '"')
                quoted = !quoted;
            else if (value[end] == ';' && !quoted)
                break;
        }
        // The min guards the case where a trailing backslash pushed end past the end of value.
        const std::string_view piece = value.substr(pos, std::min(end, value.size()) - pos);
        const auto eq = piece.find('=');
        // Pieces without '=' are dropped; repeated names are all kept in the multimap.
        if (eq != std::string_view::npos)
            params.emplace(lowered(trimmed(piece.substr(0, eq))), parameterValue(piece.substr(eq + 1)));
        pos = end < value.size() ? end : std::string_view::npos;
    }
    return params;
}

// The head of one multipart field: its name and file name (Content-Disposition: form-data) and
// its Content-Type. nullopt without a form-data disposition that names the field.
std::optional<FormPart> readPartHead(std::string_view head)
{
    FormPart part;
    bool named = false;
    while (!head.empty()) {
        const auto lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        // The last line may lack a trailing CRLF and is still read.
        head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
        const auto colon = line.find(':');
        // One header line without a colon rejects the whole part.
        if (colon == std::string_view::npos)
            return std::nullopt;
        const std::string name = lowered(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-disposition") {
            // The disposition type is compared case-insensitively, so "Form-Data; name=x" is
            // accepted.
            if (lowered(trimmed(value.substr(0, value.find(';')))) != "form-data")
                return std::nullopt;
            const auto params = headerParameters(value);
            if (const auto it = params.find("name"); it != params.end()) {
                part.name = it->second;
                named = true;
            }
            if (const auto it = params.find("filename"); it != params.end())
                part.fileName = it->second;
        } else if (name == "content-type") {
            part.contentType = std::string(value);
        }
    }
    // An explicit name="" counts as unnamed and rejects the part.
    if (!named || part.name.empty())
        return std::nullopt;
    return part;
}

} // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both hex digits must be present and valid: "a%2" and "%zz" are copied through unchanged,
        // and "%41" becomes "A".
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // Any byte can come out, including NUL; the result is not checked as UTF-8.
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::multimap<std::string, std::string> parseQuery(std::string_view query)
{
    std::multimap<std::string, std::string> params;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = piece.find('=');
        const std::string_view name = piece.substr(0, eq);
        // Empty names, as in "&&" or "=x", are skipped; a name without '=' maps to an empty
        // string.
        if (name.empty())
            continue;
        params.emplace(percentDecode(name, true), eq == std::string_view::npos
                                                      ? std::string()
                                                      : percentDecode(piece.substr(eq + 1), true));
    }
    return params;
}

std::optional<std::string> multipartBoundary(std::string_view contentType)
{
    const auto params = headerParameters(contentType);
    const auto it = params.find("boundary");
    // An empty boundary, or one longer than 200 characters, counts as no boundary.
    if (it == params.end() || it->second.empty() || it->second.size() > 200)
        return std::nullopt;
    return it->second;
}

std::optional<std::multimap<std::string, FormPart>> parseMultipart(std::string_view body,
                                                                   std::string_view boundary)
{
    if (boundary.empty())
        return std::nullopt;
    const std::string delimiter = "--" + std::string(boundary);
    // A delimiter starts a line and ends one ("--" after it closes the form); the same bytes
    // followed by anything else are content.
    auto isDelimiterAt = [&](std::size_t at) {
        // Callers pass only positions within the body, so compare and the substr below stay in
        // range.
        if (body.compare(at, delimiter.size(), delimiter) != 0)
            return false;
        std::size_t end = at + delimiter.size();
        if (body.substr(end, 2) == "--")
            return true;
        // Blanks between the delimiter and its CRLF are allowed.
        while (end < body.size() && (body[end] == ' ' || body[end] == '\t'))
            ++end;
        return body.substr(end, 2) == "\r\n";
    };
    auto nextDelimiter = [&](std::size_t from) {
        // The search resumes at at + 1, so a lookalike of the delimiter inside content does not
        // stop it finding a real one further on.
        for (auto at = body.find("\r\n" + delimiter, from); at != std::string_view::npos;
             at = body.find("\r\n" + delimiter, at + 1))
            if (isDelimiterAt(at + 2))
                return at;
        return std::string_view::npos;
    };
    // A preamble before the first delimiter is allowed and ignored.
    std::size_t pos = 0;
    if (!isDelimiterAt(0)) {
        pos = nextDelimiter(0);
        if (pos == std::string_view::npos)
            return std::nullopt;
        // Skips the CRLF so pos rests on the delimiter itself, as it does after each part.
        pos += 2;
    }
    std::multimap<std::string, FormPart> parts;
    for (;;) {
        pos += delimiter.size();
        // A form that closes without any part is treated as a failure.
        if (body.substr(pos, 2) == "--") // the closing delimiter; an epilogue after it is ignored
            return parts.empty() ? std::nullopt : std::optional(std::move(parts));
        // isDelimiterAt has already seen a CRLF after the delimiter and any blanks, so this find
        // cannot fail.
        pos = body.find("\r\n", pos) + 2;
        std::string_view head;
        // A part with no head lines is let through here, but readPartHead then rejects it as
        // unnamed, which fails the whole form.
        if (body.substr(pos, 2) == "\r\n") {
            pos += 2;
        } else {
            const auto headEnd = body.find("\r\n\r\n", pos);
            if (headEnd == std::string_view::npos)
                return std::nullopt;
            head = body.substr(pos, headEnd - pos);
            pos = headEnd + 4;
        }
        auto part = readPartHead(head);
        // The content ends before the CRLF that comes before the next delimiter, so that CRLF is
        // not part of the field.
        const auto end = nextDelimiter(pos);
        if (!part || end == std::string_view::npos)
            return std::nullopt;
        part->content = std::string(body.substr(pos, end - pos));
        std::string name = part->name;
        parts.emplace(std::move(name), std::move(*part));
        // Skips that CRLF so the next pass adds delimiter.size() from the delimiter's start.
        pos = end + 2;
    }
}

std::optional<Request> makeRequest(std::string method, std::string target, std::string body,
                                   std::string_view contentType, std::string remoteAddress)
{
    Request request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.remoteAddress = std::move(remoteAddress);
    const auto question = request.target.find('?');
    // In the path, '+' stays literal; only in query parameters does it decode to a space.
    request.path = percentDecode(std::string_view(request.target).substr(0, question), false);
    if (question != std::string::npos)
        request.params = parseQuery(std::string_view(request.target).substr(question + 1));
    request.body = std::move(body);

    const std::string type = lowered(trimmed(contentType.substr(0, contentType.find(';'))));
    if (type == "application/x-www-form-urlencoded") {
        // Body fields join the query fields, and a name found in both keeps both values.
        request.params.merge(parseQuery(request.body));
    } else if (type == "multipart/form-data") {
        const auto boundary = multipartBoundary(contentType);
        auto parts = boundary ? parseMultipart(request.body, *boundary) : std::nullopt;
        // A multipart type with a missing or bad boundary, or a malformed body, yields no request
        // at all.
        if (!parts)
            return std::nullopt;
        request.parts = std::move(*parts);
    }
    return request;
}

} // namespace tarnwell::server
