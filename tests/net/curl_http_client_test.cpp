// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/curl_http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/local_server.h"

namespace sondrel::net {
namespace {

using test::LocalServer;

class CurlClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << "the local test server did not start";
    }

    HttpResponse Get(const std::string& url, std::size_t maxBytes = 1u << 20,
                     const KeepGoing& keepGoing = {}) {
        HttpRequest request;
        request.url = url;
        request.maxBytes = maxBytes;
        request.readTimeoutSeconds = 2;
        request.userAgent = "Sondrel test";
        return client.Fetch(request, keepGoing);
    }

    LocalServer server;
    CurlHttpClient client;
};

TEST_F(CurlClientTest, NormalAnswerWithTypeAndHeaders) {
    const HttpResponse r = Get(server.url("/hello"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.contentType, "text/plain");
    EXPECT_EQ(r.failure, HttpFailure::None);

    const HttpResponse headers = Get(server.url("/echo-headers"));
    ASSERT_TRUE(headers.ok) << headers.error;
    EXPECT_NE(headers.body.find("User-Agent: Sondrel test"), std::string::npos) << headers.body;
    EXPECT_NE(headers.body.find("Accept: text/html, */*"), std::string::npos) << headers.body;
    EXPECT_EQ(headers.body.find("Cookie"), std::string::npos) << headers.body;
    EXPECT_EQ(headers.body.find("Authorization"), std::string::npos) << headers.body;
}

TEST_F(CurlClientTest, HttpErrorStatusIsACompletedTransfer) {
    const HttpResponse r = Get(server.url("/status/503"));
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(DescribeFailure("FreeDB", server.url("/x"), r),
              "FreeDB: 127.0.0.1:" + std::to_string(server.port()) +
                  ": the server answered with HTTP status 503");
}

// The services that ask for https get it on every hop, and a busy answer's
// Retry-After (seconds only) is handed to the caller.
TEST_F(CurlClientTest, HttpsOnlyAndRetryAfter) {
    HttpRequest request;
    request.url = server.url("/hello");
    request.httpsOnly = true;
    const HttpResponse refused = client.Fetch(request);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.failure, HttpFailure::Scheme);
    EXPECT_EQ(refused.error, "only https addresses are fetched here");

    request.url = server.url("/mb-busy-long/ws/2/release?fmt=json");
    request.userAgent = "Sondrel/1 ( a@b )";
    request.httpsOnly = false;
    const HttpResponse busy = client.Fetch(request);
    ASSERT_TRUE(busy.ok) << busy.error;
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.retryAfterSeconds, 3600);
    EXPECT_EQ(Get(server.url("/hello")).retryAfterSeconds, -1);
}

TEST_F(CurlClientTest, OnlyHttpAndHttpsAreFetched) {
    struct Case {
        const char* what;
        std::string url;
    };
    const Case cases[] = {
        {"file address", "file:///etc/hostname"},
        {"ftp address", "ftp://127.0.0.1/x"},
        {"redirect to file", server.url("/redirect?to=file:///etc/hostname")},
        {"redirect to ftp", server.url("/redirect?to=ftp://127.0.0.1/")},
    };
    for (const Case& c : cases) {
        const HttpResponse r = Get(c.url);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.failure, HttpFailure::Scheme) << c.what << ": " << r.error;
        EXPECT_TRUE(r.body.empty()) << c.what;
    }
}

TEST_F(CurlClientTest, RedirectToAnotherPortIsFollowed) {
    LocalServer other;
    ASSERT_TRUE(other.running());
    const HttpResponse r = Get(server.url("/redirect?to=" + other.url("/hello")));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.finalUrl, other.url("/hello"));
}

