/*
 * Converts text from the user's default locale encoding to UTF-8, skipping any bytes that do not
 * convert.
 */
#include "net/locale_text.h"

#include <boost/locale/encoding.hpp>
#include <boost/locale/generator.hpp>

namespace velmor::detail {

std::string localeTextToUtf8(const std::string& text) {
    const std::locale locale = boost::locale::generator()("");
    return boost::locale::conv::to_utf<char>(text, locale, boost::locale::conv::skip);
}

} // namespace velmor::detail
