// A FAT12, FAT16 or FAT32 volume inside a disk image, read and written in place.
//
// The volume keeps one copy of the FAT in memory and writes every change to all FAT copies on
// the disk before the directory entry that depends on it (data clusters, then the FAT copies,
// then the entry), so an interruption leaves at worst lost clusters, never a file that points
// at free space. Deleting marks the entry (and the long-name slots in front of it) free first,
// then frees the chain. Nothing is held back in memory but the FSInfo counts, which flush()
// writes, the FAT entries of a file not yet named (unnamed()), which go to the FAT copies just
// before its entry, and, while a command asks for it, the changes of new names
// (hold_changes); flush(Durable::Now) also asks the host to put the image on its disk.
//
// Names are the stored 8.3 Shift-JIS names: "NAME.EXT" with the first byte 0x05 standing for
// 0xE5. Long-name slots are kept as they are and ignored, except that they are freed together
// with the entry they belong to.
//
// Every method returns 0 on success and -errno on failure (-ENOENT, -EEXIST, -ENOTEMPTY,
// -ENOSPC for a full volume or a full fixed root directory, -EROFS on a volume opened
// read-only, -EINVAL for a name that cannot be stored, -EIO for an unreadable sector).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/image/disk.h"

namespace qv::image {

constexpr uint8_t FAT_READ_ONLY = 0x01;
constexpr uint8_t FAT_HIDDEN = 0x02;
constexpr uint8_t FAT_SYSTEM = 0x04;
constexpr uint8_t FAT_LABEL = 0x08;
constexpr uint8_t FAT_DIRECTORY = 0x10;
constexpr uint8_t FAT_ARCHIVE = 0x20;

// One stored directory entry and where it lies.
struct FatEntry {
  // The slot of a file that has none yet (FatVolume::unnamed).
  static constexpr uint32_t NO_SLOT = 0xFFFFFFFF;

  uint8_t name[11] = {};    // as stored (0x05 first byte kept)
  uint8_t attr = 0;
  uint16_t time = 0;        // DOS packed write time
  uint16_t date = 0;        // DOS packed write date
  uint32_t cluster = 0;     // first cluster; 0 for an empty file
  uint32_t size = 0;
  uint32_t dir = 0;         // first cluster of the directory that holds it (0: fixed root)
  uint32_t index = 0;       // slot in that directory
  bool is_root = false;     // the root directory itself (no slot)

  bool is_dir() const { return (attr & FAT_DIRECTORY) != 0; }
  bool has_slot() const { return is_root || index != NO_SLOT; }
  std::string display_name() const;  // "NAME.EXT", 0x05 turned back into 0xE5
};

// "NAME.EXT" (Shift-JIS) to the stored 11 bytes: ASCII letters upper-cased (never a trail
// byte), both parts space-padded, a first 0xE5 stored as 0x05. -EINVAL for a name DOS cannot
// store: empty, too long, a forbidden character, a double-byte character cut by the 8/3 split.
int make_fat_name(std::string_view name, uint8_t out[11]);

enum class FatType : uint8_t { Fat12, Fat16, Fat32 };

class FatVolume {
 public:
  ~FatVolume();
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;

  // Opens the volume that starts at `offset` of `disk` and may take up to `limit` bytes. A
  // volume whose checks fail (FAT copies that differ, entries out of range, a BPB beyond the
  // partition ...) opens read-only with the reason in problem(); a disk that cannot be written
  // gives a read-only volume too.
  static int open(std::shared_ptr<Disk> disk, uint64_t offset, uint64_t limit,
                  std::unique_ptr<FatVolume>& out, std::string& why);

  bool read_only() const { return read_only_; }
  const std::string& problem() const { return problem_; }
  FatType type() const { return type_; }
  uint32_t cluster_bytes() const { return cluster_bytes_; }
  uint64_t total_bytes() const { return static_cast<uint64_t>(clusters_) * cluster_bytes_; }
  uint64_t free_bytes() const { return static_cast<uint64_t>(free_clusters_) * cluster_bytes_; }

  FatEntry root() const;
  // The live entries of a directory in stored order, without ".", "..", long-name slots and
  // the volume label, nor a directory entry that leads back into the tree (see parent_).
  int list(const FatEntry& dir, std::vector<FatEntry>& out);
  // Looks a name up in a directory (stored names compare exactly after make_fat_name).
  int lookup(const FatEntry& dir, std::string_view name, FatEntry& out);
  // A path of names separated by '\' or '/' from the root ("" or "\" is the root).
  int resolve(std::string_view path, FatEntry& out);

