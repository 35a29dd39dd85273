/*
 * Builds every URL the client asks for from the hosts in Endpoints, which compiled() takes from
 * the build configuration. origin gives a host its scheme, serverBase adds the catalogue's script
 * folder, and each value passed in from outside goes through percentEncode before it joins a URL.
 * catalogTag derives a bracketed host name from the catalogue host.
 */
#include "protocol/endpoints.h"

#include "tarnwell_config.h"

namespace tarnwell::protocol {

namespace {

constexpr std::string_view kClient = "&client=Tarnwell";

// The unreserved characters of URL syntax; every other byte is escaped.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string join(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (auto p : parts)
        out.append(p);
    return out;
}

// Only the text is lowered; the prefix must already be lower case, as kHttp and kHttps are.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

} // namespace

std::string_view withoutScheme(std::string_view host)
{
    if (startsWithNoCase(host, kHttps))
        return host.substr(kHttps.size());
    if (startsWithNoCase(host, kHttp))
        return host.substr(kHttp.size());
    return host;
}

std::string origin(std::string_view host)
{
    return join({startsWithNoCase(host, kHttps) ? kHttps : kHttp, withoutScheme(host)});
}

std::string percentEncode(std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            // Each escaped byte becomes '%' and two upper-case hex digits: a space is "%20", a
            // two-byte UTF-8 letter two escapes; reserve only covers the unescaped size.
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

Endpoints Endpoints::compiled()
{
    return {config::CatalogHost, config::HomeHost, config::NewsHost, config::SearchHost,
            config::BannerSiteId};
}

std::string Endpoints::serverBase() const
{
    return origin(catalogHost) + "/tarnfold/";
}

std::string Endpoints::catalogTag() const
{
    std::string_view host = withoutScheme(catalogHost);
    host = host.substr(0, host.find('/'));
    // A bracketed literal keeps its brackets and loses its port, so "[::1]:81" gives "[[::1]]";
    // without a closing bracket the whole host is kept.
    if (!host.empty() && host.front() == '[') { // bracketed IPv6 literal
        const auto close = host.find(']');
        if (close != std::string_view::npos)
            host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return join({"[", host, "]"});
}

std::string Endpoints::loginUrl(std::string_view installId) const
{
    return join({serverBase(), "log.php?id=", percentEncode(installId), kClient});
}

std::string Endpoints::firstPageUrl(std::string_view installId) const
{
    return join({serverBase(), "list.php?id=", percentEncode(installId), kClient});
}

std::string Endpoints::pageUrl(std::string_view installId, std::string_view start) const
{
    // Built on firstPageUrl so both carry the same id and client parameters; only the start value
    // is added.
    return join({firstPageUrl(installId), "&next=", percentEncode(start)});
}

std::string Endpoints::searchUrl(std::string_view installId, int categoryNumber, std::string_view query) const
{
    // The category number is written in decimal and needs no escaping.
    return join({serverBase(), "search.php?id=", percentEncode(installId), kClient,
                 "&cat=", std::to_string(categoryNumber), "&query=", percentEncode(query)});
}

std::string Endpoints::updateCheckUrl() const
{
    return serverBase() + "update.php";
}

std::string Endpoints::patchUrl(std::string_view patchName) const
{
    // The patch name is escaped, so a '/' in it becomes "%2F" rather than a path separator.
    return join({origin(catalogHost), "/update/", percentEncode(patchName)});
}

std::string Endpoints::torrentUrl(int32_t id, std::string_view serverFileName) const
{
    return join({origin(catalogHost), "/modules/Bittorrent/download.php?id=", std::to_string(id),
                 "&filename=", percentEncode(serverFileName)});
}

std::string Endpoints::logoutUrl(std::string_view installId) const
{
    return join({serverBase(), "out.php?id=", percentEncode(installId), kClient});
}

std::string Endpoints::commentUrl(std::string_view installId, int32_t id) const
{
    // The same folder as serverBase, but without the client parameter.
    return join({origin(catalogHost), "/tarnfold/comment.php?id=", percentEncode(installId),
                 "&torrent=", std::to_string(id)});
}

std::string Endpoints::ratingUrl(std::string_view installId, std::string_view displayName, int32_t id) const
{
    return join({origin(catalogHost), "/tarnfold/rating.php?id=", percentEncode(installId),
                 "&nome_torrent=", percentEncode(displayName), "&torrent=", std::to_string(id)});
}

std::string Endpoints::uploadUrl(std::string_view installId) const
{
    // This one names the id parameter "ids" and adds no client parameter.
    return join({serverBase(), "upload.php?ids=", percentEncode(installId)});
}

std::string Endpoints::newsUrl() const
{
    return join({origin(newsHost), "/list_news_1.html"});
}

std::string Endpoints::homePageUrl() const
{
    return join({origin(homeHost), "/download.htm"});
}

std::string Endpoints::bannerUrl() const
{
    // The site id from the build configuration is escaped like any other value.
    return join({origin(homeHost), "/index_new.php?id=", percentEncode(bannerSiteId)});
}

std::string Endpoints::webSearchUrl(std::string_view query) const
{
    return join({origin(searchHost), "/search?hl=en&lr=&q=", percentEncode(query)});
}

} // namespace tarnwell::protocol
