#pragma once
// A request as the catalogue's handlers see it, and the reply they give, free of the HTTP
// library that carries them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tarnwell::server {

// One field of a multipart form, with or without a file name.
struct FormPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
};

struct Request {
    std::string method;
    std::string target; // as sent, still percent-encoded
    std::string path;   // percent-decoded
    // Query values, then those of an urlencoded body; both percent-decoded, '+' read as a space.
    std::multimap<std::string, std::string> params;
    std::multimap<std::string, FormPart> parts; // the fields of a multipart body
    std::string body;
    std::string remoteAddress;

    bool hasParam(const std::string &key) const { return params.contains(key); }
    // The first value of key, or "".
    std::string param(const std::string &key) const
    {
        const auto it = params.find(key);
        return it == params.end() ? std::string() : it->second;
    }
    const FormPart *part(const std::string &key) const
    {
        const auto it = parts.find(key);
        return it == parts.end() ? nullptr : &it->second;
    }
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=windows-1252";
    std::multimap<std::string, std::string> headers;
    // Faults on demand: announce the whole body but send only this many of its bytes, then close.
    std::optional<std::uint64_t> cutAfter;
    // Faults on demand: a body of this many bytes of 'x', made while it is sent (body unused).
    std::optional<std::uint64_t> filler;
    bool close = false; // end the connection after this answer
};

} // namespace tarnwell::server
