/*
 * Declarations of the functions that build the server's web pages, each returning the whole page
 * as one string, together with the notice and upload-form values some of them take and two helpers
 * for catalogue file names and size text.
 */
#pragma once
// The server's web pages. Every value that reaches a page passes through htmlEscape here.

#include <cstdint>
#include <string>
#include <vector>

#include "catalog_db.h"

namespace tarnwell::server {

// Message passed to a page function along with its data; error separates a failure message from a
// plain notice.
struct PageNotice {
    std::string text;
    bool error = false;
};

std::string ratingPage(const TorrentRow &row, const std::string &installId, const PageNotice &notice);
std::string commentPage(const TorrentRow &row, const std::vector<CommentRow> &comments,
                        const std::string &installId, const PageNotice &notice);

// Title, description and category of an upload form, handed back to uploadPage as previous.
struct UploadForm {
    std::string title, description;
    int category = 0;
};
// maxTorrentBytes is the upload size limit the page is given as a number of bytes.
std::string uploadPage(const std::string &installId, const PageNotice &notice, const UploadForm &previous,
                       std::int64_t maxTorrentBytes);
std::string uploadDonePage(const std::string &installId, const TorrentRow &row,
                           const std::string &serverFileName);

std::string homePage(std::int64_t torrentCount);
std::string newsPage(const std::vector<TorrentRow> &newest);
std::string bannerPage(const std::string &siteId, const std::vector<TorrentRow> &featured);
std::string webSearchPage(const std::string &query, const std::vector<TorrentRow> &results,
                          const std::string &tagHost);
std::string clientPage();
std::string messagePage(const std::string &title, const std::string &text);

// Title + CatalogTag + ".torrent", the name the catalogue lists and the client stores.
std::string serverFileName(const std::string &title, const std::string &tagHost);
// Turns a byte count into display text.
std::string formatSize(std::int64_t bytes);

} // namespace tarnwell::server