  // Reads up to n bytes at `off`; `got` is what was read (0 at the end).
  int read(const FatEntry& file, uint64_t off, void* buf, size_t n, size_t& got);
  // Writes n bytes at `off`, growing the file (a gap reads as zeros). All or nothing: a
  // write that does not fit fails with -ENOSPC and changes nothing. `file` is updated.
  int write(FatEntry& file, uint64_t off, const void* buf, size_t n);
  int truncate(FatEntry& file, uint64_t size);

  int create(const FatEntry& dir, std::string_view name, uint8_t attr, uint16_t time,
             uint16_t date, FatEntry& out);
  // A file of the directory `dir` that has no entry yet: written like any file, it is seen by
  // nobody until name() gives it its entry, and its clusters reach the FAT copies only then (a
  // file given up, or an interruption, leaves the volume as it was). Its attribute and time
  // changes are kept with it until then.
  int unnamed(const FatEntry& dir, uint8_t attr, uint16_t time, uint16_t date, FatEntry& out);
  // Gives the unnamed `file` its entry `name` in its directory: its clusters to the FAT copies,
  // then the entry. With `replace` a file of that name is replaced in one step: its slot takes
  // the new file (the name is never missing), then its clusters are freed; without it the
  // name must be free (-EEXIST). A directory of that name is never replaced (-EISDIR).
  int name(FatEntry& file, std::string_view name, bool replace);
  // Frees the clusters of an unnamed file that is given up.
  int drop_unnamed(const FatEntry& file);
  int make_dir(const FatEntry& dir, std::string_view name, uint16_t time, uint16_t date,
               FatEntry& out);
  int remove(const FatEntry& file);        // a file (-EISDIR for a directory)
  int remove_dir(const FatEntry& dir);     // an empty directory (-ENOTEMPTY otherwise)
  // Moves and/or renames within the volume; -EEXIST when the target name is taken.
  int rename(const FatEntry& from, const FatEntry& to_dir, std::string_view name, FatEntry& out);
  int set_attr(FatEntry& e, uint8_t attr);
  int set_time(FatEntry& e, uint16_t time, uint16_t date);

  // The label in the root directory (falling back to the boot sector's copy); "" for none.
  int label(std::string& out);
  // Sets both the root entry and the boot sector's copy; "" removes the label.
  int set_label(std::string_view label);

  // From hold_changes(true) on, the FAT sectors and directory sectors that new names change (a
  // file named through name(), its clusters and its entry) are kept in memory and written
  // together: by hold_changes(false) and by every flush but the plain one, the FAT copies
  // first, then the directory sectors. Every other change writes what is held first and is
  // written at once itself: a file replaced, truncated or deleted, a directory made, grown,
  // renamed or removed, a named file written or changed. So the entry of an old file never
  // points at clusters that a later file was written to, and an interruption loses at most the
  // files named since the last write, never an old one. The data of a file always goes out
  // when it is written.
  int hold_changes(bool hold);

  // FSInfo brought up to date, so that every program reading the image file sees a consistent
  // volume; Durable::Now also puts it on the host's disk (the host's sync), Durable::Later
  // hands that sync to a helper thread (the volume is being closed: Disk::flush_later).
  enum class Durable : uint8_t { No, Now, Later };
  int flush(Durable durable = Durable::No);

 private:
  FatVolume() = default;
  struct Span { uint64_t off; uint32_t len; };

  uint32_t fat_get(uint32_t n) const;
  void fat_set(uint32_t n, uint32_t v);
  bool is_eoc(uint32_t v) const;
  uint32_t eoc() const;
  int write_fat();                         // dirty FAT sectors to every copy, unless held
  int write_fat_now();
  int write_held();                        // the FAT copies, then the directory sectors held
  // While it lives, the change in hand goes out at once, after what was held.
  class Unheld {
   public:
    explicit Unheld(FatVolume& v) : v_(v), was_(v.holding_), status_(v.holding_ ? v.write_held() : 0) {
      v.holding_ = false;
    }
    ~Unheld() { v_.holding_ = was_; }
    Unheld(const Unheld&) = delete;
    Unheld& operator=(const Unheld&) = delete;
    int status() const { return status_; }

