// glyphmill-cli as a child process: its arguments and exit statuses, the dry run, the JSON report,
// parallel runs against one worker, the files a recursive run with patterns takes, signals, a
// reader that goes away, and the history folder that is never converted.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <pty.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ConvertByte.h"
#include "FolderLock.h"
#include "IconvSupport.h"
#include "Journal.h"
#include "PathPatterns.h"
#include "Posix.h"
#include "TestSupport.h"
#include "Undo.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

// Filled by RunCli once the child has ended. The texts are copies, so a test can hold several
// results while later runs overwrite the files they came from.
struct TResult {
    int status = -1;  // exit status, -1 when it did not exit
    std::string out, err;
};

// Takes the bytes as they are, without line-end or encoding handling, so comparing the string with
// an expected text is a comparison of bytes and also holds for output that is not UTF-8.
std::string ReadText(const fs::path& path) {
    const TBytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs glyphmill-cli with `args`, standard output and error caught in files under `scratch`, or
// standard error on the terminal `errTerminal`.
// `prepare` runs in the child just before glyphmill-cli starts.
TResult RunCli(const std::vector<std::string>& args, const fs::path& scratch, int errTerminal = -1,
               const std::function<void()>& prepare = {}) {
    // The two names are fixed and truncated by each run, so scratch must lie outside the folder
    // being converted: otherwise the output files would be among the files converted and would
    // show in a comparison of the folder.
    const fs::path out = scratch / "stdout", err = scratch / "stderr";
    // Everything up to execv happens in the child alone, so whatever prepare does there, such as
    // putting another file on standard input or giving up the user id, leaves the test process as
    // it was.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A failed redirection ends the child with 126 and a failed execv with 127, neither of
        // which a test expects, so a broken set-up cannot pass for the command's own 0, 1 or 2.
        // The underscore form of exit skips the buffers and exit handlers copied from the test
        // process.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = errTerminal >= 0 ? errTerminal : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || ::dup2(o, STDOUT_FILENO) < 0 || ::dup2(e, STDERR_FILENO) < 0)
            ::_exit(126);
        // Runs after the output files are open. A prepare that switches to another user would
        // otherwise have to create them in a folder where that user has no right to write.
        if (prepare)
            prepare();
        // execv wants pointers to non-const characters but does not write through them, so the
        // casts only satisfy its signature. The pointers lead into args, which lives until the
        // child is replaced.
        std::vector<char*> argv{const_cast<char*>(GLYPHMILL_CLI)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The wait has to come before the files are read, since only after the child's end are both
    // outputs complete.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so no test that expects a real exit status can take a
    // crash for success.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

// The expected result for the byte tables: each byte is mapped on its own by ConvertByte and the
// length stays the same. It therefore serves the --letters-only and byte-option runs; changes to
// and from UTF-8 are checked against iconv instead.
TBytes Converted(TBytes bytes, const TConvertOptions& options) {
    for (auto& b : bytes)
        b = ConvertByte(b, options);
    return bytes;
}

// Leaves every other option at its default, so the expected bytes come from the code page table
// alone.
TConvertOptions CodePage(TCodePageMode mode) {
    TConvertOptions options;
    options.CodePage = mode;
    return options;
}

// Every file below `folder` (hidden ones included) with its bytes; the runs' own history folders
// (.glyphmill) are left out.
std::map<std::string, TBytes> Contents(const fs::path& folder) {
    // Keyed by the path relative to the folder, so the trees of two different roots compare equal
    // when their files do.
    std::map<std::string, TBytes> files;
    // The iterator is advanced by hand because disable_recursion_pending is a member of the
    // iterator, which a range-based loop does not give access to. It must be called on the entry
    // before the increment that would descend into it.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // Compared by file name alone, so the history of a subfolder is left out as well as that
        // of the top folder. Symbolic links need their own check below, since is_regular_file
        // follows a link to its target.
        if (it->path().filename() == ".glyphmill")
            it.disable_recursion_pending();
        else if (it->is_regular_file() && !it->is_symlink())
            files[fs::relative(it->path(), folder).string()] = ReadBytes(it->path());
    }
    return files;
}

// ---------------------------------------------------------------------------------------------
// The arguments: one table of valid and invalid command lines.

struct TArgumentCase {
    // More than a label: the test looks at the start of the name to lock a folder or to expect a
    // read-only file, and at the whole name for help and version. Rename such a case only together
    // with those checks.
    std::string name;
    // Only the first {F} of each argument is replaced, and what follows it stays, so "{F}/sub"
    // names the subfolder.
    std::vector<std::string> args;  // "{F}" stands for the folder
    int status;
    // It must match from the first character to the last, so an empty pattern demands that nothing
    // was written there.
    std::string stderrPattern;      // a regular expression for the whole of standard error
    // Applies to the files a and b. The hidden file beside them is expected unchanged in every
    // case.
    TConvertOptions top;            // what the top-level files hold afterwards, from the originals
    bool subConverted = false;      // whether sub/inner was converted with the same options
    // Runs once the files are laid and before the command starts, so it can change the mode of a
    // file or add a link or FIFO beside them.
    std::function<void(const fs::path&)> setup = {};
};

// Lets a row of the table build options with several fields set inside its own initializer, where
// statements cannot stand.
TConvertOptions Options(const std::function<void(TConvertOptions&)>& set) {
    TConvertOptions options;
    set(options);
    return options;
}

// Default options, under which the expected bytes are the originals. It is used both where the
// command refuses to run and where it runs with no conversion chosen.
const TConvertOptions kUntouched;

// The rows share one rule about the status: 0 is a full success, 1 means that something failed
// while the rest was converted, and 2 means that the command was refused. In the rows with 2 the
// files are expected untouched even where a valid folder is named before the bad PATH, so the
// arguments must be checked before the first file is written.
std::vector<TArgumentCase> ArgumentCases() {
    const auto dosToWin = CodePage(cpDosToWin);
    // One non-empty line with the program's prefix. It stands in the rows where only the fact of a
    // one-line message matters; rows that fix the wording spell it out.
    const std::string usage = "glyphmill-cli: [^\n]+\n";
    return {
        {"code page by short names", {"convert", "--letters-only", "--from", "dos", "--to", "win", "{F}"}, 0, "", dosToWin},
        {"code page by long names in any case", {"convert", "--letters-only", "--from", "CP866", "--to", "Koi8-R", "{F}"}, 0, "",
         CodePage(cpDosToKoi)},
        {"koi to dos", {"convert", "--letters-only", "--from=koi", "--to=cp866", "-q", "{F}"}, 0, "", CodePage(cpKoiToDos)},
        {"every rule and a replacement",
         {"convert", "--fargus-to-dos", "--fold-yo", "--dos-to-fargus", "--rus-to-dos", "--rus-to-fargus",
          "--replace", " 65:066", "{F}"},
         0, "", Options([](TConvertOptions& o) {
             // The two texts are the halves of the argument " 65:066" as typed. The blank before
             // 65 and the zero before 66 must be accepted on the command line and by ConvertByte
             // alike, both meaning the plain numbers.
             o.FargusToDos = o.FoldYo = o.DosToFargus = o.RusToDos = o.RusToFargus = o.ReplaceEnabled = true;
             o.ReplaceFromText = " 65";
             o.ReplaceToText = "066";
         })},
        {"recursive", {"convert", "-r", "--letters-only", "--from", "win", "--to", "dos", "{F}"}, 0, "", CodePage(cpWinToDos), true},
        {"a folder given twice converts once", {"convert", "--letters-only", "--from", "dos", "--to", "win", "{F}", "{F}/./", "{F}/a"},
         0, "", dosToWin},
        {"a folder reached twice converts once", {"convert", "-r", "--letters-only", "--from", "dos", "--to", "win", "{F}/sub", "{F}"},
         0, "", dosToWin, true},
        {"no option rewrites the same bytes", {"convert", "{F}"}, 0, "", kUntouched},
        {"help", {"convert", "--help"}, 0, "", kUntouched},
        {"version", {"--version"}, 0, "", kUntouched},
        {"a read-only file fails, the others convert", {"convert", "--letters-only", "--from", "dos", "--to", "win", "{F}"}, 1,
         "glyphmill-cli: [^\n]*/b: the file is read-only\n", dosToWin, false,
         [](const fs::path& f) { ::chmod((f / "b").c_str(), 0444); }},
        {"a busy folder fails, the others convert", {"convert", "-r", "--letters-only", "--from", "dos", "--to", "win", "{F}"}, 1,
         "glyphmill-cli: [^\n]*/sub: Directory is busy: another conversion is running in it!\n", dosToWin},
        {"unknown code page", {"convert", "--from", "latin1", "--to", "win", "{F}"}, 2, usage, kUntouched},
        {"--from without --to", {"convert", "--from", "dos", "{F}"}, 2, "glyphmill-cli: --from needs --to\n",
         kUntouched},
        {"--to without --from", {"convert", "--to", "dos", "{F}"}, 2, "glyphmill-cli: --to needs --from\n",
         kUntouched},
        {"the same code page twice", {"convert", "--letters-only", "--from", "dos", "--to", "cp866", "{F}"}, 2, usage, kUntouched},
        {"an encoding that does not exist", {"convert", "--from", "utf8", "--to", "utf7", "{F}"}, 2,
         "glyphmill-cli: unknown encoding 'utf7' [(][^\n]+[)]\n", kUntouched},
        {"byte options without 8-bit text", {"convert", "--fold-yo", "--from", "utf8", "--to", "utf8-bom", "{F}"}, 2,
         "glyphmill-cli: the byte options act on 8-bit text, and UTF-8 to UTF-8 with BOM has none\n", kUntouched},
        {"--from auto with --only-detected", {"convert", "--only-detected", "--from", "auto", "--to", "win", "{F}"}, 2,
         usage, kUntouched},
        {"auto as the target", {"convert", "--from", "dos", "--to", "auto", "{F}"}, 2,
         "glyphmill-cli: --to auto: only --from can be detected; --to names the encoding to write\n", kUntouched},
        {"--only-detected of UTF-8", {"convert", "--only-detected", "--from", "utf8", "--to", "win", "{F}"}, 2, usage,
         kUntouched},
        {"standard input with a dry run", {"convert", "-n", "--from", "dos", "--to", "utf8", "-"}, 2, usage,
         kUntouched},
        {"a replacement without TO", {"convert", "--replace", "300", "{F}"}, 2, usage, kUntouched},
        {"a replacement above 255", {"convert", "--replace", "300:5", "{F}"}, 2, usage, kUntouched},
        {"a replacement that is no number", {"convert", "--replace", "a:5", "{F}"}, 2, usage, kUntouched},
        {"an unknown option", {"convert", "--bogus", "{F}"}, 2, usage, kUntouched},
        {"no subcommand", {"{F}"}, 2, usage, kUntouched},
        {"no PATH", {"convert", "--letters-only", "--from", "dos", "--to", "win"}, 2, "glyphmill-cli: no PATH given\n", kUntouched},
        {"a PATH that does not exist", {"convert", "--letters-only", "--from", "dos", "--to", "win", "{F}", "{F}/missing"}, 2,
         "glyphmill-cli: [^\n]*/missing: No such file or directory\n", kUntouched},
        {"a FIFO", {"convert", "--letters-only", "--from", "dos", "--to", "win", "{F}", "{F}/fifo"}, 2,
         "glyphmill-cli: [^\n]*/fifo: not a folder or a regular file\n", kUntouched, false,
         [](const fs::path& f) { ::mkfifo((f / "fifo").c_str(), 0644); }},
        {"a device", {"convert", "--letters-only", "--from", "dos", "--to", "win", "{F}", "/dev/null"}, 2,
         "glyphmill-cli: /dev/null: not a folder or a regular file\n", kUntouched},
        {"a symbolic link to a file", {"convert", "--letters-only", "--from", "dos", "--to", "win", "{F}/link"}, 2, usage, kUntouched,
         false, [](const fs::path& f) { fs::create_symlink("a", f / "link"); }},
        {"no jobs", {"convert", "-j", "0", "{F}"}, 2, usage, kUntouched},
        {"undo without FOLDER", {"undo"}, 2, usage, kUntouched},
        {"undo with two FOLDERs", {"undo", "{F}", "{F}/sub"}, 2, usage, kUntouched},
        {"undo where no run was", {"undo", "{F}"}, 2, "glyphmill-cli: [^\n]*: nothing to undo\n", kUntouched},
    };
}

// Each case gets a new temporary tree, so a case that converts, locks or changes modes cannot
// affect the next. The tree holds two top-level files, a hidden one and one in a subfolder, which
// is enough to tell a plain run from a recursive one.
TEST(CliTest, EachCommandLineGivesItsStatusErrorAndFiles) {
    const TBytes all = AllBytes();
    const TBytes random = RandomBytes(5000, 1);
    for (const auto& c : ArgumentCases()) {
        TTempDir dir;
        const fs::path f = dir / "folder";
        fs::create_directories(f / "sub");
        WriteBytes(f / "a", all);
        WriteBytes(f / "b", random);
        WriteBytes(f / ".hidden", all);
        WriteBytes(f / "sub" / "inner", all);
        if (c.setup)
            c.setup(f);
        // Both objects are declared outside the condition so that the lock lasts until the end of
        // the iteration, and so covers the child's whole run.
        std::unique_ptr<TFolderLock> busy;
        TFd held;
        // The test process itself plays the other conversion by locking sub. The top folder stays
        // free, so a and b must still be converted while sub/inner keeps its bytes and the status
        // becomes 1.
        if (c.name.starts_with("a busy folder")) {
            held = TFd(::open((f / "sub").c_str(), O_RDONLY | O_DIRECTORY));
            busy = std::make_unique<TFolderLock>(held.Get());
        }
        std::vector<std::string> args;
        for (auto arg : c.args) {
            // Three is the length of "{F}". For a folder /tmp/x/folder, "{F}/missing" becomes
            // /tmp/x/folder/missing; an argument without the mark passes through as it is.
            if (const auto at = arg.find("{F}"); at != std::string::npos)
                arg.replace(at, 3, f.string());
            args.push_back(arg);
        }
        // The scratch folder is the parent of the folder converted, which keeps the two output
        // files out of the run.
        const TResult result = RunCli(args, dir.Path());

        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
        // Since the whole text has to match and the patterns exclude line breaks inside a message,
        // a second error line fails the case too.
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.stderrPattern))) << c.name << ": " << result.err;
        // In this case b is the file whose mode was taken away, so it must keep its bytes while a
        // beside it is converted.
        const bool readOnly = c.setup && c.name.starts_with("a read-only");
        EXPECT_EQ(ReadBytes(f / "a"), Converted(all, c.top)) << c.name;
        EXPECT_EQ(ReadBytes(f / "b"), readOnly ? random : Converted(random, c.top)) << c.name;
        // Holds for the recursive cases too: descending into subfolders does not bring in hidden
        // files.
        EXPECT_EQ(ReadBytes(f / ".hidden"), all) << c.name;
        EXPECT_EQ(ReadBytes(f / "sub" / "inner"), c.subConverted ? Converted(all, c.top) : all) << c.name;
        if (c.name == "version") {
            EXPECT_EQ(result.out, "glyphmill-cli 1.0\n");
        }
        // Help goes to standard output: the same row demands an empty standard error. A piece of
        // the text is enough here, so the rest of it can be reworded freely.
        if (c.name == "help") {
            EXPECT_NE(result.out.find("Exit status: 0"), std::string::npos) << result.out;
        }
    }
}

