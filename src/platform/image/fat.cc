/*
 * Reads and changes a FAT12, FAT16 or FAT32 volume that starts at base_ on a Disk. open() checks
 * the boot sector and loads the FAT into fat_; after that every lookup goes through dir_entries(),
 * which parses the bytes that dir_bytes() keeps in raw_ and caches the result in cache_. Changes
 * edit fat_ and raw_ in memory, and write_fat() and write_slot() send them to the disk at once, or
 * keep them back while holding_ is set until flush() writes them. The mutating methods order their
 * steps so that an interruption loses clusters rather than leaving an entry that points at free
 * ones.
 */
#include "platform/image/fat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/image/internal/le_bytes.h"
#include "platform/text/sjis.h"

namespace qv::image {
namespace {

using le_bytes::le16;
using le_bytes::le32;

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
bool pow2(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

constexpr uint8_t kFree = 0xE5;
constexpr uint8_t kLfn = 0x0F;

// Space is not in the set, because a label may contain it; make_fat_name refuses it on its own. A
// zero byte is already refused by the control-byte test.
bool forbidden(uint8_t c) {
  if (c < 0x20) return true;
  return std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr && c != 0;
}

// Turns a 32-byte slot into a FatEntry, with `dir` the key of its directory and `index` its slot
// number there. Bytes 20-21 count as the high half of the cluster on FAT32 only; on FAT12 and
// FAT16 they are ignored, so whatever they hold cannot give a cluster out of range.
void decode_entry(const uint8_t* s, uint32_t dir, uint32_t index, FatType t, FatEntry& e) {
  std::memcpy(e.name, s, 11);
  e.attr = s[11];
  e.time = le16(&s[22]);
  e.date = le16(&s[24]);
  e.cluster = le16(&s[26]) | (t == FatType::Fat32 ? static_cast<uint32_t>(le16(&s[20])) << 16 : 0);
  e.size = le32(&s[28]);
  e.dir = dir;
  e.index = index;
  e.is_root = false;
}

// Leaves bytes 12 to 19 of the slot alone, so the caller decides what they hold: write_entry
// starts from the stored slot and keeps them, insert starts from zeros. A directory is always
// stored with size 0.
void encode_entry(const FatEntry& e, FatType t, uint8_t* s) {
  std::memcpy(s, e.name, 11);
  s[11] = e.attr;
  put16(&s[20], t == FatType::Fat32 ? e.cluster >> 16 : 0);
  put16(&s[22], e.time);
  put16(&s[24], e.date);
  put16(&s[26], e.cluster & 0xFFFF);
  put32(&s[28], e.is_dir() ? 0 : e.size);
}

}  // namespace

// Gives the bytes as stored, with padding removed and no character conversion: "README  TXT"
// becomes "README.TXT", and a name with a blank extension gets no dot.
std::string FatEntry::display_name() const {
  std::string base(reinterpret_cast<const char*>(name), 8);
  std::string ext(reinterpret_cast<const char*>(name) + 8, 3);
  // A first byte of 0xE5 would mark the slot as free, so such a name is stored with 0x05 and
  // turned back here.
  if (!base.empty() && static_cast<uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

// Builds the padded 11-byte form that directory slots hold and that all name comparisons use:
// "readme.txt" becomes "README  TXT". The longest name is 8 + 1 + 3 = 12 bytes. The first dot
// splits the name, so "a.b.c" fails on the second one, while "A." passes with an empty extension.
// On failure `out` may be partly filled.
int make_fat_name(std::string_view name, uint8_t out[11]) {
  std::memset(out, ' ', 11);
  if (name.empty() || name.size() > 12) return -EINVAL;
  size_t dot = sjis::find_char(name, '.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return -EINVAL;
  if (sjis::find_char(ext, '.') != std::string_view::npos) return -EINVAL;
  auto copy = [](std::string_view part, uint8_t* to) {
    for (size_t i = 0; i < part.size();) {
      uint8_t c = static_cast<uint8_t>(part[i]);
      // A double-byte character is copied whole and unchanged. Its second byte can have the value
      // of a backslash or a lowercase letter, which the code below would refuse or turn into
      // another character.
      if (sjis::is_lead(c)) {
        if (i + 1 >= part.size() || !sjis::is_trail(static_cast<uint8_t>(part[i + 1])))
          return -EINVAL;  // a character cut by the end of its part
        to[i] = c;
        to[i + 1] = static_cast<uint8_t>(part[i + 1]);
        i += 2;
        continue;
      }
      if (forbidden(c) || c == ' ') return -EINVAL;
      to[i] = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
      ++i;
    }
    return 0;
  };
  if (copy(base, out) < 0 || copy(ext, out + 8) < 0) return -EINVAL;
  if (out[0] == 0xE5) out[0] = 0x05;
  return 0;
}

FatVolume::~FatVolume() = default;

// Hard failures return an error with `why` set; damage that still allows reading is kept in
// problem_ and makes the volume read-only. `out` is set only on success. `limit` is the number of
// bytes the volume may use from `offset`, for instance the size of its partition.
int FatVolume::open(std::shared_ptr<Disk> disk, uint64_t offset, uint64_t limit,
                    std::unique_ptr<FatVolume>& out, std::string& why) {
  std::unique_ptr<FatVolume> v(new FatVolume());
  v->disk_ = std::move(disk);
  v->base_ = offset;
  v->boot_.assign(512, 0);
  // The sector size is not known yet, but all the fields used lie in the first 512 bytes. A larger
  // sector is read again in full below.
  if (limit < 512 || v->disk_->read(offset, v->boot_.data(), 512) < 0) {
    why = "the boot sector cannot be read";
    return -EIO;
  }
  const uint8_t* b = v->boot_.data();
  v->bps_ = le16(&b[0x0B]);
  v->spc_ = b[0x0D];
  v->reserved_ = le16(&b[0x0E]);
  v->fats_ = b[0x10];
  v->root_entries_ = le16(&b[0x11]);
  // The 16-bit sector count is used when it is not zero, otherwise the 32-bit one. The FAT size
  // works the same way, and a zero 16-bit FAT size is also what marks the volume as FAT32 further
  // down.
  v->total_sectors_ = le16(&b[0x13]) ? le16(&b[0x13]) : le32(&b[0x20]);
  uint32_t fatsz16 = le16(&b[0x16]);
  v->fat_sectors_ = fatsz16 ? fatsz16 : le32(&b[0x24]);
  // Nothing below may divide by bps_ or spc_ before this test has ruled out zero. The limits on
  // sector size, cluster size and FAT count also bound the products that follow.
  if (!pow2(v->bps_) || v->bps_ < 128 || v->bps_ > 4096 || !pow2(v->spc_) ||
      v->reserved_ == 0 || v->fats_ == 0 || v->fats_ > 4 || v->total_sectors_ == 0 ||
      v->fat_sectors_ == 0) {
    why = "no FAT file system (the boot sector's parameters are not valid)";
    return -EINVAL;
  }
  if (v->bps_ > 512) {
    v->boot_.resize(v->bps_);
    if (v->disk_->read(offset, v->boot_.data(), v->bps_) < 0) {
      why = "the boot sector cannot be read";
      return -EIO;
    }
    // The resize may have moved the buffer, so the pointer is taken again.
    b = v->boot_.data();
  }
  // Every figure is checked against what the image really holds before anything is counted or
  // allocated: a boot sector may claim a FAT or a volume of any size.
  const uint64_t disk_end = v->disk_->size();
  const uint64_t avail = offset >= disk_end ? 0 : std::min<uint64_t>(limit, disk_end - offset);
  // Rounded up to whole sectors. For a 1.44 MB floppy with 1 reserved sector, 2 FATs of 9 sectors
  // and 224 root entries, the root starts at sector 1 + 18 = 19 and takes 7168 / 512 = 14 sectors,
  // so data starts at sector 33 and 2880 - 33 = 2847 clusters of one sector follow.
  const uint64_t root_sectors = (static_cast<uint64_t>(v->root_entries_) * 32 + v->bps_ - 1) / v->bps_;
  const uint64_t root_sector = v->reserved_ + static_cast<uint64_t>(v->fats_) * v->fat_sectors_;
  const uint64_t first_data = root_sector + root_sectors;
  if (first_data >= v->total_sectors_) {
    why = "no FAT file system (the boot sector's parameters are not valid)";
    return -EINVAL;
  }
  // Besides refusing the volume, this keeps the subtraction for in_image below from wrapping under
  // zero.
  if (first_data * v->bps_ > avail) {
    why = "the FAT or the root directory lies beyond the end of the image";
    return -EINVAL;
  }
  v->root_sector_ = static_cast<uint32_t>(root_sector);
  v->first_data_ = static_cast<uint32_t>(first_data);
  v->clusters_ = (v->total_sectors_ - v->first_data_) / v->spc_;
  v->cluster_bytes_ = v->bps_ * v->spc_;
  bool fat32 = fatsz16 == 0;
  // Only the clusters inside the image exist; nothing may be written past them.
  const uint64_t in_image = (avail / v->bps_ - v->first_data_) / v->spc_;
  // The kind of FAT follows the count of clusters. A volume claimed larger than the image is not
  // counted by its claim (a floppy claiming 4G sectors would be read as FAT16): the clusters the
  // image holds decide, unless the boot sector names its kind (an image cut short keeps it).
  uint64_t counted = v->clusters_;
  // If the claim gives 5000 clusters but the image holds 2847, the count is 2847 and the volume is
  // read as FAT12. With "FAT16   " in the boot sector the count is raised to 4085, the lowest that
  // gives FAT16. The "FAT12   " text caps it at 4084 in the same way.
  if (counted > in_image) {
    counted = in_image;
    if (!fat32 && b[0x26] == 0x29 && std::memcmp(&b[0x36], "FAT16   ", 8) == 0) counted = std::max<uint64_t>(counted, 4085);
    if (!fat32 && b[0x26] == 0x29 && std::memcmp(&b[0x36], "FAT12   ", 8) == 0) counted = std::min<uint64_t>(counted, 4084);
  }
  v->type_ = fat32 ? FatType::Fat32 : counted < 4085 ? FatType::Fat12 : FatType::Fat16;
  if (fat32) {
    v->root_cluster_ = le32(&b[0x2C]);
    v->fsinfo_ = le16(&b[0x30]);
    v->backup_boot_ = le16(&b[0x32]);
    v->label_in_bpb_ = b[0x42] == 0x29;
  } else {
    v->label_in_bpb_ = b[0x26] == 0x29;
  }

  // Only the first problem found is kept. Any problem makes the volume read-only at the end of
  // open().
  auto fail_check = [&](const char* what) {
    if (v->problem_.empty()) v->problem_ = what;
  };
  uint64_t fs_bytes = static_cast<uint64_t>(v->total_sectors_) * v->bps_;
  uint64_t fat_bytes = static_cast<uint64_t>(v->fat_sectors_) * v->bps_;
  // clusters_ is cut to what the image holds, so the range checks in chain() and allocate() also
  // keep all cluster access inside it.
  if (fs_bytes > avail || v->clusters_ > in_image) {
    fail_check("the file system is larger than its partition");
    v->clusters_ = static_cast<uint32_t>(std::min<uint64_t>(v->clusters_, in_image));
  }
  const uint64_t fat_entries = v->type_ == FatType::Fat12   ? fat_bytes * 2 / 3
                               : v->type_ == FatType::Fat16 ? fat_bytes / 2
                                                            : fat_bytes / 4;
  // Entries 0 and 1 of a FAT belong to no cluster, hence the 2. A FAT12 table of one 512-byte
  // sector holds 341 entries, so clusters_ would be cut to 339.
  if (static_cast<uint64_t>(v->clusters_) + 2 > fat_entries) {
    fail_check("the FAT is too small for the volume");
    v->clusters_ = static_cast<uint32_t>(fat_entries < 2 ? 0 : fat_entries - 2);
  }
  if (v->clusters_ == 0) {
    why = "no FAT file system (the volume has no clusters)";
    return -EINVAL;
  }
  // Cluster numbers run from 2 to clusters_ + 1, so this is the full valid range.
  if (fat32 && (v->root_cluster_ < 2 || v->root_cluster_ > v->clusters_ + 1)) {
    why = "the root directory of the FAT32 volume is out of range";
    return -EINVAL;
  }
  if (fat32 && (le16(&b[0x28]) & 0x80)) fail_check("FAT mirroring is off on this volume");

  // Only the part of the FAT that the clusters use is held (a FAT may be claimed far larger).
  const uint64_t entry_bytes = v->type_ == FatType::Fat12   ? (static_cast<uint64_t>(v->clusters_) + 2) * 3 / 2 + 1
                               : v->type_ == FatType::Fat16 ? (static_cast<uint64_t>(v->clusters_) + 2) * 2
                                                            : (static_cast<uint64_t>(v->clusters_) + 2) * 4;
  // Rounded up to whole sectors, because dirty_ tracks the FAT by sector. For 2847 clusters on
  // FAT12, 2849 * 3 / 2 + 1 = 4274 bytes are needed, which makes 9 sectors of 512.
  fat_bytes = std::min<uint64_t>(fat_bytes, (entry_bytes + v->bps_ - 1) / v->bps_ * v->bps_);
  v->fat_.assign(fat_bytes, 0);
  if (v->disk_->read(offset + static_cast<uint64_t>(v->reserved_) * v->bps_, v->fat_.data(),
                     v->fat_.size()) < 0) {
    why = "the FAT cannot be read";
    return -EIO;
  }
  std::vector<uint8_t> copy(fat_bytes);
  // The other copies are only compared with the first, and a difference is reported rather than
  // repaired. Each copy starts fat_sectors_ after the one before it, even when fewer sectors of it
  // are held.
  for (uint32_t i = 1; i < v->fats_; ++i) {
    uint64_t at = offset + (static_cast<uint64_t>(v->reserved_) + i * v->fat_sectors_) * v->bps_;
    if (v->disk_->read(at, copy.data(), copy.size()) < 0) {
      fail_check("a FAT copy cannot be read");
      break;
    }
    if (copy != v->fat_) {
      fail_check("the FAT copies differ");
      break;
    }
  }
  if ((v->fat_get(0) & 0xFF) != b[0x15] && b[0x15] >= 0xF0)
    fail_check("the FAT does not start with the media byte");
  uint32_t max = v->clusters_ + 1;
  v->free_clusters_ = 0;
  // Counts the free clusters, which allocate() relies on, and checks every link. Besides 0, a link
  // may be a cluster in range, an end mark or the bad-cluster mark of the FAT kind; the value 1 is
  // never valid.
  for (uint32_t n = 2; n <= max; ++n) {
    uint32_t e = v->fat_get(n);
    if (e == 0) {
      ++v->free_clusters_;
    } else if (e == 1 || (e > max && !v->is_eoc(e) &&
                          e != (v->type_ == FatType::Fat12   ? 0xFF7u
                                : v->type_ == FatType::Fat16 ? 0xFFF7u
                                                             : 0x0FFFFFF7u))) {
      fail_check("the FAT has entries out of range");
    }
  }
  // One flag for each held FAT sector; both fat_bytes candidates above are multiples of bps_, so
  // the division leaves nothing over.
  v->dirty_.assign(fat_bytes / v->bps_, 0);
  v->read_only_ = v->disk_->read_only() || !v->problem_.empty();
  out = std::move(v);
  return 0;
}

// Returns the raw entry: 0 for a free cluster, otherwise a link or a mark. An entry past the held
// bytes also reads as 0.
uint32_t FatVolume::fat_get(uint32_t n) const {
  switch (type_) {
    case FatType::Fat12: {
      // FAT12 packs two entries into three bytes. Entry 2 starts at byte 3 and is the low 12 bits
      // of the word there; entry 3 starts at byte 4 and is the high 12 bits.
      size_t at = n + n / 2;
      if (at + 1 >= fat_.size()) return 0;
      uint16_t w = le16(&fat_[at]);
      return (n & 1) ? (w >> 4) : (w & 0xFFF);
    }
    case FatType::Fat16:
      return static_cast<size_t>(n) * 2 + 1 < fat_.size() ? le16(&fat_[n * 2]) : 0;
    case FatType::Fat32:
      return static_cast<size_t>(n) * 4 + 3 < fat_.size() ? le32(&fat_[n * 4]) & 0x0FFFFFFF : 0;
  }
  return 0;
}

// Changes only the FAT in memory and flags its sectors; a write_fat() must follow. It checks no
// range, so `n` must be a valid cluster number, and it does not touch free_clusters_, which the
// callers keep in step.
void FatVolume::fat_set(uint32_t n, uint32_t v) {
  size_t at = 0, len = 0;
  switch (type_) {
    case FatType::Fat12: {
      at = n + n / 2;
      len = 2;
      uint16_t w = le16(&fat_[at]);
      // The other 4 bits of the word belong to the neighbouring entry and must survive.
      w = (n & 1) ? static_cast<uint16_t>((w & 0x000F) | ((v & 0xFFF) << 4))
                  : static_cast<uint16_t>((w & 0xF000) | (v & 0xFFF));
      put16(&fat_[at], w);
      break;
    }
    case FatType::Fat16:
      at = n * 2;
      len = 2;
      put16(&fat_[at], v);
      break;
    case FatType::Fat32:
      at = n * 4;
      len = 4;
      // The top four bits are kept as found.
      put32(&fat_[at], (le32(&fat_[at]) & 0xF0000000) | (v & 0x0FFFFFFF));
      break;
  }
  // A FAT12 entry can cross a sector boundary, so the sectors of its first and last byte are both
  // flagged. With 512-byte sectors, entry 341 starts at byte 511 and also touches sector 1.
  dirty_[at / bps_] = 1;
  dirty_[(at + len - 1) / bps_] = 1;
}

bool FatVolume::is_eoc(uint32_t v) const {
  switch (type_) {
    case FatType::Fat12: return v >= 0xFF8;
    case FatType::Fat16: return v >= 0xFFF8;
    case FatType::Fat32: return v >= 0x0FFFFFF8;
  }
  return true;
}

uint32_t FatVolume::eoc() const {
  return type_ == FatType::Fat12 ? 0xFFF : type_ == FatType::Fat16 ? 0xFFFF : 0x0FFFFFFF;
}

// While changes are held, the flags in dirty_ simply add up until write_held() sends the sectors
// out.
int FatVolume::write_fat() { return holding_ ? 0 : write_fat_now(); }

// The flags of a run are cleared only when every FAT copy has it, so after a failed write the same
// sectors are tried again on the next call.
int FatVolume::write_fat_now() {
  const uint32_t held = static_cast<uint32_t>(dirty_.size());  // the sectors of the FAT held
  for (uint32_t s = 0; s < held; ++s) {
    if (!dirty_[s]) continue;
    // Runs of dirty sectors go out in one write per copy.
    uint32_t e = s;
    while (e + 1 < held && dirty_[e + 1]) ++e;
    for (uint32_t i = 0; i < fats_; ++i) {
      uint64_t at = base_ + (static_cast<uint64_t>(reserved_) + i * fat_sectors_ + s) * bps_;
      int r = disk_->write(at, &fat_[static_cast<size_t>(s) * bps_],
                           static_cast<size_t>(e - s + 1) * bps_);
      if (r < 0) return r;
    }
    std::fill(dirty_.begin() + s, dirty_.begin() + e + 1, 0);
    s = e;
  }
  return 0;
}

// Collects the clusters of a chain in order. A first cluster of 0 gives an empty chain, and a link
// of 0 ends the chain like an end mark. On -EIO `out` still holds the clusters before the break,
// which free_chain() depends on.
int FatVolume::chain(uint32_t first, std::vector<uint32_t>& out) const {
  out.clear();
  uint32_t c = first;
  while (c != 0 && !is_eoc(c)) {
    if (c < 2 || c > clusters_ + 1) return -EIO;  // broken
    if (out.size() > clusters_) {
      // Longer than the volume: the chain loops. `out` keeps each of its clusters once.
      std::vector<bool> seen(static_cast<size_t>(clusters_) + 2, false);
      for (size_t i = 0; i < out.size(); ++i) {
        if (seen[out[i]]) {
          out.resize(i);
          break;
        }
        seen[out[i]] = true;
      }
      return -EIO;
    }
    out.push_back(c);
    c = fat_get(c);
  }
  return 0;
}

// Only picks free clusters: nothing is marked in the FAT and free_clusters_ stays as it is. The
// caller links them with fat_set() and lowers the count once their data is written, so a failure
// before that costs no space.
int FatVolume::allocate(uint32_t count, std::vector<uint32_t>& out) {
  out.clear();
  if (count > free_clusters_) return -ENOSPC;
  uint32_t max = clusters_ + 1;
  uint32_t c = (next_free_ < 2 || next_free_ > max) ? 2 : next_free_;
  // Visits each cluster at most once, starting at next_free_ and wrapping from the last cluster to
  // 2. With a highest cluster of 10 and next_free_ at 9 the order is 9, 10, 2, 3 and so on.
  for (uint32_t seen = 0; out.size() < count && seen < clusters_; ++seen) {
    if (fat_get(c) == 0) out.push_back(c);
    c = c >= max ? 2 : c + 1;
  }
  if (out.size() < count) {
    out.clear();
    return -ENOSPC;
  }
  next_free_ = c;
  return 0;
}

// The result of chain() is ignored on purpose of use: for a broken chain, the part that could be
// followed is freed. Only memory changes, so the caller must call write_fat() after it.
void FatVolume::free_chain(uint32_t first) {
  std::vector<uint32_t> cs;
  chain(first, cs);
  // A looping or cross-linked chain frees each cluster once.
  for (uint32_t c : cs) {
    if (fat_get(c) == 0) continue;
    fat_set(c, 0);
    ++free_clusters_;
  }
}

// `c` must be at least 2, the first data cluster. With data at sector 33 and one 512-byte sector
// per cluster, cluster 5 lies (33 + 3) * 512 = 18432 bytes after base_.
uint64_t FatVolume::cluster_off(uint32_t c) const {
  return base_ + (static_cast<uint64_t>(first_data_) + static_cast<uint64_t>(c - 2) * spc_) * bps_;
}

// Lists where the directory's bytes lie on the disk, in order. The FAT12 and FAT16 root is one
// fixed area outside the clusters; any other directory gives one span per cluster of its chain.
int FatVolume::dir_spans(const FatEntry& dir, std::vector<Span>& out) const {
  out.clear();
  uint32_t first = dir.is_root ? root_cluster_ : dir.cluster;
  if (dir.is_root && type_ != FatType::Fat32) {
    out.push_back(Span{base_ + static_cast<uint64_t>(root_sector_) * bps_, root_entries_ * 32});
    return 0;
  }
  std::vector<uint32_t> cs;
  int r = chain(first, cs);
  if (r < 0) return r;
  for (uint32_t c : cs) out.push_back(Span{cluster_off(c), cluster_bytes_});
  return 0;
}

// Hands out a pointer to the bytes kept in raw_, read from the disk on first use. They include
// held changes that the disk does not have yet. The pointer must not be used after forget_dir()
// for this directory or after raw_ is cleared.
int FatVolume::dir_bytes(const FatEntry& dir, DirBytes*& out) {
  const uint32_t key = dir_key(dir);
  auto hit = raw_.find(key);
  if (hit != raw_.end()) {
    out = &hit->second;
    return 0;
  }
  DirBytes d;
  int r = dir_spans(dir, d.spans);
  if (r < 0) return r;
  size_t total = 0;
  for (const Span& s : d.spans) total += s.len;
  d.bytes.resize(total);
  size_t at = 0;
  for (const Span& s : d.spans) {
    r = disk_->read(s.off, d.bytes.data() + at, s.len);
    if (r < 0) return r;
    at += s.len;
  }
  out = &(raw_[key] = std::move(d));
  return 0;
}

// Gives copies, so later changes to the directory do not show in them.
int FatVolume::read_dir(const FatEntry& dir, std::vector<uint8_t>& bytes,
                        std::vector<Span>& spans) {
  DirBytes* d = nullptr;
  int r = dir_bytes(dir, d);
  if (r < 0) return r;
  bytes = d->bytes;
  spans = d->spans;
  return 0;
}

// Writes `n` bytes at byte `at` of slot `index`; a write may not leave its slot. `d` must be the
// element inside raw_, not a copy, since its key is found by its address. The memory is changed
// before the disk, so a caller that gets an error has to call forget_dir() to drop bytes the disk
// may not have.
int FatVolume::write_slot(DirBytes& d, uint32_t index, size_t at, const void* p, size_t n) {
  const uint64_t off = slot_off(d.spans, index);
  // slot_off() gives 0 for a slot past the end. That value is free for this use, because the
  // reserved sectors come before any directory.
  if (off == 0 || (static_cast<size_t>(index) + 1) * 32 > d.bytes.size() || at + n > 32) return -EIO;
  const size_t pos = static_cast<size_t>(index) * 32 + at;
  std::memcpy(&d.bytes[pos], p, n);
  if (!holding_) return disk_->write(off + at, p, n);
  // Flags follow the sectors of d.bytes. The vector is resized each time because the directory may
  // have grown since the last held change.
  d.held.resize((d.bytes.size() + bps_ - 1) / bps_, 0);
  d.held[pos / bps_] = 1;
  if (!d.any_held) {
    d.any_held = true;
    for (auto& [key, bytes] : raw_) {
      if (&bytes == &d) {
        held_dirs_.push_back(key);
        break;
      }
    }
  }
  return 0;
}

// Walks the spans because neighbours in d.bytes may lie far apart on the disk; a run therefore
// stops at the end of its span. Flags are cleared after each successful write, so a failure leaves
// the unwritten sectors marked.
int FatVolume::write_held_sectors(DirBytes& d) {
  size_t at = 0;  // where the span starts in d.bytes
  for (const Span& s : d.spans) {
    const size_t end = at + s.len;
    for (size_t sec = at / bps_; sec < d.held.size() && sec * bps_ < end;) {
      if (!d.held[sec]) {
        ++sec;
        continue;
      }
      // Neighbouring sectors of one span go out in one write.
      size_t last = sec;
      while (last + 1 < d.held.size() && (last + 1) * bps_ < end && d.held[last + 1]) ++last;
      // A fixed root need not fill its last sector, so the run is clipped to the span and does not
      // write past d.bytes.
      const size_t from = std::max(sec * bps_, at), to = std::min((last + 1) * bps_, end);
      int r = disk_->write(s.off + (from - at), &d.bytes[from], to - from);
      if (r < 0) return r;
      std::fill(d.held.begin() + static_cast<std::ptrdiff_t>(sec), d.held.begin() + static_cast<std::ptrdiff_t>(last + 1), 0);
      sec = last + 1;
    }
    at = end;
  }
  d.any_held = false;
  return 0;
}

// The FAT goes out before the directories, so an entry on the disk does not refer to clusters that
// its FAT still shows as free. A directory leaves held_dirs_ only once it is written or no longer
// has anything held, so a failed call can be repeated.
int FatVolume::write_held() {
  int r = write_fat_now();
  if (r < 0) return r;
  while (!held_dirs_.empty()) {
    auto d = raw_.find(held_dirs_.back());
    if (d != raw_.end() && d->second.any_held) {
      r = write_held_sectors(d->second);
      if (r < 0) return r;
    }
    held_dirs_.pop_back();
  }
  return 0;
}

// A read-only volume never starts holding. Ending the hold writes out what has collected.
int FatVolume::hold_changes(bool hold) {
  if (hold) {
    holding_ = !read_only_;
    return 0;
  }
  holding_ = false;
  return flush();
}

// Translates a slot number into a byte offset on the disk. With spans of 1024 bytes, slot 40 is
// byte 1280, which is 256 bytes into the second span.
uint64_t FatVolume::slot_off(const std::vector<Span>& spans, uint32_t index) const {
  uint64_t at = static_cast<uint64_t>(index) * 32;
  for (const Span& s : spans) {
    if (at < s.len) return s.off + at;
    at -= s.len;
  }
  return 0;
}

// The number under which a directory is kept in cache_, raw_ and parent_: its first cluster, or 0
// for the fixed root of FAT12 and FAT16. That does not collide, as no cluster has the number 0.
uint32_t FatVolume::dir_key(const FatEntry& dir) const {
  return dir.is_root ? (type_ == FatType::Fat32 ? root_cluster_ : 0) : dir.cluster;
}

// The reverse of dir_key(), enough for reaching the directory's bytes; name, time and slot are not
// filled in.
FatEntry FatVolume::dir_of(uint32_t key) const {
  FatEntry dir;
  dir.attr = FAT_DIRECTORY;
  dir.is_root = key == 0 || (type_ == FatType::Fat32 && key == root_cluster_);
  dir.cluster = key;
  return dir;
}

FatEntry FatVolume::root() const {
  FatEntry e;
  std::memset(e.name, ' ', 11);
  e.attr = FAT_DIRECTORY;
  e.cluster = type_ == FatType::Fat32 ? root_cluster_ : 0;
  e.is_root = true;
  return e;
}

int FatVolume::list(const FatEntry& dir, std::vector<FatEntry>& out) {
  out.clear();
  DirEntries* held = nullptr;
  int r = dir_entries(dir, held);
  if (r < 0) return r;
  out = held->list;
  return 0;
}

// Gives the cached listing, parsing the directory on first use. Free slots, long-name parts,
// labels and the dot entries are left out, but each entry keeps its slot number. The list is in
// slot order, which the binary search in DirEntries::position() needs. The pointer is good only
// while the listing stays in cache_.
int FatVolume::dir_entries(const FatEntry& dir, DirEntries*& held) {
  held = nullptr;
  if (!dir.is_dir()) return -ENOTDIR;
  uint32_t key = dir_key(dir);
  auto hit = cache_.find(key);
  if (hit != cache_.end()) {
    held = &hit->second;
    return 0;
  }
  std::vector<FatEntry> out;
  std::vector<uint8_t> bytes;
  std::vector<Span> spans;
  int r = read_dir(dir, bytes, spans);
  if (r < 0) return r;
  for (uint32_t i = 0; i * 32 < bytes.size(); ++i) {
    const uint8_t* s = &bytes[i * 32];
    // A first byte of 0 ends the directory; whatever follows is not looked at.
    if (s[0] == 0x00) break;
    if (s[0] == kFree || s[11] == kLfn || (s[11] & FAT_LABEL) || s[0] == '.') continue;
    // A name no path can carry ('/' inside, a control byte; 0x05 first stands for 0xE5) is
    // reached by no command, and removing its directory would lose it: left out, and the volume
    // takes no changes.
    bool unreachable = false;
    for (int k = 0; k < 11; ++k)
      if (s[k] == '/' || (s[k] < 0x20 && !(k == 0 && s[k] == 0x05))) unreachable = true;
    if (unreachable) {
      if (problem_.empty()) problem_ = "a directory entry has a name no path can hold";
      read_only_ = true;
      continue;
    }
    FatEntry e;
    decode_entry(s, key, i, type_, e);
    if (e.is_dir()) {
      // Without this check, a damaged directory that contains one of its parents could be walked
      // without end.
      if (leads_back(key, e.cluster)) {
        if (problem_.empty()) problem_ = "a directory entry leads back into the directory tree";
        read_only_ = true;
        continue;
      }
      parent_[e.cluster] = key;
    }
    out.push_back(e);
  }
  held = &cache_.insert_or_assign(key, DirEntries(std::move(out))).first->second;
  return 0;
}

// `first` maps a name to a slot number rather than to a place in the list, so it stays right when
// entries before it come or go. emplace() keeps the existing value, so of two equal names the one
// in the lower slot is found.
FatVolume::DirEntries::DirEntries(std::vector<FatEntry> entries) : list(std::move(entries)) {
  first.reserve(list.size());
  for (const FatEntry& e : list)
    first.emplace(std::string(reinterpret_cast<const char*>(e.name), 11), e.index);
}

size_t FatVolume::DirEntries::position(uint32_t index) const {
  return static_cast<size_t>(std::lower_bound(list.begin(), list.end(), index,
                                              [](const FatEntry& x, uint32_t i) { return x.index < i; }) -
                             list.begin());
}

const FatEntry* FatVolume::DirEntries::find(const uint8_t name[11]) const {
  auto it = first.find(std::string(reinterpret_cast<const char*>(name), 11));
  if (it == first.end()) return nullptr;
  const size_t at = position(it->second);
  return at < list.size() && list[at].index == it->second ? &list[at] : nullptr;
}

FatEntry* FatVolume::DirEntries::at(uint32_t index) {
  const size_t at = position(index);
  return at < list.size() && list[at].index == index ? &list[at] : nullptr;
}

void FatVolume::DirEntries::add(const FatEntry& e) {
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position(e.index)), e);
  first.emplace(std::string(reinterpret_cast<const char*>(e.name), 11), e.index);
}

// Does nothing when the name is registered for another slot, as happens when the second of two
// equal names goes away.
void FatVolume::DirEntries::forget_name(const uint8_t name[11], uint32_t index) {
  const std::string key(reinterpret_cast<const char*>(name), 11);
  auto it = first.find(key);
  if (it == first.end() || it->second != index) return;
  first.erase(it);
  // Another entry of the same name (a damaged directory may hold two) is found from now on.
  for (const FatEntry& x : list) {
    if (x.index != index && std::memcmp(x.name, name, 11) == 0) {
      first.emplace(key, x.index);
      break;
    }
  }
}

void FatVolume::DirEntries::erase(uint32_t index) {
  const size_t at = position(index);
  if (at >= list.size() || list[at].index != index) return;
  // Copied first, because the name is still needed after the entry has left the list.
  const FatEntry gone = list[at];
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
  forget_name(gone.name, index);
}

void FatVolume::DirEntries::update(const FatEntry& e) {
  FatEntry* c = at(e.index);
  if (c == nullptr) return;
  if (std::memcmp(c->name, e.name, 11) != 0) {
    // The old name is copied before the overwrite, and forget_name() runs after it, so the search
    // for another holder of that name sees the list as it now is.
    const FatEntry old = *c;
    *c = e;
    forget_name(old.name, e.index);
    first.emplace(std::string(reinterpret_cast<const char*>(e.name), 11), e.index);
    return;
  }
  *c = e;
}

// Tells whether a directory at `cluster`, found in the directory `key`, would break the tree: it
// has no cluster, is the root or `key` itself, is already known under another directory, or lies
// above `key`. Finding it again under the same parent is fine, since a listing may be read anew.
bool FatVolume::leads_back(uint32_t key, uint32_t cluster) const {
  const uint32_t root_key = type_ == FatType::Fat32 ? root_cluster_ : 0;
  if (cluster == 0 || cluster == root_key || cluster == key) return true;
  auto known = parent_.find(cluster);
  if (known != parent_.end()) return known->second != key;  // found in another directory
  // One of the directories above this one.
  uint32_t up = key;
  // The step limit ends the walk even if the recorded parents should form a ring.
  for (size_t steps = 0; up != root_key && steps <= parent_.size(); ++steps) {
    auto p = parent_.find(up);
    if (p == parent_.end()) break;
    up = p->second;
    if (up == cluster) return true;
  }
  return false;
}

// A name that cannot be stored cannot exist either, so it is reported as not found rather than as
// invalid.
int FatVolume::lookup(const FatEntry& dir, std::string_view name, FatEntry& out) {
  uint8_t want[11];
  if (make_fat_name(name, want) < 0) return -ENOENT;
  return lookup_stored(dir, want, out);
}

int FatVolume::lookup_stored(const FatEntry& dir, const uint8_t want[11], FatEntry& out) {
  DirEntries* held = nullptr;
  int r = dir_entries(dir, held);
  if (r < 0) return r;
  const FatEntry* e = held->find(want);
  if (e == nullptr) return -ENOENT;
  out = *e;
  return 0;
}

// Starts at the root whether or not the path begins with a separator; empty parts and "." are
// skipped, so an empty path gives the root. ".." is not followed: it has no valid stored form and
// ends in -ENOENT.
int FatVolume::resolve(std::string_view path, FatEntry& out) {
  FatEntry cur = root();
  size_t i = 0;
  while (i < path.size()) {
    // sjis::next() steps over whole characters, because the second byte of a double-byte character
    // can equal a backslash and must not split the path.
    size_t j = i;
    while (j < path.size() && path[j] != '\\' && path[j] != '/') j = sjis::next(path, j);
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (!cur.is_dir()) return -ENOTDIR;
    FatEntry next;
    int r = lookup(cur, part, next);
    if (r < 0) return r;
    cur = next;
  }
  out = cur;
  return 0;
}

// `got` counts the bytes delivered, also when an error ends the read half way. Reading at or past
// the end of the file succeeds with `got` at 0.
int FatVolume::read(const FatEntry& file, uint64_t off, void* buf, size_t n, size_t& got) {
  got = 0;
  if (file.is_dir()) return -EISDIR;
  if (off >= file.size) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, file.size - off));
  std::vector<uint32_t> cs;
  int r = chain(file.cluster, cs);
  if (r < 0) return r;
  auto* p = static_cast<uint8_t*>(buf);
  while (got < n) {
    // With clusters of 1024 bytes, position 1500 is byte 476 of the chain's second cluster, cs[1].
    uint64_t ci = (off + got) / cluster_bytes_;
    uint32_t in = static_cast<uint32_t>((off + got) % cluster_bytes_);
    if (ci >= cs.size()) return -EIO;  // the chain is shorter than the size
    // Neighbouring clusters are read in one go.
    uint64_t run = 1;
    while (ci + run < cs.size() && cs[ci + run] == cs[ci] + run) ++run;
    size_t len = static_cast<size_t>(std::min<uint64_t>(n - got, run * cluster_bytes_ - in));
    r = disk_->read(cluster_off(cs[ci]) + in, p + got, len);
    if (r < 0) return r;
    got += len;
  }
  return 0;
}

// Brings the stored slot and the cached listing in line with `e`. The root and a file without a
// slot have nothing to store and succeed at once. Starting from the stored slot keeps the bytes
// that encode_entry() does not set; `new_name` clears byte 12 of them.
int FatVolume::write_entry(const FatEntry& e, bool new_name) {
  if (e.is_root || !e.has_slot()) return 0;
  DirBytes* d = nullptr;
  int r = dir_bytes(dir_of(e.dir), d);
  if (r < 0) return r;
  if ((static_cast<size_t>(e.index) + 1) * 32 > d->bytes.size()) return -EIO;
  uint8_t s[32];
  std::memcpy(s, &d->bytes[static_cast<size_t>(e.index) * 32], 32);
  encode_entry(e, type_, s);
  if (new_name) s[12] = 0;
  // An entry that reads as it is stored is not written again.
  if (std::memcmp(s, &d->bytes[static_cast<size_t>(e.index) * 32], 32) != 0) {
    r = write_slot(*d, e.index, 0, s, 32);
    if (r < 0) {
      forget_dir(e.dir);
      return r;
    }
  }
  auto hit = cache_.find(e.dir);
  if (hit != cache_.end()) hit->second.update(e);
  return r;
}

// Writes the data, then the FAT, then the entry, and updates `file` with its new size and first
// cluster. The caller must keep using that updated entry, as an older copy may still have no
// cluster.
int FatVolume::write(FatEntry& file, uint64_t off, const void* buf, size_t n) {
  if (int r = check_writable()) return r;
  if (file.is_dir()) return -EISDIR;
  if (n == 0) return 0;
  // A file without a name writes nothing but its data until it is named.
  std::optional<Unheld> unheld;
  if (file.has_slot()) {
    unheld.emplace(*this);
    if (unheld->status() < 0) return unheld->status();
  }
  uint64_t end = off + n;
  // The size field of an entry has 32 bits.
  if (end > 0xFFFFFFFFull) return -EFBIG;
  std::vector<uint32_t> cs;
  int r = chain(file.cluster, cs);
  if (r < 0) return r;
  // Rounded up: with 1024-byte clusters, an end at 2500 needs 3. Clusters the chain already has
  // beyond the file size are used before new ones are allocated.
  uint64_t need = (end + cluster_bytes_ - 1) / cluster_bytes_;
  std::vector<uint32_t> fresh;
  if (need > cs.size()) {
    r = allocate(static_cast<uint32_t>(need - cs.size()), fresh);
    if (r < 0) return r;
  }
  std::vector<uint32_t> all = cs;
  all.insert(all.end(), fresh.begin(), fresh.end());
  // Data first: the gap between the old end and `off` as zeros, then the new bytes.
  uint64_t old_size = file.size;
  std::vector<uint8_t> zeros;
  // Writes through the list of old and new clusters together, as the new ones are not linked in
  // the FAT yet. Consecutive cluster numbers go out in one write.
  auto put = [&](uint64_t at, const uint8_t* p, size_t len) -> int {
    size_t done = 0;
    while (done < len) {
      uint64_t ci = (at + done) / cluster_bytes_;
      uint32_t in = static_cast<uint32_t>((at + done) % cluster_bytes_);
      uint64_t run = 1;
      while (ci + run < all.size() && all[ci + run] == all[ci] + run) ++run;
      size_t l = static_cast<size_t>(std::min<uint64_t>(len - done, run * cluster_bytes_ - in));
      int w = disk_->write(cluster_off(all[ci]) + in, p + done, l);
      if (w < 0) return w;
      done += l;
    }
    return 0;
  };
  if (off > old_size) {
    zeros.assign(static_cast<size_t>(std::min<uint64_t>(off - old_size, 1 << 20)), 0);
    for (uint64_t at = old_size; at < off && r == 0;) {
      size_t l = static_cast<size_t>(std::min<uint64_t>(off - at, zeros.size()));
      r = put(at, zeros.data(), l);
      at += l;
    }
  }
  if (r == 0) r = put(off, static_cast<const uint8_t*>(buf), n);
  if (r < 0) return r;  // nothing was linked: the new clusters are still free
  // Then the FAT copies, then the entry.
  if (!fresh.empty()) {
    uint32_t prev = cs.empty() ? 0 : cs.back();
    for (uint32_t c : fresh) {
      if (prev) fat_set(prev, c);
      prev = c;
    }
    fat_set(prev, eoc());
    free_clusters_ -= static_cast<uint32_t>(fresh.size());
    // An unnamed file's clusters go to the FAT copies when it is named.
    if (file.has_slot()) {
      r = write_fat();
      if (r < 0) return r;
    }
    // An empty file had no chain to extend, so the first new cluster becomes its start.
    if (file.cluster == 0) file.cluster = fresh.front();
  }
  if (end > file.size) file.size = static_cast<uint32_t>(end);
  return write_entry(file);
}

// Growing fills with zeros in pieces of at most 1 MiB; after a failure the file keeps the size
// reached so far. Shrinking to 0 gives up the whole chain and stores cluster 0.
int FatVolume::truncate(FatEntry& file, uint64_t size) {
  if (int r = check_writable()) return r;
  if (file.is_dir()) return -EISDIR;
  Unheld unheld(*this);
  if (unheld.status() < 0) return unheld.status();
  if (size >= file.size) {
    if (size == file.size) return 0;
    std::vector<uint8_t> z(static_cast<size_t>(std::min<uint64_t>(size - file.size, 1 << 20)));
    // Growing writes zeros (through write(), all or nothing for the last piece).
    while (file.size < size) {
      size_t l = static_cast<size_t>(std::min<uint64_t>(size - file.size, z.size()));
      int r = write(file, file.size, z.data(), l);
      if (r < 0) return r;
    }
    return 0;
  }
  std::vector<uint32_t> cs;
  int r = chain(file.cluster, cs);
  if (r < 0) return r;
  // Rounded up, so the cluster that holds the last kept byte stays: with 1024-byte clusters, a
  // size of 1025 keeps 2.
  uint64_t keep = (size + cluster_bytes_ - 1) / cluster_bytes_;
  uint32_t old_first = file.cluster;
  file.size = static_cast<uint32_t>(size);
  if (keep == 0) file.cluster = 0;
  // The entry first, so that it never points at clusters that are being freed.
  r = write_entry(file);
  if (r < 0) return r;
  if (keep == 0) {
    free_chain(old_first);
  } else if (keep < cs.size()) {
    free_chain(cs[keep]);
    // The last kept cluster still linked to the part just freed. Both edits are made in memory
    // before the single write_fat() below.
    fat_set(cs[keep - 1], eoc());
  }
  return write_fat();
}

int FatVolume::zero_cluster(uint32_t c) {
  std::vector<uint8_t> z(cluster_bytes_, 0);
  return disk_->write(cluster_off(c), z.data(), z.size());
}

// Finds the lowest free slot and does not mark it; insert() or set_label() fills it. Taking the
// lowest keeps new entries from landing behind the 0 byte where listings stop. The fixed root
// cannot grow and gives -ENOSPC when full.
int FatVolume::free_slot(const FatEntry& dir, uint32_t& index) {
  DirBytes* d = nullptr;
  int r = dir_bytes(dir, d);
  if (r < 0) return r;
  const size_t slots = d->bytes.size() / 32;
  // No slot below free_from is free. insert() moves it up, and whatever frees a slot must lower it
  // again.
  for (size_t i = d->free_from; i < slots; ++i) {
    uint8_t b = d->bytes[i * 32];
    if (b == 0x00 || b == kFree) {
      index = static_cast<uint32_t>(i);
      d->free_from = index;
      return 0;
    }
  }
  d->free_from = static_cast<uint32_t>(slots);
  if (dir.is_root && type_ != FatType::Fat32) return -ENOSPC;  // the fixed root is full
  // A subdirectory grows by one zero-filled cluster, after what is held, and at once.
  Unheld unheld(*this);
  if (unheld.status() < 0) return unheld.status();
  std::vector<uint32_t> fresh;
  r = allocate(1, fresh);
  if (r < 0) return r;
  // Zeroed before it is linked, so that the directory never shows the cluster's old contents as
  // entries.
  r = zero_cluster(fresh[0]);
  if (r < 0) return r;
  std::vector<uint32_t> cs;
  chain(dir.is_root ? root_cluster_ : dir.cluster, cs);
  if (cs.empty()) return -EIO;
  fat_set(cs.back(), fresh[0]);
  fat_set(fresh[0], eoc());
  --free_clusters_;
  r = write_fat();
  if (r < 0) {
    forget_dir(dir_key(dir));
    return r;
  }
  // The held bytes grow by the zeroed cluster.
  d->spans.push_back(Span{cluster_off(fresh[0]), cluster_bytes_});
  d->bytes.resize(d->bytes.size() + cluster_bytes_, 0);
  // The first slot of the new cluster: a directory with 32 full slots continues at slot 32.
  index = static_cast<uint32_t>(slots);
  return 0;
}

// Puts `e` under `name` into a free slot of `dir`, filling in its name, directory and slot number.
// Attributes, times, cluster and size must be set by the caller, and the clusters should already
// be in the FAT. The name is in its stored 11-byte form.
int FatVolume::insert(const FatEntry& dir, const uint8_t name[11], FatEntry& e) {
  const uint32_t key = dir_key(dir);
  DirEntries* held = nullptr;
  int r = dir_entries(dir, held);
  if (r < 0) return r;
  if (held->find(name) != nullptr) return -EEXIST;
  uint32_t index = 0;
  r = free_slot(dir, index);
  if (r < 0) return r;
  DirBytes* d = nullptr;
  r = dir_bytes(dir, d);
  if (r < 0) return r;
  std::memcpy(e.name, name, 11);
  e.dir = key;
  e.index = index;
  e.is_root = false;
  // A fresh slot also clears the bytes that DOS keeps reserved.
  uint8_t s[32] = {};
  encode_entry(e, type_, s);
  r = write_slot(*d, index, 0, s, 32);
  if (r < 0) {
    forget_dir(key);
    return r;
  }
  d->free_from = index + 1;
  // The cached listing gets the entry as well, or a lookup would miss it and a second insert could
  // repeat the name.
  auto listed = cache_.find(key);
  if (listed != cache_.end()) listed->second.add(e);
  return 0;
}

int FatVolume::create(const FatEntry& dir, std::string_view name, uint8_t attr, uint16_t time,
                      uint16_t date, FatEntry& out) {
  if (int r = check_writable()) return r;
  if (!dir.is_dir()) return -ENOTDIR;
  Unheld unheld(*this);
  if (unheld.status() < 0) return unheld.status();
  uint8_t n11[11];
  if (make_fat_name(name, n11) < 0) return -EINVAL;
  FatEntry e;
  // The directory and label bits are dropped, as neither kind of entry may be made this way.
  e.attr = static_cast<uint8_t>(attr & ~(FAT_DIRECTORY | FAT_LABEL));
  e.time = time;
  e.date = date;
  int r = insert(dir, n11, e);
  if (r < 0) return r;
  out = e;
  return 0;
}

// Makes an entry that exists only in memory, with NO_SLOT in place of a slot number. write() can
// give it data, but its clusters are then marked only in the held FAT. It must end in name() or
// drop_unnamed(); otherwise those clusters stay in use with no entry that leads to them.
int FatVolume::unnamed(const FatEntry& dir, uint8_t attr, uint16_t time, uint16_t date,
                       FatEntry& out) {
  if (int r = check_writable()) return r;
  if (!dir.is_dir()) return -ENOTDIR;
  FatEntry e;
  std::memset(e.name, ' ', 11);
  e.attr = static_cast<uint8_t>(attr & ~(FAT_DIRECTORY | FAT_LABEL));
  e.time = time;
  e.date = date;
  e.dir = dir_key(dir);
  e.index = FatEntry::NO_SLOT;
  out = e;
  return 0;
}

// Gives an unnamed file its place in the directory it was made for. With `replace`, an existing
// file's slot is overwritten, so the name refers to either the old or the new file at each step.
// `file` is updated only after its entry has been written.
int FatVolume::name(FatEntry& file, std::string_view name, bool replace) {
  if (int r = check_writable()) return r;
  if (file.has_slot() || file.is_dir()) return -EINVAL;
  uint8_t n11[11];
  if (make_fat_name(name, n11) < 0) return -EINVAL;
  const FatEntry dir = dir_of(file.dir);
  FatEntry old;
  const bool taken = lookup_stored(dir, n11, old) == 0;
  if (taken && !replace) return -EEXIST;
  if (taken && old.is_dir()) return -EISDIR;
  // A new name may be held; a replace goes out at once, as the old clusters are freed.
  std::optional<Unheld> unheld;
  if (taken) {
    unheld.emplace(*this);
    if (unheld->status() < 0) return unheld->status();
  }
  // The new clusters first: an interruption before the entry leaves them lost, never a file
  // that points at free space.
  int r = write_fat();
  if (r < 0) return r;
  if (!taken) {
    FatEntry e = file;
    r = insert(dir, n11, e);
    if (r < 0) return r;
    file = e;
    return 0;
  }
  // The old file's slot takes the new file; the old clusters are freed after.
  FatEntry e = file;
  std::memcpy(e.name, old.name, 11);
  e.dir = old.dir;
  e.index = old.index;
  r = write_entry(e);
  if (r < 0) return r;
  file = e;
  // The old clusters are freed only once no entry points at them.
  if (old.cluster != 0 && old.cluster != e.cluster) free_chain(old.cluster);
  return write_fat();
}

// Gives back the clusters of a file that was never named. A file that has a slot is left alone.
int FatVolume::drop_unnamed(const FatEntry& file) {
  if (file.has_slot() || file.cluster == 0) return 0;
  free_chain(file.cluster);
  return write_fat();
}

int FatVolume::make_dir(const FatEntry& dir, std::string_view name, uint16_t time,
                        uint16_t date, FatEntry& out) {
  if (int r = check_writable()) return r;
  if (!dir.is_dir()) return -ENOTDIR;
  Unheld unheld(*this);
  if (unheld.status() < 0) return unheld.status();
  uint8_t n11[11];
  if (make_fat_name(name, n11) < 0) return -EINVAL;
  FatEntry probe;
  // Checked before anything is allocated, so a name in use costs no cluster.
  if (lookup(dir, name, probe) == 0) return -EEXIST;
  std::vector<uint32_t> fresh;
  int r = allocate(1, fresh);
  if (r < 0) return r;
  uint32_t c = fresh[0];
  // The cluster may have belonged to another directory before; a listing or bytes still kept under
  // its number would be taken for the new directory's.
  forget_dir(c);
  // The new directory's cluster with "." and "..", then its FAT entry, then the entry.
  std::vector<uint8_t> z(cluster_bytes_, 0);
  FatEntry dot;
  std::memset(dot.name, ' ', 11);
  dot.name[0] = '.';
  dot.attr = FAT_DIRECTORY;
  dot.time = time;
  dot.date = date;
  dot.cluster = c;
  encode_entry(dot, type_, &z[0]);
  dot.name[1] = '.';
  // ".." holds 0 when the parent is the root, on FAT32 too, where the root has a cluster number of
  // its own.
  dot.cluster = dir.is_root ? 0 : dir.cluster;
  encode_entry(dot, type_, &z[32]);
  r = disk_->write(cluster_off(c), z.data(), z.size());
  if (r < 0) return r;
  fat_set(c, eoc());
  --free_clusters_;
  r = write_fat();
  if (r < 0) return r;
  FatEntry e;
  e.attr = FAT_DIRECTORY;
  e.time = time;
  e.date = date;
  e.cluster = c;
  r = insert(dir, n11, e);
  if (r < 0) {
    // The cluster is already in the FAT but no entry leads to it, so it is given back.
    free_chain(c);
    write_fat();
    return r;
  }
  parent_[c] = dir_key(dir);
  out = e;
  return 0;
}

// Frees an entry's slot together with its long name, but not its clusters. For an entry in slot 7
// with long-name parts in 5 and 6, the slots are marked in the order 7, 6, 5 and free_from drops
// to 5 at most. Stopping half way leaves only long-name parts, which listings skip.
int FatVolume::free_entry_slots(const FatEntry& e) {
  DirBytes* d = nullptr;
  int r = dir_bytes(dir_of(e.dir), d);
  if (r < 0) return r;
  // The entry, then the long-name slots just before it.
  uint8_t mark = kFree;
  uint32_t lowest = e.index;
  r = write_slot(*d, e.index, 0, &mark, 1);
  for (uint32_t i = e.index; r == 0 && i-- > 0;) {
    const uint8_t* s = &d->bytes[static_cast<size_t>(i) * 32];
    if (s[11] != kLfn || s[0] == kFree || s[0] == 0) break;
    r = write_slot(*d, i, 0, &mark, 1);
    lowest = i;
  }
  if (r < 0) {
    forget_dir(e.dir);
    return r;
  }
  d->free_from = std::min(d->free_from, lowest);
  auto hit = cache_.find(e.dir);
  if (hit != cache_.end()) hit->second.erase(e.index);
  return 0;
}

// The entry goes before its clusters, so an interruption between the two leaves lost clusters and
// not an entry that points at free space.
int FatVolume::remove(const FatEntry& file) {
  if (int r = check_writable()) return r;
  if (file.is_root) return -EBUSY;
  if (file.is_dir()) return -EISDIR;
  Unheld unheld(*this);
  if (unheld.status() < 0) return unheld.status();
  int r = free_entry_slots(file);
  if (r < 0) return r;
  free_chain(file.cluster);
  return write_fat();
}

int FatVolume::remove_dir(const FatEntry& dir) {
  if (int r = check_writable()) return r;
  if (dir.is_root) return -EBUSY;
  if (!dir.is_dir()) return -ENOTDIR;
  Unheld unheld(*this);
  if (unheld.status() < 0) return unheld.status();
  std::vector<FatEntry> inside;
  int r = list(dir, inside);
  if (r < 0) return r;
  // The dot entries, long-name parts and labels are not in the listing, so a directory that holds
  // nothing else counts as empty.
  if (!inside.empty()) return -ENOTEMPTY;
  r = free_entry_slots(dir);
  if (r < 0) return r;
  // If the parent stayed recorded, a later directory that reuses this cluster elsewhere would be
  // taken by leads_back() for a damaged one.
  parent_.erase(dir.cluster);
  forget_dir(dir.cluster);
  free_chain(dir.cluster);
  return write_fat();
}

// Within one directory the entry keeps its slot; otherwise it gets a new slot in `to_dir`. The
// clusters stay where they are in both cases. `out` is the entry to use from then on, as `from`
// may name a freed slot.
int FatVolume::rename(const FatEntry& from, const FatEntry& to_dir, std::string_view name,
                      FatEntry& out) {
  if (int r = check_writable()) return r;
  if (from.is_root || !to_dir.is_dir()) return -EINVAL;
  Unheld unheld(*this);
  if (unheld.status() < 0) return unheld.status();
  uint8_t n11[11];
  if (make_fat_name(name, n11) < 0) return -EINVAL;
  uint32_t to_key = dir_key(to_dir);
  bool same_dir = to_key == from.dir;
  if (from.is_dir() && !same_dir) {
    // A directory cannot move below itself.
    FatEntry up = to_dir;
    // Climbs from the target to the root through the ".." entries, which are in the second slot of
    // each directory. The step limit ends the climb if damaged entries form a ring.
    for (int guard = 0; !up.is_root && guard < 4096; ++guard) {
      if (up.cluster == from.cluster) return -EINVAL;
      std::vector<uint8_t> bytes;
      std::vector<Span> spans;
      if (read_dir(up, bytes, spans) < 0 || bytes.size() < 64) break;
      uint32_t parent = le16(&bytes[32 + 26]) |
                        (type_ == FatType::Fat32 ? static_cast<uint32_t>(le16(&bytes[32 + 20])) << 16 : 0);
      up = FatEntry{};
      up.attr = FAT_DIRECTORY;
      up.cluster = parent;
      up.is_root = parent == 0 || (type_ == FatType::Fat32 && parent == root_cluster_);
    }
  }
  if (same_dir) {
    DirEntries* listed = nullptr;
    if (int r = dir_entries(to_dir, listed); r < 0) return r;
    // The entry's own slot is passed over, so a new name that is stored the same as the old one,
    // such as "a.txt" for "A.TXT", is accepted.
    for (const FatEntry& x : listed->list)
      if (x.index != from.index && std::memcmp(x.name, n11, 11) == 0) return -EEXIST;
    FatEntry e = from;
    std::memcpy(e.name, n11, 11);
    // Long-name slots would no longer match the new name.
    DirBytes* d = nullptr;
    int r = dir_bytes(to_dir, d);
    if (r < 0) return r;
    uint8_t mark = kFree;
    for (uint32_t i = from.index; i-- > 0;) {
      const uint8_t* s = &d->bytes[static_cast<size_t>(i) * 32];
      if (s[11] != kLfn || s[0] == kFree || s[0] == 0) break;
      r = write_slot(*d, i, 0, &mark, 1);
      if (r < 0) {
        forget_dir(to_key);
        return r;
      }
      d->free_from = std::min(d->free_from, i);
    }
    // The name is written as given: the case flags of the old name (byte 0x0C) no longer apply.
    r = write_entry(e, true);
    if (r < 0) return r;
    out = e;
    return 0;
  }
  // Another directory: the new entry first, then the old one freed (the data stays put).
  FatEntry e = from;
  // An interruption between the two steps leaves the file under both names rather than under none.
  int r = insert(to_dir, n11, e);
  if (r < 0) return r;
  r = free_entry_slots(from);
  if (r < 0) return r;
  if (from.is_dir()) {
    // ".." of the moved directory names its new parent.
    uint8_t s[32];
    uint64_t at = cluster_off(from.cluster) + 32;
    r = disk_->read(at, s, 32);
    if (r < 0) return r;
    uint32_t parent = to_dir.is_root ? 0 : to_dir.cluster;
    put16(&s[26], parent & 0xFFFF);
    if (type_ == FatType::Fat32) put16(&s[20], parent >> 16);
    // This write goes straight to the disk, past raw_, so the kept bytes with the old parent must
    // be dropped.
    forget_dir(from.cluster);
    r = disk_->write(at, s, 32);
    if (r < 0) return r;
    parent_[from.cluster] = to_key;
  }
  out = e;
  return 0;
}

int FatVolume::set_attr(FatEntry& e, uint8_t attr) {
  if (int r = check_writable()) return r;
  if (e.is_root) return -EINVAL;
  std::optional<Unheld> unheld;
  if (e.has_slot()) {
    unheld.emplace(*this);
    if (unheld->status() < 0) return unheld->status();
  }
  // The directory bit always comes from the entry itself, so an attribute change cannot turn a
  // file into a directory or back.
  e.attr = static_cast<uint8_t>((attr & ~(FAT_DIRECTORY | FAT_LABEL)) | (e.attr & FAT_DIRECTORY));
  return write_entry(e);
}

int FatVolume::set_time(FatEntry& e, uint16_t time, uint16_t date) {
  if (int r = check_writable()) return r;
  if (e.is_root) return -EINVAL;
  std::optional<Unheld> unheld;
  if (e.has_slot()) {
    unheld.emplace(*this);
    if (unheld->status() < 0) return unheld->status();
  }
  e.time = time;
  e.date = date;
  return write_entry(e);
}

// The label entry in the root comes first; the boot sector's field is used only when there is
// none. "NO NAME" there means no label and gives an empty string.
int FatVolume::label(std::string& out) {
  out.clear();
  FatEntry r0 = root();
  std::vector<uint8_t> bytes;
  std::vector<Span> spans;
  int r = read_dir(r0, bytes, spans);
  if (r < 0) return r;
  for (uint32_t i = 0; i * 32 < bytes.size(); ++i) {
    const uint8_t* s = &bytes[i * 32];
    if (s[0] == 0) break;
    if (s[0] == kFree || s[11] == kLfn || !(s[11] & FAT_LABEL)) continue;
    out.assign(reinterpret_cast<const char*>(s), 11);
    if (!out.empty() && static_cast<uint8_t>(out[0]) == 0x05) out[0] = static_cast<char>(0xE5);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return 0;
  }
  if (label_in_bpb_) {
    // The label field lies further back on FAT32, whose boot sector has more fields before it.
    size_t at = type_ == FatType::Fat32 ? 0x47 : 0x2B;
    out.assign(reinterpret_cast<const char*>(&boot_[at]), 11);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out == "NO NAME") out.clear();
  }
  return 0;
}