   private:
    FatVolume& v_;
    bool was_;
    int status_;
  };
  int chain(uint32_t first, std::vector<uint32_t>& out) const;
  int allocate(uint32_t count, std::vector<uint32_t>& out);  // in memory only
  void free_chain(uint32_t first);
  uint64_t cluster_off(uint32_t c) const;
  // The key a directory's entries carry in FatEntry::dir (0: the fixed root), and back.
  uint32_t dir_key(const FatEntry& dir) const;
  FatEntry dir_of(uint32_t key) const;
  int dir_spans(const FatEntry& dir, std::vector<Span>& out) const;
  int read_dir(const FatEntry& dir, std::vector<uint8_t>& bytes, std::vector<Span>& spans);
  uint64_t slot_off(const std::vector<Span>& spans, uint32_t index) const;
  // `new_name`: the entry's name changed, so its case flags (byte 0x0C) are cleared.
  int write_entry(const FatEntry& e, bool new_name = false);
  int lookup_stored(const FatEntry& dir, const uint8_t name[11], FatEntry& out);
  int free_slot(const FatEntry& dir, uint32_t& index);
  int insert(const FatEntry& dir, const uint8_t name[11], FatEntry& e);
  int free_entry_slots(const FatEntry& e);  // the entry and its long-name slots
  int zero_cluster(uint32_t c);
  int check_writable() const { return read_only_ ? -EROFS : 0; }

  std::shared_ptr<Disk> disk_;
  uint64_t base_ = 0;                      // volume start on the disk
  uint32_t bps_ = 512, spc_ = 1, reserved_ = 1, fats_ = 2, root_entries_ = 0;
  uint32_t fat_sectors_ = 0, total_sectors_ = 0, first_data_ = 0, root_sector_ = 0;
  uint32_t clusters_ = 0, cluster_bytes_ = 0, root_cluster_ = 0, fsinfo_ = 0, backup_boot_ = 0;
  uint32_t free_clusters_ = 0, next_free_ = 2;
  FatType type_ = FatType::Fat12;
  bool read_only_ = false;
  bool holding_ = false;
  bool label_in_bpb_ = false;
  std::string problem_;
  std::vector<uint8_t> fat_;
  std::vector<uint8_t> dirty_;             // one flag per FAT sector
  std::vector<uint8_t> boot_;
  // The live entries of one directory in stored order, and where the first entry of each
  // stored name lies, so that a name is found without a pass over the directory.
  struct DirEntries {
    std::vector<FatEntry> list;
    std::unordered_map<std::string, uint32_t> first;  // stored name -> slot index

    explicit DirEntries(std::vector<FatEntry> entries = {});
    const FatEntry* find(const uint8_t name[11]) const;
    FatEntry* at(uint32_t index);
    void add(const FatEntry& e);  // a new slot, kept in stored order
    void erase(uint32_t index);
    // The entry at e.index takes e (its name may have changed).
    void update(const FatEntry& e);

   private:
    size_t position(uint32_t index) const;  // of the first entry at or after the slot
    void forget_name(const uint8_t name[11], uint32_t index);
  };
  // The live entries of the directories read so far, by first cluster (0: the fixed root),
  // kept in step with every change made through the volume.
  std::unordered_map<uint32_t, DirEntries> cache_;
  // The directory each directory read so far was found in (by first cluster; 0: the fixed root).
  // An entry that leads back to the root, to one of the directories above it or to itself, or
  // to a directory already found elsewhere, is left out of the listing, and the volume is then
  // read-only: a walk of the tree never comes back into it or leaves the part it was given.
  std::unordered_map<uint32_t, uint32_t> parent_;
  bool leads_back(uint32_t key, uint32_t cluster) const;
  // The stored bytes of the directories read so far, by the same key, written through: every
  // slot written through the volume is written into both. free_from: no free slot lies below.
  struct DirBytes {
    std::vector<uint8_t> bytes;
    std::vector<Span> spans;
    uint32_t free_from = 0;
    std::vector<uint8_t> held;  // one flag per sector of `bytes`: changed, not yet written
    bool any_held = false;
  };
  std::unordered_map<uint32_t, DirBytes> raw_;
  std::vector<uint32_t> held_dirs_;        // the keys of the directories with sectors held
  int write_held_sectors(DirBytes& d);
  int dir_bytes(const FatEntry& dir, DirBytes*& out);
  // The entries of a directory held in cache_, read first when they are not held yet.
  int dir_entries(const FatEntry& dir, DirEntries*& held);
  // Writes n bytes at byte `at` of slot `index` of a directory held in raw_.
  int write_slot(DirBytes& d, uint32_t index, size_t at, const void* p, size_t n);
  void forget_dir(uint32_t key) {
    cache_.erase(key);
    raw_.erase(key);
  }
};

}  // namespace qv::image
