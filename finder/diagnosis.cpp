/*
 * Turns a search's statistics, its server records and the number of devices shown into a
 * Diagnosis, and then into a text report. diagnose() fills in the left-out devices and the
 * reachability findings. It adds the hints for an empty search only when nothing was listed, but
 * adds the dropped-answer hint whenever the system dropped answers. addFirewallFindings() may then
 * extend the same Diagnosis. diagnosisText() renders sockets, sweeps, counts, left-out devices,
 * reachability and hints, in that order.
 */
#include "finder/diagnosis.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "finder/terminal_text.h"
#include "protocol/wire_names.h"

namespace velmor {

namespace {

bool isLoopbackText(const std::string& address) {
    // Only the textual "127." prefix counts; an empty local address is not loopback.
    return address.starts_with("127.");
}

std::vector<std::string> hintsFor(const Diagnosis& d) {
    const SearchStatistics& s = d.statistics;
    std::vector<std::string> hints;
    // With nothing sent, every later count is zero, so this is the only hint.
    if (s.requestsSent == 0) {
        hints.emplace_back("no request could be sent: see the socket lines for the errors");
        return hints;
    }
    const auto& reports = s.socketReports;
    // all_of() is true for an empty report list as well.
    const bool onlyLoopback =
        std::all_of(reports.begin(), reports.end(),
                    [](const SocketReport& r) { return isLoopbackText(r.localAddress); });
    if (!d.unicast && onlyLoopback) {
        hints.emplace_back("only loopback is up: no network adapter has an IPv4 address yet; "
                           "connect the cable or wait until the adapter gets its address");
    }
    // The chain names the first stage the answers did not reach: nothing received, nothing
    // accepted, every device left out, servers without devices, and last, answers that described
    // no server.
    if (s.receivedDatagrams == 0) {
        hints.emplace_back("nothing came back at all: check that the firewall lets in UDP from the "
                           "instrument (it answers from ports " +
                           std::to_string(discoveryPortNumbers[0]) + " and " +
                           std::to_string(discoveryPortNumbers[1]) +
                           " to the port the request left from)");
        // The routers-and-VPNs hint applies only to a multicast search.
        if (!d.unicast) {
            hints.emplace_back("multicast does not cross routers and most VPNs: ask an "
                               "instrument in another subnet with --host ADDRESS, or sweep "
                               "its subnet with --host SUBNET/PREFIX");
        }
        // Sweeps exist only when subnets were swept, so this hint follows them.
        if (!s.sweeps.empty()) {
            hints.emplace_back("a sweep reaches only what unicast reaches: check that this "
                               "computer has a route to the subnet and that no firewall on the "
                               "way drops UDP to ports " +
                               std::to_string(discoveryPortNumbers[0]) + " and " +
                               std::to_string(discoveryPortNumbers[1]));
        }
    } else if (s.acceptedAnswers == 0) {
        hints.emplace_back("answers were sent to us but none matched this search: see the "
                           "skipped datagrams above");
    } else if (!d.leftOut.empty()) {
        hints.emplace_back("servers answered, but the devices they reported were left out "
                           "for the reasons above; --all lists them");
    } else if (d.servers > 0) {
        hints.emplace_back("servers answered, but none reported a device");
    } else {
        hints.emplace_back("answers to this search came, but they described no server");
    }
    return hints;
}

// Whether the system granted a socket less receive buffer than it asked for.
bool capped(const SocketReport& r) {
    // An unknown granted size never counts as capped.
    return r.receiveBufferGranted && *r.receiveBufferGranted < r.receiveBufferAsked;
}

// Answers the system dropped while they arrived, said whether or not anything was
// listed: a device of the search may be missing.
std::vector<std::string> lossHints(const SearchStatistics& s) {
    // Without drops there is no hint, even when buffers were capped.
    if (s.kernelDrops == 0) {
        return {};
    }
    const auto& reports = s.socketReports;
    // Only the first capped socket is named, and its asked size is the value suggested. Example:
    // granted 200000 and asked 1000000 give "capped at 200000 bytes" and "sysctl -w
    // net.core.rmem_max=1000000".
    const auto cappedSocket = std::find_if(reports.begin(), reports.end(), capped);
    std::string hint = std::to_string(s.kernelDrops) +
                       " answers arrived but were dropped by the system because a socket's "
                       "receive buffer was full; devices that did answer may be missing";
    if (cappedSocket != reports.end()) {
        hint += ": the buffer is capped at " + std::to_string(*cappedSocket->receiveBufferGranted) +
                " bytes by net.core.rmem_max; as root, 'sysctl -w net.core.rmem_max=" +
                std::to_string(cappedSocket->receiveBufferAsked) +
                "' (kept in a file under /etc/sysctl.d/) grants the " +
                std::to_string(cappedSocket->receiveBufferAsked) + " bytes the finder asks for";
    } else {
        hint += ": more answered at once than a receive buffer holds";
    }
    return {hint};
}

// Zero counts are left out, and a comma goes only between items. Example: 2 not JSON and 1 dropped
// give "2 not JSON, 1 over the storage bound".
void appendCount(std::string& text, std::size_t count, const char* what) {
    if (count > 0) {
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    }
}

std::string socketLine(const SocketReport& r) {
    // A socket without a local address shows "-".
    std::string line = "  " + (r.localAddress.empty() ? std::string("-") : r.localAddress) +
                       " -> " + r.destination + ":" + std::to_string(r.port) + ": ";
    // A socket that was not opened shows only its open error, and one that sent nothing only its
    // send error; no reception counts follow.
    if (!r.opened) {
        return line + "socket not opened (" + terminalSafe(r.openError) + ")";
    }
    if (!r.sent) {
        return line + "request not sent (" + terminalSafe(r.sendError) + ")";
    }
    const ReceptionCounts& c = r.counts;
    line += "request sent; " + std::to_string(c.received) + " datagrams received, " +
            std::to_string(r.stored) + " stored, " + std::to_string(c.accepted) +
            " accepted as answers to this search";
    std::string skipped;
    appendCount(skipped, c.notJson, "not JSON");
    appendCount(skipped, c.notAnAnswer, "not an answer");
    appendCount(skipped, c.otherRequest, "another request's id");
    appendCount(skipped, r.dropped, "over the storage bound");
    if (!skipped.empty()) {
        line += "; skipped: " + skipped;
    }
    // An unknown drop count (empty optional) says nothing.
    if (r.kernelDrops && *r.kernelDrops > 0) {
        line += "; " + std::to_string(*r.kernelDrops) +
                " dropped by the system, its receive buffer full";
    }
    if (capped(r)) {
        line += "; receive buffer " + std::to_string(*r.receiveBufferGranted) + " bytes of " +
                std::to_string(r.receiveBufferAsked) + " asked";
        // The shared-port count is given only alongside a capped buffer.
        if (r.receiveSockets > 1) {
            line += ", " + std::to_string(r.receiveSockets) + " sockets sharing the port";
        }
    }
    if (c.cut > 0) {
        line += "; " + std::to_string(c.cut) + " cut to " +
                std::to_string(maxDiscoveryDatagramBytes) + " bytes";
    }
    if (c.otherVersion > 0) {
        line += "; " + std::to_string(c.otherVersion) +
                " of another protocol version (used all the same)";
    }
    return line;
}

std::string sweepLine(const SweepReport& r) {
    std::string line = "  " + r.subnet + ": " + std::to_string(r.asked) + " of " +
                       std::to_string(r.addresses) + " addresses asked, " +
                       std::to_string(r.answered) + " answered";
    if (r.failedSends > 0) {
        line += "; " + std::to_string(r.failedSends) + " sends failed (" +
                terminalSafe(r.sendError) + ")";
    }
    // Neither asked nor failed means no send was tried at all.
    if (r.asked + r.failedSends == 0) {
        line += "; no socket could send"; // the socket lines say why
    } else if (r.asked < r.addresses && r.failedSends == 0) {
        line += "; the search ended before the others were asked";
    }
    return line;
}

} // namespace

Diagnosis diagnose(const SearchStatistics& statistics, const std::list<ServerInfo>& servers,
                   SelectionMode mode, std::size_t listed, bool unicast,
                   const std::vector<LocalSubnet>& subnets) {
    Diagnosis d;
    d.statistics = statistics;
    d.unicast = unicast;
    d.servers = servers.size();
    d.listed = listed;
    d.leftOut = leftOutDevices(servers, mode);
    std::vector<std::string> instruments;
    // In unicast mode no instrument addresses are passed, so only this computer's adapters are
    // looked at.
    if (!unicast) {
        for (const ServerInfo& server : servers) {
            if (!server.addresses.empty()) {
                instruments.push_back(server.addresses.front());
            }
        }
    }
    // Passes whether nothing was listed as the third argument.
    d.reachability = findReachability(subnets, instruments, listed == 0);
    if (listed == 0) {
        // The stage hints are computed only for an empty list; the loss hint below is appended in
        // every case.
        d.hints = hintsFor(d);
    }
    for (std::string& hint : lossHints(statistics)) {
        d.hints.push_back(std::move(hint));
    }
    return d;
}

void addFirewallFindings(Diagnosis& diagnosis, bool devicesMissing,
                         const std::function<std::optional<FirewallState>()>& readFirewall) {
    // Neither an empty list nor a missing device: readFirewall is not called.
    if (diagnosis.listed > 0 && !devicesMissing) {
        return;
    }
    // An empty optional adds nothing.
    if (const std::optional<FirewallState> firewall = readFirewall()) {
        for (ReachabilityFinding& finding :
             findFirewallFindings(*firewall, diagnosis.statistics.socketReports)) {
            diagnosis.reachability.push_back(std::move(finding));
        }
    }
}

std::string diagnosisText(const Diagnosis& d) {
    const SearchStatistics& s = d.statistics;
    std::ostringstream out;
    // An empty request id means no request was sent.
    out << "Diagnosis of search "
        << (s.requestId.empty() ? "(none sent)" : terminalSafe(s.requestId))
        << (d.unicast ? " (unicast)" : " (multicast)") << ":\n";
    // No socket report at all is reported as no local IPv4 address.
    out << "Sockets:" << (s.socketReports.empty() ? " none (no local IPv4 address)" : "") << '\n';
    for (const SocketReport& report : s.socketReports) {
        out << socketLine(report) << '\n';
    }
    if (!s.sweeps.empty()) {
        out << "Subnets swept (one request per address and port):\n";
        for (const SweepReport& sweep : s.sweeps) {
            out << sweepLine(sweep) << '\n';
        }
    }
    out << "Servers found: " << d.servers << "; devices listed: " << d.listed << '\n';
    if (!d.leftOut.empty()) {
        out << "Devices found but not listed:\n";
        for (const LeftOutDevice& left : d.leftOut) {
            // The fields whole, NULs shown escaped: the rule may turn on what a row hides.
            const DeviceInfo& device = left.device;
            // The three fields are joined first and made terminal-safe as one text.
            out << "  "
                << terminalSafe(device.type + " - " + device.serial + " - " + device.address)
                << ": " << terminalSafe(left.explanation) << '\n';
        }
    }
    if (!d.reachability.empty()) {
        out << "Reachability:\n";
        for (const ReachabilityFinding& finding : d.reachability) {
            out << "  " << terminalSafe(finding.text) << '\n';
        }
    }
    for (const std::string& hint : d.hints) {
        // Hints are built from the code's own texts and numbers and are written as they are.
        out << "Hint: " << hint << '\n';
    }
    return out.str();
}

} // namespace velmor
