/*
 * Gives each test its own directory, made by mkdtemp under the system temporary path, plus
 * whole-file byte-exact write and read helpers. Copying is deleted, so exactly one object owns and
 * removes each directory.
 */
#pragma once
// A temporary directory for one test, removed with everything in it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace usorn::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "usorn-test-XXXXXX").string();
        // mkdtemp rewrites the six X's inside the buffer in place, which is why the string's
        // writable data is passed in.
        char* made = ::mkdtemp(pattern.data());
        path_ = made ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload of remove_all keeps the destructor from throwing.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode stops newline translation, so CRLF and non-UTF-8 bytes land exactly as given.
    // trunc replaces any earlier contents.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // Streaming rdbuf copies the whole file, untranslated, into the string.
    s << in.rdbuf();
    return s.str();
}

}  // namespace usorn::test
