/*
 * Tests QuenrixCommandLineInfo, which turns arguments into the cmd* switch fields of a
 * QXAppSettings, target folders, a document path, long-option fields, an error and a list of
 * missing paths. The fixture builds a temporary folder with subfolders and documents and makes it
 * the working folder, so relative arguments resolve inside it. expand substitutes the folder's
 * real path for "@" in both arguments and expectations. Most tests are tables. They cover the "/"
 * and "-" switches and how an argument is judged a flag or a path, and check that the early argv
 * passes agree with the full parse. Conflicts, help text, log lines and autoRunLogPath are tested
 * too.
 */
#include "app/QuenrixCommandLineInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/QXLog.h"
#include "doc/QXAppSettings.h"
#include "support/TempDir.h"

namespace quenrix {
namespace {

using test::TempDir;

// The switches a command line leaves in the settings.
struct Switches {
    // Each field mirrors one cmd* setting, and zero means the switch was not given, so an empty
    // Switches{} is the expectation for "no switches".
    int32_t autoRun = 0;
    int32_t autoDel = 0;
    int32_t log = 0;
    int32_t removeEmptyFolder = 0;
    int32_t cache = 0;

    // The defaulted comparison lets one EXPECT_EQ compare all five fields, and the printer below
    // makes a failure show them by name.
    bool operator==(const Switches&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Switches& s) {
    return out << "{AutoRun " << s.autoRun << ", AutoDel " << s.autoDel << ", Log " << s.log
               << ", R " << s.removeEmptyFolder << ", Cache " << s.cache << "}";
}

// The braced list must follow the field order of Switches, or values would be compared against the
// wrong switch.
Switches switchesOf(const QXAppSettings& settings) {
    return {settings.cmdAutoRun, settings.cmdAutoDel, settings.cmdLog,
            settings.cmdRemoveEmptyFolder, settings.cmdCache};
}

// A fixture folder with two folders and two documents; relative arguments are taken
// from it. "@" in an argument or an expected path stands for the folder.
class CommandLineTest : public testing::Test {
protected:
    CommandLineTest() {
        dir.createDir("photos");
        dir.createDir("backup");
        dir.createDir("dotted.d");
        // Both documents exist on disk, unlike missing.qnrx, so cases can tell existing and
        // missing paths apart.
        dir.createFile("job.qnrx", "qnrx0101txt 03  \r\n");
        dir.createFile("other.qnrx", "qnrx0101txt 03  \r\n");
        char buffer[4096];
        // If getcwd fails, m_oldCwd stays empty and the destructor makes no attempt to go back.
        if (::getcwd(buffer, sizeof buffer)) m_oldCwd = buffer;
        // Changing into the fixture folder makes relative arguments such as "photos" resolve
        // against it.
        EXPECT_EQ(::chdir(dir.path().c_str()), 0);
        // The folder as the working folder names it (no link in between).
        m_base = ::getcwd(buffer, sizeof buffer) ? buffer : dir.path();
    }
    // Going back keeps later tests from running inside this fixture's folder.
    ~CommandLineTest() override {
        if (!m_oldCwd.empty()) {
            EXPECT_EQ(::chdir(m_oldCwd.c_str()), 0);
        }
    }

    // Every "@" is replaced and every other character is copied, so with a base of "/tmp/x" the
    // text "@/photos" becomes "/tmp/x/photos" and "" stays "".
    std::string expand(const std::string& text) const {
        std::string out;
        for (char c : text) {
            if (c == '@')
                out += m_base;
            else
                out += c;
        }
        return out;
    }

