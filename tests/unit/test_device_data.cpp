/*
 * Exercises how a device's data text turns into a TZarnDevice record. FilterDataLines keeps the
 * trimmed lines of known keys, ExtractValue copies one key's value, optionally in display form and
 * cut to a length limit, ParseDeviceData fills the record and derives its flags, and
 * SplitNodeAddresses reduces a master's list to node addresses. Notes on cut values and left-out
 * entries go to the TDataNotesScope alive in the test, and the node filter takes this computer's
 * networks from the source set by SetOwnNetworksSource. Login answers are read by ExtractCsrfToken
 * and IsAuthorized, and ComputePasswordHash builds a hex digest from token and password.
 */
#include <gtest/gtest.h>

#include "uDeviceData.h"
#include "uZarnDevice.h"

namespace {

// Ends every line with the given break, so the same data can be fed with LF or CRLF endings.
std::string WithBreaks(std::initializer_list<const char*> lines, const char* br) {
  std::string text;
  for (const char* l : lines) text += std::string(l) + br;
  return text;
}

// Parses into the given record, by default an empty one, and returns the result, so a preset
// record shows which fields parsing keeps or replaces.
TZarnDevice Parse(const std::string& text, TZarnDevice device = {}) {
  ParseDeviceData(text, device);
  return device;
}

}  // namespace

// Only lines whose key is known survive: they are trimmed at both ends, an inner tab stays, a
// value may itself contain "=", an empty value is kept, and unknown keys, blank lines, a key
// without "=" and the AUTHORIZED lines are dropped.
TEST(DeviceData, FilterKeepsKnownKeysTrimmedInTextOrder) {
  tk::StringList lines;
  FilterDataLines("AUTHREQUIRED=Y  \r\n AUTHORIZED=Y\nOTHER=1\n\nCSRFTOKEN=\n"
                  "SYSTEM.GENERAL.UPTIME=1 day\tx\r\nAUTHORIZED\nDIDMNG.GENERAL.DIDS=a=b",
                  lines);
  EXPECT_EQ(lines, (tk::StringList{"AUTHREQUIRED=Y", "CSRFTOKEN=",
                                   "SYSTEM.GENERAL.UPTIME=1 day\tx",
                                   "DIDMNG.GENERAL.DIDS=a=b"}));
  // The known key set has exactly 22 entries; adding or removing a key means changing this count.
  EXPECT_EQ(DataKeys().size(), 22u);
}

// Leading and trailing breaks, blank lines and CRLF give the same kept lines as plain LF.
TEST(DeviceData, TextEndingsDoNotChangeTheKeptLines) {
  tk::StringList a, b, c;
  FilterDataLines("AUTHREQUIRED=Y\nSYSTEM.GENERAL.UPTIME=5", a);
  FilterDataLines("AUTHREQUIRED=Y\nSYSTEM.GENERAL.UPTIME=5\n", b);
  FilterDataLines("\n\nAUTHREQUIRED=Y\r\n\nSYSTEM.GENERAL.UPTIME=5\n\n\n", c);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
}

