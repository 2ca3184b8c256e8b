/*
 * Writes an ELF64 core file of a process whose threads the caller has already stopped. The
 * mappings come from /proc/PID/smaps. The notes combine process-wide records (NT_PRPSINFO,
 * NT_AUXV, NT_FILE) with per-thread status and register sets read through PTRACE_GETREGSET.
 * writeCoreFile lays out, in order: the ELF header, one PT_NOTE and one PT_LOAD per mapping, an
 * optional section header holding the real segment count, the notes, and then page-aligned memory
 * data. It sizes the file with ftruncate first, so every byte range it never writes (all-zero
 * chunks, unreadable pages, untouched mappings) reads back as zero. Memory is copied from
 * /proc/PID/mem in 1 MiB chunks.
 */
#include "tools/procdump/core_writer.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/procfs.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "tools/common/tool_common.h"

namespace usorn::tools {

namespace {

#if defined(__x86_64__)
// e_machine follows the build architecture; any other target fails to compile.
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "core files are written for x86-64 and AArch64 only"
#endif

// Size of each /proc/PID/mem read and of the shared copy buffer.
constexpr size_t kChunk = 1 << 20;

// One smaps entry: its range, permissions, file offset, path, resident and swapped kB, and the
// VmFlags that decide whether its bytes are dumped.
struct Mapping {
    uint64_t start = 0, end = 0, offset = 0;
    std::string perms, path;
    uint64_t rssKb = 0, swapKb = 0;
    bool dontDump = false, deviceMemory = false;

    bool readable() const { return !perms.empty() && perms[0] == 'r'; }
    // Whether the core carries its bytes (else only its place).
    bool carried() const { return readable() && !dontDump && !deviceMemory && path != "[vsyscall]"; }
    // An anonymous mapping with nothing resident or swapped keeps its file space, but none of its
    // bytes are copied, so that space stays a hole.
    bool untouched() const { return path.empty() && rssKb == 0 && swapKb == 0; }
    // Permissions shorter than three characters give no flags.
    uint32_t flags() const {
        uint32_t f = 0;
        if (perms.size() > 2) {
            if (perms[0] == 'r') f |= PF_R;
            if (perms[1] == 'w') f |= PF_W;
            if (perms[2] == 'x') f |= PF_X;
        }
        return f;
    }
};

// /proc/PID/smaps: a header line per mapping, then "Key: value" lines.
std::vector<Mapping> readMappings(int pid) {
    // A line whose first word ends in ':' describes the latest header line; any other line is
    // tried as a new header. Empty when smaps cannot be read, which writeCoreFile treats as
    // failure.
    std::vector<Mapping> maps;
    std::optional<std::string> text = readFile("/proc/" + std::to_string(pid) + "/smaps");
    if (!text) return maps;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        size_t space = line.find(' ');
        std::string first = line.substr(0, space);
        if (!first.empty() && first.back() == ':') {
            // Attribute lines before the first header are dropped.
            if (maps.empty()) continue;
            Mapping& m = maps.back();
            // The offsets skip "Rss:" and "Swap:"; strtoull skips the blanks and stops before "
            // kB".
            if (first == "Rss:") m.rssKb = std::strtoull(line.c_str() + 4, nullptr, 10);
            else if (first == "Swap:") m.swapKb = std::strtoull(line.c_str() + 5, nullptr, 10);
            else if (first == "VmFlags:") {
                std::istringstream flags(line.substr(8));
                for (std::string f; flags >> f;) {
                    if (f == "dd") m.dontDump = true;
                    if (f == "io" || f == "pf") m.deviceMemory = true;
                }
            }
            continue;
        }
        Mapping m;
        char perms[8] = {};
        unsigned long long start = 0, end = 0, offset = 0;
        int pathAt = 0;
        // %n stores the position after the inode and its following blanks, where the path begins.
        // It does not count towards the return value, so 4 means the range, perms and offset were
        // read. With no path, pathAt reaches the line end and path stays empty.
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*u %n", &start, &end, perms, &offset, &pathAt) < 4)
            continue;
        m.start = start;
        m.end = end;
        m.offset = offset;
        m.perms = perms;
        if (pathAt > 0 && static_cast<size_t>(pathAt) < line.size()) m.path = line.substr(static_cast<size_t>(pathAt));
        maps.push_back(std::move(m));
    }
    return maps;
}

// ELF note layout: header, name with its NUL padded to 4 bytes, then the descriptor padded to 4.
// "CORE" has namesz 5, so 3 padding bytes follow it.
void appendNote(std::string& notes, const char* name, uint32_t type, const void* desc, size_t size) {
    Elf64_Nhdr header{};
    header.n_namesz = static_cast<Elf64_Word>(std::strlen(name) + 1);
    header.n_descsz = static_cast<Elf64_Word>(size);
    header.n_type = type;
    notes.append(reinterpret_cast<const char*>(&header), sizeof header);
    notes.append(name, header.n_namesz);
    notes.append((4 - header.n_namesz % 4) % 4, '\0');
    notes.append(static_cast<const char*>(desc), size);
    notes.append((4 - size % 4) % 4, '\0');
}

// Fields of /proc/PID[/task/TID]/stat after the command name, 1-based as
// in proc(5): [3] state, [4] ppid, [5] pgrp, [6] session, [14] utime, ...
std::vector<std::string> statFields(const std::string& path) {
    // Two empty slots and the name in slot 2 make the fields after ')' start at index 3, matching
    // proc(5) numbering. rfind finds the last ')', so a name containing ')' or spaces cannot shift
    // the fields. The result is empty when there is no ')', and fieldNumber then returns 0.
    std::vector<std::string> fields(3);
    std::string stat = readFirstLine(path);
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return {};
    size_t open = stat.find('(');
    fields[2] = open != std::string::npos ? stat.substr(open + 1, paren - open - 1) : "";
    std::istringstream rest(stat.substr(paren + 1));
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;
}

long fieldNumber(const std::vector<std::string>& f, size_t index) {
    // Out of range yields 0.
    return index < f.size() ? std::strtol(f[index].c_str(), nullptr, 10) : 0;
}

// Clock ticks to seconds and microseconds: at 100 Hz, 250 ticks give 2 s and 500000 µs. 100 Hz is
// used if sysconf fails.
struct timeval ticksToTime(long ticks) {
    long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0) hz = 100;
    struct timeval tv {};
    tv.tv_sec = ticks / hz;
    tv.tv_usec = (ticks % hz) * 1000000 / hz;
    return tv;
}