TEST_F(CurlClientTest, RedirectsAreCounted) {
    const HttpResponse r = Get(server.url("/loop"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, HttpFailure::TooManyRedirects) << r.error;
    EXPECT_NE(r.error.find("5 redirects"), std::string::npos) << r.error;
}

TEST_F(CurlClientTest, SilentServerHitsTheReadTimeOut) {
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = Get(server.url("/slow"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, HttpFailure::TimedOut) << r.error;
    EXPECT_LT(took, std::chrono::seconds(15));
}

// A server that keeps sending a little passes the read time-out; the
// request's total limit and the look-up's deadline still end it, each with
// its own words, and after the deadline nothing more goes out.
TEST_F(CurlClientTest, TricklingServerHitsTheDeadlines) {
    const auto start = std::chrono::steady_clock::now();
    HttpRequest request;
    request.url = server.url("/trickle");
    request.readTimeoutSeconds = 2;
    request.totalTimeoutSeconds = 1;
    const HttpResponse r = client.Fetch(request);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, HttpFailure::TimedOut) << r.error;
    EXPECT_EQ(r.error, "the server did not send its answer within 1 s");
    EXPECT_TRUE(r.body.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    DeadlineHttpClient lookup(client, std::chrono::seconds(1));
    request.totalTimeoutSeconds = 180;
    const HttpResponse first = lookup.Fetch(request);
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.failure, HttpFailure::TimedOut);
    EXPECT_EQ(first.error, "the look-up took longer than its limit of 1 s");
    EXPECT_TRUE(lookup.Expired());
    request.url = server.url("/hello");
    const HttpResponse after = lookup.Fetch(request);
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.error, "the look-up took longer than its limit of 1 s");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    const HttpResponse log = Get(server.url("/requests"));
    EXPECT_EQ(log.body.find("/hello"), std::string::npos) << "asked after the deadline";

    // Within its limit a look-up's requests are answered as ever.
    DeadlineHttpClient roomy(client, std::chrono::seconds(60));
    const HttpResponse fine = roomy.Fetch(request);
    ASSERT_TRUE(fine.ok) << fine.error;
    EXPECT_EQ(fine.body, "hello");
}

// A redirect is checked before it is followed: the caller's rule, the
// scheme and a user name in the address. A refused address gets nothing.
TEST_F(CurlClientTest, RedirectIsCheckedBeforeItGoesOut) {
    LocalServer other;
    ASSERT_TRUE(other.running());
    const std::string otherHost = HostOfUrl(other.url());
    HttpRequest request;
    request.url = server.url("/redirect?to=" + other.url("/hello"));
    std::vector<std::string> asked;
    request.refuseRedirect = [&](std::string_view url) {
        asked.emplace_back(url);
        return HostOfUrl(url) == otherHost ? std::string("not that host") : std::string();
    };
    const HttpResponse r = client.Fetch(request);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, HttpFailure::Refused);
    EXPECT_EQ(r.error, "not that host");
    EXPECT_EQ(asked, std::vector<std::string>{other.url("/hello")});
    EXPECT_EQ(Get(other.url("/requests")).body, "") << "the refused host was asked";

    // A relative address reaches the rule whole; an allowed one is followed.
    asked.clear();
    request.url = server.url("/caa-big/release/x/front");
    request.maxBytes = 10;
    request.refuseRedirect = [&](std::string_view url) {
        asked.emplace_back(url);
        return std::string();
    };
    EXPECT_EQ(client.Fetch(request).failure, HttpFailure::TooLarge);
    EXPECT_EQ(asked, std::vector<std::string>{server.url("/big")});

    const HttpResponse withUser = Get(
        server.url("/redirect?to=http://me:pw@127.0.0.1:" + std::to_string(other.port()) + "/"));
    EXPECT_FALSE(withUser.ok);
    EXPECT_EQ(Get(other.url("/requests")).body, "");
}

TEST_F(CurlClientTest, HugeAnswersHitTheCap) {
    // With a declared length and without one (only the bytes tell).
    for (const char* path : {"/big", "/big-chunked"}) {
        const HttpResponse r = Get(server.url(path), 1u << 20);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.failure, HttpFailure::TooLarge) << path << ": " << r.error;
        EXPECT_NE(r.error.find("1 MiB"), std::string::npos) << r.error;
        EXPECT_TRUE(r.body.empty()) << path;
    }
    // Exactly at the cap is still fine.
    const HttpResponse fits = Get(server.url("/hello"), 5);
    EXPECT_TRUE(fits.ok) << fits.error;
    const HttpResponse over = Get(server.url("/hello"), 4);
    EXPECT_EQ(over.failure, HttpFailure::TooLarge);
}

