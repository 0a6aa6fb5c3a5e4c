// Text in the encoding of the user's locale, such as a narrow host name, as UTF-8.
#pragma once

#include <string>

namespace velmor::detail {

// `text` converted from the encoding that the environment's locale names (LC_CTYPE,
// then LC_ALL, then LANG; "C" when none is set, whose encoding is US-ASCII) to UTF-8,
// invalid sequences skipped byte by byte. Throws
// boost::locale::conv::invalid_charset_error when the encoding is unknown.
std::string localeTextToUtf8(const std::string& text);

} // namespace velmor::detail
