// Our own HTTP/1.1 transport: what it takes from an address, how it reads heads and chunked
// bodies however the network splits them, and how it keeps and renews a connection. The stations
// themselves (Icecast, ICY, redirects, HLS, chunked playlists) are played through it by the
// stream, formats and Icecast tests; the connection cases here need a server that misbehaves on
// cue, so a small one runs on loopback in the test.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "plain_http.h"

namespace {

using vornel::audio::ChunkedDecoder;
using vornel::audio::HttpClient;
using vornel::audio::ParseResponseHead;
using vornel::audio::PlainHttpTarget;
using vornel::audio::ResponseHead;

TEST(PlainHttpTarget, TakesPlainHttpAddressesAndLeavesTheRestToLibcurl) {
  struct Case {
    const char* url;
    const char* host;
    const char* port;
    const char* hostHeader;
    const char* path;
  };
  for (const Case& c : {
           Case{"http://radio.example:8000/live.mp3", "radio.example", "8000", "radio.example:8000",
                "/live.mp3"},
           Case{"HTTP://Radio.Example", "Radio.Example", "80", "Radio.Example", "/"},
           Case{"http://host:80/a?b=c#part", "host", "80", "host", "/a?b=c"},
           Case{"http://host?x=1", "host", "80", "host", "/?x=1"},
           Case{"http://[::1]:8080/s", "::1", "8080", "[::1]:8080", "/s"},
           Case{"http://host/with space/\xD0\xAF", "host", "80", "host", "/with%20space/%D0%AF"},
       }) {
    const auto target = PlainHttpTarget(c.url);
    ASSERT_TRUE(target) << c.url;
    EXPECT_EQ(target->host, c.host) << c.url;
    EXPECT_EQ(target->port, c.port) << c.url;
    EXPECT_EQ(target->hostHeader, c.hostHeader) << c.url;
    EXPECT_EQ(target->path, c.path) << c.url;
  }
  for (const char* url : {"https://radio.example/", "http://user:pass@radio.example/", "ftp://host/",
                          "http://", "http:///path", "http://host:0/", "http://host:65536/",
                          "http://host:80x/", "http://[::1/", "http://bad host/", "http://host\r\nX: y/"})
    EXPECT_FALSE(PlainHttpTarget(url)) << url;
}

TEST(ResponseHead, ReadsStatusFramingAndWhetherTheConnectionStays) {
  ResponseHead head;
  ASSERT_TRUE(ParseResponseHead({"ICY 200 OK", "content-type:audio/mpeg", "icy-metaint:8192"}, head));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.contentType, "audio/mpeg");
  EXPECT_FALSE(head.keepAlive);
  EXPECT_EQ(head.lines.size(), 3u);

  ASSERT_TRUE(ParseResponseHead({"HTTP/1.1 200 OK", "Content-Length: 12"}, head));
  EXPECT_TRUE(head.keepAlive);
  EXPECT_EQ(head.contentLength, 12u);

  ASSERT_TRUE(ParseResponseHead({"HTTP/1.1 200 OK", "Transfer-Encoding: gzip, Chunked"}, head));
  EXPECT_TRUE(head.chunked);
  EXPECT_TRUE(head.keepAlive);

  ASSERT_TRUE(ParseResponseHead({"HTTP/1.1 200 OK", "Content-Length: 5", "Connection: close"}, head));
  EXPECT_FALSE(head.keepAlive);
  ASSERT_TRUE(ParseResponseHead({"HTTP/1.0 200 OK", "Content-Length: 5", "Connection: Keep-Alive"}, head));
  EXPECT_TRUE(head.keepAlive);
  // A body that runs until the server closes cannot be followed by another answer.
  ASSERT_TRUE(ParseResponseHead({"HTTP/1.1 200 OK", "Content-Type: audio/aac"}, head));
  EXPECT_FALSE(head.keepAlive);

  ASSERT_TRUE(ParseResponseHead({"HTTP/1.1 302 Found", "Location:  /ok?x=1 ", "Content-Length: 0"}, head));
  EXPECT_EQ(head.status, 302);
  EXPECT_EQ(head.location, "/ok?x=1");

  for (const std::vector<std::string>& lines : {std::vector<std::string>{"HTTP/2 200"},
                                                {"HTTP/1.1 20 OK"},
                                                {"HTTP/1.1 2000 OK"},
                                                {"<html>"},
                                                {"SOURCE 200 OK"},
                                                {},
                                                {"HTTP/1.1 200 OK", "Content-Length: 5", "Content-Length: 6"},
                                                {"HTTP/1.1 200 OK", "Content-Length: -1"}})
    EXPECT_FALSE(ParseResponseHead(lines, head)) << (lines.empty() ? "(nothing)" : lines.front());
}

