// Smoke test of the simulated device and its launcher, over raw sockets so
// that it does not depend on the program's own HTTP client. The simulator
// runs on the Linux host for both builds, so it is checked here once.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "DeviceSim.h"

namespace {

using tfmtest::DeviceSim;

// Outcome of one raw exchange. When connect fails, connected stays false, data stays empty and
// reset stays false, so callers can tell "nobody listening" from "listening but answered nothing".
struct RawAnswer {
  bool connected = false;
  std::string data;  // everything received until the device closed
  // True only when recv failed with ECONNRESET. This separates a device that aborted the
  // connection from one that closed it normally or went quiet.
  bool reset = false;
};

// One request on a fresh connection; reads until the device closes or 5 s
// pass without data.
RawAnswer Exchange(uint16_t port, const std::string& request) {
  RawAnswer answer;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection returns at once with connected false. The upload test relies on this
  // while the simulator is restarting.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return answer;
  }
  answer.connected = true;
  // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE and ending the test
  // process. The send result is not checked, so a failed send shows up only as an answer without
  // data.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) or a poll error (negative) ends reading with whatever has arrived so far.
    if (poll(&p, 1, 5000) <= 0) break;
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // errno is read right after recv, before anything can change it. A reset before any data gives
    // reset true and data empty, which the reset fault test expects.
    if (n < 0) answer.reset = (errno == ECONNRESET);
    // n == 0 is an orderly close by the device, the normal end of an answer.
    if (n <= 0) break;
    answer.data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

// Fetches /assets/data.cfl on a fresh connection and returns only the received bytes. The Cookie
// header is added only when a cookie is given. Connection: close makes the device end the
// exchange, so Exchange stops at the close instead of waiting out its 5 s timeout.
std::string Get(uint16_t port, const std::string& cookie = "") {
  return Exchange(port, "GET /assets/data.cfl HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                            (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
                            "Connection: close\r\n\r\n").data;
}

// Posts body to / with an exact Content-Length. Unlike Get, the Cookie header is always sent, even
// when the cookie is empty.
std::string Post(uint16_t port, const std::string& contentType, const std::string& body,
                 const std::string& cookie) {
  return Exchange(port, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
                            "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nCookie: " + cookie + "\r\nConnection: close\r\n\r\n" + body).data;
}

// Everything before the first CR LF; the whole answer if there is none.
std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The value of a KEY=VALUE line of the data text (CR LF breaks), or "?".
std::string Value(const std::string& answer, const std::string& key) {
  // Searching for the CR LF in front of the key means only a key at the start of a line matches,
  // not the tail of a longer key such as X.CSRFTOKEN. It also means the first line, the status
  // line, is never matched.
  size_t at = answer.find("\r\n" + key + "=");
  if (at == std::string::npos) return "?";
  // Skips CR, LF, the key and "=". For "AUTHREQUIRED" (12 characters) the value starts 15 bytes
  // after the match. If no CR LF follows, find gives npos and substr takes the rest of the answer.
  at += key.size() + 3;
  return answer.substr(at, answer.find("\r\n", at) - at);
}

std::string SessionCookie(const std::string& answer) {
  // Only the first Set-Cookie header is used. The value runs to the first ';', so attributes are
  // dropped. Without a ';', substr with npos takes the rest of the answer.
  size_t at = answer.find("Set-Cookie: ");
  if (at == std::string::npos) return {};
  // 12 is the length of "Set-Cookie: ".
  at += 12;
  return answer.substr(at, answer.find(';', at) - at);
}

// Two upper-case hex digits per byte, so a 32-byte digest gives 64 characters. buf holds the two
// digits and the terminating NUL.
std::string UpperHex(const unsigned char* data, size_t size) {
  std::string hex;
  char buf[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", data[i]);
    hex += buf;
  }
  return hex;
}

// The login proof is SHA-256 over the token followed by the raw 32-byte SHA-256 of the password,
// as upper-case hex. The password bytes are hashed as given, so a UTF-8 password is hashed in its
// UTF-8 form.
std::string LoginHash(const std::string& token, const std::string& password) {
  unsigned char inner[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), inner);
  // The inner digest is appended as raw bytes, not hex. Building the string with an explicit
  // length keeps any zero bytes in the digest.
  std::string outerInput = token + std::string(reinterpret_cast<char*>(inner), sizeof inner);
  unsigned char outer[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(outerInput.data()), outerInput.size(), outer);
  return UpperHex(outer, sizeof outer);
}

