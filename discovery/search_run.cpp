/*
 * Runs one discovery search on a shared I/O context. It opens multicast, unicast and subnet-sweep
 * sockets, sends every request back to back, and then serves handlers one at a time until a
 * settling period ends, the deadline timer fires or a stop is asked for. closeAndDrain closes the
 * sockets and polls until no handler holds one and the deadline's completion has run, so nothing
 * of this search runs inside the next. merge then parses each socket's answers, splices the
 * records with loopback blocks in front, and adds each socket's counts to the statistics. The
 * destructor compares uncaught-exception counts with those taken at construction to tell whether
 * it is unwinding.
 */
#include "discovery/search_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/asio/ip/udp.hpp>

#include <KVLogger>

#include "discovery/multicast_discovery_interface.h"

namespace velmor {

namespace {

namespace asio = boost::asio;
using logging::LogMessage;
using Milliseconds = std::chrono::milliseconds;

// Used by settle() as the settling period when the tuning is not fast.
constexpr std::int64_t settlingSleepMs = 200;
// The longest single step of serve(), so the stop token is looked at least this often;
// closeAndDrain also waits at most this long per step.
constexpr std::int64_t idleSleepMs = 100;

void sleepMilliseconds(std::int64_t milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(Milliseconds(milliseconds));
    }
}

// `timeoutMs` less `alreadyWaitedMs` as a timer duration, saturating instead of
// overflowing; the timer saturates the sum with the current time in turn.
asio::steady_timer::duration remainingTime(std::int64_t timeoutMs, std::int64_t alreadyWaitedMs) {
    using Duration = asio::steady_timer::duration;
    // Clamps at the int64 minimum instead of overflowing; for example, timeout 2000 and 200
    // already waited give 1800 ms.
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t milliseconds =
        timeoutMs < int64Min + alreadyWaitedMs ? int64Min : timeoutMs - alreadyWaitedMs;
    // The timer's duration may be finer than milliseconds, so a count beyond its range would
    // overflow on the cast; such counts saturate to the duration's max or min instead.
    constexpr auto largest = std::chrono::duration_cast<Milliseconds>(Duration::max()).count();
    constexpr auto smallest = std::chrono::duration_cast<Milliseconds>(Duration::min()).count();
    if (milliseconds >= largest) {
        return Duration::max();
    }
    if (milliseconds <= smallest) {
        return Duration::min();
    }
    return std::chrono::duration_cast<Duration>(Milliseconds(milliseconds));
}

asio::ip::address parseLocalAddress(const std::string& text) {
    // Tries IPv6 first; make_address_v4 throws for text neither form accepts, which makes
    // openSockets raise.
    boost::system::error_code notIpv6;
    const asio::ip::address_v6 ipv6 = asio::ip::make_address_v6(text, notIpv6);
    if (!notIpv6) {
        return ipv6;
    }
    return asio::ip::make_address_v4(text);
}

// The local address the system routes through to reach `host`: connecting a UDP socket
// sends nothing, it only makes the kernel choose the route and the source address.
asio::ip::address routeSource(asio::io_context& io, const asio::ip::address& host,
                              boost::system::error_code& error) {
    // Probes towards the first discovery port; the callers use the returned address only when
    // `error` stays clear.
    asio::ip::udp::socket probe(io);
    probe.open(host.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(), error);
    if (!error) {
        probe.connect(asio::ip::udp::endpoint(host, discoveryPorts.front()), error);
    }
    const asio::ip::udp::endpoint local =
        error ? asio::ip::udp::endpoint{} : probe.local_endpoint(error);
    return local.address();
}

bool anySocketHeld(const SearchShared::SocketList& sockets) {
    // shared.sockets holds one reference to each socket, so a count above one means a queued or
    // running handler still holds that socket.
    return std::any_of(sockets.begin(), sockets.end(),
                       [](const auto& socket) { return socket.use_count() != 1; });
}

} // namespace

SearchRun::SearchRun(asio::io_context& io, const SearchTuning& searchTuning,
                     SearchStatistics& searchStatistics, DiscoveryRequest searchRequest)
    : ioContext(io), tuning(searchTuning), statistics(searchStatistics),
      request(std::move(searchRequest)), deadline(io),
      sweep(std::make_shared<SubnetSweep>(io, searchStatistics.sweeps)),
      exceptionsAtStart(std::uncaught_exceptions()) {}

SearchRun::~SearchRun() {
    // An equal count means no exception has been thrown since construction that is still
    // unwinding.
    if (std::uncaught_exceptions() == exceptionsAtStart) {
        return; // the search ended normally and has drained everything itself
    }
    abandonLeftovers();
}

