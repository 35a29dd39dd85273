// Every address the client requests or shows, built from the configured hosts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwell::protocol {

// RFC 3986 unreserved bytes (letters, digits, "-._~") kept, every other byte as %XX.
std::string percentEncode(std::string_view value);

// "https://" + authority for a host given as "https://name[:port]", "http://" + authority for one
// given as "http://name[:port]" or bare "name[:port]" (the scheme's letters in any case). A path
// after the name is kept, as in "host/forum".
std::string origin(std::string_view host);
// The host as given, without its scheme.
std::string_view withoutScheme(std::string_view host);

// Hosts are "[https://]name[:port]": a bare host is http. Every value put into an address is
// percent-encoded; texts are passed as the bytes to send. Which addresses may be requested is
// the transfers' rule, not this one's.
struct Endpoints {
    std::string catalogHost;
    std::string homeHost;
    std::string newsHost;
    std::string searchHost;
    std::string bannerSiteId;

    // The compiled-in configuration.
    static Endpoints compiled();

    std::string serverBase() const; // origin(CatalogHost) + "/tarnfold/"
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
