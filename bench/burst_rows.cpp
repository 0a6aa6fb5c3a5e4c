/*
 * Benchmarks how the discovery search copes with bursts of answers. Each measurement runs in a
 * fresh network namespace, and the namespace child returns its figures as tab-separated text.
 * printBurstRows picks the rows whose label contains `only` and runs measureBursts for each
 * against a simulator, printing lost datagrams, kernel drops and complete searches. A last row
 * runs measureReading, which compares three ways of reading the same waiting datagrams. A child
 * that does not complete has its output printed in place of the figures.
 */
#include "bench/burst_rows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "discovery/datagram_read.h"
#include "discovery/multicast_discovery.h"
#include "discovery/multicast_discovery_interface.h"
#include "protocol/discovery_message.h"
#include "support/answer_burst.h"
#include "support/netns.h"
#include "support/simulator_process.h"
#include "support/socket_drain.h"

namespace velmor::bench {

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using velmor::testing::NamespaceRun;

// Searches, each as long as this at the most: a burst is over within milliseconds of the
// request.
constexpr std::int64_t burstSearchMs = 500;
// Searches per row; each spread and the 'whole' count are taken over these.
constexpr int burstRuns = 20;
// Debian's default net.core.rmem_max: what a program that asks for more is granted.
constexpr int debianDefaultCeiling = 212992;

// One table row: its label, which the filter also matches, the simulated instruments, the receive
// buffer ceiling, and whether several sockets share each port.
struct BurstRow {
    const char* label;
    int instruments;
    int ceiling; // the most a socket's receive buffer is granted; 0: this machine's own
    // false keeps one socket a port: the rows whose label ends in 1.
    bool sharePorts = true;
};

// "min / median / max" of `values`.
std::string spread(std::vector<long> values) {
    // Sorted so that front, middle and back are min, median and max. With 20 values the median is
    // element 10, the upper of the middle two. The callers pass burstRuns values, never none.
    std::sort(values.begin(), values.end());
    std::ostringstream out;
    out << values.front() << " / " << values[values.size() / 2] << " / " << values.back();
    return out.str();
}

// In the namespace child: `burstRuns` searches against one simulator; per search the
// datagrams lost (sent less received), the kernel's drop count and the devices listed.
std::string measureBursts(const BurstRow& row) {
    // A new network namespace starts with its loopback down, and both the simulator and the search
    // need it.
    velmor::testing::runCommand("ip link set lo up");
    velmor::testing::SimulatorProcess simulator;
    // Each instrument's answer travels in a datagram of its own, so datagrams lost and answers
    // lost are the same count.
    simulator.start(
        {"--servers", std::to_string(row.instruments), "--one-per-datagram", "--quiet"});
    std::vector<long> lost, drops, listed;
    std::string granted = "?";
    std::size_t sockets = 0;
    // A fresh search each run, so that no statistics or servers carry over from the one before.
    for (int run = 0; run < burstRuns; ++run) {
        MulticastDiscovery search(15, &discoveryPorts, 1);
        SearchTuning tuning;
        tuning.receiveBufferCeiling = row.ceiling;
        tuning.sharePorts = row.sharePorts;
        // A search that has every answer ends: the drop counters are read as it closes,
        // so nothing lost goes uncounted.
        std::size_t answers = 0;
        // Each call counts one answer. With 1,000 instruments the search ends at the 2,000th, one
        // per instrument on each port, usually long before burstSearchMs.
        tuning.stopWhen = [&answers, &row](const std::list<ServerInfo>&) {
            return ++answers >= 2U * static_cast<std::size_t>(row.instruments);
        };
        search.setTuning(tuning);
        search.run(2, burstSearchMs);
        const SearchStatistics& statistics = search.statistics();
        // Every instrument answers on both ports.
        const long sent = 2L * row.instruments;
        // With 1,000 instruments sending 2,000 datagrams and 1,950 received, 50 are recorded as
        // lost.
        lost.push_back(sent - static_cast<long>(statistics.receivedDatagrams));
        drops.push_back(static_cast<long>(statistics.kernelDrops));
        // Devices are counted by uid, so an instrument heard on both ports is listed once.
        std::set<std::string> uids;
        for (const ServerInfo& server : search.servers()) {
            uids.insert(server.uid);
        }
        listed.push_back(static_cast<long>(uids.size()));
        const auto& reports = statistics.socketReports;
        // The granted size and socket count come from the first socket's report in the last run
        // that had one. If no run had one, '?' and 0 remain.
        if (!reports.empty() && reports.front().receiveBufferGranted) {
            granted = std::to_string(*reports.front().receiveBufferGranted);
            sockets = reports.front().receiveSockets;
        }
    }
    simulator.stop();
    // The runs whose distinct uids equal the instruments, so that every device was listed.
    const long whole = static_cast<long>(std::count(listed.begin(), listed.end(), row.instruments));
    std::ostringstream out;
    // Four tab-separated fields, which the parent splits in order: granted with its socket count,
    // then lost, drops and whole.
    out << granted << " x" << sockets << '\t' << spread(lost) << '\t' << spread(drops) << '\t'
        << whole;
    return out.str();
}

// In the namespace child: `count` answers of rbsim's burst size wait in one socket with a
// 4 MiB buffer; gives how many a second one thread reads, one datagram per call (as the
// engine read before), in batches, and through a discovery socket's own reading.
std::string measureReading(std::size_t count) {
    velmor::testing::runCommand("ip link set lo up");
    asio::io_context io;
    const asio::ip::address loopback = asio::ip::make_address("127.0.0.1");
    // Every datagram is the same 475-byte answer, so the three rates compare like with like.
    const std::string answer = velmor::testing::answerText("bench-id", "sim-RB0001", 475);
    udp::socket sender(io, udp::endpoint(loopback, 0));
    const auto fill = [&](const udp::endpoint& target) {
        for (std::size_t i = 0; i < count; ++i) {
            sender.send_to(asio::buffer(answer), target);
        }
    };
    const auto perSecond = [count](auto started) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return static_cast<long>(static_cast<double>(count) / seconds);
    };
    udp::socket plain(io, udp::endpoint(loopback, 0));
    askReceiveBuffer(plain, defaultReceiveBufferBytes);
    // Non-blocking, so a read from an empty socket fails at once instead of waiting.
    plain.non_blocking(true);

