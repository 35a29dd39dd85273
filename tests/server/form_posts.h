/*
 * Sends the upload, comment and rating forms to a running demo server with cpp-httplib and turns
 * each reply into an HttpAnswer. Each post opens its own client through browser, so calls share no
 * connection. smallTorrent supplies a bencoded torrent for the upload form.
 */
#pragma once
// Form submissions the way a browser sends them: multipart for the upload and comment forms,
// urlencoded for the rating form.

#include <httplib.h>

#include <string>

#include "demo_server_process.h"

namespace tarnwell::testing {

inline httplib::Client browser(const DemoServerProcess &server)
{
    httplib::Client c("127.0.0.1", server.port());
    // A 20-second read timeout keeps a stalled answer from hanging a test indefinitely.
    c.set_read_timeout(20);
    return c;
}

inline HttpAnswer postUpload(const DemoServerProcess &server, const std::string &ids,
                             const std::string &torrent, const std::string &title,
                             const std::string &category, const std::string &description)
{
    // All four fields are sent even when empty, so the server sees an empty title or category
    // rather than a missing one; only the torrent part has a filename and type.
    httplib::MultipartFormDataItems items = {
        {"torrent", torrent, "upload.torrent", "application/x-bittorrent"},
        {"title", title, "", ""},
        {"category", category, "", ""},
        {"description", description, "", ""}};
    auto c = browser(server);
    return toAnswer(c.Post(("/tarnfold/upload.php?ids=" + ids).c_str(), items));
}

inline HttpAnswer postComment(const DemoServerProcess &server, const std::string &query,
                              const std::string &author, const std::string &comment)
{
    httplib::MultipartFormDataItems items = {{"author", author, "", ""}, {"comment", comment, "", ""}};
    auto c = browser(server);
    return toAnswer(c.Post(("/tarnfold/comment.php?" + query).c_str(), items));
}

inline HttpAnswer postRating(const DemoServerProcess &server, const std::string &query,
                             const std::string &urlencodedBody)
{
    auto c = browser(server);
    return toAnswer(c.Post(("/tarnfold/rating.php?" + query).c_str(), urlencodedBody,
                           "application/x-www-form-urlencoded"));
}

// A minimal valid single-file torrent.
inline std::string smallTorrent(const std::string &name, std::int64_t length)
{
    // Twenty bytes make one piece hash, matching the 20 declared after 6:pieces; the info keys are
    // written in sorted order as bencode dictionaries require.
    const std::string pieces(20, '\x5a');
    return "d4:infod6:lengthi" + std::to_string(length) + "e4:name" + std::to_string(name.size()) + ":" +
           name + "12:piece lengthi16384e6:pieces20:" + pieces + "ee";
}

} // namespace tarnwell::testing