// ---------------------------------------------------------------------------------------------

struct TStamp {
    // What has to stay equal for a file to count as untouched. Bytes alone would miss a file
    // rewritten with the same content, which the modification time gives away.
    TBytes bytes;
    timespec modified;
    mode_t mode;
};

// Also stamps folders and the history, unlike Contents, so an entry added anywhere below the root
// appears as an extra key and a removed one as a lost key.
std::map<std::string, TStamp> Stamps(const fs::path& root) {
    std::map<std::string, TStamp> stamps;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // lstat describes a symbolic link itself rather than the file it leads to, so replacing
        // the link would show.
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        stamps[fs::relative(entry.path(), root).string()] = {ReadBytes(entry.path()), info.st_mtim, info.st_mode};
    }
    // The root is not among the entries of its own iteration, so it is added under ".". A folder's
    // modification time moves when an entry is created, renamed or removed in it, which reveals
    // even a scratch file that is gone again by the time of the second look.
    struct stat info {};
    ::lstat(root.c_str(), &info);
    stamps["."] = {{}, info.st_mtim, info.st_mode};
    return stamps;
}

// Written out because timespec is a C struct without a comparison, so the operator cannot be
// defaulted. Seconds and nanoseconds are both compared, so two writes within one second differ.
bool operator==(const TStamp& a, const TStamp& b) {
    return a.bytes == b.bytes && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.mode == b.mode;
}

// The tree covers each line a dry run can print here: a file that would change, one that would
// not, one in a subfolder and one that fails.
TEST(CliTest, DryRunReportsWhatWouldChangeAndTouchesNothing) {
    TTempDir dir;
    const fs::path f = dir / "folder";
    fs::create_directories(f / "sub");
    const TBytes all = AllBytes(), text = {'a', 'b', 'c'}, random = RandomBytes(300000, 2);
    WriteBytes(f / "all", all);
    WriteBytes(f / "ascii", text);
    WriteBytes(f / "sub" / "random", random);
    WriteBytes(f / ".glyphmill-scratch-00000000000000ff", all);  // a killed run's leftover
    WriteBytes(f / "read-only", all);
    ::chmod((f / "read-only").c_str(), 0444);
    // Taken after the mode of the last file is set, so the set-up itself is not seen as a change.
    const auto before = Stamps(f);

    const TResult result = RunCli({"convert", "-n", "-r", "-j", "3", "--letters-only", "--from", "dos", "--to", "win", f.string()}, dir.Path());

    // A file that the real run could not convert makes the dry run end with 1 as well, so its
    // status foretells that of the run.
    EXPECT_EQ(result.status, 1) << result.err;
    // Also proves that no history folder was created, since a new entry would add a key.
    EXPECT_EQ(Stamps(f), before);
    // Counts the positions whose byte the table changes, the same number the command must report
    // for the file.
    const auto changes = [](const TBytes& b) {
        const TBytes c = Converted(b, CodePage(cpDosToWin));
        std::size_t n = 0;
        for (std::size_t i = 0; i < b.size(); ++i)
            n += b[i] != c[i];
        return n;
    };
    const std::string p = f.string() + "/";
    // Each line goes on with what the file is detected as, which is the detection's business.
    const std::string rest = "[^\n]*\n";
    // The numbers follow from the files: 256 + 3 + 300000 = 300259 bytes, with the read-only file
    // counted as failed but its 256 bytes left out. That it is 4 files and not 5 shows that the
    // hidden leftover is passed over. Three jobs work at once, yet the lines are expected in path
    // order.
    EXPECT_TRUE(std::regex_match(
        result.out,
        std::regex(p + "all: " + std::to_string(changes(all)) + " of 256 bytes would change" + rest + p +
                   "ascii: unchanged" + rest + p + "sub/random: " + std::to_string(changes(random)) +
                   " of 300000 bytes would change" + rest +
                   "Dry run, nothing written: 4 files: 2 would change, 1 unchanged, 1 failed; " +
                   std::to_string(changes(all) + changes(random)) + " of 300259 bytes would change\n")))
        << result.out;
    EXPECT_EQ(result.err, "glyphmill-cli: " + p + "read-only: the file is read-only\n");
}

TEST(CliTest, JsonReportParsesAndItsTotalsMatchTheFiles) {
    TTempDir dir;
    const fs::path f = dir / "folder";
    fs::create_directories(f);
    std::map<std::string, TBytes> originals;
    for (int i = 0; i < 30; ++i) {
        // Names that are not UTF-8 too: the report must still be JSON.
        const std::string name = i == 7 ? std::string("cp1251-\xEF\xF0\xE8") : "file" + std::to_string(i);
        // Every fifth file is a single ASCII letter that the code page table leaves alone, which
        // gives unchanged records; the others are random and grow by 997 bytes per index, so their
        // sizes and counts differ from one another.
        originals[name] = i % 5 == 0 ? TBytes{'x'} : RandomBytes(static_cast<std::size_t>(i) * 997, 10 + i);
        WriteBytes(f / name, originals[name]);
    }
    ::chmod((f / "file3").c_str(), 0400);
    const TConvertOptions options = CodePage(cpKoiToWin);

    const TResult result = RunCli({"convert", "--json", "-j", "4", "--letters-only", "--from", "koi", "--to", "win", f.string()}, dir.Path());

    EXPECT_EQ(result.status, 1);
    // With --json the failure of file3 belongs in the report alone, so standard error has to stay
    // empty although the status is 1.
    EXPECT_EQ(result.err, "");
    // Throws on output that is not valid JSON, which fails the test, so the name with bytes
    // outside UTF-8 must have been replaced or escaped by the writer.
    const auto report = nlohmann::json::parse(result.out);
    std::uint64_t bytes = 0, changed = 0, converted = 0, unchanged = 0, failed = 0;
    // Checked with ASSERT, before the loop, because the records are then looked up by name and too
    // few of them would otherwise go unnoticed there.
    ASSERT_EQ(report["files"].size(), originals.size());
    std::string previous;
    for (const auto& record : report["files"]) {
        const std::string path = record["path"];
        // Strictly ascending, so a path reported twice fails too. Four workers finish in no fixed
        // order, so the order has to come from the report.
        EXPECT_LT(previous, path) << "not in name order";
        previous = path;
        const std::string name = path.substr(f.string().size() + 1);
        // The report cannot carry the CP1251 name as it is on disk, so its path matches no key of
        // the map. Whatever name is not found is therefore taken for that one file.
        const TBytes& original = originals.count(name) ? originals[name] : originals["cp1251-\xEF\xF0\xE8"];
        const TBytes expected = Converted(original, options);
        std::uint64_t differ = 0;
        for (std::size_t i = 0; i < original.size(); ++i)
            differ += original[i] != expected[i];
        // file3 was made read-only above. It gets an error in place of the counts, and it is left
        // out of the expected byte and change totals.
        if (name == "file3") {
            EXPECT_EQ(record["result"], "failed");
            EXPECT_EQ(record["error"], "the file is read-only");
            EXPECT_FALSE(record.contains("original_kept"));
            ++failed;
            continue;
        }
        // Expected of unchanged files too, not only of those whose bytes moved.
        EXPECT_EQ(record["original_kept"], true) << name;
        EXPECT_EQ(record["size"], original.size()) << name;
        EXPECT_EQ(record["changed"], differ) << name;
        EXPECT_EQ(record["result"], differ ? "converted" : "unchanged") << name;
        (differ ? converted : unchanged)++;
        bytes += original.size();
        changed += differ;
    }
    const auto& totals = report["totals"];
    EXPECT_EQ(totals["files"], 30);
    EXPECT_EQ(totals["converted"], converted);
    EXPECT_EQ(totals["unchanged"], unchanged);
    EXPECT_EQ(totals["failed"], failed);
    // Only finished files add to the sums, so the failed one counts in the number of files but not
    // in the bytes.
    EXPECT_EQ(totals["bytes"], bytes);
    EXPECT_EQ(totals["changed"], changed);
    EXPECT_EQ(totals["originals_kept"], converted + unchanged);
    EXPECT_EQ(report["dry_run"], false);
    EXPECT_TRUE(report["errors"].empty());
    EXPECT_TRUE(report["notes"].empty());
    // The report is compared with calculated values above; this looks at one file on the disk, so
    // that a correct report of work not done would be caught.
    EXPECT_EQ(ReadBytes(f / "file4"), Converted(originals["file4"], options));
}

