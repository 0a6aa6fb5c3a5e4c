/*
 * Escapes raw line feeds that fall between paired double quotes so the JSON reader accepts them,
 * and copies everything else unchanged.
 */
#include "protocol/newline_repair.h"

namespace velmor {

std::string escapeNewlinesInStrings(const std::string& text) {
    std::string repaired;
    repaired.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        // Quotes are paired without regard to backslash escapes, so in "a\"b" the escaped quote
        // closes the first pair.
        const std::size_t open = text.find('"', from);
        const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close == std::string::npos) {
            break; // no pair left: the rest, an unpaired quote included, stays as it is
        }
        repaired.append(text, from, open + 1 - from);
        for (std::size_t i = open + 1; i < close; ++i) {
            if (text[i] == '\n') {
                repaired += "\\n";
            } else {
                repaired.push_back(text[i]);
            }
        }
        repaired.push_back('"');
        from = close + 1;
    }
    repaired.append(text, from, std::string::npos);
    return repaired;
}

} // namespace velmor
