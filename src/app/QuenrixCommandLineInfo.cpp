/*
 * Reads the command line in two passes. readLongOptions checks the "--" options before anything
 * starts. parseCommandLine later reads every argument: "--" options go back through
 * parseLongOption, switches go to ParseParam as flags, and other arguments go to ParseParam as
 * paths. Switches write into the shared settings' cmd fields, long options into this object's
 * fields, and paths into the document name, the folder list and the missing list. The static
 * helpers answer questions on raw argv before any parse, and conflictText checks combinations
 * afterwards.
 */
#include "app/QuenrixCommandLineInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/QXLog.h"
#include "doc/QXAppSettings.h"
#include "platform/Path.h"
#include "tovy/TovUtf8.h"

#ifndef QUENRIX_VERSION
// A build that does not define the version reports "quenrix unknown" for --version.
#define QUENRIX_VERSION "unknown"
#endif

namespace quenrix {

namespace {

// lstat does not follow links, so a link whose target is gone still counts as present and is not
// listed as missing.
bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A link to a folder counts: the user named it, and a target is opened through it.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Relative to the working folder, without resolving "..": a textual ".." would go past a
// linked folder and name a different file than the shell does.
std::string absolutePath(const std::string& path) {
    // Absolute and empty paths come back unchanged.
    if (path.empty() || path[0] == '/') return path;
    std::string cwd(4096, '\0');
    // getcwd fails with ERANGE while the buffer is too short, so the buffer is doubled from 4096
    // until the path fits; any other failure gives up and returns the path as given.
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return path;
        cwd.resize(cwd.size() * 2);
    }
    // Trims the buffer back to the folder's own length.
    cwd.resize(std::strlen(cwd.c_str()));
    if (path == ".") return cwd;
    // Each leading "./" is stripped and the rest is tried again: "./a/b" with the working folder
    // /home/u gives /home/u/a/b.
    if (path.starts_with("./")) return absolutePath(path.substr(2));
    // The root avoids a doubled slash: "x" in / gives /x, not //x.
    return cwd == "/" ? "/" + path : cwd + "/" + path;
}

bool endsWithLogExtension(std::string_view path) {
    // Compares the last four bytes; "| 0x20" folds ASCII upper case to lower, so job.LOG and
    // job.Log match too.
    if (path.size() < 4) return false;
    const std::string_view tail = path.substr(path.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'l' && (tail[2] | 0x20) == 'o' &&
           (tail[3] | 0x20) == 'g';
}

}  // namespace

QuenrixCommandLineInfo::QuenrixCommandLineInfo(QXAppSettings& settings) : m_settings(settings) {}

void QuenrixCommandLineInfo::parseCommandLine(int argc, char** argv) {
    // Null entries are skipped, and the program name at index 0 is never read.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (argv[i]) arguments.emplace_back(argv[i]);
    }
    parseArguments(arguments);
}

void QuenrixCommandLineInfo::parseArguments(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.empty()) continue;
        const bool last = i + 1 == arguments.size();
        std::string flag;
        // Every argument starting with "--" goes to parseLongOption and never to ParseParam;
        // readLongOptions has already refused a bad one before this pass.
        if (argument.starts_with("--")) {
            parseLongOption(argument);
        } else if (isFlagArgument(argument, &flag)) {
            ParseParam(flag, true, last);
        } else {
            ParseParam(argument, false, last);
        }
    }
    // Outside an unattended run the user decides: a delete mode or the empty-folder switch
    // left set would make the interactive actions run without their questions.
    if (m_settings.cmdAutoRun == 0) {
        m_settings.cmdAutoDel = 0;
        m_settings.cmdRemoveEmptyFolder = 0;
    }
}