void SearchRun::abandonLeftovers() noexcept {
    boost::system::error_code ignored;
    // The error_code overloads keep this function from throwing.
    deadline.cancel(ignored);
    sweep->cancel();
    for (const auto& socket : shared.sockets) {
        socket->abandon();
    }
    try {
        // The aborted completions are ready at once; the bound only guards the unwinding.
        for (int pass = 0; pass < 100 && (deadlineWaiting || anySocketHeld(shared.sockets));
             ++pass) {
            // Needed because run or poll leave the context stopped once it runs out of work, and
            // later calls would then return at once.
            ioContext.restart();
            if (ioContext.poll() == 0) {
                sleepMilliseconds(1);
            }
        }
    } catch (...) {
        // Already unwinding from the first error.
    }
}

template <typename Condition> void SearchRun::serve(Condition until, std::int64_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    // A negative time means no end, so only `until` or a stop ends the loop.
    const Clock::time_point end =
        milliseconds >= 0 ? Clock::now() + Milliseconds(milliseconds) : Clock::time_point::max();
    while (!until() && !stopping()) {
        const Clock::time_point now = Clock::now();
        if (now >= end) {
            return;
        }
        // For example, with the end 30 ms away the step is 30 ms; with it 500 ms away the step is
        // 100 ms.
        const Clock::duration step =
            std::min<Clock::duration>(end - now, Milliseconds(idleSleepMs));
        ioContext.restart();
        // Zero handlers and a stopped context mean no work is pending, so it pauses instead of
        // spinning, for at least 1 ms.
        if (ioContext.run_one_for(step) == 0 && ioContext.stopped()) {
            // Nothing is waiting for a completion (no socket receives): only time passes.
            pause(
                std::max<std::int64_t>(1, std::chrono::duration_cast<Milliseconds>(step).count()));
        }
    }
}

void SearchRun::pause(std::int64_t milliseconds) const {
    if (milliseconds <= 0) {
        return;
    }
    if (!tuning.stop.stop_possible()) {
        sleepMilliseconds(milliseconds);
        return;
    }
    // Woken by the stop request itself, so a stopped search does not sleep on.
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, tuning.stop, Milliseconds(milliseconds), [] { return false; });
}

bool SearchRun::stopping() const {
    return stopRequested || tuning.stop.stop_requested();
}

void SearchRun::openSockets(const std::vector<LocalAddress>& addresses,
                            const std::vector<std::uint16_t>& ports, std::uint64_t multicastHops) {
    // Multicast sockets come first, then unicast and sweep sockets. Every socket is open before
    // any sends, and the sweep starts only after the first addresses have been asked.
    openMulticastSockets(addresses, ports, multicastHops);
    openUnicastSockets(ports);
    statistics.sockets = shared.sockets.size();
    sendAll();
    sweep->start();
}

void SearchRun::openMulticastSockets(const std::vector<LocalAddress>& addresses,
                                     const std::vector<std::uint16_t>& ports,
                                     std::uint64_t multicastHops) {
    for (const LocalAddress& local : addresses) {
        const asio::ip::address address = parseLocalAddress(local.address);
        for (const std::uint16_t port : ports) {
            addSocket(std::make_shared<MulticastDiscoveryInterface>(ioContext, address,
                                                                    multicastHops, &request),
                      port);
        }
    }
}

void SearchRun::openUnicastSockets(const std::vector<std::uint16_t>& ports) {
    for (const std::string& hostText : tuning.unicastHosts) {
        // A subnet text goes to the sweep; any other text must be a plain IPv4 address, or
        // make_address_v4 throws.
        if (const SubnetParse sweepable = parseSweepSubnet(hostText); sweepable.subnet) {
            openSweepSockets(*sweepable.subnet, ports);
            continue;
        }
        const asio::ip::address host = asio::ip::make_address_v4(hostText);
        boost::system::error_code noRoute;
        // The route is looked up once per host and serves all its ports.
        const asio::ip::address source = routeSource(ioContext, host, noRoute);
        for (const std::uint16_t port : ports) {
            if (noRoute) {
                reportNoRoute(hostText, port, noRoute);
                continue;
            }
            addSocket(
                std::make_shared<MulticastDiscoveryInterface>(ioContext, source, host, &request),
                port);
        }
    }
}

