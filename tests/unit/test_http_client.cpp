#include <gtest/gtest.h>

#include <asio.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "HostLookup.h"
#include "HttpClient.h"
#include "HttpCookieJar.h"
#include "HttpResponseParser.h"
#include "HttpStopScope.h"
#include "HttpUrl.h"
#include "ScriptedHttpServer.h"
#include "UnansweredPort.h"

namespace {

using tk::HttpClient;
using tk::HttpStatusError;
using tk::HttpTransportError;
using tk::WorkMode;
using tk::test::ScriptedConnection;
using tk::test::ScriptedHttpServer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* ExpectedUserAgent =
    "Mozilla/3.0 (compatible; Indy Library) TessarionFirmwareMigrator/1.0";

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string BodyOf(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}

// Expects a transport failure with a message of its own that holds one of
// the expected texts.
void ExpectTransportError(const std::function<void()>& call,
                          const std::vector<std::string>& expected) {
  try {
    call();
    ADD_FAILURE() << "no error, expected: " << expected.front();
  } catch (const HttpTransportError& error) {
    std::string message = error.what();
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.rfind("HTTP error ", 0), 0u) << message;
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const std::string& text) {
      return message.find(text) != std::string::npos;
    })) << "got: " << message;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "other exception: " << error.what();
  }
}

void ExpectTransportError(const std::function<void()>& call, const std::string& expected) {
  ExpectTransportError(call, std::vector<std::string>{expected});
}

struct WorkEvent {
  char kind;  // 'B'egin, 'W'ork, 'E'nd
  WorkMode mode;
  int64_t value;
};

tk::HttpWorkHandlers Recorder(std::vector<WorkEvent>& events) {
  return {
      [&events](WorkMode mode, int64_t total) { events.push_back({'B', mode, total}); },
      [&events](WorkMode mode, int64_t done) { events.push_back({'W', mode, done}); },
      [&events](WorkMode mode) { events.push_back({'E', mode, 0}); },
  };
}

std::vector<WorkEvent> OfMode(const std::vector<WorkEvent>& events, WorkMode mode) {
  std::vector<WorkEvent> selected;
  for (const auto& event : events) {
    if (event.mode == mode) selected.push_back(event);
  }
  return selected;
}

// ---------------------------------------------------------------- encoding

TEST(HttpClientFormEncoding, EncodesAsHtmlFormsDo) {
  struct Case {
    std::string text;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"a b", "a+b"},
      {"&", "%26"},
      {"=", "%3D"},
      {"+", "%2B"},
      {"%", "%25"},
      {"*-._", "*-._"},
      {"AZaz09", "AZaz09"},
      {"~/?#", "%7E%2F%3F%23"},
      {"\xC3\xBC\xE2\x82\xAC", "%C3%BC%E2%82%AC"},  // ü and € in UTF-8
      {"\r\n\t", "%0D%0A%09"},
  };
  for (const auto& c : cases) EXPECT_EQ(tk::FormUrlEncode(c.text), c.encoded) << c.text;
}

TEST(HttpClientFormEncoding, JoinsFieldsInOrder) {
  EXPECT_EQ(tk::EncodeFormBody({{".PASSWD_HASH", "0A1B"}, {".CSRFTOKEN", ""}}),
            ".PASSWD_HASH=0A1B&.CSRFTOKEN=");
  EXPECT_EQ(tk::EncodeFormBody({{"LOG_OUT_OK", "Y"}, {".CSRFTOKEN", "a b&c"}}),
            "LOG_OUT_OK=Y&.CSRFTOKEN=a+b%26c");
  EXPECT_EQ(tk::EncodeFormBody({}), "");
}

// ---------------------------------------------------------------- URLs

TEST(HttpClientUrl, SplitsHostPortAndPath) {
  struct Case {
    std::string url, host;
    bool bracketed;
    uint16_t port;
    std::string target, hostHeader;
  } cases[] = {
      {"http://10.0.0.5/assets/data.cfl", "10.0.0.5", false, 80, "/assets/data.cfl", "10.0.0.5"},
      {"http://10.0.0.5", "10.0.0.5", false, 80, "/", "10.0.0.5"},
      {"http://127.0.0.1:8080/", "127.0.0.1", false, 8080, "/", "127.0.0.1:8080"},
      {"http://[fe80::1]/", "fe80::1", true, 80, "/", "[fe80::1]"},
      {"http://[::1]:81/x?y=1#frag", "::1", true, 81, "/x?y=1", "[::1]:81"},
      {"http://[fe80::1%25eth0]/", "fe80::1%eth0", true, 80, "/", "[fe80::1]"},
      {"HTTP://device-7.local/", "device-7.local", false, 80, "/", "device-7.local"},
  };
  for (const auto& c : cases) {
    tk::HttpUrl url = tk::ParseHttpUrl(c.url);
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(url.bracketed, c.bracketed) << c.url;
    EXPECT_EQ(url.port, c.port) << c.url;
    EXPECT_EQ(url.target, c.target) << c.url;
    EXPECT_EQ(url.HostHeader(), c.hostHeader) << c.url;
  }
}

TEST(HttpClientUrl, RefusesWhatItCannotRequest) {
  for (std::string url : {"https://10.0.0.5/", "ftp://x/", "http://", "http:///path",
                          "http://user@10.0.0.5/", "http://10.0.0.5:0/", "http://10.0.0.5:65536/",
                          "http://10.0.0.5:/", "http://10.0.0.5:8a/", "http://[fe80::1/",
                          "http://[]/", "http://[1:2]/", "http://[fe80::1]x/", "http://bad host/",
                          "http://10.0.0.5/a b", "http://10.0.0.5/a\r\nX: y", "http://h\r\n/"}) {
    ExpectTransportError([&] { tk::ParseHttpUrl(url); }, "Invalid URL");
  }
}