bool QuenrixCommandLineInfo::parseLongOption(const std::string& argument) {
    // Splits at the first "=": "--report=a=b.csv" gives the name --report and the value a=b.csv.
    // Without "=", hasValue is false and the value is empty.
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? argument.substr(equals + 1) : std::string();
    // Only the first refusal is kept, so the message names the first bad option; the lambda always
    // returns false.
    auto refuse = [&](const std::string& why) {
        if (m_error.empty()) m_error = why + ": " + terminalText(argument);
        return false;
    };
    // The options that take no value.
    static const struct {
        const char* name;
        bool QuenrixCommandLineInfo::*field;
    } kSwitches[] = {
        {"--dry-run", &QuenrixCommandLineInfo::dryRun},
        {"--quiet", &QuenrixCommandLineInfo::quiet},
        {"--version", &QuenrixCommandLineInfo::showVersion},
        {"--list-runs", &QuenrixCommandLineInfo::listRuns},
        {"--help", nullptr},  // read before anything else (wantsHelp)
    };
    for (const auto& option : kSwitches) {
        if (name != option.name) continue;
        if (hasValue) return refuse("このオプションは値を取りません");
        if (option.field) this->*option.field = true;
        return true;
    }
    // The long names of /D7, /D8 and /D9.
    static const struct {
        const char* name;
        int32_t mode;
    } kLinkModes[] = {
        {"--replace-by-hardlinks", 13},
        {"--replace-by-reflinks", 14},
        {"--replace-by-symlinks", 15},
    };
    for (const auto& option : kLinkModes) {
        if (name != option.name) continue;
        if (hasValue) return refuse("このオプションは値を取りません");
        // The link modes write the shared settings only on the later pass from parseArguments, so
        // their log line is written once; the early pass only checks the option's form.
        if (!m_earlyPass) {
            m_settings.cmdAutoDel = option.mode;
            QXLog::Write(L"AutoDel enabled.");
        }
        return true;
    }
    if (name == "--report") {
        // "--report" and "--report=" are refused alike.
        if (value.empty()) return refuse("--report=FILE の形でファイルを指定してください");
        reportPath = value;
        return true;
    }
    if (name == "--format") {
        // Any other value, including none, is refused; with --format repeated, the last one wins.
        if (value == "csv" || value == "json") {
            reportJson = value == "json";
            return true;
        }
        return refuse("--format には csv か json を指定してください");
    }
    if (name == "--undo") {
        // "--undo" alone leaves undoRun empty; "--undo=" with nothing after it is refused.
        if (hasValue && value.empty()) return refuse("--undo=RUN の形で実行を指定してください");
        undo = true;
        undoRun = value;
        return true;
    }
    // Any other name, including a bare "--", is refused.
    return refuse("不明なオプションです");
}

bool QuenrixCommandLineInfo::readLongOptions(int argc, char** argv) {
    // m_earlyPass holds only during this loop, which reads only the arguments starting with "--";
    // the result is true when no option was refused.
    m_earlyPass = true;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strncmp(argv[i], "--", 2) == 0) parseLongOption(argv[i]);
    }
    m_earlyPass = false;
    return m_error.empty();
}

std::string QuenrixCommandLineInfo::conflictText(bool autoRun) const {
    // The checks run in this order, so --undo with /AutoRun gives the first message even when
    // --list-runs is also given; empty text means no conflict.
    if ((undo || listRuns) && autoRun) {
        return "--undo と --list-runs は /AutoRun と一緒には使えません";
    }
    if (undo && listRuns) return "--undo と --list-runs は一緒には使えません";
    if (!autoRun && dryRun) return "--dry-run は /AutoRun と一緒のときだけ使えます";
    if (!autoRun && !reportPath.empty()) {
        return "--report は /AutoRun と一緒のときだけ使えます";
    }
    return {};
}

bool QuenrixCommandLineInfo::isFlagArgument(const std::string& argument, std::string* flag) {
    if (argument.empty()) return false;
    bool isFlag = false;
    // Any argument starting with "-" is a switch. One starting with "/" is a switch only if it is
    // a single name that does not exist: "/AutoRun" is one, while "/tmp" (it exists) and "/a/b"
    // are paths.
    if (argument[0] == '-') {
        isFlag = true;
    } else if (argument[0] == '/') {
        isFlag = argument.find('/', 1) == std::string::npos && !pathExists(argument);
    }
    // The flag loses only its first character, so "-D1" and "/D1" both give "D1".
    if (isFlag && flag) *flag = argument.substr(1);
    return isFlag;
}

