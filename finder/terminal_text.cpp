/*
 * terminalSafe decodes text one code point at a time and writes it back either escaped as "\xHH"
 * or re-encoded as UTF-8. TerminalSafeBuffer gathers what a stream writes in pending and sends it
 * through terminalSafe in passOn. That happens on sync or once limit bytes are held.
 * TerminalSafeStream writes through its own such buffer.
 */
#include "finder/terminal_text.h"

#include "protocol/utf8_text.h"

namespace velmor {

namespace {

bool isControl(char32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

} // namespace

std::string terminalSafe(std::string_view text) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string safe;
    safe.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const char32_t codePoint = decodeUtf8(text, position);
        if (isControl(codePoint)) {
            safe += "\\x";
            // Control code points are at most 0x9F, so two hex digits suffice: ESC (0x1B) becomes
            // "\x1b".
            safe.push_back(hexDigits[(codePoint >> 4) & 0xF]);
            safe.push_back(hexDigits[codePoint & 0xF]);
        } else {
            appendUtf8(safe, codePoint);
        }
    }
    return safe;
}

TerminalSafeBuffer::TerminalSafeBuffer(std::ostream& targetStream, std::size_t byteLimit)
    : target(targetStream), limit(byteLimit) {}

TerminalSafeBuffer::int_type TerminalSafeBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        // End-of-file stores nothing, and not_eof reports success.
        return traits_type::not_eof(c);
    }
    pending.push_back(traits_type::to_char_type(c));
    // Once limit bytes are held they are passed on, so pending never grows past limit.
    if (pending.size() >= limit) {
        passOn();
    }
    return c;
}

std::streamsize TerminalSafeBuffer::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) {
        overflow(traits_type::to_int_type(text[i]));
    }
    return count;
}

int TerminalSafeBuffer::sync() {
    passOn();
    target.flush();
    // Reports failure when the target stream is in a failed state after flushing.
    return target ? 0 : -1;
}

void TerminalSafeBuffer::passOn() {
    if (pending.empty()) {
        return;
    }
    // Only one final line feed stays raw; line feeds earlier in pending are escaped as "\x0a".
    const bool lineEnd = pending.back() == '\n';
    if (lineEnd) {
        pending.pop_back();
    }
    target << terminalSafe(pending);
    if (lineEnd) {
        target << '\n';
    }
    pending.clear();
}

TerminalSafeStream::TerminalSafeStream(std::ostream& targetStream)
    : std::ostream(nullptr), buffer(targetStream) {
    // The base is constructed before the buffer member, so it starts with no buffer and gets this
    // one here.
    rdbuf(&buffer);
}

} // namespace velmor
