/*
 * Walks a tree depth first, reading each directory into an entries buffer reused per depth. A set
 * of directory identities skips any directory reached twice. run resets that set, opens the root
 * and records its identity before walking. walk resolves unknown entry kinds, calls onEntry for
 * each entry and, when recursing, descends into directories at that point. It calls
 * onDirectoryDone once every entry and subdirectory is done.
 */
#include "collectors/directory_walk.h"

#include "platform/program_dir.h"

namespace usorn {

namespace {

// Directories at least this deep do not hold their descriptor while a
// subdirectory is walked, so that the walk never runs out of descriptors.
constexpr size_t kHeldDepth = 64;

}  // namespace

// "a/" with "b" gives "a/b", "a" with "b" gives "a/b", and an empty dir gives just "b", with no
// leading separator.
void appendPathName(std::string& dir, std::string_view name) {
    if (!dir.empty() && dir.back() != kPathSeparator) dir += kPathSeparator;
    dir.append(name);
}

// Each buffer sits behind a unique_ptr so that growing levels_ for deeper levels never moves a
// buffer that an outer walk call still holds a reference to.
DirectoryEntries& DirectoryWalk::level(size_t depth) {
    while (levels_.size() <= depth) levels_.push_back(std::make_unique<DirectoryEntries>());
    return *levels_[depth];
}

bool DirectoryWalk::run(const std::string& root) {
    visited_.clear();
    DirectoryHandle handle = DirectoryHandle::open(root);
    DirectoryIdentity id;
    // The root's identity goes into visited_, so a bind mount leading back to the root is not
    // walked again.
    if (!handle.valid() || !handle.identity(id)) return false;
    if (options_.skipPseudoFileSystems && handle.onPseudoFileSystem()) return false;
    visited_.insert(id);
    std::string directory = root;
    walk(handle, directory, 0, id);
    return true;
}

void DirectoryWalk::walk(DirectoryHandle& handle, std::string& directory, size_t depth, const DirectoryIdentity& self) {
    DirectoryEntries& entries = level(depth);
    if (!handle.readEntries(entries)) return;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Kinds the listing did not report are resolved through details; a link becomes Link and
        // is therefore never descended into.
        if (entries.kind(i) == EntryKind::Unknown) {
            EntryDetails details;
            if (!handle.details(entries.cName(i), details)) continue;  // vanished
            entries.setKind(i, details.isDirectory ? EntryKind::Directory
                               : details.isLink    ? EntryKind::Link
                                                   : EntryKind::Other);
        }
        onEntry(directory, handle, entries, i);
        if (!options_.recurse || entries.kind(i) != EntryKind::Directory) continue;

        DirectoryHandle child = handle.openChild(entries.cName(i));
        DirectoryIdentity id;
        if (!child.valid() || !child.identity(id)) continue;
        // insert returns false as its second member when the identity is already present, meaning
        // the directory was walked before.
        if (!visited_.insert(id).second) continue;
        // The pseudo file system test runs only when the child lies on a different device than its
        // parent.
        if (options_.skipPseudoFileSystems && id.device != self.device && child.onPseudoFileSystem()) continue;
        // From depth 64 on, the parent's handle is closed during the descent; its entries stay in
        // the level buffer, so the loop can continue afterwards.
        bool giveBack = depth >= kHeldDepth;
        if (giveBack) handle.close();
        size_t length = directory.size();
        appendPathName(directory, entries.name(i));
        walk(child, directory, depth + 1, id);
        // Cutting back to the saved length restores the parent's path for the following entries
        // and for onDirectoryDone.
        directory.resize(length);
        if (giveBack) {
            // Open this directory again by its path; when that is no longer
            // the same directory, the rest of it is left out.
            handle = DirectoryHandle::open(directory);
            DirectoryIdentity again;
            if (!handle.valid() || !handle.identity(again) || !(again == self)) return;
        }
    }
    onDirectoryDone(directory, handle, entries);
}

}  // namespace usorn
