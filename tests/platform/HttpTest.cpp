#include "platform/Http.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/support/Profile.h"

namespace platform {
namespace {

using namespace std::string_literals;
using testing::HasSubstr;
using testing::Not;

// A server whose every byte the test decides: it answers each connection with what `answer` makes of the request, and
// closes it. Answers that never end stop when the client has gone.
class RawServer {
  public:
    using Send = std::function<bool(std::string_view)>;
    using Answer = std::function<void(const std::string& request, const Send& send)>;

    explicit RawServer(Answer answer, const char* address = "127.0.0.1") : answer_(std::move(answer)) {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        inet_pton(AF_INET, address, &where.sin_addr);
        socklen_t size = sizeof(where);
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&where), size) != 0 || listen(listener_, 16) != 0)
            throw std::runtime_error("no loopback server");
        getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size);
        base_ = "http://"s + address + ":" + std::to_string(ntohs(where.sin_port));
        thread_ = std::thread([this] { Serve(); });
    }
    ~RawServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    [[nodiscard]] std::string Url(std::string_view path = "/") const { return base_ + std::string(path); }
    [[nodiscard]] std::vector<std::string> Requests() {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void Serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0) continue;
            const int connection = accept(listener_, nullptr, nullptr);
            const std::string request = Read(connection);
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            answer_(request, [&](std::string_view text) {
                return !stop_ &&
                       send(connection, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
            });
            close(connection);
        }
    }
    static std::string Read(int connection) {
        std::string request;
        std::size_t wanted = 0;
        char piece[65536];
        while (wanted == 0 || request.size() < wanted) {
            const ssize_t got = recv(connection, piece, sizeof(piece), 0);
            if (got <= 0) break;
            request.append(piece, static_cast<std::size_t>(got));
            if (request.front() == '\x16') break;  // a TLS greeting
            const auto end = request.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            const auto length = request.find("Content-Length: ");
            wanted = end + 4 + (length < end ? std::stoul(request.substr(length + 16)) : 0);
        }
        return request;
    }

    Answer answer_;
    int listener_ = -1;
    std::string base_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

std::string Reply(std::string_view status, std::string_view headers, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(headers) +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}
RawServer::Answer Always(std::string reply) {
    return [reply = std::move(reply)](const std::string&, const RawServer::Send& send) { send(reply); };
}

class Http : public testing::Test {
  protected:
    Http() {
        // The environment of whoever runs the tests must not send them through a proxy.
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy"})
            profile.Set(name, std::nullopt);
    }
    static HttpRequest Get(const std::string& url) {
        HttpRequest request;
        request.url = url;
        request.connectTimeout = request.totalTimeout = std::chrono::seconds(10);
        return request;
    }
    static void ExpectFailure(const HttpRequest& request, ErrorCode code) {
        HttpFailure failure;
        SetLastError(0);
        EXPECT_FALSE(HttpSend(request, &failure)) << request.url;
        EXPECT_EQ(GetLastError(), code) << request.url << ": " << failure.reason;
        EXPECT_NE(failure.reason, "");
        EXPECT_EQ(failure.timedOut, code == ERROR_INTERNET_TIMEOUT);
    }
    tests::Profile profile;
};

TEST_F(Http, APostCarriesItsBytesAndTheAnswerComesBackWhole) {
    const std::string answer = "\0\xFF binary"s;
    RawServer server(Always(Reply("200 OK", "Content-Type: application/timestamp-reply\r\n", answer)));
    HttpRequest request = Get(server.Url("/tsa?x=1"));
    std::string body(70'000, '\0');
    body.back() = 'z';
    request.body = CopyOf(AsBytes(body));
    request.contentType = "application/timestamp-query";
    request.accept = "application/timestamp-reply";
    const auto response = HttpSend(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->contentType, "application/timestamp-reply");
    EXPECT_EQ(AsText(response->body), answer);
    const std::string seen = server.Requests().at(0);
    EXPECT_THAT(seen, testing::StartsWith("POST /tsa?x=1 HTTP/1.1\r\n"));
    EXPECT_THAT(seen, HasSubstr("\r\nContent-Type: application/timestamp-query\r\n"));
    EXPECT_THAT(seen, HasSubstr("\r\nAccept: application/timestamp-reply\r\n"));
    EXPECT_TRUE(seen.ends_with("\r\n\r\n" + body));
    EXPECT_THAT(seen, Not(HasSubstr("Authorization")));
}

TEST_F(Http, AnAnswerOfAnyStatusIsAnAnswer) {
    for (const char* status : {"404 Not Found", "500 Oops", "401 Unauthorized"}) {
        RawServer server(Always(Reply(status, "", "why")));
        const auto response = HttpSend(Get(server.Url()));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, std::stol(status));
        EXPECT_EQ(AsText(response->body), "why");
    }
}

