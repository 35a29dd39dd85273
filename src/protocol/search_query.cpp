/*
 * Prepares a search query for sending and builds the message shown for empty inputs.
 */
#include "protocol/search_query.h"

#include "protocol/text.h"

namespace tarnwell::protocol {

std::string cleanSearchQuery(std::string_view query)
{
    std::string text(query);
    // One case-insensitive pass per character, in table order; the space put in is never
    // forbidden, so the passes do not affect each other.
    for (const char c : kForbiddenSearchCharacters)
        text = replaceAll(std::string_view(&c, 1), " ", text);
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string searchInputErrors(std::string_view cleanedQuery, std::string_view categoryText)
{
    std::string errors;
    if (cleanedQuery.empty())
        errors += "Insert Query String to search...\r\n";
    if (categoryText.empty())
        errors += "Insert Category of yours file...";
    if (errors.empty())
        return errors;
    // Example: with both inputs empty, the result is the heading followed by both lines, each line
    // break being a carriage return and line feed.
    return "The program has found the following errors:\r\n" + errors;
}

} // namespace tarnwell::protocol