#if defined(__x86_64__)
// Debuggers read the extended register state (XSAVE area) at the offsets
// Intel processors use. Other processors, AMD's with AVX-512 for one, place
// some components elsewhere; those are moved to the expected offsets.
struct XsaveComponent {
    int bit;
    uint32_t offset, size;
};
// Each entry gives a component bit and the offset and size a reader expects for it.
constexpr XsaveComponent kExpectedLayout[] = {{2, 576, 256},  {3, 960, 64},    {4, 1024, 64}, {5, 1088, 64},
                                              {6, 1152, 512}, {7, 1664, 1024}, {9, 2688, 8}};
constexpr size_t kXsaveHeaderEnd = 576;
constexpr size_t kXcr0Offset = 464;

// CPUID leaf 0xD, with the component as subleaf, gives the size in a and the offset in b on this
// processor. The data is returned unchanged when every enabled component already sits at its
// expected place, or when the mask read at kXcr0Offset has bits outside the table. Otherwise the
// components are copied into a buffer that ends after the last enabled one.
std::string expectedXsaveLayout(const char* data, size_t size) {
    std::string same(data, size);
    if (size < kXsaveHeaderEnd) return same;
    uint64_t xcr0 = 0;
    std::memcpy(&xcr0, data + kXcr0Offset, sizeof xcr0);
    // Bits 0 and 1 count as known; their state lies in the first 576 bytes, which are copied
    // unchanged.
    uint64_t known = 3;
    bool moved = false;
    size_t end = kXsaveHeaderEnd;
    for (const XsaveComponent& c : kExpectedLayout) {
        known |= 1ull << c.bit;
        if (!(xcr0 & (1ull << c.bit))) continue;
        unsigned a = 0, b = 0, cx = 0, d = 0;
        __cpuid_count(0xD, c.bit, a, b, cx, d);
        if (b != c.offset || a != c.size) moved = true;
        end = std::max<size_t>(end, c.offset + c.size);
    }
    if (!moved || (xcr0 & ~known) != 0) return same;
    std::string out(end, '\0');
    std::memcpy(out.data(), data, kXsaveHeaderEnd);
    for (const XsaveComponent& c : kExpectedLayout) {
        if (!(xcr0 & (1ull << c.bit))) continue;
        unsigned a = 0, b = 0, cx = 0, d = 0;
        __cpuid_count(0xD, c.bit, a, b, cx, d);
        // The copy is capped at the expected slot size and skipped when the source range would
        // pass the end of the data read.
        if (b + std::min(a, c.size) <= size) std::memcpy(out.data() + c.offset, data + b, std::min(a, c.size));
    }
    return out;
}
#endif