// ---------------------------------------------------------------- cookies

TEST(HttpClientCookieJar, KeepsReplacesAndRemoves) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  tk::HttpCookieJar jar;
  EXPECT_TRUE(jar.Empty());
  jar.Store("a=1; Path=/; HttpOnly", now);
  jar.Store("b=2", now);
  jar.Store("noequals; Path=/", now);
  jar.Store("=nameless", now);
  EXPECT_EQ(jar.CookieHeader(), "a=1; b=2");
  jar.Store(" a = 3 ", now);
  EXPECT_EQ(jar.CookieHeader(), "a=3; b=2");
  jar.Store("c=4; Expires=Thu, 01 Jan 2099 00:00:00 GMT", now);
  jar.Store("b=; Expires=Thu, 01 Jan 1970 00:00:00 GMT", now);
  EXPECT_EQ(jar.CookieHeader(), "a=3; c=4");
  jar.Store("a=; max-age=0", now);
  jar.Store("c=x; Max-Age=-5; Expires=Thu, 01 Jan 2099 00:00:00 GMT", now);
  EXPECT_TRUE(jar.Empty());
  jar.Store("d=5; Max-Age=60; Expires=Wed, 21-Oct-15 07:28:00 GMT", now);
  EXPECT_EQ(jar.CookieHeader(), "d=5");
}

TEST(HttpClientCookieJar, ReadsCookieDates) {
  struct Case {
    std::string text;
    int64_t seconds;  // since 1970, -1 for "not a date"
  } cases[] = {
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 1445412480},
      {"Wednesday, 21-Oct-15 07:28:00 GMT", 1445412480},
      {"Wed Oct 21 07:28:00 2015", 1445412480},
      {"Fri, 11 Apr 2262 23:47:16 GMT", 9223372036},  // last second of the clock's nanoseconds
      {"Sat, 12 Apr 2262 00:00:00 GMT", 9223372800},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"tomorrow", -1},
      {"Wed, 32 Oct 2015 07:28:00 GMT", -1},
      {"Fri, 31 Dec 99999 23:59:59 GMT", -1},
  };
  for (const auto& c : cases) {
    std::chrono::sys_seconds when;
    bool parsed = tk::ParseCookieDate(c.text, when);
    EXPECT_EQ(parsed, c.seconds >= 0) << c.text;
    if (parsed) {
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count(),
                c.seconds)
          << c.text;
    }
  }
}

TEST(HttpClientCookieJar, ExpiresDatesKeepOrRemoveTheCookie) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  struct Case {
    std::string expires;
    bool kept;
  } cases[] = {
      {"Fri, 31 Dec 9999 23:59:59 GMT", true},
      {"Sat, 12 Apr 2262 00:00:00 GMT", true},
      {"Fri, 11 Apr 2262 23:47:16 GMT", true},
      {"Thu, 01 Jan 2099 00:00:00 GMT", true},
      {"Tue, 14 Nov 2023 22:13:20 GMT", false},  // exactly now
      {"Thu, 01 Jan 1970 00:00:00 GMT", false},
      {"Mon, 01 Jan 1601 00:00:00 GMT", false},
      {"never", true},  // not a date: no expiry
      {"Fri, 31 Dec 99999 23:59:59 GMT", true},
  };
  for (const auto& c : cases) {
    tk::HttpCookieJar jar;
    jar.Store("SID=old", now);
    jar.Store("SID=abc; Path=/; Expires=" + c.expires, now);
    EXPECT_EQ(jar.CookieHeader(), c.kept ? "SID=abc" : "") << c.expires;
  }
}

// ---------------------------------------------------------------- framing

struct FramingCase {
  const char* name;
  std::string answer;
  std::string body;
  bool closeDelimited;  // the body ends only with the connection
};

