/*
 * Recognises a disk image by its contents and size, presents its sectors as one linear disk, and
 * finds the FAT partitions on it. open_container() reads the head of the file once and hands it to
 * the probes, those with a signature or a checkable header first and the loosest test last; the
 * first that accepts fills the Container. find_partitions() then works on that Container: its
 * kind, floppy flag and geometry decide which partition tables are tried and how their entries
 * become byte offsets. Both return 0 or a negative errno with the reason in `why`.
 */
#include "platform/image/container.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/image/internal/le_bytes.h"

namespace qv::image {
namespace {

using le_bytes::le16;
using le_bytes::le32;

// v - 1 flips the lowest set bit and those below it, so the AND is 0 only when a single bit was
// set (1024 & 1023). Zero has no set bit and is refused separately.
bool pow2(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// `bytes` is the size of the whole file, header included: 1261824 is 256 + 1024 * 8 * 2 * 77. The
// geometry is given as sector size, sectors, heads, cylinders.
struct RawSize {
  uint64_t bytes;
  Geometry geo;
  uint32_t header;
};
// Headerless floppies, and the 256-byte-header 2HD images (DIP, FIM).
constexpr RawSize kRawFloppies[] = {
    {1261568, {1024, 8, 2, 77}, 0}, {1474560, {512, 18, 2, 80}, 0},
    {1228800, {512, 15, 2, 80}, 0}, {737280, {512, 9, 2, 80}, 0},
    {655360, {512, 8, 2, 80}, 0},   {1261824, {1024, 8, 2, 77}, 256},
};

// A file shorter than n gives a shorter head, and an empty one gives an empty head and 0. Each
// probe therefore checks h.size() before it indexes the head.
int read_head(ImageFile& f, std::vector<uint8_t>& head, size_t n) {
  head.assign(std::min<uint64_t>(n, f.size()), 0);
  return head.empty() ? 0 : f.pread(0, head.data(), head.size());
}

// FDI and HDI share one header: 0, type, header size, data size, SS, S, H, C.
bool try_anex(std::shared_ptr<ImageFile> f, const std::vector<uint8_t>& h, Container& c) {
  if (h.size() < 32 || le32(&h[0]) != 0) return false;
  uint32_t type = le32(&h[4]), hdr = le32(&h[8]), data = le32(&h[12]);
  Geometry g{le32(&h[16]), le32(&h[20]), le32(&h[24]), le32(&h[28])};
  if (hdr < 32 || !pow2(g.sector_size) || g.sector_size < 128 || g.sector_size > 16384) return false;
  if (g.sectors == 0 || g.heads == 0 || g.cylinders == 0) return false;
  uint64_t body = static_cast<uint64_t>(g.sector_size) * g.sectors * g.heads * g.cylinders;
  // The stored data size must agree with the geometry, which stands in for the signature this
  // header lacks. Bytes after the body are allowed here, but then the image does not count as a
  // floppy.
  if (body != data || f->size() < hdr + body) return false;
  // A floppy has two heads, fewer than 128 cylinders and exactly fills the file.
  bool floppy = g.heads == 2 && g.cylinders < 128 && f->size() == hdr + body && type != 0;
  c.kind = floppy ? "FDI" : "HDI";
  c.floppy = floppy;
  c.geo = g;
  c.disk = make_linear_disk(f, hdr, body);
  return true;
}

bool try_nhd(std::shared_ptr<ImageFile> f, const std::vector<uint8_t>& h, Container& c) {
  if (h.size() < 0x120 || std::memcmp(h.data(), "T98HDDIMAGE.R0\0", 15) != 0) return false;
  uint32_t hdr = le32(&h[0x110]);
  // The header stores these fields in the reverse order of Geometry: cylinders first, sector size
  // last.
  Geometry g{le16(&h[0x11C]), le16(&h[0x11A]), le16(&h[0x118]), le32(&h[0x114])};
  uint64_t body = static_cast<uint64_t>(g.sector_size) * g.sectors * g.heads * g.cylinders;
  if (hdr < 0x120 || body == 0 || !pow2(g.sector_size) || f->size() < hdr + body) return false;
  c.kind = "NHD";
  c.geo = g;
  c.disk = make_linear_disk(f, hdr, body);
  return true;
}

bool try_vhd98(std::shared_ptr<ImageFile> f, const std::vector<uint8_t>& h, Container& c) {
  if (h.size() < 0xDC || std::memcmp(h.data(), "VHD1.", 5) != 0) return false;
  Geometry g{le16(&h[0x8E]), h[0x90], h[0x91], le16(&h[0x92])};
  // The header counts sectors, not bytes; the product is taken in 64 bits so that the 4 GiB limit
  // below can be tested.
  uint64_t total = static_cast<uint64_t>(le32(&h[0x94])) * g.sector_size;
  if (!pow2(g.sector_size) || g.sector_size < 128 || g.sector_size > 4096 || total == 0 ||
      total > (4ull << 30))
    return false;
  // The tail of a lazily allocated image is not in the file: it reads as zeros and is written
  // when needed. A total beyond what the geometry can address is not believed.
  const uint64_t geometry = static_cast<uint64_t>(g.sector_size) * g.sectors * g.heads * g.cylinders;
  // A geometry with a zero field gives a product of 0 and is not compared.
  if (geometry != 0 && total > geometry) return false;
  c.kind = "HDD";
  c.geo = g;
  c.disk = make_linear_disk(f, 0xDC, total);
  return true;
}

bool try_thd(std::shared_ptr<ImageFile> f, const std::vector<uint8_t>& h, Container& c) {
  if (h.size() < 256) return false;
  uint32_t cyl = le32(&h[0]);
  if (cyl == 0 || cyl > 0xFFFF) return false;
  // There is no signature, so the zero padding and the exact file size together identify the
  // format. With 615 cylinders the file must have 256 + 256 * 33 * 8 * 615 = 41564416 bytes.
  for (size_t i = 4; i < 256; ++i)
    if (h[i] != 0) return false;
  Geometry g{256, 33, 8, cyl};
  uint64_t body = 256ull * 33 * 8 * cyl;
  if (f->size() != 256 + body) return false;
  c.kind = "THD";
  c.geo = g;
  c.disk = make_linear_disk(f, 256, body);
  return true;
}

// D88: a header with the disk size and 164 track offsets, then sector records of a 16-byte ID
// and the data; sectors of a track may come in any order.
bool try_d88(std::shared_ptr<ImageFile> f, const std::vector<uint8_t>& h, Container& c) {
  // 0x2B0 is the end of the track table: 0x20 + 164 * 4.
  if (h.size() < 0x2B0) return false;
  for (int i = 0x11; i < 0x1A; ++i)
    if (h[i] != 0) return false;
  uint8_t media = h[0x1B];
  if (media != 0x00 && media != 0x10 && media != 0x20 && media != 0x30 && media != 0x40)
    return false;
  uint32_t disk_size = le32(&h[0x1C]);
  // The file may be longer than the disk size in the header; whatever follows is ignored, and all
  // offsets below are checked against disk_size.
  if (disk_size < 0x2B0 || disk_size > f->size()) return false;
  bool single_sided = media == 0x30 || media == 0x40;
  uint32_t offsets[164];
  int last = -1;
  for (int t = 0; t < 164; ++t) {
    offsets[t] = le32(&h[0x20 + 4 * t]);
    // Offset 0 marks a track that is absent. Such a gap still keeps its place in the numbering, as
    // `last` is the highest track present and not a count.
    if (offsets[t] != 0) {
      if (offsets[t] < 0x20 || offsets[t] >= disk_size) return false;
      last = t;
    }
  }
  if (last < 0) return false;
  // Read every track's sector records.
  struct Rec { uint8_t r; uint64_t data; uint32_t size; };
  std::vector<std::vector<Rec>> tracks(last + 1);
  uint32_t ss = 0, spt = 0;
  for (int t = 0; t <= last; ++t) {
    if (offsets[t] == 0) continue;
    uint64_t at = offsets[t];
    uint8_t id[16];
    if (at + 16 > disk_size || f->pread(at, id, 16) < 0) return false;
    // The first record's ID gives the number of sectors in the track, and the loop then reads that
    // same record again as sector 0 of the count.
    uint32_t n = le16(&id[4]);
    if (n == 0 || n > 64) return false;
    for (uint32_t i = 0; i < n; ++i) {
      if (at + 16 > disk_size || f->pread(at, id, 16) < 0) return false;
      uint32_t size = le16(&id[14]);
      if (at + 16 + size > disk_size) return false;
      tracks[t].push_back(Rec{id[2], at + 16, size});
      // The first nonzero sector size found becomes that of the whole disk.
      if (ss == 0) ss = size;
      at += 16 + size;
    }
    // The highest sector number counts, not the number of records, so that a track with missing
    // sectors keeps the others in their places.
    for (const Rec& r : tracks[t]) spt = std::max<uint32_t>(spt, r.r);
  }
  if (ss == 0 || !pow2(ss) || spt == 0) return false;
  // Maps each logical sector to the file offset of its data. With 8 sectors per track, sector 3 of
  // track 1 lands at 1 * 8 + 3 - 1 = 10. Sectors that are missing or of another size leave their
  // entry 0, and of two records with the same number the later one wins.
  std::vector<uint64_t> map(static_cast<size_t>(last + 1) * spt, 0);
  for (int t = 0; t <= last; ++t)
    for (const Rec& r : tracks[t])
      if (r.r >= 1 && r.r <= spt && r.size == ss) map[static_cast<size_t>(t) * spt + r.r - 1] = r.data;
  c.kind = "D88";
  c.floppy = true;
  c.write_protected = h[0x1A] == 0x10;
  // Tracks alternate between the two heads, so the cylinder count is rounded up: a last track of
  // 152 or 153 gives 77.
  c.geo = Geometry{ss, spt, single_sided ? 1u : 2u,
                   static_cast<uint32_t>(single_sided ? last + 1 : (last + 2) / 2)};
  c.disk = make_mapped_disk(f, ss, std::move(map), c.write_protected);
  return true;
}

}  // namespace

// Tests whether the fields of a FAT boot sector are plausible: a known first byte, power-of-two
// sector and cluster sizes, one to four FATs and a valid media byte. The 16-bit total and FAT size
// are used when nonzero, else their 32-bit counterparts, as FAT32 needs. The 55 AA mark is not
// required.
bool looks_like_boot_sector(const uint8_t* s, size_t n) {
  if (n < 512) return false;
  if (!(s[0] == 0xEB || s[0] == 0xE9 || s[0] == 0x60)) return false;
  uint32_t bps = le16(&s[0x0B]);
  uint8_t spc = s[0x0D];
  if (!pow2(bps) || bps < 128 || bps > 4096 || !pow2(spc)) return false;
  if (le16(&s[0x0E]) == 0 || s[0x10] == 0 || s[0x10] > 4) return false;
  uint32_t total = le16(&s[0x13]) ? le16(&s[0x13]) : le32(&s[0x20]);
  uint32_t fatsz = le16(&s[0x16]) ? le16(&s[0x16]) : le32(&s[0x24]);
  return total != 0 && fatsz != 0 && (s[0x15] >= 0xF8 || s[0x15] == 0xF0);
}

int open_container(std::shared_ptr<ImageFile> file, Container& out, std::string& why) {
  std::vector<uint8_t> h;
  int r = read_head(*file, h, 4096);
  if (r < 0) {
    why = "the image cannot be read";
    return r;
  }
  if (h.size() >= 16 && (std::memcmp(h.data(), "T98FDDIMAGE.R0", 14) == 0 ||
                         std::memcmp(h.data(), "T98FDDIMAGE.R1", 14) == 0)) {
    why = "NFD images are not supported";
    return -ENOTSUP;
  }
  // The probes write to c only after their last check, so one that refuses leaves it untouched for
  // the next.
  Container c;
  if (try_nhd(file, h, c) || try_vhd98(file, h, c) || try_anex(file, h, c) ||
      try_d88(file, h, c)) {
    out = std::move(c);
    return 0;
  }
  for (const RawSize& rs : kRawFloppies) {
    if (file->size() == rs.bytes) {
      c.kind = rs.header ? "DIP" : "raw floppy";
      c.floppy = true;
      c.geo = rs.geo;
      c.disk = make_linear_disk(file, rs.header, rs.bytes - rs.header);
      out = std::move(c);
      return 0;
    }
  }
  if (try_thd(file, h, c)) {
    out = std::move(c);
    return 0;
  }
  // A raw hard disk: a partition table or a boot sector at byte 0.
  if (h.size() >= 512 && ((h[510] == 0x55 && h[511] == 0xAA) ||
                          looks_like_boot_sector(h.data(), h.size()))) {
    c.kind = "raw disk";
    // The file tells nothing about sectors, heads and cylinders, so they stay 0. The size is
    // rounded down to whole sectors: 1000000 bytes become 999936.
    c.geo = Geometry{512, 0, 0, 0};
    c.disk = make_linear_disk(file, 0, file->size() - file->size() % 512);
    out = std::move(c);
    return 0;
  }
  why = "not a disk image of a known format";
  return -EINVAL;
}

int find_partitions(const Container& c, std::vector<Partition>& out, std::string& why) {
  out.clear();
  Disk& d = *c.disk;
  uint64_t disk_size = d.size();
  if (c.floppy) {
    out.push_back(Partition{1, 0, disk_size, {}, {}});
    return 0;
  }
  uint32_t ss = c.geo.sector_size;
  // At least 512 bytes are read even when sectors are 256 bytes long, because the boot sector and
  // partition table tests reach byte 511.
  std::vector<uint8_t> s0(std::max<uint32_t>(ss, 512));
  if (disk_size < s0.size() || d.read(0, s0.data(), s0.size()) < 0) {
    why = "the disk's first sector cannot be read";
    return -EIO;
  }
  // PC-98: the NEC IPL carries "IPL1" at byte 4 and its table is the second disk sector. A
  // table without the mark is accepted when an entry points at a boot sector.
  bool pc98_container = c.kind == "HDI" || c.kind == "NHD" || c.kind == "THD" || c.kind == "HDD";
  if (pc98_container || std::memcmp(&s0[4], "IPL1", 4) == 0) {
    std::vector<uint8_t> table(ss);
    if (d.read(ss, table.data(), ss) == 0) {
      // Entries take 32 bytes and the table one sector: 256-byte sectors hold 8 entries, 512-byte
      // and larger ones 16.
      uint32_t entries = std::min<uint32_t>(16, ss / 32);
      int number = 0;
      for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = &table[i * 32];
        bool empty = std::all_of(e, e + 32, [](uint8_t b) { return b == 0; });
        if (empty) continue;
        uint32_t sector = e[8], head = e[9], cyl = le16(&e[10]);
        // The sector number counts from 0 here. With 8 heads and 33 sectors, cylinder 1, head 0,
        // sector 0 is LBA 264, or byte 67584 with 256-byte sectors.
        uint64_t lba = (static_cast<uint64_t>(cyl) * c.geo.heads + head) * c.geo.sectors + sector;
        uint64_t off = lba * ss;
        uint32_t ecyl = le16(&e[14]);
        // The end cylinder belongs to the partition, hence the + 1.
        uint64_t end = static_cast<uint64_t>(ecyl + 1) * c.geo.heads * c.geo.sectors * ss;
        // The system byte names the file system; a FAT boot sector counts as well.
        const uint8_t sid = e[1] & 0x7F;
        const bool fat_sid = sid == 0x01 || sid == 0x11 || sid == 0x21 || sid == 0x61;
        std::vector<uint8_t> boot(512);
        const bool boot_ok = off + 512 <= disk_size && d.read(off, boot.data(), 512) == 0 &&
                             looks_like_boot_sector(boot.data(), 512);
        if (!boot_ok && !fat_sid) continue;  // another system's partition
        std::string name(reinterpret_cast<const char*>(&e[16]), 16);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        // Only entries that get this far take a number, so skipped ones leave no gap. Damaged
        // partitions are listed too, with the reason in `problem`.
        Partition p{++number, off, 0, name, {}};
        if (off >= disk_size) {
          p.problem = "the partition lies beyond the end of the disk";
        } else {
          end = std::min(end, disk_size);
          // An end at or before the start is useless, so the partition is taken to reach the end
          // of the disk.
          if (end <= off) end = disk_size;
          p.size = end - off;
          if (!boot_ok) p.problem = "the partition's boot sector is damaged";
        }
        out.push_back(p);
      }
      if (!out.empty()) return 0;
    }
  }
  // This must come before the partition table test: a FAT boot sector usually ends in 55 AA as
  // well, and its boot code would be read as table entries.
  if (looks_like_boot_sector(s0.data(), s0.size())) {  // no table: the disk is one volume
    out.push_back(Partition{1, 0, disk_size, {}, {}});
    return 0;
  }
  if (s0[510] == 0x55 && s0[511] == 0xAA) {
    int number = 0;
    auto is_fat = [](uint8_t t) {
      return t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0E || t == 0x0B || t == 0x0C;
    };
    auto add = [&](uint64_t lba, uint64_t count) {
      uint64_t off = lba * 512, size = count * 512;
      if (off >= disk_size) {
        out.push_back(Partition{++number, off, 0, {}, "the partition lies beyond the end of the disk"});
        return;
      }
      size = std::min(size, disk_size - off);
      out.push_back(Partition{++number, off, size, {}, {}});
    };
    uint64_t ext_base = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t* e = &s0[0x1BE + 16 * i];
      uint8_t type = e[4];
      uint32_t lba = le32(&e[8]), count = le32(&e[12]);
      if (is_fat(type) && count) add(lba, count);
      // Only the first extended partition is followed.
      if ((type == 0x05 || type == 0x0F) && ext_base == 0) ext_base = lba;
    }
    // The logical drives of the extended partition, one EBR after another (bounded, so a
    // looping chain cannot hold the program).
    uint64_t ebr = ext_base;
    std::vector<uint8_t> sec(512);
    for (int guard = 0; ebr != 0 && guard < 128; ++guard) {
      if (ebr * 512 >= disk_size || d.read(ebr * 512, sec.data(), 512) < 0) break;
      if (sec[510] != 0x55 || sec[511] != 0xAA) break;
      const uint8_t* e0 = &sec[0x1BE];
      const uint8_t* e1 = &sec[0x1CE];
      // The two entries count from different places: the drive's start from its own EBR, the next
      // EBR from the start of the extended partition. With ext_base 1000, a start of 63 in the
      // first EBR means sector 1063, and a link of 5000 means sector 6000.
      if (is_fat(e0[4]) && le32(&e0[12])) add(ebr + le32(&e0[8]), le32(&e0[12]));
      uint32_t next = le32(&e1[8]);
      if (next == 0 || (e1[4] != 0x05 && e1[4] != 0x0F)) break;
      ebr = ext_base + next;
    }
    if (!out.empty()) return 0;
  }
  why = "no FAT partition on the disk";
  return -ENOENT;
}

}  // namespace qv::image