// The kernel shrinks iov_len to the bytes it filled, and size is updated to match.
bool readRegisterSet(int tid, int type, void* buffer, size_t& size) {
    struct iovec io {buffer, size};
    if (ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(static_cast<long>(type)), &io) != 0) return false;
    size = io.iov_len;
    return true;
}

// Register notes follow their thread's NT_PRSTATUS, so the process-wide notes are inserted right
// after the first thread's status and before its register sets.
void appendThreadNotes(std::string& notes, int pid, const FrozenThread& thread, bool withProcessNotes,
                       const std::string& processNotes) {
    elf_prstatus status{};
    std::vector<std::string> f = statFields("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread.tid) +
                                            "/stat");
    // The thread id, not the process id.
    status.pr_pid = thread.tid;
    status.pr_ppid = static_cast<pid_t>(fieldNumber(f, 4));
    status.pr_pgrp = static_cast<pid_t>(fieldNumber(f, 5));
    status.pr_sid = static_cast<pid_t>(fieldNumber(f, 6));
    // Fields 14 and 15 are user and system time in clock ticks.
    status.pr_utime = ticksToTime(fieldNumber(f, 14));
    status.pr_stime = ticksToTime(fieldNumber(f, 15));
    status.pr_cursig = static_cast<short>(thread.pendingSignal);
    status.pr_info.si_signo = thread.pendingSignal;
    // The buffer capacity on input, the filled size on output.
    size_t size = sizeof status.pr_reg;
    bool haveRegisters = readRegisterSet(thread.tid, NT_PRSTATUS, &status.pr_reg, size);
    elf_fpregset_t fp{};
    size_t fpSize = sizeof fp;
    bool haveFp = readRegisterSet(thread.tid, NT_FPREGSET, &fp, fpSize);
    status.pr_fpvalid = haveFp ? 1 : 0;
    (void)haveRegisters;  // a thread that vanished keeps zero registers

    appendNote(notes, "CORE", NT_PRSTATUS, &status, sizeof status);
    if (withProcessNotes) notes += processNotes;
    if (haveFp) appendNote(notes, "CORE", NT_FPREGSET, &fp, sizeof fp);
#if defined(__x86_64__)
    // The buffer size is only a capacity; xsize returns the length the kernel filled.
    std::vector<char> xstate(32768);
    size_t xsize = xstate.size();
    if (readRegisterSet(thread.tid, NT_X86_XSTATE, xstate.data(), xsize)) {
        std::string layout = expectedXsaveLayout(xstate.data(), xsize);
        appendNote(notes, "LINUX", NT_X86_XSTATE, layout.data(), layout.size());
    }
#endif
}