    // All datagrams are sent before the clock starts, so only the reading is timed.
    fill(plain.local_endpoint());
    std::vector<std::string> kept;
    kept.reserve(count);
    std::vector<char> buffer(4097);
    udp::endpoint from;
    boost::system::error_code error;
    auto started = std::chrono::steady_clock::now();
    // A failed read, such as one that would block, keeps nothing, and the loop tries again until
    // count are kept.
    while (kept.size() < count) {
        const std::size_t bytes = plain.receive_from(asio::buffer(buffer), from, 0, error);
        if (!error) {
            kept.emplace_back(buffer.data(), bytes);
        }
    }
    const long single = perSecond(started);

    // Refilled so that the batched reading faces the same queue of count waiting datagrams.
    fill(plain.local_endpoint());
    kept.clear();
    DatagramBatch batch(4097);
    started = std::chrono::steady_clock::now();
    while (kept.size() < count) {
        const std::size_t read = readWaitingDatagrams(plain, batch, error);
        for (std::size_t i = 0; i < read; ++i) {
            kept.emplace_back(batch.payload(i));
        }
    }
    const long batched = perSecond(started);

    const DiscoveryRequest request =
        makeDiscoveryRequest(discoveryProtocolVersion, "bench-id", RequestFlag::servers, {}, {});
    auto socket = std::make_shared<MulticastDiscoveryInterface>(io, loopback, 1, &request);
    socket->open();
    // The discovery socket sends its request to the sender's port. The request's source address
    // then tells the sender where to aim the answers.
    socket->send(sender.local_endpoint().port());
    udp::endpoint client;
    sender.receive_from(asio::buffer(buffer), client);
    fill(client);
    // Timed from after the fill, like the other two rates.
    started = std::chrono::steady_clock::now();
    velmor::testing::awaitDatagrams(io, socket, count);
    const long engine = perSecond(started);
    velmor::testing::closeAndProcess(io, socket);