const std::vector<FramingCase>& FramingCases() {
  static const std::vector<FramingCase> cases = {
      {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "hello", false},
      {"bytes after the body are ignored",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", "ok", false},
      {"empty with length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "", false},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", "abc", false},
      {"folded header line",
       "HTTP/1.1 200 OK\r\nX-Long: a\r\n  b\r\nContent-Length: 1\r\n\r\nz", "z", false},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
       "hello world", false},
      {"chunked with extensions, upper-case size and trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n"
       "A;name=value\r\n0123456789\r\n1 ; x\r\n!\r\n0;last\r\nX-Trailer: t\r\nY: u\r\n\r\n",
       "0123456789!", false},
      {"chunked wins over a length",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       "ab", false},
      {"close delimited", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end", "until the end",
       true},
      {"close delimited, empty", "HTTP/1.0 200 OK\r\n\r\n", "", true},
      {"100 Continue first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndata",
       "data", false},
      {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", "", false},
      {"other 2xx", "HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\nnew", "new", false},
      {"equal repeated lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nxy",
       "xy", false},
  };
  return cases;
}

TEST(HttpClientResponseParser, FramesEveryCaseAtEverySplit) {
  for (const auto& c : FramingCases()) {
    for (std::size_t split = 0; split <= c.answer.size(); ++split) {
      tk::HttpResponseParser parser;
      bool complete = parser.Feed(std::string_view(c.answer).substr(0, split));
      complete = parser.Feed(std::string_view(c.answer).substr(split)) || complete;
      EXPECT_EQ(complete, !c.closeDelimited) << c.name << " split " << split;
      if (!complete) parser.FinishAtEnd();
      ASSERT_TRUE(parser.Complete()) << c.name;
      EXPECT_EQ(parser.Body(), c.body) << c.name << " split " << split;
      EXPECT_EQ(parser.StatusCode() / 100, 2) << c.name;
    }
    tk::HttpResponseParser byteByByte;
    for (char ch : c.answer) byteByByte.Feed(std::string_view(&ch, 1));
    if (!byteByByte.Complete()) byteByByte.FinishAtEnd();
    EXPECT_EQ(byteByByte.Body(), c.body) << c.name;
  }
}

// The head limit counts each line once, however its bytes arrive: a long
// line that arrived in pieces was once counted again for every piece.
TEST(HttpClientResponseParser, HeadLimitIsTheSameForEveryWayTheBytesArrive) {
  const tk::HttpResponseLimits limits{128, 1024};
  const std::string status = "HTTP/1.1 200 OK\r\n";
  const std::string length = "Content-Length: 2\r\n\r\n";
  const std::size_t room = limits.maxHeadBytes - status.size() - length.size();
  struct Case {
    std::size_t filler;  // bytes of the one long field line, line end included
    bool fits;
  } cases[] = {{room - 10, true}, {room - 1, true}, {room + 30, false}};
  for (const auto& c : cases) {
    const std::string answer =
        status + "X: " + std::string(c.filler - 5, 'v') + "\r\n" + length + "ok";
    for (std::size_t piece : {answer.size(), std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::to_string(c.filler) + " in pieces of " + std::to_string(piece));
      tk::HttpResponseParser parser(limits);
      try {
        for (std::size_t at = 0; at < answer.size() && !parser.Complete(); at += piece)
          parser.Feed(std::string_view(answer).substr(at, piece));
        EXPECT_TRUE(c.fits);
        EXPECT_TRUE(parser.Complete());
        EXPECT_EQ(parser.Body(), "ok");
      } catch (const HttpTransportError& e) {
        EXPECT_FALSE(c.fits) << e.what();
        EXPECT_STREQ(e.what(), "The answer's header is too large");
      }
    }
  }
}

TEST(HttpClientFraming, ReadsEachFramingFromThePeer) {
  for (const auto& c : FramingCases()) {
    ScriptedHttpServer server;
    std::string answer = c.answer;
    bool closeDelimited = c.closeDelimited;
    server.Then([answer, closeDelimited](ScriptedConnection& connection) {
      connection.ReadRequest();
      connection.Send(answer);
      // A framed answer must be complete without the close: the server keeps
      // the connection until the client drops it.
      if (!closeDelimited) connection.WaitForPeerClose();
    });
    HttpClient client;
    client.SetReadTimeoutMs(5000);
    std::vector<WorkEvent> events;
    client.SetWorkHandlers(Recorder(events));
    EXPECT_EQ(client.Get(server.Url("/assets/data.cfl")), c.body) << c.name;
    EXPECT_FALSE(client.Connected());
    // Reads report begin, progress and end; a GET writes nothing.
    auto reads = OfMode(events, WorkMode::Read);
    ASSERT_GE(reads.size(), 2u) << c.name;
    EXPECT_EQ(reads.front().kind, 'B');
    EXPECT_EQ(reads.back().kind, 'E');
    EXPECT_TRUE(OfMode(events, WorkMode::Write).empty());
  }
}

TEST(HttpClientFraming, AnnouncesTheReadLengthWhenKnown) {
  ScriptedHttpServer server;
  const std::string body(200000, 'x');
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + body);
  server.ThenAnswer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  HttpClient client;
  std::vector<WorkEvent> events;
  client.SetWorkHandlers(Recorder(events));
  EXPECT_EQ(client.Get(server.Url()), body);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, 'B');
  EXPECT_EQ(events.front().value, 200000);
  EXPECT_EQ(events[events.size() - 2].value, 200000);
  events.clear();
  EXPECT_EQ(client.Get(server.Url()), "abc");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().value, 0);
}

// ---------------------------------------------------------------- status

TEST(HttpClientStatus, AnswersOutside2xxThrowWithTheExactStatusLine) {
  struct Case {
    std::string answer;
    int code;
    std::string statusLine;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing", 404, "HTTP/1.1 404 Not Found",
       "missing"},
      {"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n", 302,
       "HTTP/1.1 302 Found", ""},
      {"HTTP/1.0 503  Busy, come back (later) \r\n\r\nsorry", 503,
       "HTTP/1.0 503  Busy, come back (later) ", "sorry"},
      {"HTTP/1.1 500\r\nContent-Length: 1\r\n\r\n!", 500, "HTTP/1.1 500", "!"},
      {"HTTP/1.1 304 Not Modified\r\n\r\n", 304, "HTTP/1.1 304 Not Modified", ""},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nno", 401,
       "HTTP/1.1 401 Unauthorized", "no"},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server;
    server.ThenAnswer(c.answer);
    // A followed redirect would show up as a second request.
    server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    HttpClient client;
    try {
      client.Get(server.Url("/assets/data.cfl"));
      ADD_FAILURE() << c.statusLine << ": no error";
    } catch (const HttpStatusError& error) {
      EXPECT_EQ(error.Code(), c.code);
      EXPECT_EQ(error.StatusLine(), c.statusLine);
      EXPECT_EQ(std::string(error.what()), c.statusLine);
      EXPECT_EQ(error.Body(), c.body);
    }
    EXPECT_EQ(server.Requests().size(), 1u) << c.statusLine;
  }
}

// ---------------------------------------------------------------- requests

