/*
 * Writes each carried tool into the program's directory unless an identical file is already there.
 * extractCarriedTools walks the table from carriedTools, looks each tool up by resource number and
 * passes its bytes to ensureToolFile. ensureToolFile first asks sameFile whether the existing file
 * matches; otherwise it fills a temporary file through writeAll and renames it over the target.
 */
#include "app/tool_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/program_dir.h"
#include "platform/resources.h"

namespace usorn {

namespace {

constexpr mode_t kToolMode = 0755;

// Loops because write may store fewer bytes than asked; an interrupted call (EINTR) is retried and
// any other error gives false.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool sameFile(const std::string& path, std::string_view bytes) {
    // O_NOFOLLOW makes opening a symbolic link fail, so a link at the path always counts as
    // different and is replaced.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Only the permission bits are compared with kToolMode, and a size mismatch ends the check
    // before any byte is read.
    bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == kToolMode &&
                static_cast<size_t>(st.st_size) == bytes.size();
    std::string buf(65536, '\0');
    size_t offset = 0;
    while (same && offset < bytes.size()) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        // A read of zero before offset reaches the size means the file shrank after fstat; that
        // and any differing chunk count as different.
        if (n <= 0 || bytes.compare(offset, static_cast<size_t>(n), buf.data(), static_cast<size_t>(n)) != 0) {
            same = false;
            break;
        }
        offset += static_cast<size_t>(n);
    }
    close(fd);
    return same;
}

}  // namespace

const std::vector<CarriedTool>& carriedTools() {
    static const std::vector<CarriedTool> tools = {
        {247, "handle.exe"}, {248, "procdump"}, {249, "systeminfo.exe"}, {250, "netstat.exe"}, {251, "fltmc.exe"},
    };
    return tools;
}

ToolFileResult ensureToolFile(const std::string& directory, const std::string& fileName, std::string_view bytes) {
    std::string path = joinPath(directory, fileName);
    if (sameFile(path, bytes)) return ToolFileResult::Unchanged;

    // Written under a temporary name and renamed over the old file.
    std::string temp = joinPath(directory, "." + fileName + ".XXXXXX");
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return ToolFileResult::Failed;
    bool ok = writeAll(fd, bytes) && fchmod(fd, kToolMode) == 0;
    // close runs even after a failed write, and its own failure also fails the result.
    ok = close(fd) == 0 && ok;
    // On any failure the temporary file is removed and the old file stays as it was.
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return ToolFileResult::Failed;
    }
    return ToolFileResult::Written;
}

void extractCarriedTools() {
    std::string directory = programDirectory();
    // Only a known place: a relative answer would mean the current
    // directory, from which no tool is ever run.
    if (directory.empty() || directory[0] != '/') return;
    for (const CarriedTool& tool : carriedTools()) {
        std::optional<std::string_view> bytes = findResource("EXE", tool.resourceNumber);
        if (bytes) ensureToolFile(directory, tool.fileName, *bytes);
    }
}

}  // namespace usorn
