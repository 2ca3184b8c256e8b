// handle.exe: the open descriptors of Linux processes. "-s" counts them by
// kind over all processes; "-a [PID|NAME]" lists them one per line.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "tools/common/proc_scan.h"
#include "tools/common/tool_common.h"
#include "tools/handle/descriptor_kind.h"

using namespace usorn::tools;

namespace {

constexpr const char* kTool = "handle.exe";
constexpr const char* kBanner = "handle.exe - open descriptors of Linux processes (usorn tool)\n";

const char* kUsage =
    "handle.exe - open descriptors of Linux processes (usorn tool)\n"
    "\n"
    "Usage: handle.exe -s [-accepteula]\n"
    "       handle.exe -a [-accepteula] [PID | NAME]\n"
    "\n"
    "  -s    count the descriptors of all processes by kind (file, directory,\n"
    "        socket, pipe, event, timer, signal, inotify, device, memory file,\n"
    "        ...) as \"kind : count\" lines, then the total\n"
    "  -a    list the descriptors of one process (by id), of the processes of\n"
    "        that command name, or of all processes: number, kind, target\n"
    "  -accepteula  accepted and ignored\n"
    "\n"
    "Reads /proc/PID/fd. Without root only your own processes are readable.\n"
    "Exit code 1 when the process does not exist or cannot be read.\n";

// Both switches may be set; main gives -s precedence.
struct Options {
    bool summary = false;
    bool list = false;
    std::string process;  // id or command name; empty: all
};

// Takes switches with "-" or "/", ignores -accepteula, /accepteula and -nobanner, and fails on any
// other "-" word. The first plain word is the process; a second one is an error. "/x" is not a
// switch, so it is taken as the process.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    for (const std::string& a : args) {
        if (a == "-s" || a == "/s") options.summary = true;
        else if (a == "-a" || a == "/a") options.list = true;
        else if (a == "-accepteula" || a == "/accepteula" || a == "-nobanner") continue;
        else if (!a.empty() && a[0] == '-') {
            error = "unknown switch \"" + a + "\" (see --help)";
            return false;
        } else if (options.process.empty()) {
            options.process = a;
        } else {
            error = "more than one process given (see --help)";
            return false;
        }
    }
    // With neither -s nor -a, listing is the default.
    if (!options.summary && !options.list) options.list = true;
    return true;
}

// Stats the entry through the fd directory, following the link, so it gets the mode of the opened
// object; 0 when the link is not a plain path or the stat fails, for example because the
// descriptor was closed in the meantime.
unsigned fileTypeOf(const DescriptorReader& reader) {
    if (!needsFileType(reader.target())) return 0;
    struct stat st {};
    if (fstatat(reader.directory(), reader.entryName(), &st, 0) != 0) return 0;
    return st.st_mode;
}

int summarize() {
    std::vector<int> pids = listProcesses();
    unsigned workers = scanWorkers(pids.size());
    // Each worker has its own tally, indexed by worker number. Calls for one worker never overlap,
    // so no lock is needed, and the tallies are merged only after scanProcesses has joined all
    // threads.
    struct Tally {
        std::map<std::string, uint64_t> counts;
        uint64_t total = 0;
        int read = 0, denied = 0, ended = 0;
    };
    std::vector<Tally> tallies(workers);
    scanProcesses(pids, workers, [&](unsigned worker, int, ScanStatus status, DescriptorReader& reader) {
        Tally& t = tallies[worker];
        if (status == ScanStatus::Denied) ++t.denied;
        if (status == ScanStatus::Gone) ++t.ended;
        // Ended and denied processes are counted, failed ones only skipped, so the three counts
        // need not add up to the process total.
        if (status != ScanStatus::Ok) return;
        ++t.read;
        while (reader.next()) {
            ++t.counts[descriptorKind(reader.target(), fileTypeOf(reader))];
            ++t.total;
        }
    });
    Tally all;
    for (const Tally& t : tallies) {
        // std::map keeps kinds sorted, so the merged summary prints alphabetically by kind.
        for (const auto& [kind, count] : t.counts) all.counts[kind] += count;
        all.total += t.total;
        all.read += t.read;
        all.denied += t.denied;
        all.ended += t.ended;
    }
    Output out;
    out << "\n" << kBanner << "Source: /proc/PID/fd of every process\n";
    out << "Processes: " << all.read << " read, " << all.denied << " not readable without root, " << all.ended
        << " ended while read\n";
    out << "\nDescriptor type summary:\n";
    for (const auto& [kind, count] : all.counts) out << "  " << padColumn(kind, 16) << ": " << count << '\n';
    out << "Total descriptors: " << all.total << '\n';
    if (!out.flush()) return fail(kTool, "cannot write to standard output");
    return 0;
}

