// The folder run as the window drives it, behind its Start button: checks and opens the folder,
// runs it on the window's own thread one file at a time with the options read live, and tells the
// outcome in the window's words: "Some problems 8((" for each failed file, then one final message.
// Qt-free: the window, the tests and the headless driver stand behind the same TFolderHost.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "ByteTable.h"
#include "ConvertFile.h"
#include "FolderHost.h"
#include "FolderListing.h"
#include "FolderRun.h"
#include "RunRecorder.h"

namespace glyphmill {

// Opens the folder the host names, takes its lock and lists its files, for a run that begins now
// or after a question: while the taken folder lives no other run can change its files. Says why
// not ("Selected directory is Wrong!", busy, "Directory is Empty!", or why no file could be
// converted) and returns nothing when it cannot. Throws std::system_error, with the system's
// message, when the folder cannot be entered.
std::optional<TTakenFolder> TakeFolderForRun(TFolderHost& host);

// Why a run with these options could convert no file of the folder open as dirFd, as the message
// that refuses it says: a folder the user cannot write (no scratch file could be made), or a
// byte value to replace that is not a number (every file would fail at its first byte). Empty
// when the run may begin.
std::string RunRefusal(int dirFd, const TConvertOptions& options);

// The files a run leaves as they are, and why, in the words of the question that chose them.
struct TSkip {
    std::set<std::string> names;
    std::string why;  // a sentence or more, told when the run converts no file
};

// Throws std::system_error, with the system's message, when the folder cannot be entered. A
// recorder, when given, is told of the run and of every file (it may keep the originals). The
// files named in `skip` are left as they are, as if the folder did not hold them, and the final
// message says how many were; when they are all the files, it says that nothing was converted,
// and why.
// At most `batchFiles` files are made durable and replaced together, `syncsAtOnce` of them
// synced at once.
void ConvertDirectory(TFolderHost& host, std::size_t blockSize = kDefaultBlockSize, TRunRecorder* recorder = nullptr,
                      const TSkip& skip = {}, std::size_t batchFiles = kBatchFiles,
                      std::size_t syncsAtOnce = kSyncsAtOnce);
// The same run over a folder taken before (TakeFolderForRun), its lock held since.
void ConvertDirectory(TFolderHost& host, TTakenFolder taken, std::size_t blockSize = kDefaultBlockSize,
                      TRunRecorder* recorder = nullptr, const TSkip& skip = {},
                      std::size_t batchFiles = kBatchFiles, std::size_t syncsAtOnce = kSyncsAtOnce);

// The same run over the files named in `only` (those the folder still holds), the folder's other
// files left as they are and counted as skipped. `check` is asked before each file, as the run asks
// it (FolderRun.h): its options convert the file, its reason leaves the file as it is (counted as
// skipped too). The preview window's "Convert checked files".
void ConvertDirectoryFiles(TFolderHost& host, const std::set<std::string>& only,
                           std::function<TFileCheck(int dirFd, const std::string& name)> check,
                           TRunRecorder* recorder = nullptr, std::size_t blockSize = kDefaultBlockSize);

// One file of the folder open as dirFd as the window converts it: the engine's conversion, and
// "Some problems 8((" when it fails.
TFileOutcome ConvertOneFile(int dirFd, const std::string& name, TFolderHost& host, TByteTable& table,
                            const TFileSettings& settings = {});

// One file, given by its path, as the window converts it: a failure shows "Some problems 8((";
// true when the file was converted.
bool ConvertFile(const std::string& fileName, TFolderHost& host, TByteTable& table,
                 std::size_t blockSize = kDefaultBlockSize);
bool ConvertFile(const std::string& fileName, TFolderHost& host);

// " 411 files were skipped." (with its leading space), or nothing for none: the sentence a run's
// final message ends with after files were left out of it.
std::string SkippedSentence(std::size_t skipped);

// "Nothing was converted: all 200 files were skipped.": the final message's first sentence for a
// run whose every file was left out of it, for none to take it for a success.
std::string NothingConvertedSentence(std::size_t skipped);

}  // namespace glyphmill
