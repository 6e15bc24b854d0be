/*
 * Compares the header of a module file with the class, byte order and machine picked by the
 * preprocessor at build time, then walks the program header table and bounds its load and dynamic
 * segments by the file size. The order matters: each read relies on the size checks made before
 * it.
 */
#include "platform/dos/elf_check.h"

#include <elf.h>
#include <endian.h>

#include <cstdint>
#include <cstring>

namespace qv::dos {
namespace {

#if defined(__x86_64__)
constexpr uint16_t MACHINE = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t MACHINE = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t MACHINE = EM_386;
#elif defined(__arm__)
constexpr uint16_t MACHINE = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t MACHINE = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t MACHINE = EM_PPC64;
#elif defined(__s390x__)
constexpr uint16_t MACHINE = EM_S390;
#else
#error "the ELF machine of this build is not known"
#endif

#if UINTPTR_MAX > 0xFFFFFFFFu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
constexpr unsigned char CLASS = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
constexpr unsigned char CLASS = ELFCLASS32;
#endif

#if __BYTE_ORDER == __LITTLE_ENDIAN
constexpr unsigned char DATA = ELFDATA2LSB;
#else
constexpr unsigned char DATA = ELFDATA2MSB;
#endif

// offset + length within size, without overflow.
bool inside(uint64_t offset, uint64_t length, uint64_t size) {
  // Subtracting avoids a sum that could wrap: offset 10, length 5, size 12 gives 5 <= 2, so false.
  return offset <= size && length <= size - offset;
}

}  // namespace

bool elf_object_fits(std::string_view file) {
  Ehdr eh;
  if (file.size() < sizeof eh) return false;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != CLASS ||
      eh.e_ident[EI_DATA] != DATA || eh.e_ident[EI_VERSION] != EV_CURRENT)
    return false;
  if (eh.e_type != ET_DYN || eh.e_machine != MACHINE || eh.e_version != EV_CURRENT) return false;
  // The loop steps by sizeof(Phdr), so another entry size would misread the table. PN_XNUM means
  // that the real count is stored elsewhere, which is not followed.
  if (eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM) return false;
  const uint64_t size = file.size();
  if (!inside(eh.e_phoff, static_cast<uint64_t>(eh.e_phnum) * sizeof(Phdr), size)) return false;
  bool loads = false;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Phdr ph;
    // Copied out because the table may lie at an unaligned offset.
    std::memcpy(&ph, file.data() + eh.e_phoff + static_cast<uint64_t>(i) * sizeof ph, sizeof ph);
    if (ph.p_type != PT_LOAD && ph.p_type != PT_DYNAMIC) continue;
    // A segment may be larger in memory than in the file (zero-filled data), never smaller.
    if (!inside(ph.p_offset, ph.p_filesz, size) || ph.p_filesz > ph.p_memsz) return false;
    if (ph.p_type == PT_LOAD) loads = true;
  }
  return loads;
}

}  // namespace qv::dos