TEST(CliTest, EightJobsGiveTheSameFilesAsOne) {
    TTempDir dir;
    std::mt19937 random(3);
    for (const char* copy : {"one", "eight"}) {
        fs::create_directories(dir / copy / "sub");
        // Seeded anew for each copy, and each file's content is seeded by its index, so the two
        // trees start out with identical sizes and bytes. A generator shared by both copies would
        // make every later comparison meaningless.
        std::mt19937 sizes(4);
        for (int i = 0; i < 150; ++i) {
            // About one file in five is drawn from sizes up to 700000 and the others from below
            // 9000, so that workers meet long and short files side by side and finish out of
            // order.
            const std::size_t size = sizes() % 5 == 0 ? sizes() % 700000 : sizes() % 9000;
            const fs::path path = dir / copy / (i % 4 == 0 ? "sub" : ".") / NumberedName("f", i);
            WriteBytes(path, RandomBytes(size, static_cast<unsigned>(i)));
            ::chmod(path.c_str(), i % 3 == 0 ? 0600 : 0644);
        }
    }
    const auto original = Contents(dir / "one");
    const std::vector<std::string> options = {"--rus-to-dos", "--fold-yo", "--replace", "10:13", "--letters-only", "--from", "dos", "--to", "koi", "-r"};
    auto args = std::vector<std::string>{"convert", "-j", "1"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((dir / "one").string());
    ASSERT_EQ(RunCli(args, dir.Path()).status, 0);
    // Relies on how args was put together: index 2 is the number after -j and the last element is
    // the folder. Everything between stays the same for both runs.
    args[2] = "8";
    args.back() = (dir / "eight").string();
    ASSERT_EQ(RunCli(args, dir.Path()).status, 0);

    const auto one = Contents(dir / "one"), eight = Contents(dir / "eight");
    EXPECT_TRUE(one == eight);
    TConvertOptions expected;
    expected.RusToDos = expected.FoldYo = expected.ReplaceEnabled = true;
    expected.ReplaceFromText = "10";
    expected.ReplaceToText = "13";
    expected.CodePage = cpDosToKoi;
    // Two trees can be equal and both wrong, so the result of eight jobs is also compared with the
    // byte-by-byte expectation, taken from the originals read before the runs.
    for (const auto& [name, bytes] : original)
        EXPECT_EQ(eight.at(name), Converted(bytes, expected)) << name;
    // Each converted file must have kept its 0600 or 0644 mode, though the conversion may have put
    // a new file in its place.
    for (auto it = fs::recursive_directory_iterator(dir / "eight"); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path name = fs::relative(it->path(), dir / "eight");
        if (name.filename() == ".glyphmill")
            it.disable_recursion_pending();  // each run has its own run id
        else
            EXPECT_EQ(it->status().permissions(), fs::status(dir / "one" / name).permissions()) << name;
    }
}

TEST(CliTest, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
    TTempDir dir;
    fs::create_directories(dir / "folder");
    // Five files of 1000 bytes are 5000 bytes, or 4.88 KiB, which the bar shows as the 4.9 KiB
    // expected below.
    for (int i = 0; i < 5; ++i)
        WriteBytes(dir / "folder" / NumberedName("f", i), RandomBytes(1000, 5));
    for (const bool quiet : {false, true}) {
        // A pseudo-terminal makes the command's standard error a terminal: the child writes to the
        // slave side and the test reads what it drew from the master side.
        int master = -1, slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        std::vector<std::string> args = {"convert", "--letters-only", "--from", "dos", "--to", "win", (dir / "folder").string()};
        if (quiet)
            args.insert(args.begin() + 1, "-q");
        const TResult result = RunCli(args, dir.Path(), slave);
        ::close(slave);
        std::string screen;
        char buffer[4096];
        // The slave is closed before this loop. With no writer left, Linux gives out the buffered
        // text and then fails the read, which ends the loop; a slave still open here would leave
        // the read waiting for more.
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            screen.append(buffer, static_cast<std::size_t>(n));
        ::close(master);
        EXPECT_EQ(result.status, 0);
        // Quiet takes away the summary on standard output as well as the bar.
        if (quiet) {
            EXPECT_EQ(screen, "");
            EXPECT_EQ(result.out, "");
        } else {
            // The first frame is drawn at once, but the workers may be ahead of it by then.
            EXPECT_TRUE(std::regex_search(screen, std::regex("^\r\\[#* *\\] +[0-9]+%  [0-5]/5 files  [0-9.]+ KiB/4\\.9 KiB")))
                << screen;
            // A carriage return followed by the terminal sequence that erases to the end of the
            // line, so nothing of the bar is left in front of what is printed next.
            EXPECT_TRUE(screen.ends_with("\r\x1b[K")) << "the bar is not cleared at the end";
            EXPECT_TRUE(result.out.starts_with("5 files: ")) << "the bar is not the summary: " << result.out;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Which files a recursive run with patterns takes.

TEST(CliTest, PatternsMatchComponentsAndAnyDepth) {
    struct TMatch {
        std::string pattern;
        std::string path;
        bool matches;
    };
    // Many "**" against a deep path: each must be tried against each depth once, not in every
    // combination, or the match takes longer than any run.
    std::string manyAnyDepth, deep;
    // Sixteen groups against forty levels. Trying each way to share the levels among the groups
    // would give an astronomical number of attempts, so the test would hang rather than fail if
    // the matcher did that.
    for (int i = 0; i < 16; ++i)
        manyAnyDepth += "**/";
    for (int i = 0; i < 40; ++i)
        deep += "a/";
    for (const auto& m : std::vector<TMatch>{
             {"**/**/x", "x", true}, {"**/**/x", "a/b/x", true}, {"a/**/**/b", "a/b", true},
             {"a/**/**/b", "a/x/y/b", true}, {"a/**/**", "a", true}, {"**/**/x", "a/b/y", false},
             {"**/a/**/b", "b", false}, {"**/.h/**", "x/.h/y", true},
             {manyAnyDepth + "x", deep + "x", true}, {manyAnyDepth + "x", deep + "y", false},
             {manyAnyDepth + "a/" + manyAnyDepth + "x", deep + "b/y", false},
             {"*.txt", "a.txt", true},          {"*.txt", "docs/deep/a.txt", true}, {"*.txt", "a.txt.bak", false},
             {"docs/*.txt", "docs/a.txt", true}, {"docs/*.txt", "docs/deep/a.txt", false},
             {"docs/**/*.txt", "docs/a.txt", true}, {"docs/**/*.txt", "docs/x/y/a.txt", true},
             {"docs/**", "docs/x/y/a.txt", true}, {"**/deep", "docs/deep", true}, {"d?cs/[a-c].txt", "docs/b.txt", true},
             {"*", ".hidden", false},             {"docs", "docs", true},            {"doc", "docs", false},
             {"/abs/*.txt", "abs/a.txt", true}}) {
        EXPECT_EQ(cli::PathMatches(m.pattern, m.path), m.matches) << m.pattern << " " << m.path;
    }
}

TEST(CliTest, RecursiveRunTakesTheFilesThePatternsChoose) {
    struct TCase {
        std::vector<std::string> patterns;
        std::set<std::string> converted;
    };
    // The same paths are laid for every case, two of them below hidden folders, and the history
    // folder is one of those two.
    const std::vector<std::string> files = {"a.txt", "b.dat", "docs/c.txt", "docs/d.dat", "docs/deep/e.txt",
                                            "build/f.txt", ".hidden/g.txt", ".glyphmill/h.txt"};
    // With no patterns everything outside hidden folders is taken. Includes add up, so a file
    // needs to match only one of them, and an exclude wins over them: "build" names a folder and
    // removes what is below it.
    for (const auto& c : std::vector<TCase>{
             {{}, {"a.txt", "b.dat", "docs/c.txt", "docs/d.dat", "docs/deep/e.txt", "build/f.txt"}},
             {{"--include", "*.txt", "--include", "docs/*.dat", "--exclude", "build"},
              {"a.txt", "docs/c.txt", "docs/d.dat", "docs/deep/e.txt"}},
             {{"--exclude", "docs/**/*.txt", "--exclude", "*.dat"}, {"a.txt", "build/f.txt"}},
             {{"--include", "docs/**"}, {"docs/c.txt", "docs/d.dat", "docs/deep/e.txt"}},
         }) {
        TTempDir dir;
        const fs::path f = dir / "tree";
        for (const auto& name : files) {
            fs::create_directories((f / name).parent_path());
            // One byte tells whether a file was taken: 0x80 is the letter А in DOS 866 and becomes
            // 0xC0, the same letter in Windows-1251.
            WriteBytes(f / name, TBytes{0x80});
        }
        fs::create_directories(dir / "outside");
        WriteBytes(dir / "outside" / "i.txt", TBytes{0x80});
        // A folder link inside the tree that leads out of it. A recursive run must not follow it,
        // which the byte of the file outside confirms at the end.
        fs::create_directory_symlink(dir / "outside", f / "linked");
        std::vector<std::string> args = {"convert", "-r", "--letters-only", "--from", "dos", "--to", "win"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        args.push_back(f.string());
        const TResult result = RunCli(args, dir.Path());
        EXPECT_EQ(result.status, 0) << result.err;

        std::set<std::string> converted;
        // The files converted are recognized by their new byte and not by the command's own
        // report, so the set shows what really happened on the disk.
        for (const auto& [name, bytes] : Contents(f))
            if (bytes == TBytes{0xC0})
                converted.insert(name);
        EXPECT_EQ(converted, c.converted) << ::testing::PrintToString(c.patterns);
        EXPECT_EQ(ReadBytes(dir / "outside" / "i.txt"), TBytes{0x80});
    }
}

// ---------------------------------------------------------------------------------------------
// What the files are: detect, the dry run's detection and warnings, --only-detected.

const std::string kRussian =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний даст "
    "мощный толчок подъёму сельского хозяйства.\n";

// The UTF-8 text in a code page, through the C library's iconv.
TBytes Encode(const std::string& text, const char* charset) {
    // iconv_open takes the target first and the source second.
    const iconv_t cd = ::iconv_open(charset, "UTF-8");
    std::string in = text;
    // Large enough for the 8-bit code pages used here, since a character takes one byte there and
    // at least one in UTF-8.
    TBytes out(text.size());
    // iconv moves both pointers forward and counts both lengths down, so it works on variables of
    // its own; the string is copied because its interface asks for non-const input.
    char* inPtr = in.data();
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t inLeft = in.size(), outLeft = out.size();
    ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    // What iconv left unused of the buffer is cut off. For Cyrillic text, two bytes a letter in
    // UTF-8, that is nearly half of it.
    out.resize(out.size() - outLeft);
    return out;
}

// One text in four encodings and a file of pure ASCII. The names sort as dos, koi, utf, win,
// xascii, and the tests that match a whole listing rely on that order.
void LayTexts(const fs::path& f) {
    fs::create_directories(f);
    WriteBytes(f / "dos", Encode(kRussian, "CP866"));
    WriteBytes(f / "koi", Encode(kRussian, "KOI8-R"));
    WriteBytes(f / "utf", TBytes(kRussian.begin(), kRussian.end()));
    WriteBytes(f / "win", Encode(kRussian, "CP1251"));
    WriteBytes(f / "xascii", TBytes{'a', 'b', 'c'});
}

TEST(CliTest, DetectSaysWhatEachFileIsAndChangesNothing) {
    TTempDir dir;
    const fs::path f = dir / "texts";
    LayTexts(f);
    const auto before = Stamps(f);
    const std::string p = f.string() + "/";

    const TResult lines = RunCli({"detect", f.string()}, dir.Path());
    EXPECT_EQ(lines.status, 0) << lines.err;
    // Some files keep several names because their bytes fit all of them: Russian letters have the
    // same places in KOI8-R and KOI8-U, so no detection can choose between them. The confidence is
    // matched only by its form, except for UTF-8 and ASCII, which are certain.
    EXPECT_TRUE(std::regex_match(lines.out, std::regex(p + "dos: DOS 866( or Fargus)? or CP1125 \\(confidence [01]\\.\\d\\d\\)\n" + p +
                                                       "koi: KOI8-R or KOI8-U \\(confidence [01]\\.\\d\\d\\)\n" + p +
                                                       "utf: UTF-8 \\(confidence 1\\.00\\)\n" + p +
                                                       "win: Windows-1251 \\(confidence [01]\\.\\d\\d\\)\n" + p +
                                                       "xascii: ASCII \\(confidence 1\\.00\\)\n")))
        << lines.out;

    // One PATH that does not exist refuses the whole command: status 2 and no partial report,
    // although the other file could have been read.
    const TResult json = RunCli({"detect", "--json", f.string() + "/win", f.string() + "/missing"}, dir.Path());
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(json.out, "");
    const TResult one = RunCli({"detect", "--json", f.string() + "/win"}, dir.Path());
    const auto report = nlohmann::json::parse(one.out);
    ASSERT_EQ(report["files"].size(), 1U);
    EXPECT_EQ(report["files"][0]["detected"], "Windows-1251");
    EXPECT_EQ(report["files"][0]["layouts"], nlohmann::json::array({"Windows-1251"}));
    EXPECT_EQ(report["files"][0]["content"], "text");
    EXPECT_EQ(Stamps(f), before);
}

TEST(CliTest, DetectNamesEveryCyrillicCodePage) {
    TTempDir dir;
    const fs::path f = dir / "pages";
    fs::create_directories(f);
    // Ukrainian has і, ї and є, which Russian lacks. Their bytes are what sets CP1125 apart from
    // DOS 866 and KOI8-U apart from KOI8-R.
    const std::string ukrainian = "Він перевіряє кожне слово і стежить, щоб шрифт гри показував усі її літери.\n";
    WriteBytes(f / "cp1125", Encode(ukrainian, "CP1125"));
    WriteBytes(f / "cp855", Encode(kRussian, "CP855"));
    WriteBytes(f / "iso", Encode(kRussian, "ISO-8859-5"));
    WriteBytes(f / "koi8-u", Encode(ukrainian, "KOI8-U"));
    WriteBytes(f / "mac", Encode(kRussian, "MAC-CYRILLIC"));
    // The control for the Ukrainian file: without Ukrainian letters the bytes are the same as in
    // KOI8-R, so both names must be given.
    WriteBytes(f / "russian-in-koi8-u", Encode(kRussian, "KOI8-U"));

    const TResult result = RunCli({"detect", "--json", f.string()}, dir.Path());

    EXPECT_EQ(result.status, 0) << result.err;
    const auto report = nlohmann::json::parse(result.out);
    std::map<std::string, std::string> detected;
    for (const auto& record : report["files"])
        detected[fs::path(std::string(record["path"])).filename().string()] = record["detected"];
    EXPECT_EQ(detected, (std::map<std::string, std::string>{{"cp1125", "CP1125"},
                                                            {"cp855", "CP855"},
                                                            {"iso", "ISO-8859-5"},
                                                            {"koi8-u", "KOI8-U"},
                                                            {"mac", "Mac Cyrillic"},
                                                            {"russian-in-koi8-u", "KOI8-R or KOI8-U"}}))
        << result.out;
}

TEST(CliTest, DryRunWarnsWhereTheRunWouldGarble) {
    TTempDir dir;
    const fs::path f = dir / "texts";
    LayTexts(f);
    const auto before = Stamps(f);
    const std::string p = f.string() + "/";

    const TResult result = RunCli({"convert", "-n", "--letters-only", "--from", "dos", "--to", "win", f.string()}, dir.Path());

    // Warnings do not make a dry run fail. Unlike the read-only file in the earlier test, nothing
    // here would stop the run itself.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Stamps(f), before);
    // The line for the right source ends with the arrow and the target, with no warning after it.
    // The other files each get the warning that fits: already in the target, not the source, or
    // UTF-8 that a byte table would damage. ASCII has nothing to lose and gets none.
    EXPECT_TRUE(std::regex_search(result.out, std::regex(p + "dos: \\d+ of \\d+ bytes would change \\(DOS 866( or Fargus)? or CP1125 -> Windows-1251\\)\n")))
        << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex(p + "win: [^\n]*: already in the target\n"))) << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex(p + "koi: [^\n]*: not the source\n"))) << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex(p + "utf: [^\n]*: UTF-8 would be corrupted\n"))) << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex(p + "xascii: unchanged \\(ASCII\\)\n"))) << result.out;
}