void QuenrixCommandLineInfo::ParseParam(const std::string& param, bool isFlag, bool isLast) {
    if (!isFlag) {
        if (param.empty()) return;
        // A path missing on disk is recorded as missing, and because it is not a folder it can
        // still become the document name.
        const std::string path = absolutePath(param);
        if (!pathExists(path)) m_missing.push_back(path);
        // Every folder argument is kept, with trailing slashes removed; only the first other path
        // becomes the document, and later ones are dropped.
        if (isFolder(path)) {
            m_folders.push_back(platform::stripTrailingSlashes(path));
            QXLog::Write(L"Add Target.");
        } else if (m_fileName.empty()) {
            m_fileName = path;
        }
        return;
    }

    // The names are compared exactly, case included; an unknown switch changes nothing.
    if (param == "AutoRun") {
        m_settings.cmdAutoRun = 1;
        QXLog::Write(L"AutoRun enabled.");
    }
    if (param == "Log") {
        m_settings.cmdLog = 1;
        QXLog::Write(L"Log enabled.");
    }
    if (param == "Cache") {
        m_settings.cmdCache = 1;
        QXLog::Write(L"Cache enabled.");
    }
    // Only the second character is read: D0 gives mode 1, D6 mode 7, D7 mode 13 and D9 mode 15,
    // and D1x acts as D1. A later D switch replaces an earlier one.
    if (param.size() >= 2 && param[0] == 'D') {
        if (param[1] >= '0' && param[1] <= '6') m_settings.cmdAutoDel = param[1] - '0' + 1;
        // The link replacements, numbered after the empty-folder removal (mode 12).
        if (param[1] >= '7' && param[1] <= '9') m_settings.cmdAutoDel = param[1] - '7' + 13;
        if (m_settings.cmdAutoDel != 0) QXLog::Write(L"AutoDel enabled.");
    }
    // Any switch starting with R turns the removal on, whether R alone or longer.
    if (!param.empty() && param[0] == 'R') {
        m_settings.cmdRemoveEmptyFolder = 1;
        QXLog::Write(L"Remove empty folder enabled.");
    }
}

// Only the exact "-h" or "--help" asks for help; "/h" does not.
bool QuenrixCommandLineInfo::wantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)) {
            return true;
        }
    }
    return false;
}

// Reads raw argv before any parse, using the same switch test as ParseParam, so "-AutoRun" counts
// too, but an existing file named /AutoRun makes that argument a path.
bool QuenrixCommandLineInfo::wantsAutoRun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string flag;
        if (argv[i] && isFlagArgument(argv[i], &flag) && flag == "AutoRun") return true;
    }
    return false;
}

// startQuenrix prints this to standard error and exits with status 2 when there is no display and
// no /AutoRun.
std::string QuenrixCommandLineInfo::noDisplayText() {
    return "quenrix: 画面（DISPLAY または WAYLAND_DISPLAY）がありません。\n"
           "画面なしで動かすには、設定ファイルと /AutoRun を指定して無人実行してください。\n"
           "  例: quenrix /AutoRun /D1 /R job.qnrx\n"
           "詳しくは quenrix --help を見てください。\n";
}

