/*
 * Formats and prints what rbfind --watch reports. A WatchReport keeps a WatchState, built with the
 * --misses allowance, across calls. Each searchOnce runs one search, feeds the selected devices to
 * state.update, and prints the changes: additions first, then removals. Every line is stamped with
 * a fresh clock reading and flushed at once. A failed search goes to searchFailed, which writes
 * JSON to `out` but text to `errors`.
 */
#include "cli/watch_events.h"

#include <utility>

#include "cli/rbfind_search.h"
#include "cli/search_result_json.h"
#include "cli/timestamp.h"
#include "finder/device_table.h"
#include "finder/terminal_text.h"
#include "protocol/json_writer.h"

namespace velmor::cli {

namespace {

constexpr const char* noRequestSent = "no discovery request could be sent";

// Opens the object and writes "time" and "event", but leaves the object open so the caller can add
// its own members and close it.
JsonWriter& beginEvent(JsonWriter& json, std::string_view time, std::string_view event) {
    return json.beginObject().key("time").string(time).key("event").string(event);
}

} // namespace

std::string deviceEventJson(std::string_view time, std::string_view event,
                            const DeviceInfo& device) {
    JsonWriter json;
    beginEvent(json, time, event).key("device");
    writeDeviceJson(json, device);
    json.endObject();
    return json.text();
}

std::string searchFailedJson(std::string_view time, std::string_view reason) {
    JsonWriter json;
    beginEvent(json, time, "searchFailed").key("reason").string(reason).endObject();
    return json.text();
}

WatchReport::WatchReport(const RbfindOptions& watchOptions, std::ostream& output,
                         std::ostream& errorOutput, Clock clock)
    : options(watchOptions), out(output), errors(errorOutput), now(std::move(clock)),
      state(watchOptions.misses) {}

void WatchReport::searchOnce(DeviceSearch& search, std::stop_token stop) {
    const SearchResult result = search.search(options.search, std::move(stop));
    // Returning before update leaves the remembered devices untouched by a stopped search.
    if (result.cancelled) {
        return;
    }
    // A failed search is reported and the state is not updated with its empty result.
    if (result.failed()) {
        searchFailed(noRequestSent);
        return;
    }
    const WatchChanges changes =
        state.update(selectDevices(result.servers, selectionModeOf(options)));
    // now() is read for each line, so the lines from one search can carry different times. A text
    // line is the ChangeLine for the device's serial, passed through terminalSafe.
    const auto tell = [this](const DeviceInfo& device, const char* event, const ChangeLine& line) {
        print(out, options.json
                       ? deviceEventJson(isoTimestamp(now()), event, device)
                       : localTimestamp(now()) + ' ' + terminalSafe(line.of(device.serial)));
    };
    for (const DeviceInfo& device : changes.added) {
        tell(device, "added", deviceAddedLine);
    }
    for (const DeviceInfo& device : changes.removed) {
        tell(device, "removed", deviceRemovedLine);
    }
}

void WatchReport::searchFailed(const std::string& reason) {
    if (options.json) {
        print(out, searchFailedJson(isoTimestamp(now()), reason));
    } else {
        print(errors, localTimestamp(now()) + " rbfind: search failed: " + terminalSafe(reason));
    }
}

// Flushing after every line lets a reader on a pipe see each event as soon as it happens.
void WatchReport::print(std::ostream& stream, const std::string& line) {
    stream << line << '\n';
    stream.flush();
}

} // namespace velmor::cli
