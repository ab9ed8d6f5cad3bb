/*
 * Starts the service executable as a child process and checks it from the outside: the line it
 * prints at startup, serving over HTTP or HTTPS, the signals it handles, and the exit status and
 * error text it gives on bad input. ServiceProcess wraps a ChildProcess whose standard output and
 * error go to files in a temporary folder. Each test therefore polls Out() until the startup line
 * is complete before talking to the service. Every test that starts a running service ends it with
 * SIGTERM and expects exit status 0.
 */
#include "service_fixture.h"

#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

// parvex-service run as a process, its output going to files.
class ServiceProcess {
public:
    // Output goes to out.txt and err.txt in dir, so processes started on the same folder write to
    // the same file names.
    ServiceProcess(const std::vector<std::string>& args, const testing_support::TempDir& dir)
        : m_process(PARVEX_SERVICE_EXECUTABLE, args, dir.File("out.txt"), dir.File("err.txt")) {}

    // The exit status once the process ends (within the deadline), else -1.
    int WaitForExit() { return m_process.Exit(testing_support::kWaitDeadline); }
    void Signal(int signal) const { m_process.Signal(signal); }
    std::string Out() const { return m_process.Out(); }
    std::string Err() const { return m_process.Err(); }
    bool Started() const { return m_process.Started(); }

private:
    testing_support::ChildProcess m_process;
};

TEST(ServiceProcessTest, PrintsItsUrlServesAndEndsOnSigterm) {
    testing_support::TempDir dir;
    ServiceProcess process({"--scenario", PARVEX_SERVICE_DEMO_SCENARIO, "--tls"}, dir);
    ASSERT_TRUE(process.Started());
    // The startup line is complete only once its newline is written; reading it earlier could
    // yield a partial URL.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return process.Out().ends_with("\n"); }));
    // "https://127.0.0.1:PORT CAFILE"
    const std::string line = process.Out();
    const std::size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    const std::string base = line.substr(0, blank);
    // Takes the text after the blank and drops the trailing newline: for "u c\n", blank is 1 and
    // the length is 4 - 1 - 2 = 1, which gives "c".
    const std::string caFile = line.substr(blank + 1, line.size() - blank - 2);
    // rfind at position 0 matches only a prefix, so this checks that the URL starts with the
    // loopback HTTPS address.
    EXPECT_EQ(base.rfind("https://127.0.0.1:", 0), 0u) << line;

    httplib::Client client(base);
    client.set_ca_cert_path(caFile.c_str());
    client.enable_server_certificate_verification(true);
    // The client does not follow redirects by default, so the 302 and its Location header are seen
    // exactly as the service sent them.
    auto redirect = client.Get("/s/demo");
    ASSERT_TRUE(redirect) << httplib::to_string(redirect.error());
    EXPECT_EQ(redirect->status, 302);
    EXPECT_EQ(redirect->get_header_value("Location"), base + "/link/view/demo2024");

    process.Signal(SIGTERM);
    EXPECT_EQ(process.WaitForExit(), 0);
}

TEST(ServiceProcessTest, Sigusr1ExpiresTheTokensHandedOut) {
    testing_support::TempDir dir;
    ServiceProcess process({"--scenario", PARVEX_SERVICE_DEMO_SCENARIO}, dir);
    ASSERT_TRUE(process.Started());
    ASSERT_TRUE(testing_support::WaitUntil([&] { return process.Out().ends_with("\n"); }));
    // Without --tls the startup line is just the URL and its newline, and the newline is dropped
    // here.
    httplib::Client client(process.Out().substr(0, process.Out().size() - 1));
    // Asks for a token for the demo link and returns an empty string when there is no response or
    // the body has no "token" member. The offset 9 is the length of "token":", so the substring
    // runs from the token's first character up to its closing quote.
    const auto token = [&client] {
        auto result = client.Post("/v2/delivery/auth/demo2024", "password=parvex",
                                  "application/x-www-form-urlencoded");
        const std::string body = result ? result->body : std::string();
        const std::size_t at = body.find("\"token\":\"");
        return at == std::string::npos ? std::string()
                                       : body.substr(at + 9, body.find('"', at + 9) - at - 9);
    };
    const auto metadataStatus = [&client](const std::string& token) {
        auto result = client.Get(("/v2/delivery/metadata/demo2024?token=" + token).c_str());
        // -1 stands for no response at all, which keeps a failed connection apart from any HTTP
        // status.
        return result ? result->status : -1;
    };
    const std::string stale = token();
    ASSERT_FALSE(stale.empty());
    EXPECT_EQ(metadataStatus(stale), 200);

    process.Signal(SIGUSR1);
    // The service may act on the signal after a delay, so this polls until the old token is
    // refused instead of checking once.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return metadataStatus(stale) == 401; }));
    const std::string fresh = token();
    EXPECT_NE(fresh, stale);
    EXPECT_EQ(metadataStatus(fresh), 200);

    process.Signal(SIGTERM);
    EXPECT_EQ(process.WaitForExit(), 0);
}

TEST(ServiceProcessTest, BadScenarioAndBusyPortAreReportedClearly) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.File("bad.json"), R"({"links": [{"code": "x"}]})");
    {
        ServiceProcess process({"--scenario", dir.File("bad.json")}, dir);
        // The service exits with 2 for a scenario it cannot load and for a bad option value; the
        // busy port below gives 1.
        EXPECT_EQ(process.WaitForExit(), 2);
        EXPECT_EQ(process.Err(), "parvex-service: bad scenario: " + dir.File("bad.json") +
                                     ": links[0]: member \"item\" is missing\n");
    }
    {
        ServiceProcess process({"--scenario", PARVEX_SERVICE_DEMO_SCENARIO, "--throttle", "0"},
                               dir);
        EXPECT_EQ(process.WaitForExit(), 2);
        // Only the start of the message is checked; whatever follows its first line is not fixed
        // by this test.
        EXPECT_EQ(process.Err().rfind("parvex-service: --throttle needs a number of bytes per "
                                      "second, not \"0\"\n",
                                      0),
                  0u)
            << process.Err();
    }
    // An in-process server holds a port, so the child's attempt to listen on that same port fails.
    parvex_service::ServiceServer holder(parvex_service::Scenario{});
    ASSERT_TRUE(holder.Start()) << holder.LastError();
    const std::string port = std::to_string(holder.Port());
    ServiceProcess process({"--scenario", PARVEX_SERVICE_DEMO_SCENARIO, "--port", port}, dir);
    EXPECT_EQ(process.WaitForExit(), 1);
    EXPECT_EQ(process.Err(),
              "parvex-service: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
}

} // namespace