TEST(CliTest, OnlyDetectedConvertsTheSourceAndSkipsTheRest) {
    TTempDir dir;
    const fs::path f = dir / "texts";
    LayTexts(f);
    const auto original = Contents(f);

    const TResult result =
        RunCli({"convert", "--json", "--only-detected", "--letters-only", "--from", "dos", "--to", "win", f.string()}, dir.Path());

    EXPECT_EQ(result.status, 0) << result.err;
    const auto report = nlohmann::json::parse(result.out);
    std::map<std::string, std::string> results;
    // Joins result and reason into one string, so a single map comparison checks the set of files,
    // their results and the reasons together.
    for (const auto& record : report["files"])
        results[fs::path(std::string(record["path"])).filename().string()] =
            std::string(record["result"]) + (record.contains("reason") ? ", " + std::string(record["reason"]) : "");
    EXPECT_EQ(results, (std::map<std::string, std::string>{{"dos", "converted"},
                                                           {"koi", "skipped, detected as KOI8-R or KOI8-U"},
                                                           {"utf", "skipped, detected as UTF-8"},
                                                           {"win", "skipped, detected as Windows-1251"},
                                                           {"xascii", "skipped, detected as ASCII"}}));
    // Four files skipped and the status still 0, since a skip is the wanted outcome and no
    // failure.
    EXPECT_EQ(report["totals"]["skipped"], 4);
    const auto after = Contents(f);
    // The expected text comes from iconv and not from ConvertByte, which ties the table's letters
    // to an independent source.
    EXPECT_EQ(after.at("dos"), Encode(kRussian, "CP1251"));
    for (const char* name : {"koi", "utf", "win", "xascii"})
        EXPECT_EQ(after.at(name), original.at(name)) << name;

    const TResult usage = RunCli({"convert", "--only-detected", f.string()}, dir.Path());
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "glyphmill-cli: --only-detected needs --from\n");
}

// ---------------------------------------------------------------------------------------------
// Undo: a run made as the window makes it (originals kept), taken back through the command.

// Converts `folder` from DOS 866 to Windows-1251 with the test driver, keeping the originals.
void RunKeepingOriginals(const fs::path& folder, const fs::path& scratch) {
    const fs::path output = scratch / "run-output";
    // Starts the test driver rather than the command, so RunCli cannot be used. The variable that
    // turns on the keeping of originals is set in the child and does not reach the test process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || ::dup2(o, STDOUT_FILENO) < 0 || ::dup2(o, STDERR_FILENO) < 0)
            ::_exit(126);
        ::setenv("GLYPHMILL_KEEP_ORIGINALS", "1", 1);
        // The driver takes the code page as the number of the enumerator. The string is a named
        // variable because execl gets a pointer into it.
        const std::string codePage = std::to_string(cpDosToWin);
        ::execl(GLYPHMILL_RUN, GLYPHMILL_RUN, "--code-page", codePage.c_str(), folder.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A fatal assertion needs a function returning void, and on failure it leaves only this
    // helper, not the test that called it. The driver's output is added to the message, as it
    // appears nowhere else.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(output);
}

TEST(CliTest, UndoPutsTheOriginalsBackAndKeepsFilesChangedSince) {
    TTempDir dir;
    const fs::path f = dir / "folder";
    fs::create_directories(f);
    const TBytes all = AllBytes(), random = RandomBytes(7000, 3), changed = {'n', 'e', 'w'};
    WriteBytes(f / "a", all);
    WriteBytes(f / "b", random);
    RunKeepingOriginals(f, dir.Path());
    ASSERT_EQ(ReadBytes(f / "a"), Converted(all, CodePage(cpDosToWin)));

    const TResult list = RunCli({"undo", "--list", f.string()}, dir.Path());
    EXPECT_EQ(list.status, 0) << list.err;
    // The minute of the run is matched by its form, since the clock decides it; the options and
    // the number of files are fixed.
    EXPECT_TRUE(std::regex_match(list.out, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d  DOS 866 -> WIN 1251  2 files\n")))
        << list.out;

    const TResult undo = RunCli({"undo", f.string()}, dir.Path());
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(ReadBytes(f / "a"), all);
    EXPECT_EQ(ReadBytes(f / "b"), random);
    const std::string p = f.string() + "/";
    EXPECT_EQ(undo.out, p + "a: restored\n" + p + "b: restored\nRun undone: 2 files restored.\n");

    // An undone run is not erased from the history: it is still listed, with its files, and only
    // marked as undone.
    const TResult listed = RunCli({"undo", "--list", "--json", f.string()}, dir.Path());
    EXPECT_EQ(listed.status, 0) << listed.err;
    const auto runs = nlohmann::json::parse(listed.out)["runs"];
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0]["undone"], true);
    EXPECT_EQ(runs[0]["files"], 2);
    EXPECT_EQ(runs[0]["options"], "DOS 866 -> WIN 1251");

    // The run marked as undone is not taken back a second time. Having nothing to do counts as a
    // wrong call, status 2, not as a failed one.
    const TResult nothing = RunCli({"undo", f.string()}, dir.Path());
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.err, "glyphmill-cli: " + f.string() + ": nothing to undo\n");

    // A second run, then a file changed after it: that file stays as it is, the other comes back.
    RunKeepingOriginals(f, dir.Path());
    WriteBytes(f / "b", changed);
    {
        // The braces set how long the lock lasts: it must be gone before the next undo, which is
        // expected to work. A busy folder gives 1, and the file compared inside the block shows
        // that the refused undo restored nothing.
        const TFd held(::open(f.c_str(), O_RDONLY | O_DIRECTORY));
        const TFolderLock busy(held.Get());
        const TResult refused = RunCli({"undo", f.string()}, dir.Path());
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err,
                  "glyphmill-cli: " + f.string() + ": Directory is busy: another conversion is running in it!\n");
        EXPECT_EQ(ReadBytes(f / "a"), Converted(all, CodePage(cpDosToWin)));
    }
    // One file back and one kept gives status 1, so a script can tell a partial undo from a full
    // one. The file changed since the run is preserved because restoring it would destroy the
    // newer content.
    const TResult partly = RunCli({"undo", "--json", f.string()}, dir.Path());
    EXPECT_EQ(partly.status, 1) << partly.err;
    EXPECT_EQ(ReadBytes(f / "a"), all);
    EXPECT_EQ(ReadBytes(f / "b"), changed);
    const auto report = nlohmann::json::parse(partly.out);
    EXPECT_EQ(report["restored"], 1);
    EXPECT_EQ(report["changed"], 1);
    EXPECT_EQ(report["message"], "Run undone: 1 file restored, 1 changed since the run and kept as it is.");

    const TResult usage = RunCli({"undo", (dir / "missing").string()}, dir.Path());
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "glyphmill-cli: " + (dir / "missing").string() + ": No such file or directory\n");
}

