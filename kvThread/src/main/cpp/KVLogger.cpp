/*
 * Wraps Boost.Log in one global severity logger, a single replaceable text sink, a level guarded
 * by a shared mutex, and a per-thread quiet counter. enableLogging builds a sink filtered by a
 * minimum severity and, under sinkMutex, swaps it for the one installed before, then turns the
 * core on; disableLogging turns the core off and removes that sink. A LogMessage opens a record
 * when it is built, only if its thread is inside no QuietScope and the core is enabled, and pushes
 * that record when it is destroyed. At static initialization the core is switched off if no global
 * attribute is registered.
 */
#include <KVLogger>

#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <shared_mutex>

#include <boost/core/null_deleter.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/core/record.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/shared_mutex.hpp>

// The one process-wide logger.
BOOST_LOG_INLINE_GLOBAL_LOGGER_DEFAULT(
    kvLogger, boost::log::sources::severity_logger_mt<velmor::logging::Severity>)

namespace velmor::logging {

namespace {

using StreamSink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

// A function-local static, so the mutex is constructed on the first call rather than at a point
// fixed by static initialization order.
boost::shared_mutex& levelMutex() {
    static boost::shared_mutex mutex;
    return mutex;
}

// Written only under levelMutex().
Severity currentLevel = notice;

// The sink of enableLogging(), kept so that it can be replaced or removed.
std::mutex sinkMutex;
boost::shared_ptr<StreamSink> installedSink;

// The caller must hold sinkMutex; enableLogging and disableLogging both lock it before calling.
void removeInstalledSink() {
    if (installedSink) {
        boost::log::core::get()->remove_sink(installedSink);
        installedSink.reset();
    }
}

// Nesting depth of QuietScope objects on this thread.
thread_local int quietDepth = 0;

} // namespace

// Scopes nest: after two QuietScopes the depth is 2, and this thread's messages resume only when
// both have ended; other threads are unaffected because the counter is thread_local.
QuietScope::QuietScope() {
    ++quietDepth;
}

QuietScope::~QuietScope() {
    --quietDepth;
}

std::ostream& operator<<(std::ostream& out, Severity severity) {
    switch (severity) {
    case trace:
        return out << "trace";
    case debug:
        return out << "debug";
    case info:
        return out << "info";
    case notice:
        return out << "notice";
    case warning:
        return out << "warning";
    case error:
        return out << "error";
    case fatal:
        return out << "fatal";
    }
    // A value outside the named enumerators is printed as its number, so a Severity cast from 9
    // prints "9".
    return out << static_cast<std::int32_t>(severity);
}

void setLogLevel(Severity level) {
    // Writers take the mutex exclusively; logLevel takes it shared, so readers do not block one
    // another.
    std::unique_lock lock(levelMutex());
    currentLevel = level;
}

Severity logLevel() {
    std::shared_lock lock(levelMutex());
    return currentLevel;
}

LoggingInitializer::LoggingInitializer() {
    try {
        auto core = boost::log::core::get();
        // No global attribute means nobody configured logging: keep every statement a no-op.
        if (!core || core->get_global_attributes().empty()) {
            if (core) {
                core->set_logging_enabled(false);
            }
        }
    } catch (...) {
        // The exception is reported and swallowed, because this constructor runs during static
        // initialization, where an escaping exception would terminate the program.
        std::cerr << "Error: Caught exception during logging initialization." << std::endl;
    }
}

void enableLogging(boost::shared_ptr<std::ostream> out, Severity minimum) {
    namespace expr = boost::log::expressions;
    auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
    backend->add_stream(std::move(out));
    backend->auto_flush(true);
    auto sink = boost::make_shared<StreamSink>(backend);
    // The sink drops records whose Severity attribute compares below `minimum`.
    sink->set_filter(expr::attr<Severity>("Severity") >= minimum);
    // Each record is written as "[warning] text", with the severity printed through the operator<<
    // above.
    sink->set_formatter(expr::stream << "[" << expr::attr<Severity>("Severity") << "] "
                                     << expr::smessage);

    // The removal, the addition and the assignment of installedSink all happen under one lock, so
    // concurrent enable and disable calls cannot leave two sinks attached.
    std::lock_guard lock(sinkMutex);
    auto core = boost::log::core::get();
    removeInstalledSink();
    core->add_sink(sink);
    installedSink = sink;
    // Turned back on because disableLogging or LoggingInitializer may have switched the core off.
    core->set_logging_enabled(true);
}

void enableLoggingToStderr(Severity minimum) {
    // null_deleter, because std::clog is not owned and must not be deleted when the sink releases
    // the pointer.
    enableLogging(boost::shared_ptr<std::ostream>(&std::clog, boost::null_deleter()), minimum);
}

void disableLogging() {
    std::lock_guard lock(sinkMutex);
    auto core = boost::log::core::get();
    // The core is disabled before the sink is removed, so no new record is opened while the sink
    // is going away.
    core->set_logging_enabled(false);
    removeInstalledSink();
}

const LoggingInitializer loggingInitializer;

// Heap-allocated only when a record is actually opened; it keeps the record and the stream writing
// into it together until the destructor pushes the record.
struct LogMessage::OpenRecord {
    boost::log::record record;
    boost::log::record_ostream stream;
};

LogMessage::LogMessage(Severity severity) {
    auto& logger = kvLogger::get();
    // The enabled flag is checked first so that a statement costs no lock and no
    // allocation while logging is off.
    if (quietDepth == 0 && boost::log::core::get()->get_logging_enabled()) {
        // open_record yields an empty record when the core's filters reject it; in that case no
        // OpenRecord is created.
        auto opened = logger.open_record(boost::log::keywords::severity = severity);
        if (opened) {
            record = new OpenRecord;
            record->record = std::move(opened);
            record->stream.attach_record(record->record);
            // The statement's << operations write into this stream, which is attached to the
            // record.
            stream = &record->stream.stream();
        }
    }
}

LogMessage::~LogMessage() {
    if (record) {
        // Flushing first moves the buffered text into the record's message; the record is pushed
        // before the stream is detached and freed.
        record->stream.flush();
        kvLogger::get().push_record(std::move(record->record));
        record->stream.detach_from_record();
        delete record;
    }
}

} // namespace velmor::logging
