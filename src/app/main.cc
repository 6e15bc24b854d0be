// The program entry of qvv and qv98 (the same source, linked with one console backend each):
// the drive map and the start directory from the host, the emulated machine that
// fits the terminal, then the run of the file manager.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/edition.h"
#include "app/terminal_host.h"
#include "base/services.h"
#include "core/program.h"
#include "core/wiring.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_files.h"
#include "platform/archive/archive_fs.h"
#include "platform/dos/host_fs.h"
#include "platform/image/disk.h"
#include "platform/term/size.h"
#include "platform/term/terminal.h"

namespace {

constexpr const char VERSION[] = "1.23h";

void print_usage() {
  const char* name = qv::app::program_name();
  std::printf(
      "Usage: %s [ROWS | DIRECTORY]\n"
      "%s\n"
      "\n"
      "  ROWS       the index of the bottom screen row (%s 29 for 30 rows)\n"
      "  DIRECTORY  where to start: D:\\DOCS, docs, ../other, /srv/share, ~/work\n"
      "  --help     show this text\n"
      "  --version  show the version\n"
      "\n"
      "Environment:\n"
      "  QVDRIVES   drive letters on host directories, e.g. 'C=~;D=/srv/share,remote;Z=/'\n"
      "             (flags remote, removable, label=NAME); without it C: is $HOME, Z: is /\n"
      "  QVCNF      the settings file qv.cnf (written by qvcc), or its directory\n"
      "  QVLASTDIR  a file that gets the directory the program was left in\n"
      "  QVTEMP     the work directory of generated files (else TEMP, TMP, TMPDIR, /tmp)\n",
      name, qv::app::program_summary(), name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    print_usage();
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s (QV) %s\n", qv::app::program_name(), VERSION);
    return 0;
  }

  // The time zone is read once: without TZ, glibc looks at /etc/localtime again at every
  // mktime, which libarchive calls for each member's DOS time (a third of the time of listing a
  // large ZIP file). Programs started from here see the same zone.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);

  std::string drive_error;
  // A QVDRIVES path that names a file gives a drive inside it: an archive (read-only) or a disk
  // image.
  qv::dos::set_image_mounter(&qv::archive::mount_file_for_dos);
  qv::dos::dos_init_drives(&drive_error);
  if (!drive_error.empty()) std::fprintf(stderr, "QV: %s\n", drive_error.c_str());
  qv::dos::dos_start_from_host_cwd();

  // The terminal's size before it is taken over (80 x 25 when there is no terminal).
  const qv::term::TermSize size = qv::term::startup_terminal_size();
  qv::app::prepare_machine(size.cols, size.rows);

  qv::install_standard_services();
  qv::Services& hooks = qv::services();
  qv::app::install_edition_hooks(hooks);
  // With QVLASTDIR naming a file, the directory the user ends in is written there, so that a
  // shell function can follow it (the shell cannot be moved by its child). The name may lie in
  // a directory every user writes to: another user's file or a link there is never written.
  if (const char* last_dir_file = std::getenv("QVLASTDIR"); last_dir_file && *last_dir_file) {
    hooks.ended_in = [path = std::string(last_dir_file)](const std::string& host_dir) {
      std::string why;
      if (!qv::dos::write_private_host_file(path, host_dir + '\n', why))
        std::fprintf(stderr, "QV: QVLASTDIR %s %s: the directory was not written\n", path.c_str(),
                     why.c_str());
    };
  }

  qv::app::TerminalHost host(qv::term::terminal());
  // A window that changed its size: the edition chooses its screen again between commands.
  hooks.resize_screen = [&host] {
    if (!host.take_resize()) return false;
    return qv::app::follow_window(host.host_cols(), host.host_rows());
  };
  const int status = qv::run_program(argc, argv, &host);
  // The image drives are closed, and the program ends once the host has put them on its disk.
  qv::dos::unmount_all_host_fs();
  for (const std::string& failed : qv::image::finish_image_syncs())
    std::fprintf(stderr, "QV: %s: the image may not be on the disk\n", failed.c_str());
  return status;
}
