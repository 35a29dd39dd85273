// Every address the client requests or shows, built from the configured hosts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwell::protocol {

// RFC 3986 unreserved bytes (letters, digits, "-._~") kept, every other byte as %XX.
std::string percentEncode(std::string_view value);

// Hosts are "name[:port]" (a path after the name is allowed, as in "host/forum"). Every value
// put into an address is percent-encoded; texts are passed as the bytes to send.
struct Endpoints {
    std::string catalogHost;
    std::string homeHost;
    std::string newsHost;
    std::string searchHost;
    std::string bannerSiteId;

    // The compiled-in configuration.
    static Endpoints compiled();

    std::string serverBase() const; // "http://" + CatalogHost + "/tarnfold/"
    std::string catalogTag() const; // "[" + catalogue host name without port + "]"

    std::string loginUrl(std::string_view installId) const;
    std::string firstPageUrl(std::string_view installId) const;
    std::string pageUrl(std::string_view installId, std::string_view start) const;
    std::string searchUrl(std::string_view installId, int categoryNumber, std::string_view query) const;
    std::string updateCheckUrl() const;
    std::string patchUrl(std::string_view patchName) const;
    std::string torrentUrl(int32_t id, std::string_view serverFileName) const;
    std::string logoutUrl(std::string_view installId) const;
    std::string commentUrl(std::string_view installId, int32_t id) const;
    std::string ratingUrl(std::string_view installId, std::string_view displayName, int32_t id) const;
    std::string uploadUrl(std::string_view installId) const;
    std::string newsUrl() const;
    std::string homePageUrl() const;
    std::string bannerUrl() const;
    std::string webSearchUrl(std::string_view query) const;
};

} // namespace tarnwell::protocol