TEST(HttpClientRequest, FormPostSendsExactBytes) {
  ScriptedHttpServer server;
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nAUTHORIZED=Y");
  HttpClient client;
  std::string answer =
      client.PostForm(server.Url("/"), {{".PASSWD_HASH", "9F86D081"}, {".CSRFTOKEN", "a b&c="}});
  EXPECT_EQ(answer, "AUTHORIZED=Y");
  const std::string body = ".PASSWD_HASH=9F86D081&.CSRFTOKEN=a+b%26c%3D";
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "POST / HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"
            "User-Agent: " + std::string(ExpectedUserAgent) + "\r\n"
            "Accept: text/html, */*\r\n"
            "Connection: close\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " + std::to_string(body.size()) + "\r\n"
            "\r\n" + body);
}

TEST(HttpClientRequest, GetSendsHeadOnly) {
  ScriptedHttpServer server;
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  HttpClient client;
  EXPECT_EQ(client.Get(server.Url("/assets/data.cfl")), "");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET /assets/data.cfl HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"
            "User-Agent: " + std::string(ExpectedUserAgent) + "\r\n"
            "Accept: text/html, */*\r\n"
            "Connection: close\r\n"
            "\r\n");
}

TEST(HttpClientRequest, ReachesAnIPv6LoopbackAddress) {
  std::unique_ptr<ScriptedHttpServer> server;
  try {
    server = std::make_unique<ScriptedHttpServer>(true);
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  server->ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nv6");
  HttpClient client;
  EXPECT_EQ(client.Get(server->Url("/")), "v6");
  ASSERT_EQ(server->Requests().size(), 1u);
  EXPECT_NE(server->Requests()[0].find("\r\nHost: [::1]:" + std::to_string(server->Port()) + "\r\n"),
            std::string::npos);
}

TEST(HttpClientRequest, ResolvesLocalhost) {
  // Only through the hosts file, so nothing leaves the machine.
  std::ifstream hosts("/etc/hosts");
  std::string line;
  bool listed = false;
  while (std::getline(hosts, line)) {
    if (line.rfind("127.0.0.1", 0) == 0 && line.find("localhost") != std::string::npos) listed = true;
  }
  if (!listed) GTEST_SKIP() << "localhost is not in /etc/hosts";
  ScriptedHttpServer server;
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nname");
  HttpClient client;
  EXPECT_EQ(client.Get("http://localhost:" + std::to_string(server.Port()) + "/"), "name");
}

TEST(HttpClientCookies, SentBackOnTheSameClientOnly) {
  ScriptedHttpServer server;
  server.ThenAnswer(
      "HTTP/1.1 200 OK\r\nSet-Cookie: session=abc123; Path=/; HttpOnly\r\n"
      "Set-Cookie: lang=en\r\nContent-Length: 0\r\n\r\n");
  server.ThenAnswer("HTTP/1.1 200 OK\r\nSet-Cookie: lang=; Max-Age=0\r\nContent-Length: 0\r\n\r\n");
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  {
    HttpClient client;
    client.Get(server.Url("/assets/data.cfl"));
    client.PostForm(server.Url("/"), {{"a", "b"}});
    client.Get(server.Url("/assets/data.cfl"));
  }
  HttpClient fresh;
  fresh.Get(server.Url("/assets/data.cfl"));

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nCookie: session=abc123; lang=en\r\n"), std::string::npos) << requests[1];
  EXPECT_NE(requests[2].find("\r\nCookie: session=abc123\r\n"), std::string::npos) << requests[2];
  EXPECT_EQ(requests[3].find("Cookie:"), std::string::npos);
}

TEST(HttpClientStream, SendsTheBlocksInOrderWithWriteEvents) {
  std::string first(100000, 'a');
  std::string empty;
  std::string second(150001, 'b');
  std::string last = "xyz";
  for (std::size_t i = 0; i < second.size(); i += 997) second[i] = static_cast<char>('0' + i % 10);
  const int64_t total = static_cast<int64_t>(first.size() + second.size() + last.size());

  ScriptedHttpServer server;
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  HttpClient client;
  std::vector<WorkEvent> events;
  client.SetWorkHandlers(Recorder(events));
  EXPECT_EQ(client.PostStream(server.Url("/"), "multipart/form-data; boundary=--------0507261403090",
                              {Bytes(first), Bytes(empty), Bytes(second), Bytes(last)}),
            "ok");

  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  EXPECT_EQ(BodyOf(request), first + second + last);
  EXPECT_NE(request.find("\r\nContent-Type: multipart/form-data; boundary=--------0507261403090\r\n"),
            std::string::npos);
  EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(total) + "\r\n"), std::string::npos);

  auto writes = OfMode(events, WorkMode::Write);
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes.front().kind, 'B');
  EXPECT_EQ(writes.front().value, total);
  EXPECT_EQ(writes.back().kind, 'E');
  int64_t previous = 0;
  for (std::size_t i = 1; i + 1 < writes.size(); ++i) {
    EXPECT_EQ(writes[i].kind, 'W');
    EXPECT_GT(writes[i].value, previous);
    previous = writes[i].value;
  }
  EXPECT_EQ(previous, total);
  // The answer is read after the body is written.
  EXPECT_EQ(events[writes.size()].mode, WorkMode::Read);
  EXPECT_EQ(events.back().kind, 'E');
  EXPECT_EQ(events.back().mode, WorkMode::Read);
}

