/*
 * Runs the service with TLS in the test process. It checks that HTTPS clients verify the service
 * against its CA file, and that metadata links and ranged downloads work over TLS. It also checks
 * that a connection cut by an injected fault fails only its own request.
 */
#include "service_fixture.h"

#include "support/file_contents.h"

#include <gtest/gtest.h>

namespace {

using service_testing::ServiceTest;

class TlsTest : public ServiceTest {
protected:
    void SetUp() override { StartService(service_testing::kScenario, true); }
};

TEST_F(TlsTest, ServesHttpsThatVerifiesAgainstItsCaFile) {
    ASSERT_EQ(Server().BaseUrl(), "https://127.0.0.1:" + std::to_string(Server().Port()));
    EXPECT_NE(testing_support::ReadFile(Server().CaFile()).find("-----BEGIN CERTIFICATE-----"),
              std::string::npos);

    // Client() verifies the certificate and the host name 127.0.0.1 with the CA file.
    auto client = Client();
    auto listing = client->Get(WithToken("/v2/delivery/metadata/L1").c_str());
    ASSERT_TRUE(listing) << httplib::to_string(listing.error());
    EXPECT_EQ(listing->status, 200);
    EXPECT_NE(listing->body.find("\"download_url\":\"" + Server().BaseUrl() +
                                 "/v2/delivery/download/L1\""),
              std::string::npos);
    // The inclusive range 1000000-2048575 covers 2048575 - 1000000 + 1 = 1048576 bytes, the length
    // compared below.
    auto part = client->Get(WithToken("/v2/delivery/download/L1/a.bin").c_str(),
                            {{"Range", "bytes=1000000-2048575"}});
    ASSERT_TRUE(part) << httplib::to_string(part.error());
    EXPECT_EQ(part->status, 206);
    EXPECT_TRUE(part->body ==
                parvex_service::FileContent("L1", "/Reports/a.bin", 1000000, 1048576));

    // Without the CA file the certificate is refused.
    httplib::Client stranger(Server().BaseUrl());
    stranger.enable_server_certificate_verification(true);
    auto refused = stranger.Get("/v2/support");
    ASSERT_FALSE(refused);
    // The error value tells a certificate verification failure apart from a connection failure.
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);
}

TEST_F(TlsTest, CutConnectionEndsOnlyThatExchange) {
    // Installs a fault on download paths that cuts the connection after 5000 bytes.
    Server().AddFault(parvex_service::Fault::CutAfter("/v2/delivery/download/", 5000, 1));
    auto client = Client();
    std::string received;
    auto cut = client->Get(WithToken("/v2/delivery/download/L1/a.bin").c_str(),
                           {{"Range", "bytes=0-99999"}}, [&](const char* data, std::size_t length) {
                               received.append(data, length);
                               return true;
                           });
    // The request fails, but the receiver still got the first 5000 bytes before the cut.
    EXPECT_FALSE(cut);
    EXPECT_EQ(received, parvex_service::FileContent("L1", "/Reports/a.bin", 0, 5000));
    // The same client object then completes a request, so the cut did not leave it unusable.
    auto next = client->Get("/v2/support");
    ASSERT_TRUE(next) << httplib::to_string(next.error());
    EXPECT_EQ(next->status, 200);
}

} // namespace