// Eight dashes, twelve digits of local month, day, two-digit year, hour, minute and second, then
// "042". That gives 23 characters; digits[16] fits the twelve digits and the NUL.
std::string Boundary() {
  std::time_t now = std::time(nullptr);
  char digits[16];
  std::strftime(digits, sizeof digits, "%m%d%y%H%M%S", std::localtime(&now));
  return std::string("--------") + digits + "042";
}

// Two parts, the CSRFTOKEN text first and the file second. Each delimiter is "--" plus the
// boundary; the last one carries a trailing "--" and CR LF. The layout test cuts that final CR LF
// to get a rejection.
std::string UploadBody(const std::string& boundary, const std::string& token,
                       const std::string& fileName, const std::string& image) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"CSRFTOKEN\"\r\n" +
         "Content-Type: text/plain\r\n\r\n" + token + "\r\n--" + boundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName + "\"\r\n" +
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
         image + "\r\n--" + boundary + "--\r\n";
}

TEST(DeviceSim, ServesTheDataTextAndRecordsTheRequest) {
  DeviceSim sim;
  // StartError carries the reason when the simulator could not be launched, for instance a
  // rejected configuration.
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  EXPECT_EQ(sim.Url("/assets/data.cfl"), "http://127.0.0.1:" + std::to_string(sim.Port()) + "/assets/data.cfl");

  std::string answer = Get(sim.Port());
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(Value(answer, "SYSTEM.PRODUCTION.DEVICE_NAME"), "Zarn 2 LAN DINrail 4TE");
  EXPECT_EQ(Value(answer, "SYSTEM.GENERAL.FW_VERSION"), "SomeWord 7.14.0.3_2023-01-10");
  EXPECT_EQ(Value(answer, "AUTHREQUIRED"), "N");
  EXPECT_NE(Value(answer, "CSRFTOKEN"), "?");

  // The simulator logs every request it served. The single Get above must be the only entry, with
  // the parsed method, target, headers and the status line it answered.
  auto requests = sim.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/assets/data.cfl");
  EXPECT_EQ(requests[0].what, "data");
  // The header is looked up by its lower-case name, although the request sent "Host".
  EXPECT_EQ(requests[0].Header("host"), "127.0.0.1");
  EXPECT_EQ(requests[0].answer, "HTTP/1.1 200 OK");
}

TEST(DeviceSim, LoginNeedsTheHashOfTokenAndPasswordAndLogoutEndsTheSession) {
  DeviceSim sim(R"({"password":"Geheim \u00e4"})");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  const std::string password = "Geheim \xC3\xA4";
  // This first GET opens the session. Its cookie and CSRF token are reused by every later request
  // of the test.
  std::string first = Get(sim.Port());
  std::string cookie = SessionCookie(first);
  std::string token = Value(first, "CSRFTOKEN");
  EXPECT_EQ(Value(first, "AUTHREQUIRED"), "Y");
  EXPECT_EQ(Value(first, "AUTHORIZED"), "N");

  const std::string form = "application/x-www-form-urlencoded";
  // A hash over a different password must leave the session unauthorized without ending it; the
  // correct login below uses the same cookie and token.
  std::string wrong = Post(sim.Port(), form, ".PASSWD_HASH=" + LoginHash(token, "other") +
                                                 "&.CSRFTOKEN=" + token, cookie);
  EXPECT_EQ(Value(wrong, "AUTHORIZED"), "N");

  std::string right = Post(sim.Port(), form, ".PASSWD_HASH=" + LoginHash(token, password) +
                                                 "&.CSRFTOKEN=" + token, cookie);
  EXPECT_EQ(Value(right, "AUTHORIZED"), "Y");
  std::string newToken = Value(right, "CSRFTOKEN");
  // A successful login issues a fresh CSRF token, and the logout below must send this new one.
  EXPECT_NE(newToken, token);
  EXPECT_EQ(Value(Get(sim.Port(), cookie), "AUTHORIZED"), "Y");
  EXPECT_EQ(sim.State("logged_in_sessions"), "1");

  // The answer is not inspected; the logout is checked through the simulator's counter and a
  // following GET on the same cookie.
  Post(sim.Port(), form, "LOG_OUT_OK=Y&.CSRFTOKEN=" + newToken, cookie);
  EXPECT_EQ(sim.State("logouts"), "1");
  EXPECT_EQ(Value(Get(sim.Port(), cookie), "AUTHORIZED"), "N");
}