// An empty text removes the label; otherwise the existing label slot is used again or a free one
// is taken. The boot sector's field is changed along with it when there is one.
int FatVolume::set_label(std::string_view text) {
  if (int r = check_writable()) return r;
  Unheld unheld(*this);
  if (unheld.status() < 0) return unheld.status();
  // raw_ also carries the marks of held sectors, so it may be cleared only after the hold has been
  // dealt with above.
  cache_.clear();
  raw_.clear();
  // The root's slots are written here directly: what was held of them is read again after.
  struct Forget {
    FatVolume* v;
    ~Forget() {
      v->cache_.clear();
      v->raw_.clear();
    }
  } forget{this};
  uint8_t n11[11];
  std::memset(n11, ' ', 11);
  if (text.size() > 11) return -EINVAL;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    // The second byte of a double-byte character is taken as it is; tested alone, it could look
    // like a forbidden character or a lowercase letter.
    bool trail = sjis::is_trail_at(text, i);
    if (!trail && (forbidden(c) || c == '.')) return -EINVAL;
    n11[i] = (!trail && c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
  }
  if (n11[0] == 0xE5) n11[0] = 0x05;
  FatEntry r0 = root();
  std::vector<uint8_t> bytes;
  std::vector<Span> spans;
  int r = read_dir(r0, bytes, spans);
  if (r < 0) return r;
  int found = -1;
  for (uint32_t i = 0; i * 32 < bytes.size(); ++i) {
    const uint8_t* s = &bytes[i * 32];
    if (s[0] == 0) break;
    if (s[0] != kFree && s[11] != kLfn && (s[11] & FAT_LABEL)) {
      found = static_cast<int>(i);
      break;
    }
  }
  if (text.empty()) {
    if (found >= 0) {
      uint8_t mark = kFree;
      r = disk_->write(slot_off(spans, static_cast<uint32_t>(found)), &mark, 1);
      if (r < 0) return r;
    }
  } else {
    uint32_t index = 0;
    if (found >= 0) {
      index = static_cast<uint32_t>(found);
    } else {
      r = free_slot(r0, index);
      if (r < 0) return r;
      // `spans` is a copy from before free_slot() added a cluster, and slot_off() would not find
      // the new slot in it.
      if (index * 32 >= bytes.size()) {
        r = read_dir(r0, bytes, spans);  // the root grew
        if (r < 0) return r;
      }
    }
    uint8_t s[32] = {};
    std::memcpy(s, n11, 11);
    s[11] = FAT_LABEL;
    r = disk_->write(slot_off(spans, index), s, 32);
    if (r < 0) return r;
  }
  if (label_in_bpb_) {
    size_t at = type_ == FatType::Fat32 ? 0x47 : 0x2B;
    if (text.empty()) std::memcpy(&boot_[at], "NO NAME    ", 11);
    else std::memcpy(&boot_[at], n11, 11);
    // In the boot sector 0xE5 has no special meaning, so the substitute byte is only for the
    // directory slot.
    if (boot_[at] == 0x05) boot_[at] = 0xE5;
    r = disk_->write(base_ + at, &boot_[at], 11);
    if (r < 0) return r;
    // FAT32 keeps a copy of the boot sector that must stay the same.
    if (type_ == FatType::Fat32 && backup_boot_ != 0 && backup_boot_ != 0xFFFF && backup_boot_ < reserved_) {
      r = disk_->write(base_ + static_cast<uint64_t>(backup_boot_) * bps_ + at, &boot_[at], 11);
      if (r < 0) return r;
    }
  }
  return 0;
}