// A peer that takes the body slowly through a small receive buffer: every
// count reported is within the allowance of what the peer has read (beside
// what its receive buffer holds), and the write ends only when the peer has
// (nearly) all of it. A count of what the sender's system has taken would
// run ahead by the sender's whole send buffer.
TEST(HttpClientStream, WriteCountsFollowWhatThePeerHasTaken) {
  constexpr std::size_t BodySize = 3 * 1024 * 1024;
  constexpr int64_t Allowance = 256 * 1024;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  acceptor.open(asio::ip::tcp::v4());
  acceptor.set_option(asio::socket_base::receive_buffer_size(16 * 1024));  // inherited
  acceptor.bind({asio::ip::address_v4::loopback(), 0});
  acceptor.listen();
  std::atomic<int64_t> read{0};
  std::atomic<int64_t> receiveBuffer{0};
  std::thread device([&] {
    try {
      asio::ip::tcp::socket socket(io);
      acceptor.accept(socket);
      asio::socket_base::receive_buffer_size size;
      socket.get_option(size);
      receiveBuffer = size.value();
      asio::streambuf head;
      const std::size_t headLength = asio::read_until(socket, head, "\r\n\r\n");
      read = static_cast<int64_t>(head.size() - headLength);
      std::vector<char> chunk(16 * 1024);
      while (read < static_cast<int64_t>(BodySize)) {
        // A slow link: the pace only makes the sender's buffers fill up.
        std::this_thread::sleep_for(1ms);
        read += static_cast<int64_t>(socket.read_some(asio::buffer(chunk)));
      }
      asio::write(socket, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")));
      socket.shutdown(asio::ip::tcp::socket::shutdown_send);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "device: " << error.what();
    }
  });

  const std::string body(BodySize, 'f');
  std::vector<std::string> ahead;
  int64_t lastCount = 0;
  bool endedWithAll = false;
  HttpClient client;
  client.SetWorkHandlers({
      nullptr,
      [&](WorkMode mode, int64_t count) {
        if (mode != WorkMode::Write) return;
        lastCount = count;
        const int64_t taken = read.load() + receiveBuffer.load();
        if (count > taken + Allowance)
          ahead.push_back(std::to_string(count) + " reported, " + std::to_string(taken) + " taken");
      },
      [&](WorkMode mode) {
        if (mode == WorkMode::Write)
          endedWithAll = read.load() + receiveBuffer.load() + Allowance >= static_cast<int64_t>(BodySize);
      },
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/";
  try {
    EXPECT_EQ(client.PostStream(url, "application/octet-stream", {Bytes(body)}), "ok");
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();  // the device's read then ends too
  }
  device.join();

  EXPECT_TRUE(ahead.empty()) << ahead.size() << " counts ahead, the first: " << ahead.front();
  EXPECT_EQ(lastCount, static_cast<int64_t>(BodySize));
  EXPECT_TRUE(endedWithAll);
}

// ---------------------------------------------------------------- transport

TEST(HttpClientTransport, ReadTimesOutWhenThePeerStaysSilent) {
  ScriptedHttpServer server;
  server.Then([](ScriptedConnection& connection) {
    connection.ReadRequest();
    connection.Hold();
  });
  HttpClient client;
  client.SetReadTimeoutMs(200);
  auto start = Clock::now();
  ExpectTransportError([&] { client.Get(server.Url()); }, "Read timed out");
  auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 190ms);
  EXPECT_LT(elapsed, 3s);
  EXPECT_FALSE(client.Connected());
}

TEST(HttpClientTransport, ReadTimeOutLimitsEachWaitNotTheWholeAnswer) {
  ScriptedHttpServer server;
  server.Then([](ScriptedConnection& connection) {
    connection.ReadRequest();
    connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
    // Paces the body; each gap stays well inside the time-out, all of them
    // together do not.
    for (char c : std::string("abcdef")) {
      std::this_thread::sleep_for(80ms);
      connection.Send(std::string(1, c));
    }
  });
  HttpClient client;
  client.SetReadTimeoutMs(300);
  auto start = Clock::now();
  EXPECT_EQ(client.Get(server.Url()), "abcdef");
  EXPECT_GT(Clock::now() - start, 400ms);
}

TEST(HttpClientTransport, ConnectTimesOutWhenNobodyAnswers) {
  tfmtest::UnansweredPort unanswered;
  if (!unanswered.Works()) GTEST_SKIP() << "this system answers connections beyond the backlog";
  const auto port = unanswered.Port();

  HttpClient client;
  client.SetConnectTimeoutMs(200);
  auto start = Clock::now();
  ExpectTransportError([&] { client.Get("http://127.0.0.1:" + std::to_string(port) + "/"); },
                       "Connect timed out");
  auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 190ms);
  EXPECT_LT(elapsed, 3s);
}

TEST(HttpClientTransport, RefusedOnAClosedPort) {
  unsigned short port;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    port = probe.local_endpoint().port();
  }
  HttpClient client;
  ExpectTransportError([&] { client.Get("http://127.0.0.1:" + std::to_string(port) + "/"); },
                       "Connection refused");
}

TEST(HttpClientTransport, PeerFailuresMidwayAreTransportErrors) {
  struct Case {
    const char* name;
    ScriptedHttpServer::Script script;
    std::vector<std::string> expected;
  } cases[] = {
      {"closed without an answer", [](ScriptedConnection& c) { c.ReadRequest(); },
       {"Connection closed by peer before the answer was complete"}},
      {"closed inside the head",
       [](ScriptedConnection& c) {
         c.ReadRequest();
         c.Send("HTTP/1.1 200 OK\r\nContent-Le");
       },
       {"Connection closed by peer before the answer was complete"}},
      {"closed inside a length-framed body",
       [](ScriptedConnection& c) {
         c.ReadRequest();
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
       },
       {"Connection closed by peer before the answer was complete"}},
      {"closed inside a chunk",
       [](ScriptedConnection& c) {
         c.ReadRequest();
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab");
       },
       {"Connection closed by peer before the answer was complete"}},
      {"closed before the last chunk",
       [](ScriptedConnection& c) {
         c.ReadRequest();
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n");
       },
       {"Connection closed by peer before the answer was complete"}},
      {"reset",
       [](ScriptedConnection& c) {
         c.ReadRequest();
         c.Send("HTTP/1.1 200 OK\r\n");
         c.Reset();
       },
#ifdef _WIN32
       // Windows reports the reset; Wine, which runs the Windows tests,
       // reports a reset that follows data as the peer's orderly close.
       {"Connection reset by peer",
        "Connection closed by peer before the answer was complete"}},
#else
       {"Connection reset by peer"}},
#endif
  };
  for (auto& c : cases) {
    ScriptedHttpServer server;
    server.Then(c.script);
    HttpClient client;
    client.SetReadTimeoutMs(5000);
    SCOPED_TRACE(c.name);
    ExpectTransportError([&] { client.Get(server.Url()); }, c.expected);
  }
}