TEST(ChunkedDecoder, GivesTheBodyWhereverTheNetworkSplitsIt) {
  const std::string wire =
      "5;name=value\r\nHello\r\n1b\r\n, chunked and split world!!\r\n0\r\nX-Trailer: yes\r\n\r\nNEXT";
  const std::string body = "Hello, chunked and split world!!";
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    ChunkedDecoder decoder;
    std::string out;
    std::size_t used = 0;
    for (const std::string& part : {wire.substr(0, cut), wire.substr(cut)}) {
      if (decoder.done()) break;
      const auto n = decoder.feed(part.data(), part.size(), out);
      ASSERT_TRUE(n) << cut;
      used += *n;
    }
    EXPECT_TRUE(decoder.done()) << cut;
    EXPECT_EQ(out, body) << cut;
    EXPECT_EQ(wire.substr(used), "NEXT") << cut;
  }
  // Bare line feeds are taken too, as lenient servers send them.
  ChunkedDecoder lenient;
  std::string out;
  const std::string bare = "3\nabc\n0\n\n";
  EXPECT_EQ(lenient.feed(bare.data(), bare.size(), out), bare.size());
  EXPECT_TRUE(lenient.done());
  EXPECT_EQ(out, "abc");

  for (const std::string& broken : {std::string("x\r\n"), std::string("\r\n"), std::string("3\r\nabcX"),
                                    std::string("1234567890ABCDEF0\r\n"), "1;" + std::string(5000, 'e')}) {
    ChunkedDecoder decoder;
    std::string ignored;
    EXPECT_FALSE(decoder.feed(broken.data(), broken.size(), ignored)) << broken.substr(0, 20);
  }
}

struct Answer {
  std::string text;    // none: the connection is closed instead of answering
  bool close = false;  // close the connection after answering
};

// A loopback server that answers each request with the next of `answers`, and counts the
// connections it accepted.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<Answer> answers) : answers_(std::move(answers)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no loopback listener";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedPeer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int connections() const { return connections_; }

 private:
  void serve() {
    std::size_t next = 0;
    while (next < answers_.size()) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      ++connections_;
      std::string request;
      char buffer[4096];
      while (next < answers_.size()) {
        const std::size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos) {
          const ssize_t n = recv(client, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        request.erase(0, end + 4);
        const Answer& answer = answers_[next++];
        if (answer.text.empty()) break;
        send(client, answer.text.data(), answer.text.size(), MSG_NOSIGNAL);
        if (answer.close) break;
      }
      close(client);
    }
  }

  std::vector<Answer> answers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

std::string Fetch(HttpClient& client, const std::string& url, HttpClient::Result expected) {
  std::vector<std::uint8_t> body;
  HttpClient::Response response;
  EXPECT_EQ(client.fetch(url, 1024, body, response), expected) << url << ": " << client.lastError();
  return std::string(body.begin(), body.end());
}

TEST(PlainHttpConnection, ReusesAKeptConnectionAndRenewsOneTheServerClosed) {
  ScriptedPeer peer({{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst"},
                     {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "6\r\nsecond\r\n0\r\n\r\n"},
                     {""},  // the server drops the kept connection: the client must connect again
                     {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nthird", true},
                     {"HTTP/1.0 200 OK\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'x'), true}});
  std::atomic<bool> abort{false};
  HttpClient client(abort);
  EXPECT_EQ(Fetch(client, peer.url("/1"), HttpClient::Result::Done), "first");
  EXPECT_EQ(Fetch(client, peer.url("/2"), HttpClient::Result::Done), "second");
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(Fetch(client, peer.url("/3"), HttpClient::Result::Done), "third");
  EXPECT_EQ(peer.connections(), 2);
  // Closed by the server's word: a new connection, and a body over the fetch's limit fails it.
  Fetch(client, peer.url("/4"), HttpClient::Result::Refused);
  EXPECT_EQ(peer.connections(), 3);
}

TEST(PlainHttpConnection, AnswersThatEndTooSoonOrBreakTheCodingFail) {
  ScriptedPeer peer({{"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort", true},
                     {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n", true},
                     {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true},
                     {"garbage without a status line\r\n\r\n", true}});
  std::atomic<bool> abort{false};
  HttpClient client(abort);
  Fetch(client, peer.url("/short"), HttpClient::Result::Failed);
  Fetch(client, peer.url("/broken"), HttpClient::Result::Failed);
  Fetch(client, peer.url("/missing"), HttpClient::Result::Failed);
  Fetch(client, peer.url("/garbage"), HttpClient::Result::Failed);
}

}  // namespace
