// The network state of the file manager and the redirection list of the Netuse command: whether
// a network is there (and whether it is NetWare), the machine's redirections as the list shows
// them, and the texts of the network errors. The command and its dialogs are in net/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// -1 not determined (and stays so while the check is switched off), 0 a redirector without
// NetWare, 1 NetWare.
struct NetworkState {
  int16_t network_kind = -1;
};
NetworkState& network_state();

// 0 = go on, -1 = no network. With the setting `rdrcheck` not 1 nothing is checked.
int16_t network_check();

// The start-up's network step: the kept connections mapped again, then the check.
void network_setup();

// One line of the redirection list: the local device and its network path, each
// NUL-terminated; both empty beyond the last redirection.
constexpr int REDIRECTION_ENTRIES = 26;
constexpr size_t DEVICE_NAME_SIZE = 20;
constexpr size_t NETWORK_PATH_SIZE = 34;
constexpr size_t NETWORK_PATH_SHOWN = 32;
struct RedirectionEntry {
  char device[DEVICE_NAME_SIZE] = {};
  char network[NETWORK_PATH_SIZE] = {};
};
static_assert(sizeof(RedirectionEntry) == 54);
struct RedirectionList {
  RedirectionEntry entries[REDIRECTION_ENTRIES];
};

// Fills a fresh list from the machine's redirections, texts cleaned and paths shortened.
void read_redirections(RedirectionList& list);

// A text as DOS returned it, cleaned for the list: cut at its first ';', control bytes made
// spaces, surrounding spaces removed. With NetWare a text in two NUL-separated parts (given
// whole in `raw`) becomes one with ':' between them.
std::string clean_redirection_text(std::string_view raw);

// A path of at most 32 bytes as it is; a longer one cut at the first character boundary at or
// after byte 28, with "..." after it.
std::string shorten_network_path(std::string_view path);

// The second line of "ネットワークエラーです" for a redirect error code; `missing` names a
// program the host lacks (the connection then needs it).
std::string connect_error_text(uint16_t code, std::string_view missing = {});
// The same for a cancel error code.
std::string cancel_error_text(uint16_t code);

}  // namespace qv