// Process-wide notes: NT_PRPSINFO, NT_AUXV, NT_FILE.
std::string processNotes(int pid, const std::vector<Mapping>& maps) {
    std::string notes;
    std::string base = "/proc/" + std::to_string(pid);
    elf_prpsinfo info{};
    std::vector<std::string> f = statFields(base + "/stat");
    // The state letter of field 3, or 'R' when stat is unreadable.
    char state = f.size() > 3 && !f[3].empty() ? f[3][0] : 'R';
    static const char kStates[] = "RSDTZW";
    const char* at = std::strchr(kStates, state);
    // Index of the letter in "RSDTZW", e.g. 'S' gives 1; an unlisted letter gives 0.
    info.pr_state = static_cast<char>(at ? at - kStates : 0);
    info.pr_sname = state;
    info.pr_zomb = state == 'Z';
    info.pr_nice = static_cast<char>(fieldNumber(f, 19));
    info.pr_flag = static_cast<unsigned long>(fieldNumber(f, 9));
    info.pr_pid = pid;
    info.pr_ppid = static_cast<pid_t>(fieldNumber(f, 4));
    info.pr_pgrp = static_cast<pid_t>(fieldNumber(f, 5));
    info.pr_sid = static_cast<pid_t>(fieldNumber(f, 6));
    std::optional<std::string> status = readFile(base + "/status");
    if (status) {
        size_t u = status->find("\nUid:");
        // The first number after "Uid:" or "Gid:" is taken; the +5 skips "\nUid:".
        if (u != std::string::npos) info.pr_uid = static_cast<unsigned>(std::strtoul(status->c_str() + u + 5, nullptr, 10));
        size_t g = status->find("\nGid:");
        if (g != std::string::npos) info.pr_gid = static_cast<unsigned>(std::strtoul(status->c_str() + g + 5, nullptr, 10));
    }
    // info is zeroed and at most size-1 bytes are copied, so the name stays NUL-terminated.
    if (f.size() > 2) std::strncpy(info.pr_fname, f[2].c_str(), sizeof info.pr_fname - 1);
    std::string args = readFile(base + "/cmdline").value_or("");
    // Arguments are separated by NULs; turning them into spaces and trimming the end joins them
    // into one line.
    for (char& c : args)
        if (c == '\0') c = ' ';
    while (!args.empty() && args.back() == ' ') args.pop_back();
    std::strncpy(info.pr_psargs, args.c_str(), sizeof info.pr_psargs - 1);
    appendNote(notes, "CORE", NT_PRPSINFO, &info, sizeof info);

    std::string auxv = readFile(base + "/auxv").value_or("");
    if (!auxv.empty()) appendNote(notes, "CORE", NT_AUXV, auxv.data(), auxv.size());

    // NT_FILE: count, page size, (start, end, offset in pages) per file
    // mapping, then their names.
    long page = sysconf(_SC_PAGESIZE);
    std::vector<uint64_t> words{0, static_cast<uint64_t>(page)};
    std::string names;
    for (const Mapping& m : maps) {
        // Only paths starting with '/' count, so [heap], [stack] and anonymous mappings are left
        // out.
        if (m.path.empty() || m.path[0] != '/') continue;
        ++words[0];
        words.push_back(m.start);
        words.push_back(m.end);
        // The file offset in pages: 0x3000 with 4096-byte pages gives 3.
        words.push_back(m.offset / static_cast<uint64_t>(page));
        names += m.path;
        names += '\0';
    }
    // Count, page size and triples as raw 64-bit words, then the NUL-terminated names in the same
    // order.
    std::string file(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint64_t));
    file += names;
    appendNote(notes, "CORE", NT_FILE, file.data(), file.size());
    return notes;
}

// pwrite leaves the file position alone; the loop carries on after short writes and retries on
// EINTR.
bool writeAt(int fd, const void* data, size_t size, uint64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool allZero(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (data[i] != 0) return false;
    return true;
}

// Copies [start, end) of the process memory into the file at offset; pages
// that cannot be read stay zero (holes in the file).
bool copyMemory(int mem, uint64_t start, uint64_t end, int fd, uint64_t offset, std::vector<char>& buffer,
                std::string& error) {
    // Reads up to kChunk at a time. After a failed read it retries a single page, and an
    // unreadable page is stepped over.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (uint64_t at = start; at < end;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, end - at));
        ssize_t n = pread(mem, buffer.data(), want, static_cast<off_t>(at));
        if (n <= 0) {
            // Read page by page to keep what can be read.
            want = page;
            n = pread(mem, buffer.data(), want, static_cast<off_t>(at));
            if (n <= 0) {
                at += page;
                continue;
            }
        }
        size_t got = static_cast<size_t>(n);
        // All-zero data is not written and stays a hole. offset + (at - start) keeps each byte's
        // place in the file matched to its address.
        if (!allZero(buffer.data(), got) && !writeAt(fd, buffer.data(), got, offset + (at - start))) {
            error = std::string("cannot write the dump: ") + std::strerror(errno);
            return false;
        }
        at += got;
    }
    return true;
}

}  // namespace