TEST_F(CurlClientTest, KeepGoingStopsARunningTransfer) {
    const auto start = std::chrono::steady_clock::now();
    int asked = 0;
    const HttpResponse r = Get(server.url("/slow"), 1u << 20, [&] {
        ++asked;
        return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300);
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, HttpFailure::Stopped) << r.error;
    EXPECT_GT(asked, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(CurlClientTest, AddressesWithAUserAreRefused) {
    const HttpResponse r =
        Get("http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/echo-headers");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.empty());
}

TEST_F(CurlClientTest, ProxyCarriesTheRequestAndItsCredentials) {
    // The target host does not exist: only the proxy can answer.
    client.SetProxy({"127.0.0.1", server.port(), "me", "pw"});
    const HttpResponse r = Get("http://lookup.invalid/path?q=1");
    ASSERT_TRUE(r.ok) << r.error;
    // "me:pw" in Base64.
    EXPECT_EQ(r.body, "proxied http://lookup.invalid/path?q=1 Basic bWU6cHc=");

    client.SetProxy({"127.0.0.1", server.port(), "", ""});
    const HttpResponse anonymous = Get("http://lookup.invalid/");
    ASSERT_TRUE(anonymous.ok) << anonymous.error;
    EXPECT_EQ(anonymous.body, "proxied http://lookup.invalid/ ");
}

TEST_F(CurlClientTest, NoProxyIgnoresTheEnvironment) {
    // A proxy variable pointing at the server would answer "proxied";
    // without the user's proxy setting the request goes direct.
    ::setenv("http_proxy", server.url().c_str(), 1);
    const HttpResponse r = Get(server.url("/hello"));
    ::unsetenv("http_proxy");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "hello");
}

// libcurl is loaded at the first request. A library that is missing, or
// that lacks a function the client calls, fails every request with the
// loader's reason, and a client of the real library still works beside it.
TEST_F(CurlClientTest, LibraryThatCannotBeLoadedFailsEachRequest) {
    struct Case {
        const char* library;
        const char* reason;  // part of the loader's words
    };
    const Case cases[] = {
        {"libsondrel-missing-curl.so.4", "libsondrel-missing-curl.so.4"},
        // Loads, but is not libcurl.
        {"libm.so.6", "curl_global_init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        CurlHttpClient broken({}, c.library);
        HttpRequest request;
        request.url = server.url("/hello");
        for (int attempt = 0; attempt < 2; ++attempt) {
            const HttpResponse r = broken.Fetch(request);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.failure, HttpFailure::Network);
            EXPECT_TRUE(r.body.empty());
            EXPECT_EQ(r.error.rfind("cannot load libcurl: ", 0), 0u) << r.error;
            EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
            EXPECT_NE(DescribeFailure("LRCLIB", request.url, r).find(r.error), std::string::npos);
        }
    }
    const HttpResponse fine = Get(server.url("/hello"));
    ASSERT_TRUE(fine.ok) << fine.error;
    EXPECT_EQ(fine.body, "hello");
}

TEST(HttpUrl, SchemesAndHosts) {
    EXPECT_TRUE(IsHttpUrl("http://a/"));
    EXPECT_TRUE(IsHttpUrl("HTTPS://a/"));
    EXPECT_FALSE(IsHttpUrl("file:///etc/passwd"));
    EXPECT_FALSE(IsHttpUrl("httpx://a"));
    EXPECT_FALSE(IsHttpUrl("gnudb.gnudb.org"));
    EXPECT_EQ(HostOfUrl("https://gnudb.gnudb.org/~cddb/cddb.cgi?x"), "gnudb.gnudb.org");
    EXPECT_EQ(HostOfUrl("http://u:p@127.0.0.1:8080?x"), "127.0.0.1:8080");
}

}  // namespace
}  // namespace sondrel::net