void SearchRun::openSweepSockets(const Ipv4Subnet& subnet,
                                 const std::vector<std::uint16_t>& ports) {
    // sweepNumber names this subnet when its sockets are handed to the sweep.
    const std::size_t sweepNumber = sweep->addSubnet(subnet);
    boost::system::error_code noRoute;
    const asio::ip::address source =
        routeSource(ioContext, asio::ip::address_v4(subnet.host(0)), noRoute);
    for (const SweepPart& part : sweepParts(subnet)) {
        const asio::ip::address first = asio::ip::address_v4(subnet.host(part.first));
        for (const std::uint16_t port : ports) {
            if (noRoute) {
                reportNoRoute(sweepPartText(subnet, part), port, noRoute);
                continue;
            }
            auto socket =
                std::make_shared<MulticastDiscoveryInterface>(ioContext, source, first, &request);
            // addSocket appends exactly one report whether or not the socket opens, so this index
            // names it. Its destination is then replaced with the part's text in both cases.
            const std::size_t reportNumber = statistics.socketReports.size();
            if (addSocket(socket, port)) {
                // Only sockets that opened are handed to the sweep.
                sweep->addSocket(sweepNumber, part, std::move(socket), port);
            }
            statistics.socketReports[reportNumber].destination = sweepPartText(subnet, part);
        }
    }
}

void SearchRun::reportNoRoute(const std::string& destination, std::uint16_t port,
                              const boost::system::error_code& error) {
    SocketReport& report = statistics.socketReports.emplace_back();
    report.destination = destination;
    report.port = port;
    report.openError = "no route: " + error.message();
}

bool SearchRun::addSocket(std::shared_ptr<MulticastDiscoveryInterface> socket, std::uint16_t port) {
    // The report is made before open() so that a failed open still leaves one.
    SocketReport& report = newReport(*socket, port);
    socket->setReceiveBufferCeiling(tuning.receiveBufferCeiling);
    socket->setPortSharing(tuning.sharePorts);
    socket->open();
    report.receiveBufferAsked = static_cast<std::size_t>(socket->receiveBufferBytes());
    report.receiveBufferGranted = socket->grantedReceiveBuffer();
    report.receiveSockets = socket->receiveSockets();
    // value_or makes an unknown grant compare equal to what was asked, so the log below, which
    // dereferences the grant, runs only when a smaller grant is known.
    if (report.receiveBufferGranted.value_or(report.receiveBufferAsked) <
        report.receiveBufferAsked) {
        LogMessage(logging::debug)
            << "Discovery interface " << report.localAddress << ": receive buffer of "
            << *report.receiveBufferGranted << " bytes granted, " << report.receiveBufferAsked
            << " asked; " << report.receiveSockets << " sockets share its port";
    }
    if (!socket->isOpen()) {
        LogMessage(logging::debug)
            << "Discovery interface " << report.localAddress << " not connected";
        report.openError = socket->openError();
        return false;
    }
    report.opened = true;
    report.localPort = socket->localPort();
    // reportOfSocket, portOfSocket and shared.sockets grow together, so one index names the same
    // socket in each; sendAll, closeAndDrain and merge rely on this.
    reportOfSocket.push_back(statistics.socketReports.size() - 1);
    portOfSocket.push_back(port);
    shared.sockets.push_back(std::move(socket));
    return true;
}

void SearchRun::sendAll() {
    // Every socket is open and receiving before the first request leaves, and nothing
    // comes between the sends: a socket made after the first answers arrived would hold
    // up their reading while the kernel's buffer fills.
    for (std::size_t index = 0; index < shared.sockets.size(); ++index) {
        joinAndSend(*shared.sockets[index], statistics.socketReports[reportOfSocket[index]],
                    portOfSocket[index]);
    }
}

SocketReport& SearchRun::newReport(const MulticastDiscoveryInterface& socket, std::uint16_t port) {
    SocketReport& report = statistics.socketReports.emplace_back();
    report.localAddress = socket.localAddress().to_string();
    report.destination = socket.destinationAddress().to_string();
    report.port = port;
    return report;
}

void SearchRun::joinAndSend(MulticastDiscoveryInterface& socket, SocketReport& report,
                            std::uint16_t port) {
    // The observer only sets stopRequested; serve() sees it through stopping() after the handler
    // returns. Answers without servers are never passed to stopWhen.
    if (tuning.stopWhen) {
        // Sees in each answer's servers, as the answer arrives, whether the caller has
        // what it waits for.
        socket.setAnswerObserver([this](const std::list<ServerInfo>& answerServers) {
            if (!answerServers.empty() && tuning.stopWhen(answerServers)) {
                stopRequested = true;
            }
        });
    }
    // Joined before sending, so the earliest answers already read the search's sockets and draw on
    // its allowance.
    socket.joinSearch(shared);
    report.sent = socket.send(port);
    report.sendError = socket.sendError();
    if (report.sent) {
        ++statistics.requestsSent;
    }
}