// Writes what is held and, on FAT32, the free-cluster figures. Durable::No does nothing more and
// leaves a hold untouched; Now and Later write even during a hold and then ask the disk to make it
// durable, Later without waiting.
int FatVolume::flush(Durable durable) {
  if (read_only_) return 0;
  if (holding_ && durable == Durable::No) return 0;  // FSInfo too goes out with what is held
  int r = write_held();
  if (r < 0) return r;
  if (type_ == FatType::Fat32 && fsinfo_ != 0 && fsinfo_ != 0xFFFF && fsinfo_ < reserved_) {
    std::vector<uint8_t> s(bps_);
    uint64_t at = base_ + static_cast<uint64_t>(fsinfo_) * bps_;
    r = disk_->read(at, s.data(), s.size());
    if (r < 0) return r;
    // Both marks must be there before the sector is changed, so a wrong FSInfo number in the boot
    // sector does not get other data overwritten.
    if (le32(&s[0]) == 0x41615252 && le32(&s[0x1E4]) == 0x61417272) {
      put32(&s[0x1E8], free_clusters_);
      put32(&s[0x1EC], next_free_);
      r = disk_->write(at, s.data(), s.size());
      if (r < 0) return r;
    }
  }
  if (durable == Durable::Later) disk_->flush_later();
  return durable == Durable::Now ? disk_->flush() : 0;
}

}  // namespace qv::image
