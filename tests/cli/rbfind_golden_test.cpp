// rbfind's outputs pinned on a table of answers: per row, rbsim answers as the row says
// (or nothing answers), rbfind runs once in each output mode, and its standard output,
// standard error and exit status, rendered by goldenText(), must equal
// tests/data/rbfind_golden/<row>.txt byte for byte.
//
// The filters, for what differs per run or machine: every version 4 UUID reads <uuid>,
// the host name before one (a request id) reads <host>, and the receive buffer the
// system granted reads <granted>. Nothing else varies in these modes.
// RBFINDER_GOLDEN_WRITE=1 writes the files instead of comparing; RBFINDER_TEST_RBFIND
// and RBFINDER_TEST_RBSIM may name other builds of the two programs to run.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/host_name.h"
#include "rbfind_process.h"
#include "support/netns.h"
#include "support/simulator_process.h"
#include "support/temp_file.h"

namespace velmor::testing {
namespace {

struct GoldenCase {
    const char* name;
    std::vector<std::string> simArgs; // none: nothing answers; "FILE" is `file`'s path
    std::string file;                 // for --config or --raw
};

void PrintTo(const GoldenCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<std::vector<std::string>> modes = {
    {}, {"--json"}, {"--all"}, {"--diagnose"}, {"--diagnose", "--json"}, {"--first"}};

// The command line of the run in mode `i`, program name first.
std::vector<std::string> mode(std::size_t i) {
    std::vector<std::string> command = {"rbfind", "--timeout", "700"};
    command.insert(command.end(), modes[i].begin(), modes[i].end());
    return command;
}

// A byte outside printable ASCII, and '%', reads %XX; every line starts with "|", and a
// last line without its line end ends with a lone "%".
std::string rendered(const std::string& bytes) {
    std::string text;
    bool lineOpen = false;
    for (const char c : bytes) {
        if (!lineOpen) {
            text += '|';
            lineOpen = true;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += '\n';
            lineOpen = false;
        } else if (byte < 0x20 || byte > 0x7e || c == '%') {
            static const char hex[] = "0123456789ABCDEF";
            text += {'%', hex[byte >> 4], hex[byte & 15]};
        } else {
            text += c;
        }
    }
    return lineOpen ? text + "%\n" : text;
}

std::string normalised(const std::string& text) {
    static const std::regex uuid(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // What the system grants, and so how many sockets share a port, is the machine's.
    static const std::regex granted("\"receiveBufferGranted\":[0-9]+");
    static const std::regex sockets("\"receiveSockets\":[0-9]+");
    std::string result = std::regex_replace(text, uuid, "<uuid>");
    result = std::regex_replace(result, granted, "\"receiveBufferGranted\":<granted>");
    result = std::regex_replace(result, sockets, "\"receiveSockets\":<sockets>");
    const std::string id = hostName() + "-<uuid>";
    for (auto at = result.find(id); at != std::string::npos; at = result.find(id, at)) {
        result.replace(at, id.size(), "<host>-<uuid>");
    }
    return result;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

std::string goldenText(const GoldenCase& c, const std::vector<RbfindResult>& results) {
    std::string text = "# rbsim " + (c.simArgs.empty() ? "(none)" : joined(c.simArgs)) + "\n";
    if (!c.file.empty()) {
        text += "# FILE:\n" + rendered(c.file);
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        text += "\n== " + joined(mode(i)) + "\nexit " + std::to_string(results[i].status) +
                "\nstdout:\n" + rendered(normalised(results[i].out)) + "stderr:\n" +
                rendered(normalised(results[i].err));
    }
    return text;
}

std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream wanted(expected);
    std::istringstream got(actual);
    std::string left;
    std::string right;
    for (int line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(wanted, left));
        const bool moreGot = static_cast<bool>(std::getline(got, right));
        if (!more && !moreGot) {
            return "none";
        }
        if (more != moreGot || left != right) {
            return "line " + std::to_string(line) + "\n  golden: " + (more ? left : "(end)") +
                   "\n  actual: " + (moreGot ? right : "(end)");
        }
    }
}

class RbfindGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(RbfindGolden, EveryOutputModeMatchesItsGoldenFile) {
    const GoldenCase& c = GetParam();
    inNewNetworkNamespace([&c] {
        const TempFile file(c.file);
        std::vector<std::string> simArgs = c.simArgs;
        for (std::string& arg : simArgs) {
            arg = arg == "FILE" ? file.path() : arg;
        }
        SimulatorProcess simulator;
        if (!simArgs.empty()) {
            simulator.start(simArgs);
        }
        std::vector<RbfindResult> results;
        for (std::size_t i = 0; i < modes.size(); ++i) {
            const std::vector<std::string> command = mode(i);
            results.push_back(runRbfind({command.begin() + 1, command.end()}));
        }
        const std::string actual = goldenText(c, results);
        const std::string path =
            std::string(RBFINDER_TEST_DATA_DIR) + "/rbfind_golden/" + c.name + ".txt";
        if (const char* write = std::getenv("RBFINDER_GOLDEN_WRITE"); write && *write == '1') {
            std::ofstream(path, std::ios::binary) << actual;
            return;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << c.name << ": no golden file " << path;
        const std::string golden{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(golden == actual) << c.name << ": differs from " << path << " first at "
                                      << firstDifference(golden, actual);
    });
}

// A server whose uid is empty owns its one device; a uid names the devices it owns.
const std::string answerHead =
    R"({"request":"kv-discovery-answer","version":"3","id":"@ID@","servers":[)";

INSTANTIATE_TEST_SUITE_P(
    Answers, RbfindGolden,
    ::testing::Values(
        GoldenCase{"OneInstrument", {"--serial", "RB0042", "--quiet"}, ""},
        GoldenCase{"SeveralServersAndDevices",
                   {"--config", "FILE", "--quiet"},
                   R"({"servers":[
 {"uid":"lab-RB0003-RB0001","devices":[{"serial":"RB0003"},{"serial":"RB0001","address":"10.1.1.1"}]},
 {"uid":"","type":"DataServer","devices":[{"serial":"RB0002","type":"rblk"}]},
 {"uid":"dataserver-RB0010","devices":[{"serial":"RB0010","owner":"lab 7","status":"busy"}]}
]})"},
        GoldenCase{"NonRbDevice", {"--serial", "QD4001", "--type", "QD4", "--quiet"}, ""},
        GoldenCase{"DeviceNotTheServersOwn",
                   {"--config", "FILE", "--quiet"},
                   R"({"servers":[
 {"uid":"dataserver-RB0001","devices":[{"serial":"RB0001"},{"serial":"RB0002"}]}
]})"},
        GoldenCase{"SerialWithNulEscapeNonAsciiQuotesAndBackslashes",
                   {"--raw", "FILE", "--quiet"},
                   answerHead + R"({"uid":"","type":"dataserver","devices":[{"serial":)"
                                R"("RB\u001b[2J\"q\"\\b\u00e9)"
                                "\xC3\xA9"
                                R"(\u2028\u009bx\u0000tail","type":"RBLK"}]}]})"},
        GoldenCase{"SerialWithIllFormedUtf8",
                   {"--raw", "FILE", "--quiet"},
                   answerHead + "{\"uid\":\"\",\"devices\":[{\"serial\":\"RB\xff\xfe"
                                "1\",\"type\":\"RBLK\"}]}]}"},
        GoldenCase{"DuplicateSerialsAcrossServers",
                   {"--config", "FILE", "--quiet"},
                   R"({"servers":[
 {"uid":"dataserver-RB0001","devices":[{"serial":"RB0001","address":"10.0.0.1"}]},
 {"uid":"lab-RB0001","devices":[{"serial":"RB0001","address":"10.0.0.2"}]},
 {"uid":"dataserver-rb0001","devices":[{"serial":"rb0001"}]}
]})"},
        GoldenCase{
            "NonDataServer", {"--serial", "RB0050", "--server-type", "gateway", "--quiet"}, ""},
        GoldenCase{"AnswersToAnotherSearch",
                   {"--serial", "RB0042", "--id", "an-earlier-search", "--quiet"},
                   ""},
        GoldenCase{"Unanswered", {}, ""}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace velmor::testing