// The command keeps the originals as the window does, one history per folder, also on several
// workers; switched off, it keeps nothing and says so per file.
TEST(CliTest, ConvertKeepsTheOriginalsSoThatUndoTakesEachFolderBack) {
    TTempDir dir;
    const fs::path f = dir / "folder";
    fs::create_directories(f / "sub");
    std::map<fs::path, TBytes> originals;
    // Indexes divisible by 3 go to sub: 0, 3, up to 39 are 14 files, and the other 26 stay on top.
    // Index 0 also gives an empty file, whose original must be kept like the rest.
    for (int i = 0; i < 40; ++i) {
        const fs::path path = f / (i % 3 == 0 ? "sub" : ".") / NumberedName("f", i);
        originals[path] = RandomBytes(static_cast<std::size_t>(i) * 331, 50 + static_cast<unsigned>(i));
        WriteBytes(path, originals[path]);
    }
    const TResult run = RunCli({"convert", "--json", "-r", "-j", "4", "--letters-only", "--from", "dos", "--to", "win", f.string()},
                               dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto report = nlohmann::json::parse(run.out);
    for (const auto& record : report["files"])
        EXPECT_EQ(record["original_kept"], true) << record["path"];
    EXPECT_EQ(report["totals"]["originals_kept"], 40);
    for (const auto& [path, bytes] : originals)
        ASSERT_EQ(ReadBytes(path), Converted(bytes, CodePage(cpDosToWin))) << path;

    // Each folder has a history of its own, so one undo per folder is needed, and the counts show
    // that neither reaches into the other: 14 for sub, then 26 for the top folder, which does not
    // include sub again.
    for (const fs::path& folder : {f / "sub", f}) {
        const TResult undo = RunCli({"undo", folder.string()}, dir.Path());
        EXPECT_EQ(undo.status, 0) << undo.err;
        const std::string files = folder == f ? "26" : "14";
        EXPECT_NE(undo.out.find("Run undone: " + files + " files restored."), std::string::npos) << undo.out;
    }
    for (const auto& [path, bytes] : originals)
        EXPECT_EQ(ReadBytes(path), bytes) << path;

    const fs::path off = dir / "off";
    fs::create_directories(off);
    WriteBytes(off / "a", AllBytes());
    ::setenv("GLYPHMILL_KEEP_ORIGINALS", "0", 1);
    // The variable is set in the test process because the child inherits it, and it is removed
    // right after the run so that later commands and tests keep originals again.
    const TResult unkept = RunCli({"convert", "--json", "--letters-only", "--from", "dos", "--to", "win", off.string()}, dir.Path());
    ::unsetenv("GLYPHMILL_KEEP_ORIGINALS");
    ASSERT_EQ(unkept.status, 0) << unkept.err;
    const auto unkeptReport = nlohmann::json::parse(unkept.out);
    EXPECT_FALSE(unkeptReport["files"][0].contains("original_kept"));
    EXPECT_EQ(unkeptReport["totals"]["originals_kept"], 0);
    EXPECT_FALSE(fs::exists(off / ".glyphmill"));
    // Without a history folder there is no run to take back, so undo answers with 2 as for a
    // folder that was never converted.
    EXPECT_EQ(RunCli({"undo", off.string()}, dir.Path()).status, 2);
}

TEST(CliTest, FilesARunConvertedAlreadyAreSkippedUnlessForced) {
    TTempDir dir;
    const fs::path f = dir / "folder";
    fs::create_directories(f);
    const TBytes all = AllBytes(), random = RandomBytes(3000, 4);
    WriteBytes(f / "a", all);
    // The first run is made by the driver and the later ones by the command, so the test also
    // shows that both read and write the same history.
    RunKeepingOriginals(f, dir.Path());
    WriteBytes(f / "b", random);  // not in the run
    const TBytes once = Converted(all, CodePage(cpDosToWin));
    ASSERT_EQ(ReadBytes(f / "a"), once);
    const std::regex skipped("skipped, converted already by the run of \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d");

    const auto results = [](const TResult& result) {
        std::map<std::string, std::string> byName;
        const auto report = nlohmann::json::parse(result.out);
        for (const auto& record : report["files"])
            byName[fs::path(std::string(record["path"])).filename().string()] =
                std::string(record["result"]) + (record.contains("reason") ? ", " + std::string(record["reason"]) : "");
        return byName;
    };
    // The dry run comes first because it leaves b unconverted for the real one. Both use the word
    // "converted" for b, although only the second writes it.
    for (const bool dryRun : {true, false}) {
        std::vector<std::string> args{"convert", "--json", "--letters-only", "--from", "dos", "--to", "win", f.string()};
        if (dryRun)
            args.insert(args.begin() + 1, "-n");
        const TResult result = RunCli(args, dir.Path());
        EXPECT_EQ(result.status, 0) << result.err;
        const auto byName = results(result);
        EXPECT_TRUE(std::regex_match(byName.at("a"), skipped)) << byName.at("a");
        EXPECT_EQ(byName.at("b"), "converted") << dryRun;
        EXPECT_EQ(ReadBytes(f / "a"), once) << dryRun;
    }
    EXPECT_EQ(ReadBytes(f / "b"), Converted(random, CodePage(cpDosToWin)));

    // Other options are another conversion; --force converts again.
    const TResult other = RunCli({"convert", "-n", "--json", "--letters-only", "--from", "dos", "--to", "koi", f.string()}, dir.Path());
    // rfind with position 0 looks only at the start of the string, so this asks that the result
    // does not begin with "skipped".
    EXPECT_EQ(results(other).at("a").rfind("skipped", 0), std::string::npos) << other.out;
    const TResult forced = RunCli({"convert", "--force", "--letters-only", "--from", "dos", "--to", "win", f.string()}, dir.Path());
    EXPECT_EQ(forced.status, 0) << forced.err;
    // Forced, the table is applied to bytes that are already converted, so the expectation is the
    // table applied twice to the original.
    EXPECT_EQ(ReadBytes(f / "a"), Converted(once, CodePage(cpDosToWin)));
}


// ---------------------------------------------------------------------------------------------
// Every registry encoding by name, UTF-8 and its changes of length, standard input, --from auto.

// The report's files by name: "RESULT" or "RESULT, REASON-OR-ERROR".
std::map<std::string, std::string> ResultsByName(const TResult& result) {
    std::map<std::string, std::string> byName;
    const auto report = nlohmann::json::parse(result.out);
    for (const auto& record : report["files"]) {
        std::string text = record["result"];
        // At most one of the two keys is expected in a record; one with neither gives the bare
        // result word.
        for (const char* key : {"reason", "error"})
            if (record.contains(key))
                text += ", " + std::string(record[key]);
        byName[fs::path(std::string(record["path"])).filename().string()] = text;
    }
    return byName;
}

// Copies the bytes without checking that they are UTF-8. The tests also pass it code page bytes,
// to compare them with output held in a string.
std::string Utf8Text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A second run with the same options knows a file it converted by the hash of what it reads; a
// file it cannot even convert again (Windows-1251 has no byte 98, which UTF-8's "И" holds) is
// still known, and neither run leaves more than the first to undo.
TEST(CliTest, AFileConvertedAlreadyIsSkippedAlsoWhereConvertingItAgainWouldFail) {
    TTempDir dir;
    const fs::path f = dir / "folder";
    fs::create_directories(f);
    const TBytes win = Encode("Иван и Ирина\n", "CP1251"), plain = Encode("Олег\n", "CP1251");
    WriteBytes(f / "ivan", win);
    WriteBytes(f / "oleg", plain);
    const std::vector<std::string> args{"convert", "--json", "--from", "win", "--to", "utf8", f.string()};
    // The same argument list is used for both runs, which matters: a file counts as converted
    // already only for the same options.
    ASSERT_EQ(RunCli(args, dir.Path()).status, 0);
    const TBytes ivan = ReadBytes(f / "ivan"), oleg = ReadBytes(f / "oleg");
    ASSERT_EQ(Utf8Text(ivan), "Иван и Ирина\n");
    WriteBytes(f / "new", plain);
    const TResult again = RunCli(args, dir.Path());
    EXPECT_EQ(again.status, 0) << again.err << again.out;
    const auto results = ResultsByName(again);
    for (const char* name : {"ivan", "oleg"})
        EXPECT_TRUE(results.at(name).starts_with("skipped, converted already by the run of ")) << name << ": " << again.out;
    EXPECT_EQ(results.at("new"), "converted");
    EXPECT_EQ(ReadBytes(f / "ivan"), ivan);
    EXPECT_EQ(ReadBytes(f / "oleg"), oleg);
    // The second run holds its one converted file, nothing of the files it left.
    const TResult list = RunCli({"undo", "--list", "--json", f.string()}, dir.Path());
    const auto runs = nlohmann::json::parse(list.out)["runs"];
    // Runs are listed from the oldest on, so index 1 is the second run. It has one file although
    // three were looked at.
    ASSERT_EQ(runs.size(), 2u) << list.out;
    EXPECT_EQ(runs[1]["files"], 1) << list.out;
    // Each undo takes back the newest run still standing: the first restores new, the second ivan
    // and oleg.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(RunCli({"undo", f.string()}, dir.Path()).status, 0);
    EXPECT_EQ(ReadBytes(f / "ivan"), win);
    EXPECT_EQ(ReadBytes(f / "oleg"), plain);
    EXPECT_EQ(ReadBytes(f / "new"), plain);
}

TEST(CliTest, ConvertsToUtf8AndBackByAnyNameAndUndoesIt) {
    TTempDir dir;
    const fs::path f = dir / "folder";
    fs::create_directories(f);
    const std::string text = kRussian + "\r\nЁлки-палки, 100 № 5\n";
    const TBytes dos = Encode(text, "CP866");
    WriteBytes(f / "dos", dos);
    const TResult run = RunCli({"convert", "--json", "--from", "866", "--to", "UTF8-BOM", f.string()}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(f / "dos"), "\xEF\xBB\xBF" + text);
    // The size is that of the file read. The file written is longer: Cyrillic letters take two
    // bytes in UTF-8, and the byte order mark adds three.
    EXPECT_EQ(nlohmann::json::parse(run.out)["files"][0]["size"], dos.size());

    // The journal knows the converted file by its new length: converted already, then undone.
    const TResult again = RunCli({"convert", "--json", "--from", "dos", "--to", "utf-8-bom", f.string()}, dir.Path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(ResultsByName(again).at("dos").starts_with("skipped, converted already by the run of ")) << again.out;
    const TResult list = RunCli({"undo", "--list", f.string()}, dir.Path());
    EXPECT_NE(list.out.find("DOS 866 -> UTF-8 BOM  1 file"), std::string::npos) << list.out;
    const TResult undo = RunCli({"undo", f.string()}, dir.Path());
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(ReadBytes(f / "dos"), dos);

    // A dry run says what each file is and warns where the run would garble it. The DOS 866 text
    // has no Ё, whose byte a Fargus text gives to Х: the letters tell only DOS 866 from the rest.
    const TBytes russian = Encode(kRussian, "CP866");
    WriteBytes(f / "dos", russian);
    WriteBytes(f / "utf", TBytes(text.begin(), text.end()));
    const TResult dry = RunCli({"convert", "-n", "--json", "--from", "dos", "--to", "utf8", f.string()}, dir.Path());
    EXPECT_EQ(dry.status, 0) << dry.err;
    const auto report = nlohmann::json::parse(dry.out);
    for (const auto& record : report["files"]) {
        const bool utf = std::string(record["path"]).ends_with("utf");
        EXPECT_EQ(record["detected"], utf ? "UTF-8" : "DOS 866 or Fargus or CP1125") << record;
        EXPECT_EQ(record["warnings"], utf ? nlohmann::json::array({"UTF-8 would be corrupted"}) : nlohmann::json::array())
            << record;
    }
    EXPECT_EQ(report["files"].size(), 2u);
    EXPECT_EQ(ReadBytes(f / "dos"), russian);
    fs::remove(f / "utf");

    // Through every code page by its short name and back: what each can hold comes through.
    const std::string plain = kRussian + "\r\nелки-палки, 100\n";
    // Unlike text, this has neither a capital Ё nor №, which some of the code pages in the chain
    // cannot hold, so every step can succeed.
    WriteBytes(f / "dos", Encode(plain, "CP866"));
    // Each target is the source of the next step, and the chain begins in DOS 866 and ends in
    // UTF-8. One wrong or lost letter in any step would show in the single comparison after the
    // loop.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"dos", "utf8"}, {"utf8", "koi8u"}, {"koi8u", "iso"}, {"iso", "mac"}, {"mac", "855"},
        {"855", "1125"}, {"1125", "rus"}, {"rus", "utf8"}, {"utf8", "fargus"}, {"fargus", "win"}, {"win", "utf8"}};
    for (const auto& [from, to] : steps) {
        const TResult step = RunCli({"convert", "--force", "--from", from, "--to", to, f.string()}, dir.Path());
        ASSERT_EQ(step.status, 0) << from << " to " << to << ": " << step.err;
    }
    EXPECT_EQ(ReadText(f / "dos"), plain);

    // A character the target lacks fails the file, which stays as it was, and says where.
    WriteBytes(f / "dos", TBytes(text.begin(), text.end()));
    const TResult fargus = RunCli({"convert", "--from", "utf8", "--to", "fargus", f.string()}, dir.Path());
    EXPECT_EQ(fargus.status, 1);
    EXPECT_EQ(fargus.err, "glyphmill-cli: " + (f / "dos").string() +
                              ": line 3, column 1: 'Ё' (U+0401) has no place in Fargus\n");
    EXPECT_EQ(ReadText(f / "dos"), text);
    // 0xD0 begins a two-byte UTF-8 character, but a line break follows in place of its second
    // byte. The place is given as column 2, byte offset 1, because columns count from one and
    // offsets from zero. The dry run finds it too, without writing.
    WriteBytes(f / "dos", {'a', 0xD0, '\n'});
    const TResult invalid = RunCli({"convert", "-n", "--from", "utf8", "--to", "koi", f.string()}, dir.Path());
    EXPECT_EQ(invalid.status, 1);
    EXPECT_NE(invalid.err.find("line 1, column 2 (byte offset 1): the bytes there are not UTF-8"), std::string::npos)
        << invalid.err;
}

// PATH `-`: a filter from standard input to standard output, by blocks, with a failure's words
// on standard error and the status of a failed file.
TEST(CliTest, StandardInputConvertsToStandardOutput) {
    TTempDir dir;
    // Saves the input to a file and returns a function for RunCli's prepare that puts the file on
    // the child's standard input. The path is captured by value because the returned function
    // outlives the local variable.
    const auto withInput = [&](const TBytes& input) {
        WriteBytes(dir / "input", input);
        const fs::path in = dir / "input";
        return [in] {
            const int fd = ::open(in.c_str(), O_RDONLY);
            ::dup2(fd, STDIN_FILENO);
        };
    };
    const std::string text = kRussian + kRussian;
    const TResult ok = RunCli({"convert", "--from", "koi", "--to", "utf8", "-"}, dir.Path(), -1,
                              withInput(Encode(text, "KOI8-R")));
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, text);
    EXPECT_EQ(ok.err, "");

    const TResult auto866 = RunCli({"convert", "--from", "auto", "--to", "win", "-"}, dir.Path(), -1,
                                   withInput(Encode(text, "CP866")));
    EXPECT_EQ(auto866.status, 0) << auto866.err;
    EXPECT_EQ(auto866.out, Utf8Text(Encode(text, "CP1251")));

    // The three bytes E2 82 AC are the euro sign, which KOI8-R lacks. It stands after the 2 on the
    // second line, hence column 2.
    const TResult failed = RunCli({"convert", "--from", "utf8", "--to", "koi", "-"}, dir.Path(), -1,
                                  withInput(TBytes{'1', '\n', '2', 0xE2, 0x82, 0xAC, '\n'}));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "glyphmill-cli: -: line 2, column 2: '€' (U+20AC) has no place in KOI8-R\n");
    // Written up to the place, as iconv writes, and nothing after it.
    EXPECT_EQ(failed.out, "1\n2");

    // Already the target: copied as it is; not sure: nothing written.
    const TResult already = RunCli({"convert", "--from", "auto", "--to", "utf8", "-"}, dir.Path(), -1,
                                    withInput(TBytes(text.begin(), text.end())));
    EXPECT_EQ(already.status, 0) << already.err;
    EXPECT_EQ(already.out, text);
    // A single byte above ASCII is a letter in several code pages, too little to choose one. The
    // choice is made before any output, so nothing may appear on standard output.
    const TResult unsure = RunCli({"convert", "--from", "auto", "--to", "utf8", "-"}, dir.Path(), -1,
                                   withInput(TBytes{0xE0, '\n'}));
    EXPECT_EQ(unsure.status, 1);
    EXPECT_EQ(unsure.out, "");
    EXPECT_TRUE(unsure.err.starts_with("glyphmill-cli: -: not sure: ")) << unsure.err;

    // Input that turns out other than the first 64 KiB said stops the output where it does.
    const std::string ascii(70000, 'a');
    TBytes asciiThenKoi(ascii.begin(), ascii.end());
    asciiThenKoi.push_back('\n');
    const TBytes koi = Encode(text, "KOI8-R");
    asciiThenKoi.insert(asciiThenKoi.end(), koi.begin(), koi.end());
    const TResult asciiKoi = RunCli({"convert", "--from", "auto", "--to", "utf8", "-"}, dir.Path(), -1,
                                    withInput(asciiThenKoi));
    EXPECT_EQ(asciiKoi.status, 1);
    EXPECT_EQ(asciiKoi.out, ascii + "\n");
    EXPECT_EQ(asciiKoi.err, "glyphmill-cli: -: mixed: ASCII only up to line 2, column 1, then byte 0xF3\n");
    std::string utf8;
    // Whole sentences are added until the first 64 KiB are surely valid UTF-8, so the single odd
    // byte after them is met only once output has begun.
    while (utf8.size() < 70000)
        utf8 += text;
    TBytes utf8ThenWin(utf8.begin(), utf8.end());
    utf8ThenWin.push_back(0xC6);  // Windows-1251 Ж
    const TResult utf8Win = RunCli({"convert", "--from", "auto", "--to", "utf8", "-"}, dir.Path(), -1,
                                   withInput(utf8ThenWin));
    EXPECT_EQ(utf8Win.status, 1);
    EXPECT_EQ(utf8Win.out, utf8);
    EXPECT_TRUE(utf8Win.err.ends_with("the bytes there are not UTF-8\n")) << utf8Win.err;
    // A code page chosen from the first 64 KiB: a later stretch surely in another one stops the
    // output, before the stretch ahead of it too, where the two may meet: only DOS 866 is written,
    // and the line named is the first not written.
    std::string russian;
    // At least 327680 bytes in UTF-8. No character in it takes more than two bytes there, so each
    // 8-bit copy has at least 163840 bytes, more than two stretches of 64 KiB on either side of
    // the change.
    while (russian.size() < 5 * 65536)
        russian += text;
    TBytes dosThenKoi = Encode(russian, "CP866");
    const TBytes koiPart = Encode(russian, "KOI8-R");
    dosThenKoi.insert(dosThenKoi.end(), koiPart.begin(), koiPart.end());
    const TResult dosKoi = RunCli({"convert", "--from", "auto", "--to", "utf8", "-"}, dir.Path(), -1,
                                  withInput(dosThenKoi));
    EXPECT_EQ(dosKoi.status, 1);
    EXPECT_TRUE(dosKoi.err.starts_with("glyphmill-cli: -: mixed: DOS 866 ")) << dosKoi.err;
    EXPECT_TRUE(dosKoi.err.ends_with(", then KOI8-R or KOI8-U\n")) << dosKoi.err;
    // Where exactly the output stops is left open. It has to be a beginning of the text, so no
    // KOI8-R byte was written as if it were DOS 866, and it must not be empty.
    EXPECT_TRUE(russian.starts_with(dosKoi.out)) << dosKoi.out.size();
    EXPECT_FALSE(dosKoi.out.empty());
    // Eleven is the length of "up to line ", so the number starts right there, and stoul stops at
    // the first character that is no digit.
    const std::size_t line = std::stoul(dosKoi.err.substr(dosKoi.err.find("up to line ") + 11));
    // With n line breaks written, the first line not fully written is n + 1.
    EXPECT_EQ(line, 1 + static_cast<std::size_t>(std::count(dosKoi.out.begin(), dosKoi.out.end(), '\n')));

    // Standard input cannot be combined with a file: the two would need different places for their
    // output.
    const TResult mixed = RunCli({"convert", "--from", "koi", "--to", "utf8", "-", (dir / "input").string()},
                                 dir.Path());
    EXPECT_EQ(mixed.status, 2);
}

