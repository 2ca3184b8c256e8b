#pragma once
// What kind of object an open descriptor refers to, from its /proc link
// text and, for paths, the type of the file it opens.
#include <string>
#include <string_view>

namespace usorn::tools {

// Kind names: "file", "directory", "socket", "pipe", "event", "timer",
// "signal", "inotify", "fanotify", "epoll", "device", "memory file",
// "process", "namespace", "io_uring", "bpf", "perf event", or the name the
// kernel gives another anonymous object.
// fileType is the st_mode of the opened file, or 0 when it is not known
// (the link is not a path, or stat failed).
std::string descriptorKind(std::string_view target, unsigned fileType);

// True when the kind can only be told by the type of the opened file.
bool needsFileType(std::string_view target);

}  // namespace usorn::tools
