// A cheap look at a datagram before the full answer handling: one pass over its bytes
// that builds no tree. A socket whose record allowance is nearly spent uses it to turn
// away an answer that could add nothing, without parsing it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "protocol/discovery_message.h"

namespace velmor {

// For a datagram that processAnswer would accept as an answer to `request`: the
// AnswerRecords::recordCount() it would give. Nothing whenever the scan cannot be sure
// of the full handling's verdict: for every datagram that is not such an answer, and for
// text outside the plain subset that the scan reads (a byte outside printable ASCII, a
// line feed, a \u escape, an escape inside the answer's type or id, a top level other
// than an object, nesting deeper than maxJsonNesting). A count it gives is never one that
// processAnswer would not give.
std::optional<std::size_t> scanAnswerRecordCount(std::string_view payload,
                                                 const DiscoveryRequest& request);

} // namespace velmor