    // Left accessible so a test can add entries of its own, as FlagOrPath does with "R".
    TempDir dir;

private:
    std::string m_oldCwd;
    std::string m_base;
};

TEST_F(CommandLineTest, ArgumentsGiveSwitchesTargetsAndDocument) {
    // The cases show how /Dn maps to the AutoDel value: n from 0 to 6 gives n+1, and D7, D8 and D9
    // give 13, 14 and 15. A bare /D or a /D with more digits keeps the earlier value. Without
    // /AutoRun, /D and /R have no effect, while /Cache still does.
    const struct {
        const char* name;
        std::vector<std::string> args;
        Switches switches;
        std::vector<std::string> folders;
        std::string document;
    } cases[] = {
        {"nothing", {}, {}, {}, ""},
        {"unattended trash run",
         {"/AutoRun", "/D1", "/R", "job.qnrx"},
         {1, 2, 0, 1, 0},
         {},
         "@/job.qnrx"},
        {"dash flags", {"-AutoRun", "-D0", "-Cache", "-Log"}, {1, 1, 1, 0, 1}, {}, ""},
        {"delete and removal switches need AutoRun",
         {"/D1", "/R", "/Cache"},
         {0, 0, 0, 0, 1},
         {},
         ""},
        {"D0 is normal delete, D6 the full DoD mode", {"/AutoRun", "/D6"}, {1, 7, 0, 0, 0}, {}, ""},
        {"the last D flag wins", {"/AutoRun", "/D4", "/D0"}, {1, 1, 0, 0, 0}, {}, ""},
        {"a lone D changes nothing", {"/AutoRun", "/D2", "/D"}, {1, 3, 0, 0, 0}, {}, ""},
        // The link replacements come after the empty-folder removal, mode 12.
        {"D7 hard links", {"/AutoRun", "/D7"}, {1, 13, 0, 0, 0}, {}, ""},
        {"D8 reflinks", {"/AutoRun", "/D8"}, {1, 14, 0, 0, 0}, {}, ""},
        {"D9 symbolic links", {"/AutoRun", "/D2", "/D9"}, {1, 15, 0, 0, 0}, {}, ""},
        {"D followed by more digits", {"/AutoRun", "/D12"}, {1, 2, 0, 0, 0}, {}, ""},
        {"flags are case-sensitive",
         {"/autorun", "/AUTORUN", "/d1", "/r", "/cache", "/log"},
         {},
         {},
         ""},
        {"whole-word flags must match whole", {"/AutoRunX", "/Logs", "/CacheOn"}, {}, {}, ""},
        {"any word after R", {"/AutoRun", "/Remove"}, {1, 0, 0, 1, 0}, {}, ""},
        {"unknown flags and the help spelling are ignored",
         {"/X", "-", "--help", "-h"},
         {},
         {},
         ""},
        {"two folders become two targets",
         {"photos", "@/backup/"},
         {},
         {"@/photos", "@/backup"},
         ""},
        {"folders around the document",
         {"photos", "job.qnrx", "backup"},
         {},
         {"@/photos", "@/backup"},
         "@/job.qnrx"},
        {"the first other path is the document",
         {"job.qnrx", "other.qnrx", "./missing.qnrx"},
         {},
         {},
         "@/job.qnrx"},
        {"a document that does not exist is still the one named",
         {"./missing.qnrx", "job.qnrx"},
         {},
         {},
         "@/missing.qnrx"},
        {"dot and dot-slash", {".", "./photos"}, {}, {"@", "@/photos"}, ""},
        {"absolute paths are paths", {"@/job.qnrx", "@/photos"}, {}, {"@/photos"}, "@/job.qnrx"},
        {"a flag-like word with a further slash is a path",
         {"/AutoRun/job.qnrx", "/AutoRun"},
         {1, 0, 0, 0, 0},
         {},
         "/AutoRun/job.qnrx"},
        {"an existing root folder is a path, not a flag", {"/tmp", "/"}, {}, {"/tmp", "/"}, ""},
        {"empty arguments are skipped", {"", "job.qnrx", ""}, {}, {}, "@/job.qnrx"},
        {"a folder with a dot in its name is a target", {"dotted.d"}, {}, {"@/dotted.d"}, ""},
    };
    // Each case gets fresh settings and a fresh parser, so no switch carries over from an earlier
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QXAppSettings settings;
        QuenrixCommandLineInfo info(settings);
        std::vector<std::string> args;
        // Arguments are expanded before parsing so the absolute-path cases name the fixture's real
        // location.
        for (const std::string& arg : c.args) args.push_back(expand(arg));
        info.parseArguments(args);

        EXPECT_EQ(switchesOf(settings), c.switches);
        std::vector<std::string> folders;
        for (const std::string& folder : c.folders) folders.push_back(expand(folder));
        EXPECT_EQ(info.folders(), folders);
        // An empty expected document expands to "", which is how "no document" is checked.
        EXPECT_EQ(info.fileName(), expand(c.document));
    }
}

// Paths that name nothing are collected, the document among them, so a window run can
// say so and start without them.
TEST_F(CommandLineTest, PathsThatNameNothingAreCollected) {
    QXAppSettings settings;
    QuenrixCommandLineInfo info(settings);
    // "@/gone" is not a folder and is the first such path, so it becomes the document even though
    // it does not exist. "./missing.qnrx" is reported in its normalized "@/" form. job.qnrx
    // exists, so it is neither missing nor the document.
    info.parseArguments({expand("@/gone"), "photos", "./missing.qnrx", "job.qnrx"});
    EXPECT_EQ(info.missingPaths(),
              (std::vector<std::string>{expand("@/gone"), expand("@/missing.qnrx")}));
    EXPECT_EQ(info.folders(), std::vector<std::string>{expand("@/photos")});
    EXPECT_EQ(info.fileName(), expand("@/gone"));
}

// Shows the rule: a leading dash always makes a flag, and the flag text is the argument minus its
// first character, so "--help" gives "-help". A leading slash makes a flag only when no further
// slash follows and nothing of that name exists at the root.
TEST_F(CommandLineTest, FlagOrPath) {
    // Creating "R" shows that an existing entry named like a switch is read as a path, both
    // relative and absolute.
    dir.createDir("R");
    const struct {
        std::string argument;
        bool isFlag;
        std::string flag;
    } cases[] = {
        {"/AutoRun", true, "AutoRun"},
        {"-AutoRun", true, "AutoRun"},
        {"-D1/x", true, "D1/x"},  // a dash always starts a flag
        {"--help", true, "-help"},
        {"-", true, ""},
        {"/D1/x", false, ""},
        {"/tmp", false, ""},  // an existing folder at the root
        {"/", false, ""},
        {"@/R", false, ""},
        {"job.qnrx", false, ""},
        {"R", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        const std::string argument = expand(c.argument);
        SCOPED_TRACE(argument);
        // The sentinel checks that the output string is written only when the argument is judged a
        // flag.
        std::string flag = "untouched";
        EXPECT_EQ(QuenrixCommandLineInfo::isFlagArgument(argument, &flag), c.isFlag);
        EXPECT_EQ(flag, c.isFlag ? c.flag : "untouched");
    }
}

TEST_F(CommandLineTest, ArgvSkipsTheProgramName) {
    QXAppSettings settings;
    QuenrixCommandLineInfo info(settings);
    // argv[0] looks like a switch, but it is the program name and is skipped, so AutoRun stays off
    // and only the folder is parsed.
    std::string program = "/AutoRun", folder = expand("@/photos");
    // The trailing null mirrors a real argv; argc of 2 excludes it.
    char* argv[] = {program.data(), folder.data(), nullptr};
    info.parseCommandLine(2, argv);
    EXPECT_EQ(settings.cmdAutoRun, 0);
    EXPECT_EQ(info.folders(), std::vector<std::string>{folder});
}

// The switch lines reach the log (the user's only record of what an unattended run was
// asked to do).
TEST_F(CommandLineTest, SwitchesAreLogged) {
    // Emptying the queue first leaves only this parse's lines to compare.
    QXLog::clearQueue();
    QXAppSettings settings;
    QuenrixCommandLineInfo info(settings);
    info.parseArguments({"/AutoRun", "/Log", "/Cache", "/D1", "/Remove", "photos", "/bogus"});
    std::vector<std::wstring> messages;
    for (const std::wstring& line : QXLog::takeQueued()) {
        // Only the text after the first "> " is kept, dropping the prefix each log line carries.
        messages.push_back(line.substr(line.find(L"> ") + 2));
    }
    // One line per recognized switch, in argument order. /D1 logs as AutoDel, /Remove as the
    // empty-folder removal, and the folder as a target. "/bogus" adds nothing.
    const std::vector<std::wstring> expected = {
        L"AutoRun enabled.",
        L"Log enabled.",
        L"Cache enabled.",
        L"AutoDel enabled.",
        L"Remove empty folder enabled.",
        L"Add Target.",
    };
    EXPECT_EQ(messages, expected);
}

// wantsHelp is true only for an exact "-h" or "--help" after argv[0]; near spellings, other case
// and a lone "-h" in argv[0] are all false.
TEST(CommandLineHelp, AskedWithDashHOrDashDashHelpOnly) {
    const struct {
        std::vector<std::string> argv;
        bool help;
    } cases[] = {
        {{"quenrix", "--help"}, true},    {{"quenrix", "/AutoRun", "-h"}, true},
        {{"quenrix", "-help"}, false},    {{"quenrix", "/h"}, false},
        {{"quenrix", "--HELP"}, false},   {{"-h"}, false},
        {{"quenrix", "job.qnrx"}, false},
    };
    for (const auto& c : cases) {
        // The strings are copied so data() yields mutable char pointers, as a real argv has.
        std::vector<std::string> args = c.argv;
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(QuenrixCommandLineInfo::wantsHelp(int(args.size()), argv.data()), c.help)
            << testing::PrintToString(c.argv);
    }
}

// Read before the application is made: it picks the display platform and the first-run
// folder, so it must agree with the parser on what the AutoRun switch is.
TEST(CommandLineAutoRun, SeenBeforeParsing) {
    const struct {
        std::vector<std::string> argv;
        bool autoRun;
    } cases[] = {
        {{"quenrix", "/AutoRun", "/D1", "job.qnrx"}, true},
        {{"quenrix", "job.qnrx", "-AutoRun"}, true},
        {{"quenrix", "/autorun"}, false},
        {{"quenrix", "/AutoRunX"}, false},
        {{"quenrix", "AutoRun"}, false},            // a path
        {{"quenrix", "/AutoRun/job.qnrx"}, false},  // a path as well
        {{"/AutoRun", "job.qnrx"}, false},          // the program name is no argument
    };
    // Each argv is checked twice: once by the early wantsAutoRun and once by a full
    // parseCommandLine, which must reach the same answer.
    for (const auto& c : cases) {
        std::vector<std::string> args = c.argv;
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(QuenrixCommandLineInfo::wantsAutoRun(int(args.size()), argv.data()), c.autoRun)
            << testing::PrintToString(c.argv);
        QXAppSettings settings;
        QuenrixCommandLineInfo info(settings);
        info.parseCommandLine(int(args.size()), argv.data());
        EXPECT_EQ(settings.cmdAutoRun != 0, c.autoRun) << testing::PrintToString(c.argv);
    }
}

// The long options read into their fields; anything else beginning with "--" is an
// error, and the "/" switches beside them parse as they always did.
TEST_F(CommandLineTest, LongOptions) {
    // Mirrors the parser's long-option members so one comparison covers all of them.
    struct Fields {
        bool dryRun = false;
        std::string reportPath;
        bool reportJson = false;
        bool quiet = false;
        bool showVersion = false;
        bool undo = false;
        std::string undoRun;
        bool listRuns = false;
        bool operator==(const Fields&) const = default;
    };
    // The cases show several rules. A later option of the same kind replaces an earlier one, so
    // /D7 after the symlink option gives 13, and csv after json clears reportJson. Only the first
    // error is kept, and control characters in the name are escaped. A rejected option leaves its
    // mode unset while the other switches still parse.
    const struct {
        const char* name;
        std::vector<std::string> args;
        Fields fields;
        std::string error;  // the start of the message; empty: none
        Switches switches;
    } cases[] = {
        {"none", {"/AutoRun", "/D1", "job.qnrx"}, {}, "", {1, 2, 0, 0, 0}},
        {"long names of the link modes",
         {"/AutoRun", "--replace-by-reflinks", "job.qnrx"},
         {},
         "",
         {1, 14, 0, 0, 0}},
        {"the last mode wins",
         {"/AutoRun", "--replace-by-symlinks", "/D7"},
         {},
         "",
         {1, 13, 0, 0, 0}},
        {"a link mode takes no value",
         {"/AutoRun", "--replace-by-hardlinks=yes"},
         {},
         "このオプションは値を取りません",
         {1, 0, 0, 0, 0}},
        {"a planning cron job",
         {"/AutoRun", "/D0", "--dry-run", "--report=plan.csv", "job.qnrx"},
         {.dryRun = true, .reportPath = "plan.csv"},
         "",
         {1, 1, 0, 0, 0}},
        {"JSON on standard output, quiet",
         {"--report=-", "--format=json", "--quiet"},
         {.reportPath = "-", .reportJson = true, .quiet = true},
         "",
         {}},
        {"the last format wins", {"--format=json", "--format=csv"}, {}, "", {}},
        {"version", {"--version"}, {.showVersion = true}, "", {}},
        {"help is read elsewhere and sets nothing", {"--help"}, {}, "", {}},
        {"undo of the last run", {"--undo"}, {.undo = true}, "", {}},
        {"undo of a named run",
         {"--undo=20261213-0300"},
         {.undo = true, .undoRun = "20261213-0300"},
         "",
         {}},
        {"list runs", {"--list-runs"}, {.listRuns = true}, "", {}},
        {"an unknown long option",
         {"/AutoRun", "/D0", "--bogus", "job.qnrx"},
         {},
         "不明なオプションです: --bogus",
         {1, 1, 0, 0, 0}},
        {"a bare double dash", {"--"}, {}, "不明なオプションです: --", {}},
        {"options are case-sensitive", {"--Dry-Run"}, {}, "不明なオプションです", {}},
        {"a format that is neither", {"--format=xml"}, {}, "--format には csv か json", {}},
        {"format needs its value", {"--format"}, {}, "--format には csv か json", {}},
        {"report needs its file", {"--report"}, {}, "--report=FILE", {}},
        {"an empty report file", {"--report="}, {}, "--report=FILE", {}},
        {"a switch given a value", {"--quiet=yes"}, {}, "このオプションは値を取りません", {}},
        {"an empty run", {"--undo="}, {}, "--undo=RUN", {}},
        {"the first error is kept", {"--x", "--y"}, {}, "不明なオプションです: --x", {}},
        {"the name is shown on one line", {"--a\nb"}, {}, "不明なオプションです: --a\\nb", {}},
        {"a single dash is still a switch", {"-AutoRun", "-D1"}, {}, "", {1, 2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QXAppSettings settings;
        QuenrixCommandLineInfo info(settings);
        info.parseArguments(c.args);
        // The braced list must follow the field order of Fields.
        const Fields fields{info.dryRun,      info.reportPath, info.reportJson, info.quiet,
                            info.showVersion, info.undo,       info.undoRun,    info.listRuns};
        // EXPECT_TRUE is used because Fields has no printer for EXPECT_EQ to show.
        EXPECT_TRUE(fields == c.fields);
        // starts_with an empty prefix is always true, so the next check is what requires an error
        // exactly when one is expected.
        EXPECT_TRUE(info.error().starts_with(c.error)) << info.error();
        EXPECT_EQ(info.error().empty(), c.error.empty()) << info.error();
        EXPECT_EQ(switchesOf(settings), c.switches);

        // The early pass over argv finds the same.
        std::vector<std::string> args = c.args;
        // A program name is prepended because the early pass skips argv[0], as parseCommandLine
        // does.
        args.insert(args.begin(), "quenrix");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        QXAppSettings untouched;
        QuenrixCommandLineInfo early(untouched);
        // readLongOptions returns true when it finds no error; it must report the same message and
        // leave the switch settings at zero.
        EXPECT_EQ(early.readLongOptions(int(argv.size()), argv.data()), c.error.empty());
        EXPECT_EQ(early.error(), info.error());
        EXPECT_EQ(switchesOf(untouched), Switches{});
    }
}

// conflictText returns "" when the options may be combined. --dry-run and --report require
// AutoRun, while --undo and --list-runs refuse it and each other.
TEST(CommandLineOptions, ThatMakeNoSenseTogetherAreRefused) {
    const struct {
        std::vector<std::string> args;
        bool autoRun;
        const char* refusal;  // part of the message; null: accepted
    } cases[] = {
        {{"--dry-run"}, true, nullptr},
        {{"--dry-run"}, false, "--dry-run は /AutoRun"},
        {{"--report=x.csv"}, false, "--report は /AutoRun"},
        {{"--report=x.csv", "--format=json", "--quiet"}, true, nullptr},
        {{"--undo"}, false, nullptr},
        {{"--list-runs"}, false, nullptr},
        {{"--undo"}, true, "/AutoRun と一緒には使えません"},
        {{"--list-runs"}, true, "/AutoRun と一緒には使えません"},
        {{"--undo", "--list-runs"}, false, "一緒には使えません"},
    };
    for (const auto& c : cases) {
        QXAppSettings settings;
        QuenrixCommandLineInfo info(settings);
        info.parseArguments(c.args);
        // AutoRun is passed in directly, so the cases need no /AutoRun argument to test both
        // states.
        const std::string text = info.conflictText(c.autoRun);
        if (c.refusal) {
            EXPECT_NE(text.find(c.refusal), std::string::npos)
                << testing::PrintToString(c.args) << " " << text;
        } else {
            EXPECT_EQ(text, "") << testing::PrintToString(c.args);
        }
    }
}

TEST(CommandLineHelp, NamesEverySwitch) {
    const std::string text = QuenrixCommandLineInfo::helpText();
    // Each switch, long option and example command must appear somewhere in the help text.
    for (const char* word : {"/AutoRun",
                             "/D0",
                             "/D1",
                             "/D2",
                             "/D3",
                             "/D4",
                             "/D5",
                             "/D6",
                             "/R",
                             "/Cache",
                             "/Log",
                             "--help",
                             "quenrix /AutoRun /D1 /R job.qnrx",
                             "--dry-run",
                             "--report=FILE",
                             "--format=csv",
                             "--format=json",
                             "--quiet",
                             "--undo",
                             "--list-runs",
                             "--version",
                             "--dry-run --report=plan.csv"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
    // The text must end with a newline.
    EXPECT_EQ(text.back(), '\n');
}

// The cases show that only a final extension after a non-leading dot is replaced by ".log". A name
// already ending in ".log" gains another, so the log never overwrites the document. An empty
// document gives an empty result.
TEST(AutoRunLogPath, ReplacesTheExtensionOfTheLastComponentOnly) {
    const struct {
        const char* document;
        const char* log;
    } cases[] = {
        {"/jobs/weekly.qnrx", "/jobs/weekly.log"},
        {"/jobs/weekly", "/jobs/weekly.log"},
        {"/jobs.d/weekly", "/jobs.d/weekly.log"},  // a dotted folder is no extension
        {"/a.b/c.d/weekly", "/a.b/c.d/weekly.log"},
        {"/jobs/weekly.old.qnrx", "/jobs/weekly.old.log"},
        {"/jobs/weekly.", "/jobs/weekly.log"},
        {"/jobs/.weekly", "/jobs/.weekly.log"},  // a hidden name, not an extension
        {"/jobs/.weekly.qnrx", "/jobs/.weekly.log"},
        {"/jobs/x.log", "/jobs/x.log.log"},  // never the document itself
        {"/jobs/x.LOG", "/jobs/x.LOG.log"},
        {"/jobs/x.Log", "/jobs/x.Log.log"},
        {"/jobs/x.logs", "/jobs/x.log"},
        {"/jobs/週次.設定", "/jobs/週次.log"},
        {"weekly.qnrx", "weekly.log"},
        {".log", ".log.log"},
        {"/", "/.log"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(autoRunLogPath(c.document), c.log) << c.document;
        // An empty document is left out of the check because its log path is empty too.
        if (*c.document) {
            EXPECT_NE(autoRunLogPath(c.document), c.document) << c.document;
        }
    }
}

}  // namespace
}  // namespace quenrix
