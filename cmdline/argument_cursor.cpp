/*
 * Walks a borrowed list of arguments with two indexes. next() moves currentIndex to nextIndex and
 * splits "--name=VALUE" into a name and an inline value. value() and optionalValue() take the
 * following argument by advancing nextIndex, so the next call to next() skips it.
 */
#include "cmdline/argument_cursor.h"

namespace velmor::cmdline {

ArgumentCursor::ArgumentCursor(const std::vector<std::string>& arguments,
                               OptionInMessage optionInMessage)
    : commandLine(arguments), formatOption(optionInMessage) {}

bool ArgumentCursor::next() {
    if (nextIndex >= commandLine.size()) {
        return false;
    }
    currentIndex = nextIndex++;
    const std::string& argument = commandLine[currentIndex];
    const std::size_t equals = argument.find('=');
    // Only arguments starting with "--" are split, at the first "=". For example, "--port=80"
    // gives name "--port" and value "80", and "--port=" gives an empty inline value.
    if (argument.starts_with("--") && equals != std::string::npos) {
        optionName = argument.substr(0, equals);
        inlineValue = argument.substr(equals + 1);
    } else {
        optionName = argument;
        inlineValue.reset();
    }
    return true;
}

std::string ArgumentCursor::value() {
    if (inlineValue) {
        return *inlineValue;
    }
    if (nextIndex >= commandLine.size()) {
        throw ArgumentError(formatOption(optionName) + " needs a value");
    }
    return commandLine[nextIndex++];
}

std::optional<std::string> ArgumentCursor::optionalValue() {
    if (inlineValue) {
        return inlineValue;
    }
    // Only an argument that is no option can be the value.
    if (nextIndex < commandLine.size() && !commandLine[nextIndex].starts_with("-")) {
        return commandLine[nextIndex++];
    }
    return std::nullopt;
}

void ArgumentCursor::flag() const {
    // Any inline value is refused here, an empty one from "--name=" included.
    if (inlineValue) {
        throw ArgumentError(formatOption(optionName) + " takes no value");
    }
}

} // namespace velmor::cmdline