// The window's pairs by the published mappings, as iconv converts them: a character the target
// lacks fails the file with its place. --letters-only converts as the window's tables do, and its
// dry run names the signs that would change meaning.
TEST(CliTest, TheWindowsPairsConvertByThePublishedMappingsAndByItsTablesWithLettersOnly) {
    // The line added brings in capital and small Ё, digits and common signs, so more than plain
    // letters is compared with iconv.
    const std::string held = kRussian + "Ёж (5): ё!\n";  // every character in all three
    // Of these, the source's: a dash DOS 866 and KOI8-R lack, boxes Windows-1251 lacks, №, Є and ≈
    // that KOI8-R or DOS 866 lack.
    const std::vector<std::string> lacking = {"К", "л", "ю", "ч", " ", "—", " ", "╚", "═", " ", "№", " ", "Є", " ", "≈", "\n"};
    const struct {
        const char* from;
        const char* to;
        const char* fromCharset;
        const char* toCharset;
        TCodePageMode mode;
    } pairs[] = {
        {"dos", "win", "CP866", "CP1251", cpDosToWin}, {"dos", "koi", "CP866", "KOI8-R", cpDosToKoi},
        {"win", "dos", "CP1251", "CP866", cpWinToDos}, {"win", "koi", "CP1251", "KOI8-R", cpWinToKoi},
        {"koi", "win", "KOI8-R", "CP1251", cpKoiToWin}, {"koi", "dos", "KOI8-R", "CP866", cpKoiToDos},
    };
    for (const auto& p : pairs) {
        const std::string what = std::string(p.from) + " to " + p.to;
        TTempDir dir;
        const fs::path f = dir / "folder";
        fs::create_directories(f);
        const TBytes text = Encode(held, p.fromCharset);
        // What the source holds of the lacking line: a character the target cannot hold.
        TBytes other;
        // Characters are tried one at a time, and those the source has no place for are dropped.
        // From Windows-1251, for example, the dash, № and Є remain, while the boxes and ≈ fall
        // away.
        for (const std::string& c : lacking)
            if (const auto one = testing::Iconv("UTF-8", p.fromCharset, c); !one.stopped)
                other.insert(other.end(), one.output.begin(), one.output.end());
        WriteBytes(f / "held", text);
        WriteBytes(f / "lacking", other);
        const TResult run = RunCli({"convert", "--json", "--from", p.from, "--to", p.to, f.string()}, dir.Path());
        // One folder, two outcomes: held converts and lacking fails, so the status is 1 although
        // half of the work succeeded.
        EXPECT_EQ(run.status, 1) << what << run.err;
        EXPECT_EQ(ReadBytes(f / "held"), Encode(held, p.toCharset)) << what;
        EXPECT_EQ(ReadBytes(f / "lacking"), other) << what;
        const auto results = ResultsByName(run);
        EXPECT_TRUE(results.at("lacking").starts_with("failed, line 1, column ")) << what << ": " << results.at("lacking");
        EXPECT_NE(results.at("lacking").find(" has no place in "), std::string::npos) << what;

        // The window's tables: every byte as ConvertByte has it, and the signs named by the dry run.
        WriteBytes(f / "held", text);
        // Made before the real --letters-only run, which changes the file. The same file that
        // failed by the published mappings has nothing to fail on here, since the table has a
        // result for every byte.
        const TResult dry = RunCli({"convert", "-n", "--json", "--letters-only", "--from", p.from, "--to", p.to,
                                    (f / "lacking").string()},
                                   dir.Path());
        EXPECT_EQ(dry.status, 0) << what << dry.err;
        const TResult letters =
            RunCli({"convert", "--letters-only", "--force", "--from", p.from, "--to", p.to, f.string()}, dir.Path());
        EXPECT_EQ(letters.status, 0) << what << letters.err;
        EXPECT_EQ(ReadBytes(f / "lacking"), Converted(other, CodePage(p.mode))) << what;
        if (std::string(p.from) == "win") {
            const auto report = nlohmann::json::parse(dry.out);
            ASSERT_EQ(report["files"].size(), 1u) << dry.out;
            // The dash is byte 0x97 in Windows-1251. The table leaves that byte alone, and it
            // reads as Ч in DOS 866 and as ≈ in KOI8-R. The number before the × sign is how often
            // it occurs.
            const std::string sign = std::string("1 \u00D7 '—' becomes '") + (std::string(p.to) == "dos" ? "Ч" : "≈") + "'";
            const auto& warnings = report["files"][0]["warnings"];
            EXPECT_NE(std::find(warnings.begin(), warnings.end(), sign), warnings.end()) << what << dry.out;
            // №, moved by the table on purpose, and Є, a letter it cannot carry, are no sign changes.
            for (const auto& warning : warnings) {
                // Other warnings may stand in the list; only those about a changed sign are
                // limited to the dash.
                if (std::string(warning).find("becomes") != std::string::npos) {
                    EXPECT_EQ(std::string(warning), sign) << what;
                }
            }
        }
    }
    // The tables exist for pairs among dos, win and koi only. Auto and UTF-8 are refused with
    // status 2, each with its own message, since auto names no source at all.
    TTempDir dir;
    const TResult pipe = RunCli({"convert", "--letters-only", "--from", "auto", "--to", "win", "-"}, dir.Path());
    EXPECT_EQ(pipe.status, 2);
    EXPECT_EQ(pipe.err, "glyphmill-cli: --letters-only needs --from and --to naming two of dos, win and koi\n");
    const TResult utf = RunCli({"convert", "--letters-only", "--from", "utf8", "--to", "win", "-"}, dir.Path());
    EXPECT_EQ(utf.status, 2);
    EXPECT_EQ(utf.err, "glyphmill-cli: --letters-only: the window's tables convert between dos, win and koi only\n");
}