// Reads the first "Uid:" line, whose first number is the real uid, and looks up its name. It falls
// back to the number when there is no entry or the 4096-byte buffer is too small, and returns
// empty when the status file cannot be read.
std::string userOf(int pid) {
    std::optional<std::string> status = readFile("/proc/" + std::to_string(pid) + "/status");
    if (!status) return {};
    std::istringstream in(*status);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, "Uid:") != 0) continue;
        unsigned long uid = std::strtoul(line.c_str() + 4, nullptr, 10);
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buf[4096];
        if (getpwuid_r(static_cast<uid_t>(uid), &pw, buf, sizeof buf, &found) == 0 && found) return pw.pw_name;
        return std::to_string(uid);
    }
    return {};
}

// "(RW-)" from the access mode in /proc/PID/fdinfo/FD.
std::string accessOf(int pid, const char* fdName) {
    std::optional<std::string> info = readFile("/proc/" + std::to_string(pid) + "/fdinfo/" + fdName);
    if (!info) return "(---)";
    size_t at = info->find("flags:");
    if (at == std::string::npos) return "(---)";
    unsigned long flags = std::strtoul(info->c_str() + at + 6, nullptr, 8);
    switch (flags & O_ACCMODE) {
        case O_RDONLY: return "(R--)";
        case O_WRONLY: return "(-W-)";
        default: return "(RW-)";
    }
}

// Appends the section of one process; returns its scan status.
ScanStatus listProcess(int pid, DescriptorReader& reader, Output& out) {
    // A process that cannot be opened appends nothing to the output.
    ScanStatus status = reader.open(pid);
    if (status != ScanStatus::Ok) return status;
    std::string name = processName(pid);
    out << std::string(78, '-') << '\n';
    // The header line holds " pid: N ", which callers search for.
    out << (name.empty() ? "?" : name) << " pid: " << pid << ' ' << userOf(pid) << '\n';
    while (reader.next()) {
        char number[16];
        // %5d right-aligns the number: descriptor 3 prints as "    3: ".
        std::snprintf(number, sizeof number, "%5d: ", reader.fd());
        std::string kind = descriptorKind(reader.target(), fileTypeOf(reader));
        out << number << padColumn(kind, 12) << accessOf(pid, reader.entryName()) << "   " << reader.target()
            << '\n';
    }
    return ScanStatus::Ok;
}

// At most nine digits, so std::stoi cannot overflow.
bool isNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

int listDescriptors(const std::string& process) {
    Output out;
    out << "\n" << kBanner << "Source: /proc/PID/fd\n" << "Columns: descriptor, kind, access, target\n\n";
    DescriptorReader reader;
    if (isNumber(process)) {
        int pid = std::stoi(process);
        // Pid 0 is reported as no process without any read.
        ScanStatus status = pid > 0 ? listProcess(pid, reader, out) : ScanStatus::Gone;
        if (status == ScanStatus::Gone) return fail(kTool, "no process with id " + process);
        if (status == ScanStatus::Denied)
            return fail(kTool, "the descriptors of process " + process + " are not readable without root");
        if (status != ScanStatus::Ok) return fail(kTool, "cannot read the descriptors of process " + process);
    } else {
        int listed = 0, denied = 0;
        for (int pid : listProcesses()) {
            // An ended process has an empty name, so it is skipped whenever a name is given.
            if (!process.empty() && processName(pid) != process) continue;
            ScanStatus status = listProcess(pid, reader, out);
            if (status == ScanStatus::Ok) ++listed;
            if (status == ScanStatus::Denied) ++denied;
        }
        // Exits 1 only when a name was given and nothing was listed; with no name, unreadable
        // processes are skipped and the exit code is 0.
        if (listed == 0 && !process.empty()) {
            return fail(kTool, denied > 0 ? "the processes named \"" + process + "\" are not readable without root"
                                          : "no process named \"" + process + "\"");
        }
    }
    if (!out.flush()) return fail(kTool, "cannot write to standard output");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = argumentsOf(argc, argv);
    if (wantsHelp(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    std::string error;
    if (!parseOptions(args, options, error)) return fail(kTool, error, 2);
    if (options.summary) {
        // Usage errors exit with 2, read failures with 1.
        if (!options.process.empty()) return fail(kTool, "-s counts all processes and takes no process", 2);
        return summarize();
    }
    return listDescriptors(options.process);
}