TEST(HttpClientTransport, MalformedAnswersFailCleanly) {
  struct Case {
    const char* name;
    std::string answer;
    std::string expected;
  } cases[] = {
      {"garbage status line", "garbage\r\n\r\n", "Malformed status line"},
      {"binary status line", std::string("\0\x01\x02\xff\r\n\r\n", 8), "Malformed status line"},
      {"NUL in the reason", std::string("HTTP/1.1 200 O\0K\r\n\r\n", 20), "Malformed status line"},
      {"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n", "Malformed status line"},
      {"status without a code", "HTTP/1.1 OK\r\n\r\n", "Malformed status line"},
      {"only empty lines", "\r\n\r\n\r\n\r\n\r\n\r\n", "Malformed status line"},
      {"header without colon", "HTTP/1.1 200 OK\r\nNoColonHere\r\n\r\n", "Malformed header line"},
      {"header with an empty name", "HTTP/1.1 200 OK\r\n: x\r\n\r\n", "Malformed header line"},
      {"blank before the colon", "HTTP/1.1 200 OK\r\nContent-Length : 1\r\n\r\nx",
       "Malformed header line"},
      {"bare CR in a value", "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\rX: y\r\n\r\n", "Malformed header line"},
      {"fold before any field", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", "Malformed header line"},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "Malformed Content-Length"},
      {"length with letters", "HTTP/1.1 200 OK\r\nContent-Length: 12ab\r\n\r\n", "Malformed Content-Length"},
      {"empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", "Malformed Content-Length"},
      {"absurd length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       "Malformed Content-Length"},
      {"length over the body limit", "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n",
       "body is too large"},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "Conflicting Content-Length"},
      {"chunk size overflowing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
       "body is too large"},
      {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "Malformed chunk size"},
      {"negative chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n",
       "Malformed chunk size"},
      {"chunk longer than its size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", "Malformed chunk end"},
      {"chunks over the body limit",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n800000\r\n" + std::string(0x800000, 'a') +
           "\r\n800000\r\n" + std::string(0x800000, 'b') + "\r\n1\r\n",
       "body is too large"},
      {"bad trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nno colon\r\n\r\n",
       "Malformed trailer line"},
      {"protocol switch", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", "protocol switch"},
      {"one header over the limit", "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(70000, 'a') + "\r\n\r\n",
       "header is too large"},
      {"many headers over the limit", [] {
         std::string answer = "HTTP/1.1 200 OK\r\n";
         for (int i = 0; i < 1000; ++i) answer += "X-Field-" + std::to_string(i) + ": " + std::string(60, 'v') + "\r\n";
         return answer + "\r\n";
       }(),
       "header is too large"},
      {"endless interim answers", [] {
         std::string answer;
         for (int i = 0; i < 3000; ++i) answer += "HTTP/1.1 100 Continue\r\n\r\n";
         return answer;
       }(),
       "header is too large"},
      {"close-delimited body over the limit",
       "HTTP/1.1 200 OK\r\n\r\n" + std::string(16 * 1024 * 1024 + 1, 'z'), "body is too large"},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server;
    server.ThenAnswer(c.answer);
    HttpClient client;
    client.SetReadTimeoutMs(5000);
    SCOPED_TRACE(c.name);
    ExpectTransportError([&] { client.Get(server.Url()); }, c.expected);
  }
}

TEST(HttpClientResponseParser, SurvivesMutatedAnswers) {
  std::mt19937 random(20260507);
  const auto& cases = FramingCases();
  for (int round = 0; round < 3000; ++round) {
    std::string answer = cases[random() % cases.size()].answer;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !answer.empty(); ++e) {
      std::size_t at = random() % answer.size();
      switch (random() % 4) {
        case 0: answer[at] = static_cast<char>(random() % 256); break;
        case 1: answer.erase(at, 1 + random() % 8); break;
        case 2: answer.insert(at, 1, "\r\n:;0f- "[random() % 8]); break;
        case 3: answer.resize(at); break;
      }
    }
    tk::HttpResponseParser parser({512, 4096});
    try {
      std::size_t split = answer.empty() ? 0 : random() % answer.size();
      parser.Feed(std::string_view(answer).substr(0, split));
      if (!parser.Feed(std::string_view(answer).substr(split))) parser.FinishAtEnd();
      EXPECT_TRUE(parser.Complete());
      EXPECT_LE(parser.Body().size(), 4096u);
    } catch (const HttpTransportError&) {
      // Refusing the answer is fine; anything else is not.
    }
  }
}

// ---------------------------------------------------------------- Disconnect

TEST(HttpClientDisconnect, CutsAStreamedPostAtOnceFromAnotherThread) {
  const std::vector<uint8_t> block(1024 * 1024, 0x5A);
  // 256 MiB from one block: far more than the socket buffers hold.
  const std::vector<std::span<const uint8_t>> body(256, std::span<const uint8_t>(block));

  std::promise<void> bytesArrived;
  ScriptedHttpServer server;
  server.Then([&bytesArrived](ScriptedConnection& connection) {
    connection.ReadHead();
    connection.ReadExactly(64 * 1024);
    bytesArrived.set_value();
    connection.Hold();  // and reads nothing more
  });

  HttpClient client;
  client.SetReadTimeoutMs(30000);
  std::vector<WorkEvent> events;
  client.SetWorkHandlers(Recorder(events));
  std::string failure;
  Clock::time_point failedAt;
  std::thread upload([&] {
    try {
      client.PostStream(server.Url("/"), "application/octet-stream", body);
    } catch (const HttpTransportError& error) {
      failure = error.what();
    } catch (const std::exception& error) {
      failure = std::string("wrong class: ") + error.what();
    }
    failedAt = Clock::now();
  });

  ASSERT_EQ(bytesArrived.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(client.Connected());
  auto cutAt = Clock::now();
  client.Disconnect();
  upload.join();

  EXPECT_EQ(failure, "Connection closed by the user");
  EXPECT_LT(failedAt - cutAt, 2s);
  EXPECT_FALSE(client.Connected());
  // The cut write still reports its end, short of the total.
  auto writes = OfMode(events, WorkMode::Write);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes.front().value, 256 * 1024 * 1024);
  EXPECT_EQ(writes.back().kind, 'E');
  for (std::size_t i = 1; i + 1 < writes.size(); ++i) EXPECT_LT(writes[i].value, 256 * 1024 * 1024);
  server.ReleaseHeld();
}

// A GET that the server reads and then leaves unanswered, cut by cut()
// while the client waits: it fails as closed by the user, at once.
void ExpectWaitForTheAnswerCut(ScriptedHttpServer& server, HttpClient& client,
                               const std::function<void()>& cut) {
  std::promise<void> requestRead;
  server.Then([&requestRead](ScriptedConnection& connection) {
    connection.ReadRequest();
    requestRead.set_value();
    connection.Hold();
  });
  client.SetReadTimeoutMs(30000);
  std::string failure;
  std::thread reader([&] {
    try {
      client.Get(server.Url());
    } catch (const HttpTransportError& error) {
      failure = error.what();
    }
  });
  ASSERT_EQ(requestRead.get_future().wait_for(10s), std::future_status::ready);
  auto cutAt = Clock::now();
  cut();
  reader.join();
  EXPECT_EQ(failure, "Connection closed by the user");
  EXPECT_LT(Clock::now() - cutAt, 2s);
  server.ReleaseHeld();
}

TEST(HttpClientDisconnect, CutsAWaitForTheAnswer) {
  ScriptedHttpServer server;
  HttpClient client;
  ExpectWaitForTheAnswerCut(server, client, [&] { client.Disconnect(); });
}

// A stop request (the worker's owner ending it) cuts the request in hand and
// fails the later ones before they connect, whichever client made them.
TEST(HttpClientStop, CutsTheRequestInHandAndFailsTheNextWithoutConnecting) {
  ScriptedHttpServer server;
  std::stop_source stop;
  HttpClient client;
  client.SetStopToken(stop.get_token());
  ExpectWaitForTheAnswerCut(server, client, [&] { stop.request_stop(); });

  HttpClient later;
  later.SetStopToken(stop.get_token());
  ExpectTransportError([&] { later.Get(server.Url()); }, "Connection closed by the user");
  ExpectTransportError([&] { client.Get(server.Url()); }, "Connection closed by the user");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClientStop, TheCallingThreadsScopeGivesItsToken) {
  EXPECT_FALSE(tk::HttpStopScope::Current().stop_possible());
  std::stop_source outer, inner;
  {
    tk::HttpStopScope outerScope(outer.get_token());
    {
      tk::HttpStopScope innerScope(inner.get_token());
      EXPECT_EQ(tk::HttpStopScope::Current(), inner.get_token());
      std::thread([] { EXPECT_FALSE(tk::HttpStopScope::Current().stop_possible()); }).join();
    }
    EXPECT_EQ(tk::HttpStopScope::Current(), outer.get_token());
  }
  EXPECT_FALSE(tk::HttpStopScope::Current().stop_possible());
}

// Threads that end after leaving a scope whose token other threads still
// share must leave that shared state and the heap sound.
TEST(HttpClientStop, ThreadsEndingAfterAScopeLeaveTheTokenSound) {
  std::stop_source source;
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k) {
      threads.emplace_back([&source] {
        const tk::HttpStopScope scope(source.get_token());
        std::vector<std::string> churn(64, std::string(100, 'x'));
        EXPECT_EQ(tk::HttpStopScope::Current(), source.get_token());
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<std::string> churn(256, std::string(100, 'y'));
  }
  EXPECT_TRUE(source.request_stop());
  EXPECT_TRUE(source.get_token().stop_requested());
}

TEST(HttpClientDisconnect, WithoutARequestDoesNothing) {
  ScriptedHttpServer server;
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  HttpClient client;
  EXPECT_FALSE(client.Connected());
  client.Disconnect();
  client.Disconnect();
  EXPECT_EQ(client.Get(server.Url()), "ok");
}

TEST(HttpClientDisconnect, AfterACutTheNextRequestWorks) {
  std::promise<void> requestRead;
  ScriptedHttpServer server;
  server.Then([&requestRead](ScriptedConnection& connection) {
    connection.ReadRequest();
    requestRead.set_value();
    connection.WaitForPeerClose();
  });
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nagain");
  HttpClient client;
  std::thread reader([&] {
    try {
      client.Get(server.Url());
    } catch (const HttpTransportError&) {
    }
  });
  ASSERT_EQ(requestRead.get_future().wait_for(10s), std::future_status::ready);
  client.Disconnect();
  reader.join();
  EXPECT_EQ(client.Get(server.Url()), "again");
}

// ---------------------------------------------------------------- time limits

// Sends the answer's bytes one at a time, each gap well inside the read
// time-out, for far longer than any limit of these tests.
ScriptedHttpServer::Script Trickle(std::string answer) {
  return [answer](ScriptedConnection& connection) {
    connection.ReadRequest();
    for (char c : answer) {
      connection.Send(std::string(1, c));
      std::this_thread::sleep_for(50ms);
    }
  };
}

// A peer that sends slowly but steadily is cut at the request's limit, in
// its head and in its body alike; before, only each wait was bounded.
TEST(HttpClientTimeLimit, EndsATricklingAnswerAtTheRequestLimit) {
  for (const std::string& answer :
       {"HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + std::string(200, 'x'),
        "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(200, 'p') + "\r\n\r\n"}) {
    ScriptedHttpServer server;
    server.Then(Trickle(answer));
    HttpClient client;
    client.SetReadTimeoutMs(1000);
    client.SetRequestTimeLimitMs(400);
    const auto start = Clock::now();
    ExpectTransportError([&] { client.Get(server.Url()); }, "No complete answer within 400 ms");
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 390ms);
    EXPECT_LT(elapsed, 3s);
    EXPECT_FALSE(client.Connected());
  }
}

TEST(HttpClientTimeLimit, TotalLimitSpansTheClientsRequests) {
  // Each answer alone comes well within the limit, the two together do not,
  // however late the client's turns come.
  ScriptedHttpServer server;
  for (auto delay : {200ms, 900ms}) {
    server.Then([delay](ScriptedConnection& connection) {
      connection.ReadRequest();
      std::this_thread::sleep_for(delay);
      connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
  }
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  HttpClient client;
  client.SetRequestTimeLimitMs(30000);
  client.SetTotalTimeLimitMs(1000);
  const auto start = Clock::now();
  EXPECT_EQ(client.Get(server.Url()), "ok");
  ExpectTransportError([&] { client.Get(server.Url()); }, "No complete answer within 1 s");
  EXPECT_LT(Clock::now() - start, 3s);
  // Past the limit nothing more is sent: the server serves connections in
  // turn, so another client's request takes the next script only if the
  // cut client sent nothing.
  ExpectTransportError([&] { client.Get(server.Url()); }, "No complete answer within 1 s");
  HttpClient other;
  EXPECT_EQ(other.Get(server.Url("/after")), "ok");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].rfind("GET /after ", 0), 0u) << requests[2];
}

TEST(HttpClientTimeLimit, AHealthyPeerIsNotCut) {
  ScriptedHttpServer server;
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  HttpClient client;
  client.SetRequestTimeLimitMs(2000);
  client.SetTotalTimeLimitMs(2000);
  EXPECT_EQ(client.Get(server.Url()), "ok");
}

TEST(HttpClientTimeLimit, AnswersLongerThanTheLimitFail) {
  ScriptedHttpServer server;
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'x'));
  server.ThenAnswer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(2000, 'x'));
  server.ThenAnswer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'x'));
  HttpClient client;
  client.SetMaxAnswerBytes(1000);
  ExpectTransportError([&] { client.Get(server.Url()); }, "The answer's body is too large");
  ExpectTransportError([&] { client.Get(server.Url()); }, "The answer's body is too large");
  EXPECT_EQ(client.Get(server.Url()).size(), 1000u);
}

