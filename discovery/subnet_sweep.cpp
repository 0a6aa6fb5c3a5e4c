/*
 * Paces the unicast sweep of the given subnets. addSubnet and addSocket build the reports, and the
 * parts with their sending sockets; each socket has already asked its part's first address.
 * start() then runs timer ticks that send the due share of the other datagrams from a cursor of
 * part, address and sender. Sends and answers are counted into the shared reports, and the sockets
 * are let go when the cursor runs out, a socket is found closed, or the sweep is cancelled.
 */
#include "discovery/subnet_sweep.h"

#include <algorithm>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include "discovery/multicast_discovery_interface.h"

namespace velmor {

std::size_t sweepDatagramsDue(std::chrono::steady_clock::duration elapsed, std::size_t total) {
    // A negative elapsed time counts as zero ticks.
    const auto ticks = static_cast<std::size_t>(std::max<std::int64_t>(0, elapsed / sweepTick));
    // Past the point where all are due, so that the product cannot overflow.
    if (ticks >= total / sweepDatagramsPerTick + 1) {
        return total;
    }
    // The first 64 are due at tick 0: at 25 ms, 2 whole ticks have passed, so with a total of 300
    // this gives min(300, 3 × 64) = 192.
    return std::min(total, (ticks + 1) * sweepDatagramsPerTick);
}

std::size_t sweepBatch(std::chrono::steady_clock::duration elapsed, std::size_t sent,
                       std::size_t total) {
    const std::size_t due = sweepDatagramsDue(elapsed, total);
    // At 50 ms with 64 sent of 2,000, 384 are due but only 128 go, the burst cap; nothing goes
    // once sent reaches due.
    return due > sent ? std::min(due - sent, sweepLargestBurst) : 0;
}

std::vector<SweepPart> sweepParts(const Ipv4Subnet& subnet) {
    std::vector<SweepPart> result;
    const std::uint32_t count = subnet.hostCount();
    // 300 host addresses give parts 0–128, 128–256 and 256–300; a subnet with no host addresses
    // gives none.
    for (std::uint32_t first = 0; first < count; first += sweepAddressesPerSocket) {
        result.push_back({first, std::min(count, first + sweepAddressesPerSocket)});
    }
    return result;
}

std::string sweepPartText(const Ipv4Subnet& subnet, const SweepPart& part) {
    if (part.first == 0 && part.end == subnet.hostCount()) {
        return subnet.text();
    }
    return ipv4Text(subnet.host(part.first)) + "-" + ipv4Text(subnet.host(part.end - 1));
}

SubnetSweep::SubnetSweep(boost::asio::io_context& ioContext, std::vector<SweepReport>& sweepReports)
    : timer(ioContext), reports(sweepReports), firstReport(sweepReports.size()) {}

std::size_t SubnetSweep::addSubnet(const Ipv4Subnet& subnet) {
    SweepReport& report = reports.emplace_back();
    report.subnet = subnet.text();
    report.addresses = subnet.hostCount();
    subnets.push_back(Subnet{subnet, {}, 0, false, {}});
    return subnets.size() - 1;
}

void SubnetSweep::addSocket(std::size_t subnet, const SweepPart& part,
                            std::shared_ptr<MulticastDiscoveryInterface> socket,
                            std::uint16_t port) {
    countSend(subnet, part.first, socket->sendError());
    // A bare pointer, kept only to recognise the socket in countAnswers after release() has
    // dropped the owning pointer.
    subnets[subnet].sockets.push_back(socket.get());
    // Consecutive sockets of one subnet and part share a Part, one sender per port; the same part
    // added after another starts a new Part.
    if (parts.empty() || parts.back().subnet != subnet || parts.back().hosts != part) {
        parts.push_back(Part{subnet, part, {}});
    }
    parts.back().senders.push_back(Sender{std::move(socket), port});
    // Each socket still owes its part's other addresses: a part of 128 on two ports adds 127
    // twice, 254.
    total += part.end - part.first - 1;
}

void SubnetSweep::countSend(std::size_t subnet, std::uint32_t host, const std::string& error) {
    SweepReport& report = reports[firstReport + subnet];
    Subnet& entry = subnets[subnet];
    if (!error.empty()) {
        ++report.failedSends;
        if (report.sendError.empty()) {
            report.sendError = error;
        }
    } else if (!entry.anyAsked || entry.lastAsked != host) {
        ++report.asked;
        entry.anyAsked = true;
        entry.lastAsked = host;
    }
}

void SubnetSweep::start() {
    started = Clock::now();
    // addSocket's sockets have already asked each part's first address, so the cursor starts one
    // past it.
    hostAt = parts.empty() ? 0 : parts.front().hosts.first + 1;
    tick();
}

void SubnetSweep::cancel() noexcept {
    cancelled = true;
    // A waiting handler holds the sweep; cancelling completes it now, and its tick sees cancelled
    // and releases.
    if (ticking) {
        boost::system::error_code ignored;
        timer.cancel(ignored); // the tick's completion lets the sockets go
    } else {
        release();
    }
}

void SubnetSweep::release() noexcept {
    for (Part& part : parts) {
        part.senders.clear();
    }
}

void SubnetSweep::tick() {
    // No new wait is set here, so the last hold on the sweep from a handler ends.
    if (cancelled || !sendDue()) {
        release();
        return;
    }
    // The next tick's boundary; a whole tick from now when that is less than a tenth of a
    // tick away, so that two batches never leave back to back.
    const Clock::time_point now = Clock::now();
    // Started at 0 and now at 37 ms, the boundary is 40 ms, 3 ms away, so the wait ends there; at
    // 39.5 ms it is 0.5 ms away, under a tenth of a tick, so the wait ends at 49.5 ms.
    const Clock::time_point boundary = started + sweepTick * ((now - started) / sweepTick + 1);
    timer.expires_at(boundary - now > sweepTick / 10 ? boundary : now + sweepTick);
    ticking = true;
    // shared_from_this needs the sweep owned by a std::shared_ptr; the error code is ignored, so a
    // cancelled wait also runs tick() and the cancelled flag decides.
    timer.async_wait([self = shared_from_this()](const boost::system::error_code&) {
        self->ticking = false;
        self->tick();
    });
}

bool SubnetSweep::sendDue() {
    std::size_t batch = sweepBatch(Clock::now() - started, sent, total);
    while (findNext()) {
        // Checked before the batch test, so a closed socket ends the sweep even on a tick with
        // nothing due.
        if (!parts[partAt].senders[senderAt].socket->isOpen()) {
            return false; // the search has ended
        }
        if (batch == 0 || !sendNext()) {
            return true;
        }
        --batch;
    }
    return false;
}

bool SubnetSweep::findNext() {
    while (partAt < parts.size()) {
        const Part& part = parts[partAt];
        // Past this address's last sender: on to the next address, first sender again.
        if (senderAt == part.senders.size()) {
            senderAt = 0;
            ++hostAt;
        }
        if (!part.senders.empty() && hostAt < part.hosts.end) {
            return true;
        }
        if (++partAt < parts.size()) {
            hostAt = parts[partAt].hosts.first + 1;
        }
        senderAt = 0;
    }
    return false;
}

bool SubnetSweep::sendNext() {
    const Part& part = parts[partAt];
    const Sender& sender = part.senders[senderAt];
    const boost::system::error_code error = sender.socket->sendTo(
        boost::asio::ip::address_v4(subnets[part.subnet].subnet.host(hostAt)), sender.port);
    if (error == boost::asio::error::would_block) {
        return false; // the socket's send buffer is full: the same datagram goes later
    }
    // Other errors count as failed sends and are not retried; sent counts them too.
    countSend(part.subnet, hostAt, error ? error.message() : std::string());
    ++senderAt;
    ++sent;
    return true;
}

void SubnetSweep::countAnswers(MulticastDiscoveryInterface& socket) {
    for (std::size_t number = 0; number < subnets.size(); ++number) {
        Subnet& subnet = subnets[number];
        if (std::find(subnet.sockets.begin(), subnet.sockets.end(), &socket) ==
            subnet.sockets.end()) {
            continue;
        }
        for (const ServerInfo& server : socket.servers()) {
            if (!server.addresses.empty()) {
                // The set keeps each server's first address once across sockets, ports and
                // repeated calls.
                subnet.answered.insert(server.addresses.front());
            }
        }
        reports[firstReport + number].answered = subnet.answered.size();
    }
}

} // namespace velmor
