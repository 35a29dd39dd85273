// Every address the client requests or shows, built from the configured hosts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwell::protocol {

// RFC 3986 unreserved bytes (letters, digits, "-._~") kept, every other byte as %XX.
std::string PercentEncode(std::string_view value);

// Hosts are "name[:port]" (a path after the name is allowed, as in "host/forum"). Every value
// put into an address is percent-encoded; texts are passed as the bytes to send.
struct Endpoints {
    std::string CatalogHost;
    std::string HomeHost;
    std::string NewsHost;
    std::string SearchHost;
    std::string BannerSiteId;

    // The compiled-in configuration.
    static Endpoints Compiled();

    std::string ServerBase() const; // "http://" + CatalogHost + "/tarnfold/"
    std::string CatalogTag() const; // "[" + catalogue host name without port + "]"

    std::string LoginUrl(std::string_view installId) const;
    std::string FirstPageUrl(std::string_view installId) const;
    std::string PageUrl(std::string_view installId, std::string_view start) const;
    std::string SearchUrl(std::string_view installId, int categoryNumber, std::string_view query) const;
    std::string UpdateCheckUrl() const;
    std::string PatchUrl(std::string_view patchName) const;
    std::string TorrentUrl(int32_t id, std::string_view serverFileName) const;
    std::string LogoutUrl(std::string_view installId) const;
    std::string CommentUrl(std::string_view installId, int32_t id) const;
    std::string RatingUrl(std::string_view installId, std::string_view displayName, int32_t id) const;
    std::string UploadUrl(std::string_view installId) const;
    std::string NewsUrl() const;
    std::string HomePageUrl() const;
    std::string BannerUrl() const;
    std::string WebSearchUrl(std::string_view query) const;
};

} // namespace tarnwell::protocol
