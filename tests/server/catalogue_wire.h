/*
 * Turns the server's catalogue answers into records for the tests, and builds the list and search
 * targets that ask for them. splitTerminated cuts text at a terminator and hands back the
 * unterminated tail. parsePage and parseSearch require that tail to be empty and pass each line to
 * parseRecord. parseRecord sends every numeric field through number. wholeCatalogue chains these,
 * fetching list pages and following each page's next value until it reads end.
 */
#pragma once
// Reading catalogue answers in tests: lines end at CR, fields end at code 1, and anything after
// the last terminator is not part of the answer. Deliberately strict, to catch stray bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo_server_process.h"

namespace tarnwell::testing {

// A terminator closes a piece, so text with no terminator gives no pieces; "a\x01b\x01c" gives
// {"a","b"} with rest "c", and a trailing terminator leaves rest empty.
inline std::vector<std::string> splitTerminated(const std::string &text, char terminator,
                                                std::string *rest = nullptr)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == terminator) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (rest)
        *rest = text.substr(start);
    return pieces;
}

struct Record {
    std::int64_t id = 0;
    std::string fileName, description;
    int category = 0;
    std::int64_t size = 0, votes = 0, ratingSum = 0, hits = 0, views = 0;
};

// Only unsigned decimal digits pass, so "-1", "+1" and " 1" throw; std::stoll still throws
// out_of_range on a digit string past the int64 range.
inline std::int64_t number(const std::string &text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("not a number: \"" + text + "\"");
    return std::stoll(text);
}

inline Record parseRecord(const std::string &line)
{
    std::string rest;
    const auto f = splitTerminated(line, '\x01', &rest);
    // Exactly nine terminators with nothing after the ninth, so a missing, extra or unterminated
    // field throws.
    if (f.size() != 9 || !rest.empty())
        throw std::runtime_error("record without nine terminated fields: " + line);
    return {number(f[0]), f[1],         f[2],         static_cast<int>(number(f[3])),
            number(f[4]), number(f[5]), number(f[6]), number(f[7]),
            number(f[8])};
}

struct CataloguePage {
    std::string users, torrents, next, prev;
    std::vector<Record> records;
};

inline CataloguePage parsePage(const std::string &answer)
{
    std::string rest;
    const auto lines = splitTerminated(answer, '\r', &rest);
    if (!rest.empty())
        throw std::runtime_error("bytes after the last CR");
    // The first four lines are taken as users, torrents, next and prev in that order; every later
    // line must parse as a record.
    if (lines.size() < 4)
        throw std::runtime_error("fewer than four header lines");
    CataloguePage page{lines[0], lines[1], lines[2], lines[3], {}};
    for (std::size_t i = 4; i < lines.size(); ++i)
        page.records.push_back(parseRecord(lines[i]));
    return page;
}

inline std::vector<Record> parseSearch(const std::string &answer)
{
    std::string rest;
    const auto lines = splitTerminated(answer, '\r', &rest);
    if (!rest.empty())
        throw std::runtime_error("bytes after the last CR");
    std::vector<Record> records;
    for (const auto &line : lines)
        records.push_back(parseRecord(line));
    return records;
}

// An empty next asks for the first page; any other value is appended as given.
inline std::string listTarget(const std::string &next = {})
{
    return "/tarnfold/list.php?id=test01&client=Tarnwell" + (next.empty() ? "" : "&next=" + next);
}

inline std::string searchTarget(int category, const std::string &encodedQuery)
{
    return "/tarnfold/search.php?id=test01&client=Tarnwell&cat=" + std::to_string(category) +
           "&query=" + encodedQuery;
}

// Every record of the catalogue, walking the pages forward.
inline std::vector<Record> wholeCatalogue(const DemoServerProcess &server)
{
    std::vector<Record> all;
    std::string next;
    // The guard stops after 1000 pages, so a next that never reaches end makes the test throw
    // instead of hang.
    for (int guard = 0; guard < 1000; ++guard) {
        const auto page = parsePage(server.get(listTarget(next)).body);
        all.insert(all.end(), page.records.begin(), page.records.end());
        if (page.next == "end")
            return all;
        next = page.next;
    }
    throw std::runtime_error("paging does not end");
}

} // namespace tarnwell::testing