// ---------------------------------------------------------------- name lookups

// A resolver that never answers until the test lets it go (as a name server
// that drops every question): the lookup's helper threads stay blocked in it.
class SilentResolver {
 public:
  SilentResolver() {
    auto released = released_;
    tk::SetHostLookupForTesting([released](const std::string&) -> std::string {
      released.wait();
      throw tk::HostLookupError("released", 1);
    });
  }
  ~SilentResolver() {
    tk::SetHostLookupForTesting(nullptr);
    gate_.set_value();
  }

 private:
  std::promise<void> gate_;
  std::shared_future<void> released_ = gate_.get_future().share();
};

TEST(HttpClientLookup, ASilentNameServerCostsTheConnectTimeOut) {
  SilentResolver resolver;
  HttpClient client;
  client.SetConnectTimeoutMs(300);
  const auto start = Clock::now();
  ExpectTransportError([&] { client.Get("http://device.example/"); }, "Connect timed out");
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 290ms);
  EXPECT_LT(elapsed, 3s);
}

TEST(HttpClientLookup, AStopEndsTheWaitForTheName) {
  SilentResolver resolver;
  std::stop_source stop;
  HttpClient client;
  client.SetConnectTimeoutMs(30000);
  client.SetStopToken(stop.get_token());
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto start = Clock::now();
  ExpectTransportError([&] { client.Get("http://device.example/"); },
                       "Connection closed by the user");
  EXPECT_LT(Clock::now() - start, 3s);
  stopper.join();
}

TEST(HttpClientLookup, TheRequestLimitBoundsTheLookupToo) {
  SilentResolver resolver;
  HttpClient client;
  client.SetConnectTimeoutMs(30000);
  client.SetRequestTimeLimitMs(300);
  const auto start = Clock::now();
  ExpectTransportError([&] { client.Get("http://device.example/"); },
                       "No complete answer within 300 ms");
  EXPECT_LT(Clock::now() - start, 3s);
}

}  // namespace