TEST(DeviceSim, FaultsShapeTheAnswer) {
  // fault is the JSON given to SetFault. expectedStart is the status line with its CR LF that the
  // answer must begin with.
  struct Case {
    const char* fault;
    const char* expectedStart;
  } cases[] = {
      {R"({"kind":"status","status_line":"HTTP/1.1 404 Not Found"})", "HTTP/1.1 404 Not Found\r\n"},
      {R"({"kind":"redirect","location":"http://127.0.0.1:9/x"})", "HTTP/1.1 302 Found\r\n"},
      {R"({"kind":"chunked"})", "HTTP/1.1 200 OK\r\n"},
      {R"({"kind":"trickle","seconds":0.001})", "HTTP/1.1 200 OK\r\n"},
  };
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // Clearing before each SetFault ensures that only the current case shapes the answer. SetFault
    // must report a positive value for an accepted fault.
    ASSERT_TRUE(sim.ClearFaults());
    ASSERT_GT(sim.SetFault(c.fault), 0);
    // rfind with position 0 returns 0 only when the answer begins with expectedStart.
    EXPECT_EQ(Get(sim.Port()).rfind(c.expectedStart, 0), 0u);
  }
  ASSERT_TRUE(sim.ClearFaults());
  // With times 1 the reset hits just one connection, so the GET after it must be answered
  // normally.
  ASSERT_GT(sim.SetFault(R"({"kind":"reset","times":1})"), 0);
  // No Connection: close header is needed here, since the device is expected to abort rather than
  // answer.
  RawAnswer reset = Exchange(sim.Port(), "GET /assets/data.cfl HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(reset.connected);
  EXPECT_TRUE(reset.reset);
  EXPECT_EQ(reset.data, "");
  EXPECT_EQ(StatusLine(Get(sim.Port())), "HTTP/1.1 200 OK");  // "times" ran out
}

TEST(DeviceSim, AcceptsAWellFormedUploadThenRestartsOnTheNewVersion) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  // Byte i holds i*7 truncated to 8 bits; for example byte 40 is 280 mod 256 = 24. The image
  // therefore has varied contents, including zero bytes.
  std::vector<uint8_t> image(5000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  // Registers the name and contents the upload is compared with, so that imageCheck can report
  // "match".
  ASSERT_TRUE(sim.ExpectImage("firmware1.bin", image));
  // The phases are then stepped explicitly with Advance below.
  ASSERT_TRUE(sim.SetUpgrade(R"({"processing_seconds":null,"restart_seconds":null})"));

  std::string first = Get(sim.Port());
  const std::string boundary = Boundary();
  // The token from the first GET goes into the form, and the same session's cookie is sent with
  // the POST.
  std::string body = UploadBody(boundary, Value(first, "CSRFTOKEN"), "firmware1.bin",
                                std::string(image.begin(), image.end()));
  std::string answer = Post(sim.Port(), "multipart/form-data; boundary=" + boundary, body,
                            SessionCookie(first));
  ASSERT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
  auto uploads = sim.Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(uploads[0].layoutOk) << uploads[0].layoutError;
  EXPECT_TRUE(uploads[0].tokenOk);
  EXPECT_EQ(uploads[0].fileName, "firmware1.bin");
  EXPECT_EQ(uploads[0].size, 5000);
  EXPECT_EQ(uploads[0].imageCheck, "match");

  // An accepted upload moves the simulator out of idle into processing. Each Advance then steps
  // one phase.
  EXPECT_EQ(sim.Phase(), "processing");
  EXPECT_EQ(sim.Advance(), "restarting");
  // During restarting the simulator does not accept connections, so connect fails and connected is
  // false.
  EXPECT_FALSE(Exchange(sim.Port(), "GET / HTTP/1.1\r\n\r\n").connected);
  EXPECT_EQ(sim.Advance(), "done");
  std::string after = Get(sim.Port());
  // After the restart the data text reports the new firmware version and the finished flag.
  EXPECT_EQ(Value(after, "SYSTEM.GENERAL.FW_VERSION"), "SomeWord 7.16.1.16_2024-01-10");
  EXPECT_EQ(Value(after, "FLUPGRADE.GENERAL.FINISHED"), "YES");
}

TEST(DeviceSim, RejectsAnUploadWhoseLayoutDiffers) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  std::string first = Get(sim.Port());
  const std::string boundary = Boundary();
  // No ExpectImage here; the short text "IMAGE" stands as the file contents, because only the
  // layout is under test.
  std::string body = UploadBody(boundary, Value(first, "CSRFTOKEN"), "firmware2.bin", "IMAGE");
  // The two bytes removed are the CR LF after the final delimiter.
  body.resize(body.size() - 2);  // closing line without its CR LF
  std::string answer = Post(sim.Port(), "multipart/form-data; boundary=" + boundary, body,
                            SessionCookie(first));
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 400 Bad Request");
  auto uploads = sim.Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_FALSE(uploads[0].layoutOk);
  EXPECT_NE(uploads[0].layoutError.find("closing line"), std::string::npos) << uploads[0].layoutError;
  EXPECT_FALSE(uploads[0].accepted);
  // A rejected upload leaves the phase at idle.
  EXPECT_EQ(sim.Phase(), "idle");
}

