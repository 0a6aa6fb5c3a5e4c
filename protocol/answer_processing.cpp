/*
 * Turns one received datagram into discovery records. The payload first has raw line feeds inside
 * strings escaped, then its bracket depth is checked, then it is parsed into a property tree, and
 * only an answer whose id matches the current request is kept. processAnswer drives this path and
 * returns a verdict for each datagram. jsonNestingDepth and parseJsonPayload keep over-deep input
 * away from the recursive parser, and recordCount sizes the accepted records.
 */
#include "protocol/answer_processing.h"

#include <sstream>

#include <KVLogger>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "protocol/newline_repair.h"
#include "protocol/wire_names.h"

namespace velmor {

using boost::property_tree::ptree;
using logging::LogMessage;

// Counts brackets in one pass and ignores those inside strings. A backslash inside a string makes
// the next character literal, so \" does not end the string. A stray closer never takes the depth
// below zero. Example: [{"a":"]"}] gives 2.
std::size_t jsonNestingDepth(const std::string& text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) {
                    // Returning as soon as the limit is passed skips the rest of the text, since
                    // the caller only needs to know that the limit was exceeded.
                    return deepest;
                }
            }
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            }
            break;
        default:
            break;
        }
    }
    return deepest;
}

std::optional<ptree> parseJsonPayload(const std::string& payload) {
    // The depth check runs before read_json, so deep input never reaches the recursive reader.
    if (jsonNestingDepth(payload, maxJsonNesting) > maxJsonNesting) {
        return std::nullopt;
    }
    std::istringstream in(payload);
    ptree tree;
    try {
        boost::property_tree::read_json(in, tree);
    } catch (const boost::property_tree::json_parser_error&) {
        return std::nullopt;
    }
    return tree;
}

std::size_t AnswerRecords::recordCount() const {
    std::size_t count = devices.size() + servers.size();
    for (const ServerInfo& server : servers) {
        count += server.devices.size();
    }
    return count;
}

AnswerVerdict processAnswer(const ReceivedAnswer& received, const DiscoveryRequest& request,
                            AnswerRecords& records) {
    // Records are cleared first, so every verdict other than accepted leaves them empty.
    records = AnswerRecords{};
    const auto tree = parseJsonPayload(escapeNewlinesInStrings(received.payload));
    if (!tree) {
        return AnswerVerdict::notJson;
    }
    // A message without "request" is no answer: skip it like any other type.
    const auto type = tree->get_optional<std::string>(MessageMember::request);
    if (!type || *type != discoveryAnswerType) {
        return AnswerVerdict::notAnAnswer;
    }
    auto answer = parseDiscoveryAnswer(*tree);
    // Answers to an earlier search carry an earlier id.
    if (answer.header.id != request.id) {
        return AnswerVerdict::otherRequest;
    }
    records.version = answer.header.version;
    if (answer.header.version < discoveryProtocolVersion) {
        LogMessage(logging::debug) << "Discovery answer sent by an outdated server";
    } else if (answer.header.version > discoveryProtocolVersion) {
        LogMessage(logging::debug)
            << "Discovery answer sent by a newer server. Please upgrade client.";
    }
    // Only the lists the request asked for are kept. A list that was not asked for stays empty
    // even when the answer carries it.
    if ((request.flags & RequestFlag::devices) != 0) {
        for (auto& device : answer.devices) {
            device.address = received.sender;
        }
        records.devices = std::move(answer.devices);
    }
    if ((request.flags & RequestFlag::servers) != 0) {
        for (auto& server : answer.servers) {
            server.addresses.assign(1, received.sender);
        }
        records.servers = std::move(answer.servers);
    }
    return AnswerVerdict::accepted;
}

} // namespace velmor
