// usorn files DIR PATTERN DAYS [--recurse]
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "collectors/file_search.h"

namespace usorn {

namespace {

// Runs the files subcommand. The three positional arguments and the --recurse flag are parsed into
// one shared FilesOptions. The stored action passes these options to findFilesTree and prints each
// match on its own line as path, name and size separated by tabs. It always exits with 0, even
// when nothing matches.
struct FilesOptions {
    std::string directory;
    std::string pattern;
    int days = 0;
    bool recurse = false;
};

// One line per file: directory, name and size, separated by tabs.
int listFiles(const FilesOptions& options) {
    std::vector<FileEntry> files;
    // Fills files with the matches of the pattern and the age rule, looking below DIR only with
    // --recurse.
    findFilesTree(files, options.directory, options.pattern, options.days, options.recurse);
    for (const FileEntry& file : files)
        std::printf("%s\t%s\t%lld\n", file.path.c_str(), file.name.c_str(), static_cast<long long>(file.size));
    return 0;
}

}  // namespace

void registerFileCommands(CLI::App& app, CliContext& context) {
    // A single shared options object lives on after this function, so CLI11 can fill it at parse
    // time and the action can read it later.
    auto options = std::make_shared<FilesOptions>();
    CLI::App* files = app.add_subcommand(
        "files",
        "List the files of DIR matching PATTERN (e.g. \"*.log\") and the age rule of DAYS: written on one of the "
        "last DAYS days, or for DAYS <= 0 not after |DAYS| days ago");
    files->add_option("DIR", options->directory, "directory to search")->required();
    files->add_option("PATTERN", options->pattern, "file-name pattern, * and ? as wildcards, any case")->required();
    files->add_option("DAYS", options->days, "age in days")->required();
    files->add_flag("--recurse,-r", options->recurse, "search every directory below DIR too");
    files->callback([&context, options] { context.run = [options] { return listFiles(*options); }; });
}

}  // namespace usorn