TEST(DeviceSim, AnswersTheServiceQueryOnLoopbackByUnicast) {
  // Starts the service responder on a loopback port of the system's choosing (port 0) and has it
  // advertise the given address.
  DeviceSim sim("{}", {"--mdns-listen", "127.0.0.1:0", "--address", "192.0.2.7"});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  // The port actually bound is taken from the ready line's mdns_port field. The "0" fallback makes
  // the next assertion fail if the field is missing.
  auto port = static_cast<uint16_t>(std::stoi(tfmtest::JsonField(sim.ReadyLine(), "mdns_port").value_or("0")));
  ASSERT_NE(port, 0);

  // A 34-byte query whose first two bytes are the identifier that the answer must echo.
  const unsigned char query[34] = {0xAB, 0xCD, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                                   5, '_', 'h', 't', 't', 'p', 4, '_', 't', 'c', 'p',
                                   5, 'l', 'o', 'c', 'a', 'l', 0, 0, 12, 0, 1};
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Sent by unicast to the responder's own port. The answer must come back to this socket within 5
  // s.
  ASSERT_EQ(sendto(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 34);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  unsigned char buf[9000];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  close(fd);
  // Longer than the 12-byte DNS header, so there is something beyond it to search.
  ASSERT_GT(n, 12);
  std::string answer(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  EXPECT_EQ(answer.substr(0, 4), std::string("\xAB\xCD\x84\x00", 4));  // same id, response
  // Each expected string starts with its length byte: 0x1E is 30, the length of the instance text,
  // and 0x0A is 10 for the SN string. A match is therefore a whole label or TXT string, not a
  // fragment.
  EXPECT_NE(answer.find("\x1EZarn 2 LAN DINrail 4TE 1234567"), std::string::npos);
  EXPECT_NE(answer.find("\x0ASN=1234567"), std::string::npos);
  // A record: type 1, class IN without cache-flush, TTL 10, 192.0.2.7.
  const std::string aRecord("\x00\x01\x00\x01\x00\x00\x00\x0A\x00\x04\xC0\x00\x02\x07", 14);
  EXPECT_NE(answer.find(aRecord), std::string::npos);
  // One query must have produced exactly one answer.
  EXPECT_EQ(sim.State("mdns_answers"), "1");
}

TEST(DeviceSim, SaysWhyItDidNotStart) {
  // An unknown configuration field must stop the launch, and the error must name the field.
  DeviceSim sim(R"({"no_such_field":1})");
  EXPECT_FALSE(sim.Started());
  EXPECT_NE(sim.StartError().find("no_such_field"), std::string::npos) << sim.StartError();
  // Commands to a simulator that did not start return an empty reply.
  EXPECT_EQ(sim.Command(R"({"cmd":"ping"})"), "");
}

TEST(DeviceSim, JsonFieldReadsFlatReplies) {
  std::string reply = R"({"ok":true,"n":42,"s":"a\"b\\c\r\n\u00e9","list":[1,{"x":"]"}],"last":null})";
  EXPECT_EQ(tfmtest::JsonField(reply, "ok"), "true");
  EXPECT_EQ(tfmtest::JsonField(reply, "n"), "42");
  EXPECT_EQ(tfmtest::JsonField(reply, "s"), "a\"b\\c\r\n\xE9");
  // Non-string values come back as their raw JSON text. The "]" inside the nested string does not
  // end the array early.
  EXPECT_EQ(tfmtest::JsonField(reply, "list"), R"([1,{"x":"]"}])");
  EXPECT_EQ(tfmtest::JsonField(reply, "last"), "null");
  // "x" appears only inside the list, not as a top-level field, so it is not found.
  EXPECT_FALSE(tfmtest::JsonField(reply, "x").has_value());
  const std::string awkward = "q\"\\\n\x01";
  // JsonQuote must escape quote, backslash, newline and a control byte so that JsonField gives
  // back the original string.
  EXPECT_EQ(tfmtest::JsonField("{\"k\":" + tfmtest::JsonQuote(awkward) + "}", "k"), awkward);
}

}  // namespace

#endif  // _WIN32
