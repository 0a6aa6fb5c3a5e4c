/*
 * Converts text between byte strings and UTF-16 and builds bounded log lines. widenText and
 * narrowText map each byte to one unit and back, so narrowing a widened string gives the bytes
 * again. utf16Text and utf8Text convert real Unicode, including surrogate pairs. joinLine and
 * formatLine fit a value between fixed texts within formatBufferSize - 1 units.
 */
#include "app/wide_text.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "protocol/utf8_text.h"

namespace velmor {

std::u16string widenText(std::string_view narrow) {
    std::u16string wide;
    wide.reserve(narrow.size());
    for (const char byte : narrow) {
        // Bytes are sign-extended: 0x41 gives u'A', but 0xE9 gives 0xFFE9, not U+00E9.
        const auto signedByte = static_cast<signed char>(byte);
        wide.push_back(static_cast<char16_t>(static_cast<std::int16_t>(signedByte)));
    }
    return wide;
}

std::string narrowText(std::u16string_view wide) {
    std::string narrow;
    narrow.reserve(wide.size());
    for (const char16_t character : wide) {
        // Keeping only the low byte undoes widenText: 0xFFE9 gives 0xE9 again.
        narrow.push_back(static_cast<char>(static_cast<unsigned char>(character & 0xFFU)));
    }
    return narrow;
}

std::u16string utf16Text(std::string_view utf8) {
    std::u16string text;
    text.reserve(utf8.size());
    // No increment here: the loop relies on decodeUtf8 moving position past each sequence.
    for (std::size_t position = 0; position < utf8.size();) {
        const char32_t codePoint = decodeUtf8(utf8, position);
        if (codePoint < 0x10000) {
            text.push_back(static_cast<char16_t>(codePoint));
        } else {
            // Example: U+1F600 less 0x10000 is 0xF600, giving 0xD83D then 0xDE00.
            text.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
        }
    }
    return text;
}

std::string utf8Text(std::u16string_view utf16) {
    const auto isHigh = [](char16_t c) {
        return c >= 0xD800 && c <= 0xDBFF;
    };
    const auto isLow = [](char16_t c) {
        return c >= 0xDC00 && c <= 0xDFFF;
    };
    std::string text;
    text.reserve(utf16.size());
    for (std::size_t at = 0; at < utf16.size(); ++at) {
        const char16_t unit = utf16[at];
        char32_t codePoint = unit;
        if (isHigh(unit) && at + 1 < utf16.size() && isLow(utf16[at + 1])) {
            codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                        (static_cast<char32_t>(utf16[++at]) - 0xDC00);
        } else if (isHigh(unit) || isLow(unit)) {
            codePoint = replacementCharacter;
        }
        appendUtf8(text, codePoint);
    }
    return text;
}

std::u16string joinLine(std::u16string_view before, std::u16string_view value,
                        std::u16string_view after) {
    constexpr std::size_t room = formatBufferSize - 1;
    // When before and after alone exceed room, fixed is room, so value adds nothing.
    const std::size_t fixed = std::min(room, before.size() + after.size());
    std::u16string line;
    line.reserve(room);
    line.append(before);
    // Example: room 10, before 4 units, after 3 units: value keeps its first 3 units.
    line.append(value.substr(0, room - fixed));
    line.append(after);
    if (line.size() > room) {
        line.resize(room); // only when the fixed texts alone are too long
    }
    return line;
}

std::u16string formatLine(std::u16string_view before, std::u16string_view value,
                          std::u16string_view after) {
    // Value is treated as ending at its first NUL, if any.
    return joinLine(before, value.substr(0, value.find(u'\0')), after);
}

std::u16string decimalText(long long value) {
    const std::string digits = std::to_string(value);
    // Digits and '-' are ASCII, so copying each char as one unit is exact: -42 gives u"-42".
    return std::u16string(digits.begin(), digits.end());
}

} // namespace velmor