// Needs no state, so startQuenrix prints it before the settings are located or read.
std::string QuenrixCommandLineInfo::helpText() {
    return "使い方: quenrix [スイッチ...] [設定ファイル] [フォルダ...]\n"
           "\n"
           "設定ファイル（検索の対象と条件を保存したもの）を開き、指定したフォルダを\n"
           "検索の対象に加えて起動します。/AutoRun を付けると、設定ファイルの検索を実行し、\n"
           "指定した処理をしてから終了します（無人実行）。\n"
           "\n"
           "スイッチ（大文字と小文字を区別します。\"/\" の代わりに \"-\" も使えます）:\n"
           "  /AutoRun   設定ファイルで検索し、下の処理をして終了する\n"
           "  /D0        チェックされたファイルを削除する\n"
           "  /D1        チェックされたファイルをごみ箱へ移動する\n"
           "  /D2        0x00で上書きして削除する\n"
           "  /D3        0xFFで上書きして削除する\n"
           "  /D4        乱数で上書きして削除する\n"
           "  /D5        DoD 5220.22-M Short 準拠で処理して削除する\n"
           "  /D6        DoD 5220.22-M 準拠で処理して削除する\n"
           "  /D7        重複ファイルを、残すファイルへのハードリンクに置き換える\n"
           "  /D8        重複ファイルを、残すファイルのリフリンク（データを共有する複製）に\n"
           "             置き換える（btrfs、XFS など対応するファイルシステムだけ）\n"
           "  /D9        重複ファイルを、残すファイルへのシンボリックリンクに置き換える\n"
           "  /R         処理の後に空のフォルダを削除する\n"
           "  /Cache     この実行ではキャッシュを使う（オプションの設定にかかわらず）\n"
           "  /Log       受け付けるだけで、効果はありません\n"
           "  -h, --help この説明を表示して終了する\n"
           "\n"
           "長いオプション（GNU 形式。ここにないものを \"--\" で始めると、何もせずに終了します）:\n"
           "  --dry-run        /AutoRun で、検索してチェックまで行い、処理の代わりに計画を\n"
           "                   表示する（ディスクは何も変わらない）\n"
           "  --report=FILE    検索の後、結果の一覧をチェックとともに FILE に書く\n"
           "                   （\"-\" なら標準出力。処理の前に書かれる）\n"
           "  --format=csv     報告を CSV（UTF-8、エクスポートと同じ形式）で書く（既定）\n"
           "  --format=json    報告を JSON Lines（1 行に 1 ファイル）で書く\n"
           "  --quiet          実行後の集計と進み具合の表示をしない\n"
           "  --undo[=RUN]     実行（既定では最後の実行）でごみ箱へ移動・移動したファイルを\n"
           "                   元の場所に戻す\n"
           "  --list-runs      記録されている実行の一覧を表示する\n"
           "  --replace-by-hardlinks  /D7 と同じ\n"
           "  --replace-by-reflinks   /D8 と同じ\n"
           "  --replace-by-symlinks   /D9 と同じ\n"
           "  --version        バージョンを表示して終了する\n"
           "\n"
           "無人実行の後には、一覧のファイル数、一致、グループ、チェック、処理した数、\n"
           "失敗した数、空いた容量（--dry-run では空けられる容量）が標準出力に表示されます\n"
           "（--report=- のときは標準エラー出力）。標準エラー出力が端末なら、検索中は\n"
           "一行で進み具合を表示します。\n"
           "\n"
           "/D0 から /D9 と /R は /AutoRun と一緒のときだけ働きます。/D7 から /D9 は、\n"
           "内容（完全一致またはハッシュ値）で比較した重複のグループだけに働き、置き換える前に\n"
           "二つのファイルを 1 バイトずつ比べます。リンクへの置き換えは元に戻せません。\n"
           "無人実行では、\n"
           "フォルダの引数は使われず、ログは設定ファイルの拡張子を \".log\" にした\n"
           "ファイルに書かれます（job.qnrx なら job.log）。\n"
           "\"/\" で始まる引数は、ほかに \"/\" を含まず、その名前のファイルもフォルダも\n"
           "ないときだけスイッチとみなされます。\n"
           "\n"
           "画面がないとき（DISPLAY も WAYLAND_DISPLAY もない）、無人実行は画面なしで動き、\n"
           "ウィンドウを出さず、メッセージはすべてログに書かれます。\n"
           "\n"
           "終了コード: 0 正常終了、\n"
           "            1 無人実行でエラーがあった（ログファイルに書けなかったときも）、\n"
           "            2 設定ファイルを使えなかった（ない、読めない、対象がない）、\n"
           "              または画面がなく /AutoRun もない、\n"
           "              不明なオプション、報告のファイルに書けない\n"
           "\n"
           "例:\n"
           "  quenrix /AutoRun /D1 /R job.qnrx\n"
           "      job.qnrx で検索し、チェックされたファイルをごみ箱へ移動して、\n"
           "      空になったフォルダを削除し、終了する\n"
           "  quenrix ~/写真 ~/バックアップ\n"
           "      二つのフォルダを対象にして起動する\n"
           "\n"
           "cron で計画し、確かめてから処理する例:\n"
           "  quenrix /AutoRun /D1 --dry-run --report=plan.csv job.qnrx\n"
           "      何も変えずに、ごみ箱へ移動するファイルの計画と一覧を書く\n"
           "  （plan.csv と表示された計画を確かめる）\n"
           "  quenrix /AutoRun /D1 --report=done.csv job.qnrx\n"
           "      同じ検索をして処理する\n"
           "  quenrix --list-runs\n"
           "  quenrix --undo\n"
           "      最後の実行でごみ箱へ移動したファイルを元に戻す\n";
}

std::string QuenrixCommandLineInfo::versionText() {
    return std::string("quenrix ") + QUENRIX_VERSION + "\n";
}

// The path goes through the log's own escaping before it is printed, so the terminal shows it as
// the log does.
std::string terminalText(const std::string& native) {
    return tovy::toUtf8(QXLog::escapeText(tovy::fromUtf8(native)));
}

std::string autoRunLogPath(std::string_view documentPath) {
    // No document gives no log path; switchToDocumentLog returns before asking when the name is
    // empty.
    if (documentPath.empty()) return {};
    const size_t slash = documentPath.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = documentPath.rfind('.');
    std::string path(documentPath);
    // Only a dot inside the last name counts: "job.qnrx" gives job.log, "dir.v2/job" gives
    // dir.v2/job.log, and ".hidden" gives .hidden.log. A name already ending in .log keeps that
    // ending, so "run.log" gives run.log.log and the log never takes the document's own path.
    if (dot != std::string_view::npos && dot > nameStart && !endsWithLogExtension(documentPath)) {
        path.resize(dot);
    }
    return path + ".log";
}

}  // namespace quenrix
