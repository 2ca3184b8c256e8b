// usorn report and usorn table, run as the program itself on an inspection
// file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data_builder.h"
#include "engine/inspection_file.h"
#include "xlsx_reader.h"

namespace usorn {
namespace {

namespace fs = std::filesystem;
using test::DataBuilder;
using test::XlsxReader;

// exitCode stays -1 unless the process exits normally. out is read from the pipe, and err is read
// back from a file.
struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Each test gets a fresh directory holding in.cis, which has a single systeminfo row, the two
// process records busy.exe and idle.exe, and one DBPerfBuffer record.
class CommandFiles : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX inside the buffer, so afterwards pattern holds the
        // created directory's name.
        std::string pattern = (fs::temp_directory_path() / "usorn-cmd-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        DataBuilder b;
        b.single("systeminfo", {{"Name", "HOST1"}});
        b.add("process", {{"PID", "10"}, {"CPU", "50"}, {"Mem", "20"}}, "busy.exe");
        b.add("process", {{"PID", "11"}, {"CPU", "1"}, {"Mem", "20"}}, "idle.exe");
        b.add("DBPerfBuffer", {{"ObjectName", "Buffer Manager"}, {"Value", "99"}});
        // A failed write aborts SetUp, so the test body is skipped.
        ASSERT_EQ(writeInspectionFile(file("in.cis"), b.data, {}), InspectionStatus::Ok);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a cleanup failure from throwing out of TearDown.
        fs::remove_all(dir, ignored);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }

    // Runs usorn in the directory (also its program directory); output is
    // not a terminal.
    CommandRun usorn(const std::string& args) const {
        // The command changes into the directory so relative --in and --out paths resolve there.
        // It redirects stderr to err.txt because popen captures only stdout.
        const std::string command = "cd '" + dir.string() + "' && USORN_HOME='" + dir.string() + "' '" +
                                    USORN_BINARY + "' " + args + " 2>'" + file("err.txt") + "'";
        CommandRun run;
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return run;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
        const int status = ::pclose(pipe);
        // pclose returns a wait status. A process killed by a signal is not WIFEXITED, so exitCode
        // stays -1.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(file("err.txt"));
        std::ostringstream text;
        text << err.rdbuf();
        run.err = text.str();
        return run;
    }

    fs::path dir;
};

// Builds the local date as YYYYMMDD, eight characters plus the terminator, fitting in 16 bytes. It
// matches the date part of the default checklist name.
std::string today() {
    char date[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    return date;
}

TEST_F(CommandFiles, ReportWritesTheWorkbookWhereAsked) {
    CommandRun run = usorn("report --in in.cis --out r.xlsx");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "生成报告成功：r.xlsx\n");
    XlsxReader book;
    ASSERT_TRUE(book.open(file("r.xlsx")));
    EXPECT_EQ(book.text("B2"), "巡检记录单");
    // "2" matches the two process records written in SetUp.
    EXPECT_EQ(book.text("C11"), "2");
}

TEST_F(CommandFiles, ChecklistTakesTheDefaultNameInAFolder) {
    fs::create_directory(dir / "out");
    CommandRun run = usorn("report --checklist --in in.cis --out out");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // When --out names a folder, the file name joins the systeminfo Name, "_CheckList", today's
    // date and ".xlsx", and the printed path keeps the folder prefix.
    const std::string name = "HOST1_CheckList" + today() + ".xlsx";
    EXPECT_EQ(run.out, "生成报告成功：out/" + name + "\n");
    XlsxReader book;
    ASSERT_TRUE(book.open(file("out/" + name)));
    EXPECT_EQ(book.text("B2"), "系统实施CheckList");
}

// An unwritable output path exits 1, prints nothing on stdout and gives its reason on stderr.
// Unreadable input exits 1 and creates no workbook.
TEST_F(CommandFiles, ReportFailuresSayWhy) {
    CommandRun unwritable = usorn("report --in in.cis --out no/such/folder/r.xlsx");
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_EQ(unwritable.out, "");
    EXPECT_NE(unwritable.err.find("生成报告失败！可能文件被打开。"), std::string::npos) << unwritable.err;

    std::ofstream(file("bad.cis")) << "not an inspection";
    CommandRun unreadable = usorn("report --in bad.cis --out r.xlsx");
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "r.xlsx"));
}

// The expected layout is a heading line, a rule line, one line per record led by its key, then the
// legend. Only busy.exe's CPU 50 carries the '!' mark, and values print with two decimals.
TEST_F(CommandFiles, TablePrintsHeadingsRowsAndMarksAlarmingCells) {
    CommandRun run = usorn("table process --in in.cis");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::string heading, rule, busy, idle, legend;
    std::getline(lines, heading);
    std::getline(lines, rule);
    std::getline(lines, busy);
    std::getline(lines, idle);
    std::getline(lines, legend);
    EXPECT_EQ(heading.rfind("名称", 0), 0u) << run.out;
    EXPECT_NE(heading.find("TCP连接数"), std::string::npos);
    // npos here means the line holds nothing but dashes and spaces.
    EXPECT_EQ(rule.find_first_not_of("- "), std::string::npos);
    EXPECT_EQ(busy.rfind("busy.exe", 0), 0u) << run.out;
    EXPECT_NE(busy.find("!50.00"), std::string::npos) << run.out;
    EXPECT_EQ(idle.find('!'), std::string::npos) << run.out;
    EXPECT_NE(idle.find("1.00"), std::string::npos) << run.out;
    EXPECT_EQ(legend, "(! marks an alarming value)");
}

// "total" prints as a key-value list. DBPerfTable fails until --from names its source table. An
// unknown name exits 1, and stderr mentions UserDatabase.
TEST_F(CommandFiles, TableShowsKeyValueListsAndChosenTables) {
    CommandRun total = usorn("table total --in in.cis");
    EXPECT_EQ(total.exitCode, 0) << total.err;
    EXPECT_EQ(total.out.rfind("CPU数", 0), 0u) << total.out;
    EXPECT_NE(total.out.find("进程数"), std::string::npos);

    CommandRun unchosen = usorn("table DBPerfTable --in in.cis");
    EXPECT_EQ(unchosen.exitCode, 1);
    CommandRun chosen = usorn("table DBPerfTable --in in.cis --from DBPerfBuffer");
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_NE(chosen.out.find("Buffer Manager"), std::string::npos) << chosen.out;

    CommandRun unknown = usorn("table nosuch --in in.cis");
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("UserDatabase"), std::string::npos) << unknown.err;
}

}  // namespace
}  // namespace usorn