bool writeCoreFile(int pid, const std::vector<FrozenThread>& threads, int fd, DumpSummary& summary,
                   std::string& error) {
    std::vector<Mapping> maps = readMappings(pid);
    if (maps.empty()) {
        error = "cannot read the memory map of process " + std::to_string(pid);
        return false;
    }
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));

    std::string common = processNotes(pid, maps);
    std::string notes;
    // Notes are built first because their size sets where the memory data starts.
    for (size_t i = 0; i < threads.size(); ++i) appendThreadNotes(notes, pid, threads[i], i == 0, common);

    size_t segments = maps.size() + 1;
    // e_phnum cannot hold PN_XNUM or more segments, so an extra section header is reserved.
    bool extended = segments >= PN_XNUM;
    uint64_t headersEnd = sizeof(Elf64_Ehdr) + segments * sizeof(Elf64_Phdr) + (extended ? sizeof(Elf64_Shdr) : 0);
    uint64_t notesOffset = headersEnd;
    // Rounds up to a page boundary: notes ending at 5000 with 4096-byte pages put the data at
    // 8192.
    uint64_t dataOffset = (notesOffset + notes.size() + page - 1) / page * page;

    std::vector<Elf64_Phdr> headers(segments);
    headers[0].p_type = PT_NOTE;
    headers[0].p_offset = notesOffset;
    headers[0].p_filesz = notes.size();
    headers[0].p_align = 4;
    uint64_t offset = dataOffset;
    for (size_t i = 0; i < maps.size(); ++i) {
        Elf64_Phdr& h = headers[i + 1];
        h.p_type = PT_LOAD;
        h.p_flags = maps[i].flags();
        h.p_vaddr = maps[i].start;
        h.p_memsz = maps[i].end - maps[i].start;
        // offset advances only by p_filesz, so mappings that are not carried take no file space.
        h.p_filesz = maps[i].carried() ? h.p_memsz : 0;
        h.p_offset = offset;
        h.p_align = page;
        offset += h.p_filesz;
    }

    Elf64_Ehdr elf{};
    std::memcpy(elf.e_ident, ELFMAG, SELFMAG);
    elf.e_ident[EI_CLASS] = ELFCLASS64;
    elf.e_ident[EI_DATA] = ELFDATA2LSB;
    elf.e_ident[EI_VERSION] = EV_CURRENT;
    elf.e_ident[EI_OSABI] = ELFOSABI_NONE;
    elf.e_type = ET_CORE;
    elf.e_machine = kMachine;
    elf.e_version = EV_CURRENT;
    elf.e_phoff = sizeof(Elf64_Ehdr);
    elf.e_ehsize = sizeof(Elf64_Ehdr);
    elf.e_phentsize = sizeof(Elf64_Phdr);
    elf.e_phnum = extended ? PN_XNUM : static_cast<Elf64_Half>(segments);
    if (extended) {
        // More segments than the header counts: the real number sits in the
        // first section header.
        elf.e_shoff = sizeof(Elf64_Ehdr) + segments * sizeof(Elf64_Phdr);
        elf.e_shentsize = sizeof(Elf64_Shdr);
        elf.e_shnum = 1;
    }

    // Setting the final length before any write makes every range that is never written read as
    // zero.
    if (ftruncate(fd, static_cast<off_t>(offset)) != 0 || !writeAt(fd, &elf, sizeof elf, 0) ||
        !writeAt(fd, headers.data(), headers.size() * sizeof(Elf64_Phdr), elf.e_phoff) ||
        !writeAt(fd, notes.data(), notes.size(), notesOffset)) {
        error = std::string("cannot write the dump: ") + std::strerror(errno);
        return false;
    }
    if (extended) {
        Elf64_Shdr section{};
        // With extended numbering, the real segment count goes in sh_info.
        section.sh_info = static_cast<Elf64_Word>(segments);
        if (!writeAt(fd, &section, sizeof section, elf.e_shoff)) {
            error = std::string("cannot write the dump: ") + std::strerror(errno);
            return false;
        }
    }

    int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) {
        error = "cannot read the memory of process " + std::to_string(pid) + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(kChunk);
    bool ok = true;
    for (size_t i = 0; i < maps.size() && ok; ++i) {
        const Elf64_Phdr& h = headers[i + 1];
        // Untouched mappings keep their file space but stay zero.
        if (h.p_filesz == 0 || maps[i].untouched()) continue;
        ok = copyMemory(mem, maps[i].start, maps[i].end, fd, h.p_offset, buffer, error);
    }
    close(mem);
    if (!ok) return false;
    // The full file length, including ranges left as holes.
    summary.bytesWritten = offset;
    summary.threads = threads.size();
    summary.mappings = maps.size();
    return true;
}

}  // namespace usorn::tools
