// The conversion through the C library's iconv, as Boost.Locale converts on Linux, but
// without Boost.Locale: its ICU back end would load 30 MiB of libraries at every start
// of every program, for a host name that is ASCII in all but a few labs.
#include "net/locale_text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <boost/locale/encoding_errors.hpp>

namespace velmor::detail {

namespace {

// The encoding in a locale name language_COUNTRY.encoding@variant.
std::string localeEncoding() {
    const char* name = nullptr;
    for (const char* variable : {"LC_CTYPE", "LC_ALL", "LANG"}) {
        name = std::getenv(variable);
        if (name != nullptr && *name != '\0') {
            break;
        }
    }
    const std::string_view locale = name != nullptr && *name != '\0' ? name : "C";
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) {
        return "US-ASCII";
    }
    const std::string_view encoding = locale.substr(dot + 1);
    return std::string(encoding.substr(0, encoding.find('@')));
}

class Converter {
public:
    explicit Converter(const std::string& encoding)
        : handle(::iconv_open("UTF-8", encoding.c_str())) {
        if (handle == invalid()) {
            throw boost::locale::conv::invalid_charset_error(encoding);
        }
    }
    ~Converter() { ::iconv_close(handle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string convert(const std::string& text) {
        std::string out;
        std::string input = text;
        char* in = input.data();
        std::size_t inLeft = input.size();
        std::array<char, 256> buffer{};
        while (inLeft > 0) {
            char* next = buffer.data();
            std::size_t outLeft = buffer.size();
            const std::size_t result = ::iconv(handle, &in, &inLeft, &next, &outLeft);
            out.append(buffer.data(), static_cast<std::size_t>(next - buffer.data()));
            if (result != static_cast<std::size_t>(-1) || errno == E2BIG) {
                continue;
            }
            if (errno != EILSEQ && errno != EINVAL) {
                break; // no other failure is documented; never loop on one
            }
            ++in; // an invalid or incomplete sequence: skip one byte and go on
            --inLeft;
        }
        return out;
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t handle;
};

} // namespace

std::string localeTextToUtf8(const std::string& text) {
    return Converter(localeEncoding()).convert(text);
}

} // namespace velmor::detail