// --from auto: each file converts from what it is detected as; what needs nothing, or is not
// sure, is skipped with its reason.
TEST(CliTest, FromAutoConvertsEachFileFromItsDetectedEncoding) {
    TTempDir dir;
    const fs::path f = dir / "folder";
    LayTexts(f);
    WriteBytes(f / "empty", {});
    WriteBytes(f / "binary", TBytes{0, 1, 2, 0, 0, 3, 0xFF, 0});
    WriteBytes(f / "short", TBytes{0xE0, '\n'});  // one letter: no layout is sure
    // DOS 866 with a capital Ё and no Х reads as Fargus too, with Х for Ё: too close to convert on.
    const TBytes yo = Encode("Ёлки-палки, сказал он и пошёл домой.\n", "CP866");
    WriteBytes(f / "yo", yo);
    // The dry run goes first and must give the same results as the real run while leaving dos in
    // its old bytes. Skipped files do not affect the status, which is 0 both times.
    for (const bool dryRun : {true, false}) {
        std::vector<std::string> args{"convert", "--json", "--from", "auto", "--to", "utf8", f.string()};
        if (dryRun)
            args.insert(args.begin() + 1, "-n");
        const TResult run = RunCli(args, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        const auto byName = ResultsByName(run);
        for (const char* name : {"dos", "koi", "win"})
            EXPECT_EQ(byName.at(name), "converted") << name;
        EXPECT_EQ(byName.at("utf"), "skipped, already UTF-8");
        EXPECT_EQ(byName.at("xascii"), "skipped, ASCII only: nothing to convert");
        EXPECT_EQ(byName.at("empty"), "skipped, empty");
        EXPECT_EQ(byName.at("binary"), "skipped, binary");
        EXPECT_TRUE(byName.at("short").starts_with("skipped, not sure: ")) << byName.at("short");
        EXPECT_TRUE(byName.at("short").ends_with("; give --from")) << byName.at("short");
        EXPECT_TRUE(byName.at("yo").starts_with("skipped, not sure: ")) << byName.at("yo");
        EXPECT_EQ(ReadBytes(f / "yo"), yo);
        EXPECT_EQ(ReadText(f / "dos"), dryRun ? Utf8Text(Encode(kRussian, "CP866")) : kRussian);
    }
    // utf was skipped and the other three converted, yet all four must now hold the same bytes.
    for (const char* name : {"dos", "koi", "win", "utf"})
        EXPECT_EQ(ReadText(f / name), kRussian) << name;
    const TResult undo = RunCli({"undo", f.string()}, dir.Path());
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(ReadBytes(f / "koi"), Encode(kRussian, "KOI8-R"));
}


// The UTF-8 text in a Unicode form (UTF-16 adds up to twice its bytes, UTF-32 four times), through
// the C library's iconv; "UTF-16" and "UTF-32" write the byte order mark.
TBytes InUnicodeForm(const std::string& text, const char* form) {
    const iconv_t cd = ::iconv_open(form, "UTF-8");
    std::string in = text;
    // An ASCII character takes one byte in UTF-8 and four in UTF-32, the largest growth there is.
    // The 8 bytes on top leave room for the byte order mark.
    TBytes out(4 * text.size() + 8);
    char* inPtr = in.data();
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t inLeft = in.size(), outLeft = out.size();
    // Checked here, because a conversion cut short would give a shorter expected text and blame
    // the command for the difference.
    EXPECT_NE(::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1)) << form;
    ::iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// --from auto reads UTF-16 and UTF-32 by their marks (and UTF-16 of Russian without one) and
// turns them into UTF-8, and UTF-8 back into what Windows tools write; a lone surrogate fails the
// file with its place, and undo takes each run back.
TEST(CliTest, FromAutoTurnsUtf16AndUtf32IntoUtf8AndBack) {
    TTempDir dir;
    const fs::path f = dir / "folder";
    fs::create_directories(f);
    const std::string text = kRussian + "\r\n«Ёлки» — 5 €, 😀\r\n";
    WriteBytes(f / "le-bom", InUnicodeForm(text, "UTF-16"));
    TBytes beBom{0xFE, 0xFF};
    // The byte order named in the form makes iconv write no mark, so the big-endian mark FE FF is
    // put in front by hand.
    const TBytes be16 = InUnicodeForm(text, "UTF-16BE");
    beBom.insert(beBom.end(), be16.begin(), be16.end());
    WriteBytes(f / "be-bom", beBom);
    WriteBytes(f / "le", InUnicodeForm(text, "UTF-16LE"));
    WriteBytes(f / "utf32", InUnicodeForm(text, "UTF-32"));
    WriteBytes(f / "utf8", TBytes(text.begin(), text.end()));
    ASSERT_EQ(ReadBytes(f / "le-bom")[0], 0xFF);  // iconv's UTF-16 is little-endian here, as on Windows
    const TResult detect = RunCli({"detect", "--json", (f / "le").string(), (f / "utf32").string()}, dir.Path());
    ASSERT_EQ(detect.status, 0) << detect.err;
    std::map<std::string, std::string> detected;
    const auto report = nlohmann::json::parse(detect.out);
    for (const auto& record : report["files"])
        detected[fs::path(record["path"].get<std::string>()).filename().string()] =
            record["content"].get<std::string>() + ": " + record["detected"].get<std::string>();
    EXPECT_EQ(detected["le"], "utf-16: UTF-16LE") << detect.out;
    EXPECT_EQ(detected["utf32"], "utf-32: UTF-32LE with BOM");

    const TResult toUtf8 = RunCli({"convert", "--json", "--from", "auto", "--to", "utf8", f.string()}, dir.Path());
    ASSERT_EQ(toUtf8.status, 0) << toUtf8.err;
    const auto byName = ResultsByName(toUtf8);
    // The four files differ in width, byte order and mark, and all must become the same UTF-8
    // text; the comparison also shows that no mark is carried over.
    for (const char* name : {"le-bom", "be-bom", "le", "utf32"}) {
        EXPECT_EQ(byName.at(name), "converted") << name;
        EXPECT_EQ(ReadText(f / name), text) << name;
    }
    EXPECT_EQ(byName.at("utf8"), "skipped, already UTF-8");

    // All five files are UTF-8 by now, so this time utf8 is converted too and one expected form
    // fits them all.
    const TResult back = RunCli({"convert", "--json", "--from", "auto", "--to", "utf-16", f.string()}, dir.Path());
    ASSERT_EQ(back.status, 0) << back.err;
    for (const char* name : {"le-bom", "be-bom", "le", "utf32", "utf8"})
        EXPECT_EQ(ReadBytes(f / name), InUnicodeForm(text, "UTF-16")) << name;
    const TResult list = RunCli({"undo", "--list", f.string()}, dir.Path());
    EXPECT_NE(list.out.find("detected -> UTF-16LE BOM"), std::string::npos) << list.out;
    // Takes back only this second run, which leaves le in the UTF-8 of the first one. The next
    // step converts it from there.
    const TResult undo = RunCli({"undo", f.string()}, dir.Path());
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(ReadText(f / "le"), text);

    // Big-endian without a mark, by name, and a lone surrogate refused where it stands.
    const TResult be = RunCli({"convert", "--from", "utf8", "--to", "utf16be", (f / "le").string()}, dir.Path());
    ASSERT_EQ(be.status, 0) << be.err;
    EXPECT_EQ(ReadBytes(f / "le"), InUnicodeForm(text, "UTF-16BE"));
    TBytes lone = InUnicodeForm("ab\r\nc", "UTF-16");
    // The bytes 00 DC are the little-endian unit DC00, the second half of a surrogate pair with no
    // first half before it. Its offset is 12: two bytes of mark and five units of two bytes each
    // for "ab", the line break and "c".
    lone.insert(lone.end(), {0x00, 0xDC, 'd', 0});
    WriteBytes(f / "lone", lone);
    const TResult refused = RunCli({"convert", "--from", "auto", "--to", "utf8", (f / "lone").string()}, dir.Path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "glyphmill-cli: " + (f / "lone").string() +
                               ": line 2, column 2 (byte offset 12): the bytes there are not UTF-16LE\n");
    EXPECT_EQ(ReadBytes(f / "lone"), lone);
}

// ---------------------------------------------------------------------------------------------
// Signals and a reader that goes away: the run's safety work is never cut short.

// Starts glyphmill-cli with standard output on `out` and standard error on `err`, under the
// programs of `wrapper` (such as strace and its options) when given.
pid_t StartCli(const std::vector<std::string>& args, int out, int err, const std::vector<std::string>& wrapper = {}) {
    // Returns at once, so a test can act while the command runs. The caller has to wait for the
    // returned process, which is the first program of wrapper when one is given.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0)
            ::_exit(126);
        // LeakSanitizer, in a sanitized build, cannot work under a tracer.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        // The wrapper's words come first, so its first word is the program started and the command
        // with its arguments becomes part of the wrapper's own. execvp finds a wrapper such as
        // strace through PATH.
        std::vector<char*> argv;
        for (const auto& w : wrapper)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(const_cast<char*>(GLYPHMILL_CLI));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// The shell's status is 0 only if the program was found and ran, so where strace is absent the
// tests that depend on it are skipped rather than failed.
bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Tries again when a signal interrupts the wait, and returns the raw status, so the caller can
// tell an exit from a death by signal.
int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The runs of the folder's journal.
std::vector<TRunRecord> JournalOf(const fs::path& folder) {
    // Reads the journal through the program's own function and not through the command, so a test
    // can see results that the command's listing does not show. A folder that cannot be opened
    // gives no runs.
    const TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    return dir ? ListRuns(dir.Get()) : std::vector<TRunRecord>{};
}

// A journal that would take hours to read (1 TiB, sparse: no line in it) does not hold
// `undo --list` past SIGINT or SIGTERM: the signal comes once the journal is open, and the command
// ends as a stopped run does, saying so.
TEST(CliTest, ASignalStopsTheReadingOfAJournal) {
    const struct {
        int signal;
        std::string name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        const fs::path f = dir / "folder";
        fs::create_directories(f / ".glyphmill");
        fs::permissions(f / ".glyphmill", fs::perms::owner_all);
        {
            const TFd journal(::open((f / ".glyphmill" / "journal").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_TRUE(journal);
            // The shift is made in off_t because 40 places are more than an int has.
            ASSERT_EQ(::ftruncate(journal.Get(), off_t{1} << 40), 0);
        }
        const TFd out(::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        const TFd errors(::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        const pid_t pid = StartCli({"undo", "--list", f.string()}, out.Get(), errors.Get());
        // Once it has the journal open and has read into it.
        const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
        bool reading = false;
        // Looks at the command's open files every 5 ms, for 10 s at the longest. A signal sent
        // before the journal is open would test the start of the command and not the reading.
        for (int i = 0; i < 2000 && !reading; ++i) {
            std::error_code error;
            // The errors are taken as codes because the listing races with the process:
            // descriptors may be closed between being listed and being read.
            for (const auto& entry : fs::directory_iterator(fds, error))
                reading = reading || fs::read_symlink(entry.path(), error).filename() == "journal";
            if (!reading)
                ::usleep(5000);
        }
        ::kill(pid, c.signal);
        // A read that goes on regardless would take hours: it fails after 30 s.
        int status = 0;
        for (int i = 0; i < 3000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            ::usleep(10000);
        // Zero means that the child is still running. If the loop above saw it end, it has been
        // collected already and this call fails with -1, so the kill is reached only for a command
        // that did not stop.
        if (::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            WaitFor(pid);
            FAIL() << c.name << " did not stop the reading";
        }
        // Checked only now, after the child has been collected: a failed assertion leaves the test
        // at once and would have left the process running.
        ASSERT_TRUE(reading);
        ASSERT_TRUE(WIFEXITED(status)) << c.name << " ended the command without its message: " << status;
        // The shell's convention for a death by signal, applied to an orderly exit: 130 for
        // SIGINT, which is 2, and 143 for SIGTERM, which is 15.
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        EXPECT_EQ(ReadText(dir / "stderr"),
                  "glyphmill-cli: " + f.string() + ": stopped by " + c.name + " while reading the journal\n");
    }
}

// The signal comes once the first file is reported. The report goes through a pipe of one page
// that the test does not read meanwhile: a run that went on regardless would wait on it after a
// few dozen files, so the signal always finds most files still to do.
TEST(CliTest, ASignalStopsTheRunAndUndoTakesBackWhatItConverted) {
    const struct {
        int signal;
        std::string name;
        std::string jobs;
    } cases[] = {{SIGINT, "SIGINT", "1"}, {SIGTERM, "SIGTERM", "4"}};
    constexpr int kFiles = 400;
    const TConvertOptions options = CodePage(cpDosToWin);
    for (const auto& c : cases) {
        TTempDir dir;
        const fs::path f = dir / "folder";
        fs::create_directories(f);
        std::map<std::string, TBytes> originals;
        for (int i = 0; i < kFiles; ++i) {
            // Counting from 1000 keeps all the names the same length, so name order and index
            // order agree.
            const std::string name = NumberedName("f", 1000 + i);
            originals[name] = RandomBytes(200, static_cast<unsigned>(i));
            WriteBytes(f / name, originals[name]);
        }
        int report[2];
        // Close-on-exec makes the copies on standard output the command's only hold on the pipe,
        // so the end of the pipe comes when the command itself ends.
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        ASSERT_GT(::fcntl(report[1], F_SETPIPE_SZ, 4096), 0);
        const TFd errors(::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        const pid_t pid =
            StartCli({"convert", "--json", "-j", c.jobs, "--letters-only", "--from", "dos", "--to", "win", f.string()}, report[1],
                     errors.Get());
        ::close(report[1]);
        std::string out;
        char buffer[4096];
        // The signal is sent once. Reading goes on to the end of the pipe afterwards, since the
        // command has to get its closing lines out before it can exit; the parent's own write end
        // is closed above, or that end would not come.
        bool signalled = false;
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
            out.append(buffer, static_cast<std::size_t>(n));
            // A record is whole once the line after it has begun.
            if (!signalled && std::count(out.begin(), out.end(), '\n') >= 2) {
                ::kill(pid, c.signal);
                signalled = true;
            }
        }
        ::close(report[0]);
        const int status = WaitFor(pid);

        ASSERT_TRUE(signalled) << out;
        ASSERT_TRUE(WIFEXITED(status)) << c.name << " ended the run: " << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << c.name << "\n" << ReadText(dir / "stderr");
        const auto parsed = nlohmann::json::parse(out);
        EXPECT_EQ(parsed["stopped_by"], c.name);
        // Files with a finished result, by name. Every comparison below is made with this set: the
        // totals, the bytes on the disk and the history have to agree with what was reported.
        std::set<std::string> reported;
        std::size_t stopped = 0;
        for (const auto& record : parsed["files"]) {
            const std::string name = fs::path(std::string(record["path"])).filename().string();
            if (record["result"] == "converted" || record["result"] == "unchanged")
                reported.insert(name);
            else
                EXPECT_EQ(record["result"], "stopped") << name;
            stopped += record["result"] == "stopped";
        }
        // Only the files under way when the signal came are stopped midway; no other is begun.
        EXPECT_LE(stopped, std::stoul(c.jobs)) << c.name;
        EXPECT_EQ(parsed["totals"]["stopped"], stopped);
        EXPECT_GT(reported.size(), 0U) << c.name;
        // Fewer than all the files, or the signal came too late and the test has shown nothing;
        // more than none, or there would be nothing to undo.
        EXPECT_LT(reported.size(), static_cast<std::size_t>(kFiles)) << c.name;
        EXPECT_EQ(parsed["totals"]["converted"].get<std::size_t>() + parsed["totals"]["unchanged"].get<std::size_t>(),
                  reported.size());
        const auto after = Contents(f);
        // A file that is not in the set, whether stopped or not begun, must hold its original
        // bytes in full.
        for (const auto& [name, bytes] : originals)
            EXPECT_EQ(after.at(name), reported.count(name) ? Converted(bytes, options) : bytes) << c.name << " " << name;

        // The history holds the run as stopped, with exactly the files it converted.
        const auto runs = JournalOf(f);
        ASSERT_EQ(runs.size(), 1U) << c.name;
        EXPECT_TRUE(runs[0].stopped) << c.name;
        // Only converted files are collected, while the set above also admits unchanged ones. The
        // two agree because 200 random bytes practically always include some that the table
        // changes.
        std::set<std::string> journalled;
        for (const auto& file : runs[0].files)
            if (file.result == TRecordResult::Converted)
                journalled.insert(file.name);
        EXPECT_EQ(journalled, reported) << c.name;

        const TResult undo = RunCli({"undo", f.string()}, dir.Path());
        EXPECT_EQ(undo.status, 0) << undo.err;
        // A stopped run can be undone like a finished one, and the files it did not get to are
        // left as they are.
        EXPECT_EQ(Contents(f), originals) << c.name;
    }
}

// The signal comes from strace in the middle of the large file, at its third block read: that
// file keeps its original, the one before it stays converted, and the one after is not begun.
TEST(CliTest, ASignalMidwayLeavesTheFileBeingConvertedAsItWas) {
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed";
    // The two cases also divide the forms of output between them: one checks the JSON report, the
    // other the plain lines and the summary.
    const struct {
        std::string signal;
        int status;
        bool json;
    } cases[] = {{"SIGINT", 130, true}, {"SIGTERM", 143, false}};
    // 4 MiB, to be read in several blocks, so that the third read falls within the file and not at
    // its end.
    const TBytes small = AllBytes(), large = RandomBytes(std::size_t{4} << 20, 7);
    const TBytes smallConverted = Converted(small, CodePage(cpDosToWin));
    std::size_t smallChanges = 0;
    for (std::size_t i = 0; i < small.size(); ++i)
        smallChanges += small[i] != smallConverted[i];
    for (const auto& c : cases) {
        TTempDir dir;
        const fs::path f = dir / "folder";
        fs::create_directories(f);
        WriteBytes(f / "a", small);
        WriteBytes(f / "b", large);
        WriteBytes(f / "c", small);
        const TFd out(::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        const TFd err(::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        // The -P option limits the tracing to reads of b, so reads of other files do not count
        // towards the third. The trace goes to a file of its own, which leaves standard error to
        // the command, and -f follows the worker threads.
        const std::vector<std::string> strace = {"strace", "-f", "-qq", "-o", (dir / "trace").string(), "-P",
                                                 (f / "b").string(), "-e", "trace=read", "-e",
                                                 "inject=read:signal=" + c.signal + ":when=3"};
        std::vector<std::string> args = {"convert", "-j", "1", "--letters-only", "--from", "dos", "--to", "win", f.string()};
        if (c.json)
            args.insert(args.begin() + 1, "--json");
        // strace ends with the exit status of the program it ran, so the status can be judged as
        // if the command had been started directly.
        const int status = WaitFor(StartCli(args, out.Get(), err.Get(), strace));

        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << ReadText(dir / "trace");
        EXPECT_EQ(WEXITSTATUS(status), c.status) << ReadText(dir / "stderr");
        EXPECT_EQ(ReadText(dir / "stderr"), "") << c.signal;
        if (c.json) {
            const auto report = nlohmann::json::parse(ReadText(dir / "stdout"));
            std::map<std::string, std::string> results;
            for (const auto& record : report["files"])
                results[fs::path(std::string(record["path"])).filename().string()] = record["result"];
            // c is absent: files not begun do not appear in the report, only the one that was
            // under way.
            EXPECT_EQ(results, (std::map<std::string, std::string>{{"a", "converted"}, {"b", "stopped"}}));
            EXPECT_EQ(report["stopped_by"], c.signal);
            EXPECT_EQ(report["totals"]["stopped"], 1);
            EXPECT_EQ(report["totals"]["changed"], smallChanges);
        } else {
            // The summary counts a alone: its 256 bytes and its changes. The 4 MiB of the stopped
            // file are left out, though some of them had been read.
            EXPECT_EQ(ReadText(dir / "stdout"), (f / "b").string() + ": stopped, left as it was\nStopped by " + c.signal +
                                                    ": 2 files: 1 converted, 0 unchanged, 0 failed, 1 stopped; " +
                                                    std::to_string(smallChanges) + " of 256 bytes changed\n");
        }
        EXPECT_EQ(ReadBytes(f / "a"), smallConverted) << c.signal;
        EXPECT_TRUE(ReadBytes(f / "b") == large) << c.signal << ": the file stopped midway is not its original";
        EXPECT_EQ(ReadBytes(f / "c"), small) << c.signal;
        // Names with a leading dot are listed too, so a scratch file left by the stopped
        // conversion would appear here.
        EXPECT_EQ(NamesIn(f), (std::vector<std::string>{".glyphmill", "a", "b", "c"})) << "a scratch file is left";

        const auto runs = JournalOf(f);
        ASSERT_EQ(runs.size(), 1U);
        EXPECT_TRUE(runs[0].stopped) << c.signal;
        std::map<std::string, std::string> journalled;
        for (const auto& file : runs[0].files)
            journalled[file.name] = RecordResultText(file.result);
        // The history also notes the stopped file, though there is nothing in it to restore; the
        // undo after this must cope with that record and end with 0.
        EXPECT_EQ(journalled, (std::map<std::string, std::string>{{"a", "converted"}, {"b", "stopped"}})) << c.signal;
        EXPECT_EQ(RunCli({"undo", f.string()}, dir.Path()).status, 0) << c.signal;
        EXPECT_EQ(ReadBytes(f / "a"), small) << c.signal;
    }
}

// Undo takes the run back whole on a signal, at its first restored file here, and the exit status
// tells that the signal came.
TEST(CliTest, UndoFinishesOnASignalAndSaysSo) {
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed";
    TTempDir dir;
    const fs::path f = dir / "folder";
    fs::create_directories(f);
    for (int i = 0; i < 5; ++i)
        WriteBytes(f / NumberedName("f", i), RandomBytes(300, static_cast<unsigned>(i)));
    const auto originals = Contents(f);
    ASSERT_EQ(RunCli({"convert", "-q", "--letters-only", "--from", "dos", "--to", "win", f.string()}, dir.Path()).status, 0);
    const TFd out(::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // Which of the three system calls does the renaming depends on the C library and the platform,
    // so all are named. The signal comes with the first, when one file is being put back and four
    // are still to do.
    const std::vector<std::string> strace = {"strace", "-f", "-qq", "-o", (dir / "trace").string(), "-e",
                                             "trace=rename,renameat,renameat2", "-e",
                                             "inject=rename,renameat,renameat2:signal=SIGTERM:when=1"};
    const int status = WaitFor(StartCli({"undo", f.string()}, out.Get(), out.Get(), strace));

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << ReadText(dir / "trace");
    EXPECT_EQ(WEXITSTATUS(status), 143) << ReadText(dir / "stdout");
    // Guards the test itself: had no rename been seen, the undo would have ended normally and the
    // check for completeness would prove nothing.
    EXPECT_NE(ReadText(dir / "trace").find("SIGTERM"), std::string::npos) << "no signal came";
    EXPECT_EQ(Contents(f), originals);
    EXPECT_TRUE(ReadText(dir / "stdout").ends_with("Run undone: 5 files restored.\n")) << ReadText(dir / "stdout");
}

// Standard output or error on a pipe whose reader is gone before the run begins, as with
// `| head -c 10`: the run converts and records every file all the same, with its usual status; a
// JSON report, the command's result, not written fails it.
TEST(CliTest, AReaderThatGoesAwayCostsTheOutputNotTheRun) {
    // The statuses follow from what each case loses. The JSON report is the result asked for, so
    // losing it gives 1; a lost summary leaves 0; the last case has 1 anyway, from its read-only
    // file.
    const struct {
        std::string name;
        std::vector<std::string> options;
        bool errorsToo;     // standard error on the pipe as well
        bool readOnlyFile;  // one file fails, and says so on standard error
        int status;
    } cases[] = {
        {"the JSON report", {"--json"}, false, false, 1},
        {"the summary", {}, false, false, 0},
        {"the error lines and the summary", {}, true, true, 1},
    };
    constexpr int kFiles = 60;
    for (const auto& c : cases) {
        TTempDir dir;
        const fs::path f = dir / "folder";
        fs::create_directories(f);
        std::map<std::string, TBytes> originals;
        for (int i = 0; i < kFiles; ++i) {
            // Counted from 100, so the first file is f100, the name used for the read-only one
            // below.
            const std::string name = NumberedName("f", 100 + i);
            originals[name] = RandomBytes(500, static_cast<unsigned>(i));
            WriteBytes(f / name, originals[name]);
        }
        if (c.readOnlyFile)
            ::chmod((f / "f100").c_str(), 0444);
        // The read end is closed before the command starts, so its first write already finds no
        // reader. By default that raises SIGPIPE, which would end the process in the middle of the
        // run.
        int gone[2];
        ASSERT_EQ(::pipe2(gone, O_CLOEXEC), 0);
        ::close(gone[0]);
        const TFd errors(::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        std::vector<std::string> args = {"convert", "-j", "2", "--letters-only", "--from", "dos", "--to", "win"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(f.string());
        const int status = WaitFor(StartCli(args, gone[1], c.errorsToo ? gone[1] : errors.Get()));
        ::close(gone[1]);

        // Shows that the command was not ended by that signal but went on to an exit of its own.
        ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name << "\n" << ReadText(dir / "stderr");
        const auto after = Contents(f);
        for (const auto& [name, bytes] : originals) {
            const bool fails = c.readOnlyFile && name == "f100";
            EXPECT_EQ(after.at(name), fails ? bytes : Converted(bytes, CodePage(cpDosToWin))) << c.name << " " << name;
        }
        // Run with its output in files again, to ask the history what the run recorded. The file
        // that failed is not among the run's files, so 60 becomes 59 in that case.
        const TResult list = RunCli({"undo", "--list", "--json", f.string()}, dir.Path());
        ASSERT_EQ(list.status, 0) << list.err;
        const auto runs = nlohmann::json::parse(list.out)["runs"];
        ASSERT_EQ(runs.size(), 1U) << c.name;
        EXPECT_EQ(runs[0]["files"], kFiles - (c.readOnlyFile ? 1 : 0)) << c.name;
    }
}

// The undo's output too: the files get their originals back.
TEST(CliTest, UndoToAReaderThatWentAwayRestoresEveryFile) {
    TTempDir dir;
    const fs::path f = dir / "folder";
    fs::create_directories(f);
    for (int i = 0; i < 20; ++i)
        WriteBytes(f / NumberedName("f", i), RandomBytes(300, static_cast<unsigned>(i)));
    const auto originals = Contents(f);
    ASSERT_EQ(RunCli({"convert", "-q", "--letters-only", "--from", "dos", "--to", "win", f.string()}, dir.Path()).status, 0);
    int gone[2];
    ASSERT_EQ(::pipe2(gone, O_CLOEXEC), 0);
    ::close(gone[0]);
    const int status = WaitFor(StartCli({"undo", f.string()}, gone[1], gone[1]));
    ::close(gone[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // What undo prints is no more than an account of its work, so losing it does not change the
    // status; the comparison of the contents shows that the work was done.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(f), originals);
}

// ---------------------------------------------------------------------------------------------
// The history folder is never converted, however the PATH leads there; detect may read it.

TEST(CliTest, ConvertRefusesEveryPathIntoTheHistoryFolder) {
    TTempDir dir;
    const fs::path f = dir / "folder";
    fs::create_directories(f / "sub");
    WriteBytes(f / "a", AllBytes());
    // A run is needed first to create a real history, so that the paths below lead to an existing
    // journal and a kept original and are not refused merely for being absent.
    ASSERT_EQ(RunCli({"convert", "-q", "--letters-only", "--from", "dos", "--to", "win", f.string()}, dir.Path()).status, 0);
    ASSERT_TRUE(fs::is_regular_file(f / ".glyphmill" / "journal"));
    fs::create_directory_symlink(".glyphmill", f / "history-link");
    // Only one run has been made, so the first entry is that run.
    const std::string runId = fs::directory_iterator(f / ".glyphmill" / "runs")->path().filename().string();
    const std::string history = (f / ".glyphmill").string();
    // Depends on the directory the tests are started from. The check after it requires a path that
    // climbs with "..", so that a relative way into the history is really tried.
    const std::string relative = fs::relative(f / ".glyphmill" / "journal", fs::current_path()).string();
    ASSERT_NE(relative.find(".."), std::string::npos) << relative;
    // Unlike Contents, this includes the history folder, so a change to the journal or a kept
    // original would be seen.
    const auto before = Stamps(f);

    // Every way of naming the history: with a trailing slash or dot, through a folder and back,
    // relative, and through a link whose own name gives no hint. The last ones show that comparing
    // the text of the PATH is not enough.
    for (const auto& path : std::vector<std::string>{
             history, history + "/", history + "/.", history + "/journal", history + "/runs",
             history + "/runs/" + runId, history + "/runs/" + runId + "/a", (f / "sub" / ".." / ".glyphmill").string(),
             (f / "sub" / ".." / ".glyphmill" / "journal").string(), relative, (f / "history-link").string(),
             (f / "history-link" / "journal").string()}) {
        // Named after a folder that may be converted: nothing is, all the same.
        const TResult result =
            RunCli({"convert", "-r", "--letters-only", "--from", "dos", "--to", "win", f.string(), path}, dir.Path());
        EXPECT_EQ(result.status, 2) << path;
        EXPECT_EQ(result.err, "glyphmill-cli: " + path + ": in a folder's history (.glyphmill), which only undo may change\n");
        EXPECT_TRUE(Stamps(f) == before) << path;
    }
    const TResult detect = RunCli({"detect", history + "/journal"}, dir.Path());
    EXPECT_EQ(detect.status, 0) << detect.err;
    EXPECT_NE(detect.out.find("journal: "), std::string::npos) << detect.out;
    // A name that only looks like it is no history.
    WriteBytes(f / "sub" / ".glyphmill-notes", AllBytes());
    // Begins with the history's name but is an ordinary file. It is hidden too, and converts all
    // the same because it is named directly.
    EXPECT_EQ(RunCli({"convert", "-q", "--letters-only", "--from", "dos", "--to", "win", (f / "sub" / ".glyphmill-notes").string()},
                     dir.Path())
                  .status,
              0);
}

// ---------------------------------------------------------------------------------------------

// Subfolders that can be read but not entered (no search permission): each fails once and counts
// once; so does one that cannot even be read. As root, the run is made as the user nobody.
TEST(CliTest, EachFolderThatCannotBeEnteredCountsOnce) {
    TTempDir dir;
    const fs::path f = dir / "tree";
    // Without the execute bit a folder's names can be listed where it is readable, but nothing in
    // it can be opened. The last folder cannot be listed either.
    const struct {
        const char* name;
        mode_t mode;
    } folders[] = {{"readable", 0444}, {"readable-by-owner", 0644}, {"closed", 0000}};
    fs::create_directories(f);
    WriteBytes(f / "a", AllBytes());
    for (const auto& folder : folders) {
        fs::create_directories(f / folder.name);
        WriteBytes(f / folder.name / "inner", AllBytes());
    }
    // Temporary folders are commonly open to their owner only; the user that the run switches to
    // has to pass through this one to reach the tree.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    // Root is not held back by modes, so the test would find no failing folder. The whole tree is
    // given to user 65534, who needs to own it to convert a and to create the history beside it.
    if (RunningAsRoot()) {
        ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
        for (const auto& entry : fs::recursive_directory_iterator(f))
            ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    }
    // Done last, since without root's rights the files could not be laid in these folders, nor
    // listed, once they are closed.
    for (const auto& folder : folders)
        ASSERT_EQ(::chmod((f / folder.name).c_str(), folder.mode), 0);
    // The group has to go first: after setuid the process no longer has the right to change it.
    // Passed to RunCli as prepare, it affects only the child.
    const auto unprivileged = [] {
        if (RunningAsRoot() && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
    };

    // The run is made twice on the same tree, once for each form of output. --force makes the
    // second convert a again, which is why the last check applies the table twice.
    for (const bool json : {false, true}) {
        std::vector<std::string> args = {"convert", "-r", "--force", "--letters-only", "--from", "dos", "--to", "win", f.string()};
        if (json)
            args.insert(args.begin() + 1, "--json");
        const TResult result = RunCli(args, dir.Path(), -1, unprivileged);
        EXPECT_EQ(result.status, 1) << result.err;
        // A multiset keeps duplicates, so a folder reported both when it is listed and when it is
        // entered would fail the comparison, where a set would hide it.
        std::multiset<std::string> failed;
        if (json) {
            const auto report = nlohmann::json::parse(result.out);
            EXPECT_EQ(report["totals"]["folder_errors"], 3);
            for (const auto& error : report["errors"])
                failed.insert(fs::path(std::string(error["path"])).filename().string());
        } else {
            EXPECT_TRUE(result.out.ends_with("; 3 folders could not be converted\n")) << result.out;
            // The part in parentheses is the folder's name, and it excludes slashes, so an error
            // about a file inside a folder does not match.
            const std::regex line(f.string() + "/([^:/]+): Permission denied\n");
            for (auto it = std::sregex_iterator(result.err.begin(), result.err.end(), line);
                 it != std::sregex_iterator(); ++it)
                failed.insert((*it)[1].str());
        }
        EXPECT_EQ(failed, (std::multiset<std::string>{"closed", "readable", "readable-by-owner"})) << result.err;
    }
    EXPECT_EQ(ReadBytes(f / "a"), Converted(Converted(AllBytes(), CodePage(cpDosToWin)), CodePage(cpDosToWin)));
}

}  // namespace
}  // namespace glyphmill
