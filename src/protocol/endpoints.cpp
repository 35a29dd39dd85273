#include "protocol/endpoints.h"

#include "tarnwell_config.h"

namespace tarnwell::protocol {

namespace {

constexpr std::string_view kClient = "&client=Tarnwell";

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string Join(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (auto p : parts)
        out.append(p);
    return out;
}

} // namespace

std::string PercentEncode(std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

Endpoints Endpoints::Compiled()
{
    return {config::CatalogHost, config::HomeHost, config::NewsHost, config::SearchHost,
            config::BannerSiteId};
}

std::string Endpoints::ServerBase() const
{
    return Join({"http://", CatalogHost, "/tarnfold/"});
}

std::string Endpoints::CatalogTag() const
{
    std::string_view host = CatalogHost;
    host = host.substr(0, host.find('/'));
    if (!host.empty() && host.front() == '[') { // bracketed IPv6 literal
        const auto close = host.find(']');
        if (close != std::string_view::npos)
            host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return Join({"[", host, "]"});
}

std::string Endpoints::LoginUrl(std::string_view installId) const
{
    return Join({ServerBase(), "log.php?id=", PercentEncode(installId), kClient});
}

std::string Endpoints::FirstPageUrl(std::string_view installId) const
{
    return Join({ServerBase(), "list.php?id=", PercentEncode(installId), kClient});
}

std::string Endpoints::PageUrl(std::string_view installId, std::string_view start) const
{
    return Join({FirstPageUrl(installId), "&next=", PercentEncode(start)});
}

std::string Endpoints::SearchUrl(std::string_view installId, int categoryNumber, std::string_view query) const
{
    return Join({ServerBase(), "search.php?id=", PercentEncode(installId), kClient,
                 "&cat=", std::to_string(categoryNumber), "&query=", PercentEncode(query)});
}

std::string Endpoints::UpdateCheckUrl() const
{
    return ServerBase() + "update.php";
}

std::string Endpoints::PatchUrl(std::string_view patchName) const
{
    return Join({"http://", CatalogHost, "/update/", PercentEncode(patchName)});
}

std::string Endpoints::TorrentUrl(int32_t id, std::string_view serverFileName) const
{
    return Join({"http://", CatalogHost, "/modules/Bittorrent/download.php?id=", std::to_string(id),
                 "&filename=", PercentEncode(serverFileName)});
}

std::string Endpoints::LogoutUrl(std::string_view installId) const
{
    return Join({ServerBase(), "out.php?id=", PercentEncode(installId), kClient});
}

std::string Endpoints::CommentUrl(std::string_view installId, int32_t id) const
{
    return Join({"http://", CatalogHost, "/tarnfold/comment.php?id=", PercentEncode(installId),
                 "&torrent=", std::to_string(id)});
}

std::string Endpoints::RatingUrl(std::string_view installId, std::string_view displayName, int32_t id) const
{
    return Join({"http://", CatalogHost, "/tarnfold/rating.php?id=", PercentEncode(installId),
                 "&nome_torrent=", PercentEncode(displayName), "&torrent=", std::to_string(id)});
}

std::string Endpoints::UploadUrl(std::string_view installId) const
{
    return Join({ServerBase(), "upload.php?ids=", PercentEncode(installId)});
}

std::string Endpoints::NewsUrl() const
{
    return Join({"http://", NewsHost, "/list_news_1.html"});
}

std::string Endpoints::HomePageUrl() const
{
    return Join({"http://", HomeHost, "/download.htm"});
}

std::string Endpoints::BannerUrl() const
{
    return Join({"http://", HomeHost, "/index_new.php?id=", PercentEncode(BannerSiteId)});
}

std::string Endpoints::WebSearchUrl(std::string_view query) const
{
    return Join({"http://", SearchHost, "/search?hl=en&lr=&q=", PercentEncode(query)});
}

} // namespace tarnwell::protocol
