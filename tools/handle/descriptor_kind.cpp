/*
 * Classifies a descriptor by its link text. Paths are told apart by the st_mode of the opened
 * file, except "/memfd:" paths; socket:, pipe:, pidfd: and anon_inode: prefixes map to fixed
 * names, anonymous inodes through anonymousKind. Link text of the form "NAME:[...]" is a namespace
 * when NAME is a known namespace type and otherwise is named after NAME.
 */
#include "tools/handle/descriptor_kind.h"

#include <sys/stat.h>

namespace usorn::tools {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// "[eventfd]" gives "event"; an unknown "[userfaultfd]" gives "userfaultfd"; names without
// brackets are matched alike.
std::string anonymousKind(std::string_view name) {
    if (!name.empty() && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (name == "eventfd") return "event";
    if (name == "timerfd") return "timer";
    if (name == "signalfd") return "signal";
    if (name == "inotify") return "inotify";
    if (name == "fanotify") return "fanotify";
    if (name == "eventpoll") return "epoll";
    if (name == "pidfd") return "process";
    if (name == "io_uring") return "io_uring";
    if (name == "perf_event") return "perf event";
    // Any name starting with "bpf", such as "bpf-map", counts as bpf.
    if (startsWith(name, "bpf")) return "bpf";
    std::string kind(name);
    for (char& c : kind)
        if (c == ':') c = ' ';  // kinds are "name : count" keys
    return kind.empty() ? "other" : kind;
}

}  // namespace

// Only plain paths need a stat; memfd paths are known from their text.
bool needsFileType(std::string_view target) { return startsWith(target, "/") && !startsWith(target, "/memfd:"); }

std::string descriptorKind(std::string_view target, unsigned fileType) {
    if (startsWith(target, "/memfd:")) return "memory file";
    if (startsWith(target, "/")) {
        // A fileType of 0, unknown, falls through to "file".
        switch (fileType & S_IFMT) {
            case S_IFDIR: return "directory";
            case S_IFCHR:
            case S_IFBLK: return "device";
            case S_IFIFO: return "pipe";
            case S_IFSOCK: return "socket";
            default: return "file";
        }
    }
    if (startsWith(target, "socket:")) return "socket";
    if (startsWith(target, "pipe:")) return "pipe";
    // 11 is the length of "anon_inode:".
    if (startsWith(target, "anon_inode:")) return anonymousKind(target.substr(11));
    if (startsWith(target, "pidfd:")) return "process";
    // Namespace descriptors read "net:[4026531840]", "mnt:[...]", ...
    size_t colon = target.find(":[");
    if (colon != std::string_view::npos) {
        std::string_view ns = target.substr(0, colon);
        if (ns == "net" || ns == "mnt" || ns == "pid" || ns == "uts" || ns == "ipc" || ns == "user" ||
            ns == "cgroup" || ns == "time" || ns == "pid_for_children" || ns == "time_for_children")
            return "namespace";
        // Any other "NAME:[...]" is named by NAME, with colons made blanks.
        return anonymousKind(ns);
    }
    return "other";
}

}  // namespace usorn::tools
