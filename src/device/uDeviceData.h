// Helpers over the device's data text ("/assets/data.cfl"): the key
// whitelist, line filter, value extraction, node addresses, device URLs and
// the login challenge (token, password hash, login test).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Text.h"

// Longest value taken from a data line, so that a device cannot put
// megabytes into the record and the list's cells; longer values are cut
// (at a character boundary). The node address list may be longer.
inline constexpr std::size_t MaxValueLength = 256;
inline constexpr std::size_t MaxAddressListLength = 64 * 1024;
// Most node addresses taken from a master's list, a full /24 network of
// nodes besides the master; the rest are left out.
inline constexpr std::size_t MaxNodeAddresses = 254;

// What reading a device's data left out or cut (a value cut, entries of the
// node list dropped), one note each. Collected on the calling thread while a
// scope is open; without one nothing is kept. The caller that shows the read
// logs them.
class TDataNotesScope {
 public:
  TDataNotesScope();
  ~TDataNotesScope();
  TDataNotesScope(const TDataNotesScope&) = delete;
  TDataNotesScope& operator=(const TDataNotesScope&) = delete;

  const tk::StringList& Notes() const { return notes_; }
  // "<first note>; <second note>": the notes of one read as one log text.
  std::string Text() const;
  // Into the calling thread's innermost scope; a note already there is not
  // repeated.
  static void Add(std::string note);

 private:
  tk::StringList notes_;
  TDataNotesScope* previous_;
};

// An IPv4 address of this computer and the prefix length of its network
// (-1 when not known); Whole: every address of that network is this
// computer's (loopback).
struct TOwnNetwork {
  std::string Address;
  int PrefixLength = -1;
  bool Whole = false;
};
// Where the node address filter learns this computer's addresses. Set once
// at start-up, before any worker thread runs; unset, none are known.
void SetOwnNetworksSource(std::function<std::vector<TOwnNetwork>()> source);

// The 22 keys whose lines are kept; built once, read-only afterwards.
const std::vector<std::string>& DataKeys();

// Appends every line that begins with a known key and "=", trimmed of codes
// 0 to 32 at both ends, in text order. Lines are cut at LF only.
void FilterDataLines(std::string_view text, tk::StringList& lines);

// When line begins with key (which ends in "="), target becomes the rest of
// the line, in the firmware-version display form when asked. A value longer
// than MaxValueLength (MaxAddressListLength for the node address list) is
// cut, with a note.
void ExtractValue(std::string_view line, std::string_view key, std::string& target,
                  bool displayForm);

// "word 7.16.8.40_2026-05-12" -> "7.16.8.40 (2026-05-12)".
std::string FirmwareDisplayForm(std::string_view value);

// Appends, in list order, the items of the comma-separated list that can be
// another node's address: IPv4 address literals, each with an optional
// ":port" (blanks around them dropped, written in the plain dotted form),
// other than "0.0.0.0", the own address, "this network", multicast,
// reserved and broadcast addresses, this computer's own addresses and the
// network and broadcast addresses of its networks (SetOwnNetworksSource);
// each once, at most MaxNodeAddresses. Host names are never taken: their
// lookups could cost seconds each. What was left out beyond empty items,
// "0.0.0.0" and the own address becomes one note.
void SplitNodeAddresses(std::string_view list, std::string_view ownAddress,
                        tk::StringList& nodes);

// "http://" + host (in brackets when asked) + "/" or "/assets/data.cfl".
std::string BuildDeviceUrl(const std::string& host, bool brackets, bool root);

// The text after "CSRFTOKEN=" of the last word that begins with it.
std::string ExtractCsrfToken(std::string_view answer);

// 64 upper-case hex digits: SHA-256 of the password, or SHA-256 of token bytes
// followed by that digest when there is a token.
std::string ComputePasswordHash(std::string_view token, std::string_view password);

// The first of the words "AUTHORIZED=Y" and "AUTHORIZED=N" decides.
bool IsAuthorized(std::string_view answer);
