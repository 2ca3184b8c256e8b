#pragma once
// Walks a directory tree for the file search and the path collector: every
// directory is read once, its entries are handed out in enumeration order and
// its subdirectories are walked at the place they are met. Links to
// directories are not followed, a directory reached a second time (through a
// bind mount) is skipped, and directories that cannot be read are left out.
// Trees of any depth are walked: below a fixed depth a directory gives back
// its descriptor while a subdirectory is walked and opens itself again after.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/directory_listing.h"

namespace usorn {

class DirectoryWalk {
public:
    struct Options {
        bool recurse = true;
        // Leave out the kernel's pseudo file systems (/proc, /sys, /dev, ...).
        bool skipPseudoFileSystems = false;
    };

    explicit DirectoryWalk(Options options) : options_(options) {}
    virtual ~DirectoryWalk() = default;

    // Walks the tree below root. False when root cannot be read.
    bool run(const std::string& root);

protected:
    // One entry of a directory, before a subdirectory is walked. The entry's
    // kind is known (never Unknown) by then.
    virtual void onEntry(const std::string& directory, const DirectoryHandle& handle, const DirectoryEntries& entries,
                         size_t index) {}
    // After every entry of the directory and every subdirectory was handled.
    virtual void onDirectoryDone(const std::string& directory, const DirectoryHandle& handle,
                                 const DirectoryEntries& entries) {}

private:
    struct IdentityHash {
        size_t operator()(const DirectoryIdentity& id) const noexcept {
            return static_cast<size_t>(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
        }
    };

    void walk(DirectoryHandle& handle, std::string& directory, size_t depth, const DirectoryIdentity& id);
    DirectoryEntries& level(size_t depth);

    Options options_;
    std::unordered_set<DirectoryIdentity, IdentityHash> visited_;
    std::vector<std::unique_ptr<DirectoryEntries>> levels_;  // reused buffers, one per depth
};

// dir + "/" + name, without doubling a separator dir already ends with.
void appendPathName(std::string& dir, std::string_view name);

}  // namespace usorn
