/*
 * Finds out what kind of network the machine has, lists its redirected drives and words the errors
 * of connecting and cancelling. The check stores its answer in one shared state, which the text
 * cleaning later reads to decide what an embedded NUL means, so the check has to run before a list
 * is read. Reading the list passes each text from DOS through cleaning, shortening for paths, and
 * a bounded copy into fixed-size fields.
 */
#include "drive/network.h"

#include <cstdio>
#include <cstring>

#include "base/program_state.h"
#include "platform/dos/redirect.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"

namespace qv {

namespace {

NetworkState g_network;

void reset_network_state() { g_network = NetworkState{}; }
const StateReset reset_this{reset_network_state};

void copy_text(char* out, size_t size, std::string_view text) {
  // `size` must be at least 1, because `size - 1` would wrap round at 0; the last byte is kept for
  // the NUL.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

NetworkState& network_state() { return g_network; }

int16_t network_check() {
  if (settings().network.rdrcheck != 1) return 0;
  // NetWare is asked about first, so a machine that answers to both is recorded as NetWare.
  if (dos::dos_netware_present()) {
    g_network.network_kind = 1;
    return 0;
  }
  if (dos::dos_redirector_present()) {
    g_network.network_kind = 0;
    return 0;
  }
  return -1;
}

void network_setup() {
  dos::dos_restore_connections();
  network_check();
}

std::string clean_redirection_text(std::string_view raw) {
  std::string s;
  // NetWare hands some texts over in two NUL-separated parts: they become one.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\0') {
      // A NUL joins two parts only when text follows it directly: "one\0two" gives "one:two",
      // while a closing NUL or two in a row end the text.
      if (g_network.network_kind == 1 && i + 1 < raw.size() && raw[i + 1] != '\0') {
        s += ':';
        continue;
      }
      break;
    }
    s += raw[i];
  }
  const size_t semicolon = sjis::find_char(s, ';');
  // The cut comes before the trimming, so spaces left in front of the ';' go too.
  if (semicolon != std::string::npos) s.resize(semicolon);
  for (char& c : s)
    if (static_cast<unsigned char>(c) >= 0x01 && static_cast<unsigned char>(c) <= 0x1F) c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string shorten_network_path(std::string_view path) {
  if (path.size() <= NETWORK_PATH_SHOWN) return std::string(path);
  // If a double-byte character starts at byte 27, `cut` goes from 27 to 29, and 29 + 3 dots is
  // exactly the 32 bytes allowed.
  size_t cut = 0;
  while (cut < 28 && cut < path.size()) cut = sjis::next(path, cut);
  return std::string(path.substr(0, cut)) + "...";
}

void read_redirections(RedirectionList& list) {
  // Emptied first, so the entries after the last redirection stay blank when the loop stops early.
  list = RedirectionList{};
  for (int i = 0; i < REDIRECTION_ENTRIES; ++i) {
    std::string local, network;
    if (dos::dos_get_redirection(i, local, network) != dos::DOS_OK) break;
    copy_text(list.entries[i].device, DEVICE_NAME_SIZE, clean_redirection_text(local));
    copy_text(list.entries[i].network, NETWORK_PATH_SIZE,
              shorten_network_path(clean_redirection_text(network)));
  }
}

std::string connect_error_text(uint16_t code, std::string_view missing) {
  // Without a program name this code has no case below and comes out as the numeric text.
  if (code == dos::DOSERR_NOT_SUPPORTED && !missing.empty())
    return std::string(missing) + " がないため接続できません";
  switch (code) {
    case 1: return "既にリダイレクトされているか書式が間違っています";
    case 3: return "ネットワークリソースが無効、または見つかりません";
    case 5: return "パスワードが無効か、リソースが有効ではありません";
    case 8: return "メモリが不足しています";
    case 53: return "ネットワーク名が見つかりません";
    case 58: return "ネットワークから不当な応答が返されました";
    case 59: return "予期せぬネットワークエラーが発生しました";
    case 65: return "アクセスが拒否されました";
    case 67: return "ネットワーク名が見つかりません";
    case 71: return "ネットワーク要求が受け付けられません";
    case 72: return "リダイレクション休止中";
    case 85: return "リソースは既に割り当てられています";
    case 86: return "パスワードが無効です";
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "エラーコード $%04X ( %u )", unsigned{code}, unsigned{code});
      return text;
    }
  }
}

std::string cancel_error_text(uint16_t code) {
  return code == 1 ? "指定されたソースデバイス名はありません" : "サーバーサービスが停止しています";
}

}  // namespace qv
