// The window's command line, the same on Linux and Windows: --host H (repeatable), each
// host asked by unicast beside the multicast search from the first search on.
#pragma once

#include <string>
#include <vector>

namespace velmor {

struct WindowArguments {
    std::vector<std::string> hosts; // IPv4 addresses and subnets, resolved, without repeats
    std::string error;              // a usage error for the user, in one line
};

// What becomes of an argument other than --host: Linux refuses it as a usage error; the
// Windows dialog, which long took no command line, starts as it always did.
enum class OtherArguments { refused, ignored };

// `arguments` are those after the program name. Names are resolved here; on an error the
// hosts resolved before it are kept.
WindowArguments parseWindowArguments(const std::vector<std::string>& arguments,
                                     OtherArguments others);

} // namespace velmor