TEST_F(Http, CredentialsGoOutAtOnceButNeverToAnotherServer) {
    RawServer other(Always(Reply("200 OK", "", "other")), "127.0.0.2");
    RawServer server([&](const std::string& request, const RawServer::Send& send) {
        const bool first = request.starts_with("GET /here");
        send(Reply("302 Found", "Location: " + (first ? "/again" : other.Url("/there")) + "\r\n", "not this"));
    });
    HttpRequest request = Get(server.Url("/here"));
    request.basic = {"иван", Secret("па:рола")};
    const auto response = HttpSend(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(AsText(response->body), "other");
    ASSERT_EQ(server.Requests().size(), 2u);
    for (const auto& seen : server.Requests())
        EXPECT_THAT(seen, HasSubstr("Authorization: Basic 0LjQstCw0L060L/QsDrRgNC+0LvQsA==\r\n"));
    EXPECT_THAT(other.Requests().at(0), Not(HasSubstr("Authorization")));
}

TEST_F(Http, RedirectsKeepThePostAreCountedAndStayWithinTheWeb) {
    RawServer target(Always(Reply("200 OK", "", "done")));
    RawServer moved(Always(Reply("301 Moved", "Location: " + target.Url("/new") + "\r\n", "")));
    HttpRequest request = Get(moved.Url());
    request.body = CopyOf(AsBytes("query"));
    ASSERT_TRUE(HttpSend(request));
    EXPECT_THAT(target.Requests().at(0), testing::StartsWith("POST /new "));
    EXPECT_TRUE(target.Requests().at(0).ends_with("query"));

    request.followRedirects = false;
    const auto response = HttpSend(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 301);

    RawServer loop(Always(Reply("302 Found", "Location: /\r\n", "")));
    ExpectFailure(Get(loop.Url()), ERROR_HTTP_REDIRECT_FAILED);
    EXPECT_EQ(loop.Requests().size(), 6u);
    RawServer toFile(Always(Reply("302 Found", "Location: file:///etc/passwd\r\n", "")));
    ExpectFailure(Get(toFile.Url()), ERROR_HTTP_REDIRECT_FAILED);
}

TEST_F(Http, AnAnswerOverTheLimitIsRefusedWhileItIsRead) {
    RawServer endless([](const std::string&, const RawServer::Send& send) {
        send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        while (send(std::string(10'000, 'x'))) {
        }
    });
    HttpRequest request = Get(endless.Url());
    request.sizeLimit = 100'000;
    ExpectFailure(request, ERROR_MORE_DATA);
    RawServer exact(Always(Reply("200 OK", "", std::string(1000, 'x'))));
    request = Get(exact.Url());
    request.sizeLimit = 1000;
    EXPECT_TRUE(HttpSend(request));
    request.sizeLimit = 999;
    ExpectFailure(request, ERROR_MORE_DATA);
}

TEST_F(Http, ASilentServerAndABrokenAnswerAreTold) {
    RawServer silent([](const std::string&, const RawServer::Send& send) {
        for (int i = 0; i < 150 && send(""); ++i)
            usleep(20'000);
    });
    HttpRequest request = Get(silent.Url());
    request.totalTimeout = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    ExpectFailure(request, ERROR_INTERNET_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    RawServer cut(Always("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf"));
    ExpectFailure(Get(cut.Url()), ERROR_INTERNET_CONNECTION_ABORTED);
    RawServer noHttp(Always("SSH-2.0-OpenSSH\r\n"));
    ExpectFailure(Get(noHttp.Url()), ERROR_INTERNET_CONNECTION_ABORTED);
    std::string gone;
    {
        RawServer shortLived(Always(""));
        gone = shortLived.Url();
    }
    ExpectFailure(Get(gone), ERROR_INTERNET_CANNOT_CONNECT);
    ExpectFailure(Get("https" + noHttp.Url().substr(4)), ERROR_INTERNET_SECURE_FAILURE);
}

TEST_F(Http, OnlyAddressesOfTheWebAreAsked) {
    const auto file = profile.Write("secret.txt", "x");
    for (const std::string& url :
         {"file://" + file.string(), "ftp://127.0.0.1/"s, "127.0.0.1/"s, ""s, "http:/x"s, "http://127.0.0.1/a b"s,
          "http://127.0.0.1/\r\nX-Evil: 1"s, "http://"s, "http://127.0.0.1\0.bg/"s})
        ExpectFailure(Get(url), ERROR_INTERNET_INVALID_URL);
}

TEST_F(Http, TheProxyOfTheEnvironmentIsUsed) {
    RawServer proxy(Always(Reply("200 OK", "", "by proxy")));
    profile.Set("http_proxy", proxy.Url());
    const auto response = HttpSend(Get("http://norvik.invalid/crl"));
    ASSERT_TRUE(response);
    EXPECT_EQ(AsText(response->body), "by proxy");
    EXPECT_THAT(proxy.Requests().at(0), testing::StartsWith("GET http://norvik.invalid/crl "));
}

TEST(HttpLibraryDeathTest, IsNotLoadedBeforeTheFirstRequest) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";  // a fresh process, in which no request was made
    EXPECT_EXIT(
        {
            std::ifstream maps("/proc/self/maps");
            const std::string text(std::istreambuf_iterator<char>(maps), {});
            _exit(text.find("libcurl") == std::string::npos ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