// Display form: text up to the first space is dropped, then the first underscore becomes " (" and
// ")" closes the value; without a space the whole value is used. Trace "FW 1_2_3": dropping "FW "
// leaves "1_2_3", and splitting at the first underscore gives "1 (2_3)". Only one blank is
// dropped, so "FW  x_y" keeps the second.
TEST(DeviceData, DisplayForm) {
  struct Case { const char* value; const char* display; } cases[] = {
      {"FW 7.16.1.16_2024-01-10", "7.16.1.16 (2024-01-10)"},
      {"FW 1_2_3", "1 (2_3)"},
      {"FW 7.16.1.16", "7.16.1.16"},
      {"7.16.1.16_2024-01-10", "7.16.1.16 (2024-01-10)"},
      {"7.14.0.3", "7.14.0.3"},
      {"FW  x_y", " x (y)"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string target = "unchanged";
    ExtractValue(std::string("SYSTEM.GENERAL.FW_VERSION=") + c.value,
                 "SYSTEM.GENERAL.FW_VERSION=", target, true);
    EXPECT_EQ(target, c.display) << c.value;
  }
  // A line of another key leaves the target as it was, while a matching key with an empty value
  // sets it empty.
  std::string target = "kept";
  ExtractValue("SYSTEM.GENERAL.UPTIME=1", "SYSTEM.GENERAL.FW_VERSION=", target, true);
  EXPECT_EQ(target, "kept");
}

// Entries are appended after what the list already holds; empty, zero and the master's own address
// are dropped.
TEST(DeviceData, SplitNodeAddressesDropsEmptyZeroAndOwn) {
  tk::StringList nodes{"pre"};
  // The scope collects the notes made while it lives, so the test can see that none were made.
  const TDataNotesScope notes;
  SplitNodeAddresses("10.0.0.2,,0.0.0.0,10.0.0.1, 10.0.0.3", "10.0.0.1", nodes);
  // Blanks around an address are no part of it.
  EXPECT_EQ(nodes, (tk::StringList{"pre", "10.0.0.2", "10.0.0.3"}));
  // What every master lists is left out without a word.
  EXPECT_TRUE(notes.Notes().empty());
}

// This computer's addresses, for the node filter, until the test ends.
class ScopedOwnNetworks {
 public:
  // Installs a source that hands back a copy of these networks, and the destructor clears it, so
  // later tests do not see them.
  explicit ScopedOwnNetworks(std::vector<TOwnNetwork> networks) {
    SetOwnNetworksSource([networks] { return networks; });
  }
  ~ScopedOwnNetworks() { SetOwnNetworksSource(nullptr); }
};

// A master's list can hold anything: only what can be another node's address
// is read, each once and at most MaxNodeAddresses of them, and one note says
// what was left out (before, every entry was read in turn: a list of 2,988
// such entries kept discovery paused for hours).
TEST(DeviceData, SplitNodeAddressesTakesOnlyWhatCanBeANode) {
  const ScopedOwnNetworks own({{"192.168.7.20", 24}, {"10.1.0.9", -1}, {"127.0.0.1", 8, true}});
  // Each case lists entries, the nodes expected and the one note. Leading zeros do not make an
  // address new, so its written-out form counts as repeated. Host names, three-part and IPv6 forms
  // and a second colon are not IPv4; broadcast, multicast, reserved and zero-network addresses are
  // dropped; this computer's address, its networks' own and broadcast addresses and loopback are
  // left out; the master's own address and zero are dropped silently, and a port stays on the kept
  // entry.
  struct Case {
    const char* list;
    tk::StringList nodes;
    const char* note;  // "" for none
  } cases[] = {
      {"192.168.7.30,192.168.7.30,192.168.007.030, 192.168.7.30 ", {"192.168.7.30"},
       "node list of 4 entries, 1 kept, left out: 3 repeated"},
      {"node-a.lab,node-b,192.168.7.31,1.2.3,::1,fe80::1,192.168.7.31:81:2",
       {"192.168.7.31"},
       "node list of 7 entries, 1 kept, left out: 6 not IPv4 addresses"},
      {"255.255.255.255,224.0.0.251,239.1.2.3,240.0.0.1,0.1.2.3,192.168.7.32",
       {"192.168.7.32"},
       "node list of 6 entries, 1 kept, left out: 5 addresses no node can have"},
      // This computer, its network's own and broadcast address, loopback.
      {"192.168.7.20,192.168.7.0,192.168.7.255,10.1.0.9,127.0.0.1,127.3.2.1,192.168.7.33",
       {"192.168.7.33"},
       "node list of 7 entries, 1 kept, left out: 6 of this computer or its networks"},
      // The master's own address and "0.0.0.0" in any writing, a port kept.
      {"192.168.7.2,192.168.007.002,0.0.0.0,000.0.0.0,192.168.7.34:8080",
       {"192.168.7.34:8080"}, ""},
  };
  // Each case gets its own notes scope, so one case's note cannot show up in the next.
  for (const Case& c : cases) {
    const TDataNotesScope notes;
    tk::StringList nodes;
    SplitNodeAddresses(c.list, "192.168.7.2", nodes);
    EXPECT_EQ(nodes, c.nodes) << c.list;
    EXPECT_EQ(notes.Text(), c.note) << c.list;
  }

  // Thousands of entries: the first MaxNodeAddresses distinct ones.
  std::string list;
  // 12 rounds of 254 hosts on 2 networks make 6096 entries, and the trailing comma adds an empty
  // 6097th that is counted but named in no group. Of 508 distinct addresses the first 254 in text
  // order are kept, the first host of each network leading; the other 254 are over the limit, and
  // the remaining 5588 are repeats.
  for (int round = 0; round < 12; ++round)
    for (int host = 1; host <= 254; ++host)
      for (int net : {8, 9}) list += "10.0." + std::to_string(net) + "." + std::to_string(host) + ",";
  const TDataNotesScope notes;
  tk::StringList nodes;
  SplitNodeAddresses(list, "192.168.7.2", nodes);
  ASSERT_EQ(nodes.size(), MaxNodeAddresses);
  EXPECT_EQ(nodes.front(), "10.0.8.1");
  EXPECT_EQ(nodes[1], "10.0.9.1");
  EXPECT_EQ(notes.Text(),
            "node list of 6097 entries, 254 kept, left out: 5588 repeated, 254 over the limit of "
            "254");
}

// One long value must not reach the record (and the list's cells) whole.
TEST(DeviceData, LongValuesAreCutWithANote) {
  // The serial value of 15728640 bytes is cut to MaxValueLength, 256 bytes. The uptime is 255
  // letters plus a two-byte character, 257 bytes; a cut at 256 would split that character, so 255
  // remain. The firmware value is cut to 256 bytes before its display form: its first 12 bytes are
  // the word, blank, version and underscore, leaving 244 letters inside the parentheses. Notes
  // come in text order.
  const TDataNotesScope notes;
  TZarnDevice d = Parse("SYSTEM.PRODUCTION.SERIAL_NUMBER=" + std::string(15 * 1024 * 1024, '7') +
                        "\nSYSTEM.GENERAL.UPTIME=" + std::string(255, 'u') + "\xC3\xA4" +
                        "\nSYSTEM.GENERAL.FW_VERSION=x 7.16.8.40_" + std::string(400, 'd') + "\n");
  EXPECT_EQ(d.SerialNumber, std::string(MaxValueLength, '7'));
  // Not inside a character.
  EXPECT_EQ(d.Uptime, std::string(255, 'u'));
  EXPECT_EQ(d.FirmwareVersion, "7.16.8.40 (" + std::string(MaxValueLength - 12, 'd') + ")");
  EXPECT_EQ(notes.Notes(),
            (tk::StringList{"SYSTEM.PRODUCTION.SERIAL_NUMBER cut from 15728640 to 256 bytes",
                            "SYSTEM.GENERAL.UPTIME cut from 257 to 255 bytes",
                            "SYSTEM.GENERAL.FW_VERSION cut from 412 to 256 bytes"}));

  // The node list may be longer; a healthy value is taken whole, silently.
  const TDataNotesScope inner;
  std::string target;
  const std::string addresses(MaxAddressListLength, '1');
  // The false argument asks for the raw value, with no display form applied.
  ExtractValue("VORLIX.REMOTE.IPV4_ADDRESSES=" + addresses, "VORLIX.REMOTE.IPV4_ADDRESSES=",
               target, false);
  EXPECT_EQ(target, addresses);
  ExtractValue("SYSTEM.PRODUCTION.SERIAL_NUMBER=" + std::string(MaxValueLength, '1'),
               "SYSTEM.PRODUCTION.SERIAL_NUMBER=", target, false);
  EXPECT_EQ(target.size(), MaxValueLength);
  EXPECT_TRUE(inner.Notes().empty());
  EXPECT_EQ(notes.Notes().size(), 3u);  // the inner scope took nothing from it
}

// An IPv6 address is put in brackets so its colons are not read as a port; the true third argument
// yields the base URL instead of the data path.
TEST(DeviceData, BuildDeviceUrl) {
  EXPECT_EQ(BuildDeviceUrl("10.0.0.5", false, false), "http://10.0.0.5/assets/data.cfl");
  EXPECT_EQ(BuildDeviceUrl("10.0.0.5", false, true), "http://10.0.0.5/");
  EXPECT_EQ(BuildDeviceUrl("fe80::1", true, false), "http://[fe80::1]/assets/data.cfl");
  EXPECT_EQ(BuildDeviceUrl("fe80::1", true, true), "http://[fe80::1]/");
}

// The same lines with LF or CRLF give equal records. The product class loses its leading "MT", an
// END_POINT node type shows as "Regular node", and the firmware appears in display form with
// NeedsMigration set.
TEST(ParseDeviceData, FillsTheRecordAndCrLfGivesTheSame) {
  auto lines = {
      "AUTHORIZED=N",
      "SYSTEM.PRODUCTION.SERIAL_NUMBER=1234567",
      "SYSTEM.PRODUCTION.PRODUCT_CLASS=MT08123",
      "SYSTEM.PRODUCTION.MAC_ADDR=00:11:22:33:44:55",
      "SYSTEM.PRODUCTION.DEVICE_NAME=Zarn 2 LAN DINrail 4TE",
      "SYSTEM.GENERAL.FW_VERSION=Firmware 7.14.0.3_2023-01-10",
      "SYSTEM.GENERAL.UPTIME=3 days",
      "NODE.GENERAL.DEVICE_NAME=Kitchen",
      "NODE.GENERAL.DOMAIN_NAME=Home",
      "NODE.GENERAL.NODE_TYPE=END_POINT",
      "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR=00:11:22:33:44:00",
  };
  TZarnDevice lf = Parse(WithBreaks(lines, "\n"));
  TZarnDevice crlf = Parse(WithBreaks(lines, "\r\n"));
  EXPECT_EQ(lf, crlf);
  EXPECT_EQ(lf.SerialNumber, "1234567");
  EXPECT_EQ(lf.ProductClass, "08123");
  EXPECT_EQ(lf.MacAddress, "00:11:22:33:44:55");
  EXPECT_EQ(lf.ProductName, "Zarn 2 LAN DINrail 4TE");
  EXPECT_EQ(lf.FirmwareVersion, "7.14.0.3 (2023-01-10)");
  EXPECT_EQ(lf.Uptime, "3 days");
  EXPECT_EQ(lf.NodeName, "Kitchen");
  EXPECT_EQ(lf.DomainName, "Home");
  EXPECT_EQ(lf.NodeTypeText, "Regular node");
  EXPECT_EQ(lf.DomainMasterMac, "00:11:22:33:44:00");
  EXPECT_TRUE(lf.NeedsMigration);
  EXPECT_FALSE(lf.IsDomainMaster);
  EXPECT_FALSE(lf.AuthRequired);
  EXPECT_FALSE(lf.IsFactoryDefault);
}

// Keys differ in which occurrence counts: the last AUTHREQUIRED and the last serial number win
// even when empty ("y" is not "Y", so no auth is required), the node name takes the first
// non-empty value, and a DOMAIN_MASTER line anywhere sets IsDomainMaster while the text stays
// "Regular node" from END_POINT.
TEST(ParseDeviceData, WhichOccurrenceCounts) {
  TZarnDevice d = Parse(
      " AUTHREQUIRED=Y\nAUTHREQUIRED=y\n"
      "SYSTEM.PRODUCTION.SERIAL_NUMBER=1\nSYSTEM.PRODUCTION.SERIAL_NUMBER=\n"
      "NODE.GENERAL.DEVICE_NAME=\nNODE.GENERAL.DEVICE_NAME=Second\nNODE.GENERAL.DEVICE_NAME=Third\n"
      "NODE.GENERAL.NODE_TYPE=DOMAIN_MASTER\nNODE.GENERAL.NODE_TYPE=END_POINT\n"
      "NODE.GENERAL.NODE_TYPE=OTHER\n");
  EXPECT_FALSE(d.AuthRequired);
  EXPECT_EQ(d.SerialNumber, "");
  EXPECT_EQ(d.NodeName, "Second");
  EXPECT_EQ(d.NodeTypeText, "Regular node");
  EXPECT_TRUE(d.IsDomainMaster);

  // A node name already in the record is not replaced by the text, a serial absent from the text
  // stays, and the trailing blanks after "Y" are trimmed away.
  TZarnDevice preset;
  preset.NodeName = "Given";
  preset.SerialNumber = "keep";
  preset = Parse("NODE.GENERAL.DEVICE_NAME=Other\nAUTHREQUIRED=Y   \n", preset);
  EXPECT_EQ(preset.NodeName, "Given");
  EXPECT_EQ(preset.SerialNumber, "keep");
  EXPECT_TRUE(preset.AuthRequired);
}

// Exactly one leading "MT" is removed, matched case-sensitively; "MT" alone leaves an empty class.
TEST(ParseDeviceData, ProductClassLosesOneLeadingMT) {
  struct Case { const char* value; const char* result; } cases[] = {
      {"MT08123", "08123"}, {"MTMT1", "MT1"}, {"mt08123", "mt08123"}, {"MT", ""}, {"X", "X"}};
  for (const Case& c : cases)
    EXPECT_EQ(Parse(std::string("SYSTEM.PRODUCTION.PRODUCT_CLASS=") + c.value).ProductClass,
              c.result);
  TZarnDevice preset;
  preset.ProductClass = "MT55";
  // The removal also applies to a preset class when the text has no class line.
  EXPECT_EQ(Parse("", preset).ProductClass, "55");
}

// Factory state needs the exact domain name in its letter case, a seed index of 0 and the empty
// PLC password flag; each extra line, read after these, clears it, except that a required login
// still counts once the record holds a password. The domain name alone is not enough.
TEST(ParseDeviceData, FactoryState) {
  const std::string factory =
      "NODE.GENERAL.DOMAIN_NAME=ZoveVizi\nNODE.GENERAL.EXTENDED_SEED_IDX=0\n"
      "VORLIX.CONFIG.PLC_PASSWORD_EMPTY=YES\n";
  struct Case {
    std::string extra;
    std::string password;
    bool factoryState;
  } cases[] = {
      {"", "", true},
      {"VORLIX.CONFIG.QXMP_PASSWORD_IS_DEFAULT=NO\n", "", false},
      {"VORLIX.CONFIG.PLC_PASSWORD_EMPTY=NO\n", "", false},
      {"NODE.GENERAL.NODE_TYPE=DOMAIN_MASTER\n", "", false},
      {"NODE.GENERAL.EXTENDED_SEED_IDX=1\n", "", false},
      {"NODE.GENERAL.DOMAIN_NAME=zovevizi\n", "", false},
      {"AUTHREQUIRED=Y\n", "", false},
      {"AUTHREQUIRED=Y\n", "secret", true},
  };
  for (const Case& c : cases) {
    TZarnDevice d;
    d.Password = c.password;
    EXPECT_EQ(Parse(factory + c.extra, d).IsFactoryDefault, c.factoryState) << c.extra;
  }
  EXPECT_FALSE(Parse("NODE.GENERAL.DOMAIN_NAME=ZoveVizi\n").IsFactoryDefault);
}

// A master's node list drops its own IPv4 address, zero and empty entries. When login is required
// and the record has no password, the earlier list is kept; with a password it is read again. A
// list of only the own address and zero yields no nodes.
TEST(ParseDeviceData, MasterNodeAddresses) {
  const std::string master =
      "NODE.GENERAL.NODE_TYPE=DOMAIN_MASTER\n"
      "VORLIX.REMOTE.IPV4_ADDRESSES=10.0.0.2,,0.0.0.0,10.0.0.1, 10.0.0.3\n";
  TZarnDevice d;
  d.IPv4Address = "10.0.0.1";
  EXPECT_EQ(Parse(master, d).NodeAddresses, (tk::StringList{"10.0.0.2", "10.0.0.3"}));

  d.NodeAddresses = {"old"};
  EXPECT_EQ(Parse(master + "AUTHREQUIRED=Y\n", d).NodeAddresses, tk::StringList{"old"});
  d.Password = "pw";
  EXPECT_EQ(Parse(master + "AUTHREQUIRED=Y\n", d).NodeAddresses,
            (tk::StringList{"10.0.0.2", "10.0.0.3"}));

  d.Password.clear();
  EXPECT_TRUE(Parse("NODE.GENERAL.NODE_TYPE=DOMAIN_MASTER\n"
                    "VORLIX.REMOTE.IPV4_ADDRESSES=10.0.0.1,0.0.0.0\n", d)
                  .NodeAddresses.empty());
}

TEST(ParseDeviceData, NeedsMigrationFollowsTheKeptLines) {
  TZarnDevice d;
  d.FirmwareVersion = "7.14.0.5 (2023-01-10)";
  d.NeedsMigration = true;
  EXPECT_FALSE(Parse("nothing kept\n", d).NeedsMigration);
  EXPECT_TRUE(Parse("SYSTEM.GENERAL.UPTIME=1\n", d).NeedsMigration);
  EXPECT_FALSE(Parse("SYSTEM.GENERAL.FW_VERSION=FW 7.16.1.16_2024-01-10\n", d).NeedsMigration);
}

// The last CSRFTOKEN wins, even an empty one; the token ends at the first blank, may follow other
// text on its line, and the key is matched case-sensitively.
TEST(LoginText, TokenExtraction) {
  struct Case { const char* answer; const char* token; } cases[] = {
      {"AUTHORIZED=N\n", ""},
      {"CSRFTOKEN=abc\r\n", "abc"},
      {"CSRFTOKEN=abc\nCSRFTOKEN=def\n", "def"},
      {"CSRFTOKEN=abc\nCSRFTOKEN=\n", ""},
      {"CSRFTOKEN=abc more words\n", "abc"},
      {"  x\tCSRFTOKEN=t1\t", "t1"},
      {"csrftoken=low\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractCsrfToken(c.answer), c.token) << c.answer;
}

// Unlike the token, the first AUTHORIZED decides, and only the exact value "Y" counts; a
// lower-case key or an empty answer means not authorized.
TEST(LoginText, AuthorizedWordDecides) {
  struct Case { const char* answer; bool authorized; } cases[] = {
      {"AUTHORIZED=Y\r\n", true},
      {"x AUTHORIZED=Y   ", true},
      {"AUTHORIZED=N\nAUTHORIZED=Y\n", false},
      {"AUTHORIZED=Y\nAUTHORIZED=N\n", true},
      {"AUTHORIZED=YES\n", false},
      {"authorized=y\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAuthorized(c.answer), c.authorized) << c.answer;
}

// Digests are written in upper-case hex; with no token the result is the plain digest of the
// password.
TEST(LoginText, PasswordHash) {
  // SHA-256("") and SHA-256("abc") from FIPS 180-4.
  EXPECT_EQ(ComputePasswordHash("", ""),
            "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  EXPECT_EQ(ComputePasswordHash("", "abc"),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // With a token: SHA-256 over the token bytes followed by the inner digest.
  EXPECT_EQ(ComputePasswordHash("tok", "abc"),
            "CBA591CF04E114BBA55B8301A1347F8D9D84F3D514E6B79A270ED877F4672199");
  // The result is 64 characters, two hex digits for each of the 32 digest bytes.
  EXPECT_EQ(ComputePasswordHash("tok", "abc").size(), 64u);
}