    std::ostringstream out;
    out << single << '\t' << batched << '\t' << engine;
    return out.str();
}

} // namespace

void printBurstRows(const std::string& only) {
    // Each size is run three times: once with this machine's own ceiling, once capped at Debian's
    // default, and once capped with a single socket a port.
    const std::vector<BurstRow> rows{
        {"burst x20: 1,000, 4 MiB", 1000, 0},
        {"burst x20: 5,000, 4 MiB", 5000, 0},
        {"burst x20: 1,000, 212,992", 1000, debianDefaultCeiling},
        {"burst x20: 5,000, 212,992", 5000, debianDefaultCeiling},
        {"burst x20: 1,000, 212,992, 1", 1000, debianDefaultCeiling, false},
        {"burst x20: 5,000, 212,992, 1", 5000, debianDefaultCeiling, false},
    };
    // The header prints once, before the first row that passes the filter. An empty `only` matches
    // every label.
    bool header = false;
    for (const BurstRow& row : rows) {
        if (std::string(row.label).find(only) == std::string::npos) {
            continue;
        }
        if (!header) {
            std::printf(
                "\nBursts: N instruments answer at once on both ports, a datagram each; %d\n"
                "searches of at most %lld ms in one namespace, each ended by its last\n"
                "answer. Each socket asks for 4 MiB of receive buffer; the rows named\n"
                "212,992 emulate Debian's default net.core.rmem_max by asking no more than\n"
                "that. 'granted' is what the system gave each socket, x the sockets sharing\n"
                "each port to make up the rest. 'lost' is datagrams sent less received,\n"
                "'kernel drops' the sockets' drop counters, both min / median / max over\n"
                "the searches; 'whole' counts the searches that listed every instrument.\n"
                "The rows ending in 1 keep one socket a port, as the finder did before.\n\n",
                burstRuns, static_cast<long long>(burstSearchMs));
            std::printf("%-27s %12s %19s %22s %6s\n", "burst", "granted", "lost", "kernel drops",
                        "whole");
            header = true;
        }
        const NamespaceRun run = velmor::testing::runInNewNetworkNamespace(
            [&row] { return measureBursts(row); }, std::chrono::seconds(300));
        // A run that did not complete prints whatever output it has, and the table goes on with
        // the next row.
        if (run.status != NamespaceRun::Status::completed) {
            std::printf("%-27s %s\n", row.label, run.output.c_str());
            continue;
        }
        std::istringstream fields(run.output);
        std::string granted, lost, drops, whole;
        std::getline(fields, granted, '\t');
        std::getline(fields, lost, '\t');
        std::getline(fields, drops, '\t');
        std::getline(fields, whole, '\t');
        // whole is printed as a count out of burstRuns, for example 18/20.
        std::printf("%-27s %12s %19s %22s %3s/%d\n", row.label, granted.c_str(), lost.c_str(),
                    drops.c_str(), whole.c_str(), burstRuns);
    }
    // The reading row has its own label and is filtered on its own, separately from the burst
    // rows.
    const std::string readingLabel = "reading: 3,000 waiting answers";
    if (readingLabel.find(only) == std::string::npos) {
        return;
    }
    const NamespaceRun run = velmor::testing::runInNewNetworkNamespace(
        [] { return measureReading(3000); }, std::chrono::seconds(60));
    std::printf(
        "\nReading: 3,000 answers of 475 bytes wait in one socket; datagrams a second\n"
        "that one thread reads one per call (as the engine read before), in batches of\n"
        "%zu, and through a discovery socket (batches, the copy and the storage bound).\n\n",
        DatagramBatch::slots);
    if (run.status != NamespaceRun::Status::completed) {
        std::printf("%-31s %s\n", readingLabel.c_str(), run.output.c_str());
        return;
    }
    std::istringstream fields(run.output);
    long single = 0, batched = 0, engine = 0;
    // Parses the three tab-separated rates as numbers; any that are missing stay 0.
    fields >> single >> batched >> engine;
    std::printf("%-31s %12s %12s %12s\n", "", "one per call", "batches", "socket");
    std::printf("%-31s %12ld %12ld %12ld\n", readingLabel.c_str(), single, batched, engine);
}

} // namespace velmor::bench
