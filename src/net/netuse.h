// The Netuse command (SHIFT+F7, N): the machine's network redirections in a list, connecting a
// device to a network resource (INS), cancelling a redirection (DEL) and switching the panel to
// a redirected drive (RET or its letter); and the directory owner of NetWare mail directories
// (TAB). The redirections themselves are the DOS services' (platform/dos/redirect.h).
#pragma once

#include <cstdint>
#include <string>

#include "drive/network.h"

namespace qv {

// The connection dialog's buffers: the device and resource names are offered again by the next
// connection; the password is cleared before every connection and after it.
constexpr size_t NET_DEVICE_SIZE = 6;
constexpr size_t NET_RESOURCE_SIZE = 128;
constexpr size_t NET_PASSWORD_SIZE = 18;
struct NetuseState {
  char device[NET_DEVICE_SIZE] = {};
  char resource[NET_RESOURCE_SIZE] = {};
  char password[NET_PASSWORD_SIZE] = {};
  int16_t list_redraw = 0;  // -1: the visible part of the list is to be drawn again
};
NetuseState& netuse_state();

int16_t cmd_netuse();
int16_t cmd_owner();

// The parts of the command, for tests.
int16_t browse_redirections(RedirectionList& list, int top, int bottom, int rows);
uint16_t connect_dialog();
void connect_resource(RedirectionList& list);
void disconnect_device(RedirectionList& list, int index);
void show_machine_name(int top);
// The name of a NetWare bindery object; empty: the host has no NetWare.
std::string bindery_object_name(uint32_t object);

}  // namespace qv