std::int64_t SearchRun::settle() {
    // Answers are read as they arrive from here on, settling time included, so that the
    // kernel's receive buffers drain continuously and a burst of answers is not lost. A
    // fast search skips the settling time.
    const std::int64_t settledMs = tuning.fast ? 0 : settlingSleepMs;
    serve([] { return false; }, settledMs);
    return settledMs;
}

void SearchRun::wait(std::int64_t timeoutMs, std::int64_t settledMs) {
    timedOut = false;
    // For example, a 2000 ms timeout after 200 ms of settling leaves 1800 ms on the timer.
    deadline.expires_after(remainingTime(timeoutMs, settledMs));
    deadlineWaiting = true;
    // The completion clears deadlineWaiting whatever its error code, expiry or cancellation;
    // closeAndDrain and abandonLeftovers wait on that flag.
    deadline.async_wait([this](const boost::system::error_code&) {
        deadlineWaiting = false;
        timedOut = true;
    });
    // The -1 gives serve no limit of its own: the deadline handler or a stop ends it.
    serve([this] { return timedOut; }, -1);
}

void SearchRun::closeAndDrain() {
    // A deadline that already fired has nothing to cancel.
    if (!timedOut) {
        deadline.cancel();
    }
    for (std::size_t index = 0; index < shared.sockets.size(); ++index) {
        // Read before the socket closes, which forgets it.
        SocketReport& report = statistics.socketReports[reportOfSocket[index]];
        report.kernelDrops = shared.sockets[index]->kernelDrops();
        if (report.kernelDrops.value_or(0) > 0) {
            LogMessage(logging::warning)
                << "Discovery interface " << report.localAddress << " to port " << report.port
                << ": " << *report.kernelDrops
                << " datagrams dropped by the system, the receive buffer of "
                << report.receiveBufferGranted.value_or(0) << " bytes full ("
                << report.receiveSockets << " sockets)";
        }
    }
    for (const auto& socket : shared.sockets) {
        socket->close();
    }
    // A search that stopped early has also to run the cancelled deadline's completion
    // here, or it would stay queued and end the next search on this object at once.
    while (deadlineWaiting || anySocketHeld(shared.sockets)) {
        ioContext.restart();
        if (ioContext.poll() == 0) {
            ioContext.restart();
            ioContext.run_one_for(Milliseconds(idleSleepMs));
        }
    }
}

void SearchRun::merge(std::list<DeviceInfo>& devices, std::list<ServerInfo>& servers) {
    std::list<DeviceInfo> mergedDevices;
    std::list<ServerInfo> mergedServers;
    for (std::size_t index = 0; index < shared.sockets.size(); ++index) {
        MulticastDiscoveryInterface& socket = *shared.sockets[index];
        addToStatistics(socket, statistics.socketReports[reportOfSocket[index]]);
        socket.processAnswers();
        sweep->countAnswers(socket);
        // Loopback answers come first: the block of the socket made last leads.
        const bool front = socket.isLoopback();
        mergedDevices.splice(front ? mergedDevices.begin() : mergedDevices.end(), socket.devices());
        mergedServers.splice(front ? mergedServers.begin() : mergedServers.end(), socket.servers());
    }
    // Read after closeAndDrain, so timedOut and stopRequested hold their final values.
    statistics.deadlineReached = timedOut;
    statistics.stoppedEarly = stopRequested;
    statistics.cancelled = tuning.stop.stop_requested();
    devices = std::move(mergedDevices);
    servers = std::move(mergedServers);
}

void SearchRun::addToStatistics(const MulticastDiscoveryInterface& socket, SocketReport& report) {
    // Per-socket counts go into the report and are added to the search totals.
    report.counts = socket.counts();
    report.stored = socket.budget().storedCount();
    report.dropped = socket.budget().droppedCount();
    statistics.storedAnswers += report.stored;
    statistics.droppedAnswers += report.dropped;
    const ReceptionCounts& counts = report.counts;
    statistics.receivedDatagrams += counts.received;
    statistics.acceptedAnswers += counts.accepted;
    statistics.notJson += counts.notJson;
    statistics.notAnAnswer += counts.notAnAnswer;
    statistics.otherRequest += counts.otherRequest;
    statistics.cut += counts.cut;
    // Drops count as known when any one socket could report them; sockets that could not add
    // nothing.
    if (report.kernelDrops) {
        statistics.kernelDropsKnown = true;
        statistics.kernelDrops += *report.kernelDrops;
    }
}

} // namespace velmor
