#include "Journal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "Encodings.h"
#include "HistoryStore.h"

namespace glyphmill {

namespace {

using nlohmann::json;

constexpr char kRewriteName[] = ".journal-new";
// A line longer than this is not one the program wrote for any folder a person keeps: skipped
// unread, so that a hostile journal cannot take the memory.
constexpr std::size_t kLongestLine = std::size_t{64} << 20;
// The most files one line records: a run's lines stay short however many files it has, so that
// reading one never holds much more than a line's worth.
constexpr std::size_t kFilesPerLine = 1024;

// The settings' mark of a conversion by the published mappings (Journal.h, olderMeaning).
constexpr std::string_view kPublishedMappings = "published";

// A line that breaks the journal's rules: ignored as if torn.
class EBadLine : public std::runtime_error {
public:
    EBadLine() : std::runtime_error("bad journal line") {}
};

void Require(bool condition) {
    if (!condition)
        throw EBadLine();
}

// File names are bytes; JSON strings are UTF-8. A name that is not valid UTF-8 goes as hex.
void PutName(json& object, const std::string& name) {
    try {
        (void)json(name).dump();
        object["name"] = name;
    } catch (const json::type_error&) {
        std::string hex;
        for (unsigned char c : name) {
            static constexpr char kDigits[] = "0123456789abcdef";
            hex += kDigits[c >> 4];
            hex += kDigits[c & 15];
        }
        object["nameHex"] = hex;
    }
}

// The reading side: each line parsed by simdjson into a document of its own, whose fields are
// looked up by key. A field that is missing where one is required, or of the wrong type, breaks
// the rules.
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

object AsObject(element e) {
    object o;
    Require(!e.get_object().get(o));
    return o;
}

bool Has(object o, std::string_view key) { return o.at_key(key).error() == simdjson::SUCCESS; }

element At(object o, std::string_view key) {
    element e;
    Require(!o.at_key(key).get(e));
    return e;
}

std::string_view TextOf(element e) {
    std::string_view text;
    Require(!e.get_string().get(text));
    return text;
}

// A text field, or `absent` when the line has none.
std::string_view TextOr(object o, std::string_view key, std::string_view absent) {
    return Has(o, key) ? TextOf(At(o, key)) : absent;
}

bool BoolOf(element e) {
    bool value = false;
    Require(!e.get_bool().get(value));
    return value;
}

std::int64_t IntOf(element e) {
    std::int64_t value = 0;
    Require(!e.get_int64().get(value));
    return value;
}

std::uint64_t UnsignedOf(element e) {
    std::uint64_t value = 0;
    Require(!e.get_uint64().get(value));
    return value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw EBadLine();
}

std::string GetName(object file) {
    std::string name;
    if (Has(file, "name")) {
        name = TextOf(At(file, "name"));
    } else {
        const std::string_view hex = TextOf(At(file, "nameHex"));
        Require(hex.size() % 2 == 0);
        for (std::size_t i = 0; i < hex.size(); i += 2)
            name += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
    }
    Require(IsPlainName(name));
    return name;
}

std::string GetHash(object file, std::string_view key) {
    const std::string_view hash = TextOr(file, key, "");
    Require(hash.empty() || (hash.size() == 16 && std::all_of(hash.begin(), hash.end(), [](char c) {
                                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                             })));
    return std::string(hash);
}

std::string GetRunId(object line, std::string_view key) {
    std::string id(TextOf(At(line, key)));
    Require(IsRunId(id));
    return id;
}

// The code page conversion goes by the names of its two encodings ("from": "cp866", "to":
// "cp1251"), and is absent when there is none.
json OptionsJson(const TConvertOptions& o) {
    json j = {{"fargusToDos", o.FargusToDos}, {"foldYo", o.FoldYo},           {"dosToFargus", o.DosToFargus},
              {"rusToDos", o.RusToDos},       {"rusToFargus", o.RusToFargus}, {"replace", o.ReplaceEnabled},
              {"replaceFrom", o.ReplaceFromText}, {"replaceTo", o.ReplaceToText}};
    if (const TCodePageChoice* choice = ChoiceOf(o.CodePage); choice && choice->from && choice->to) {
        j["from"] = EncodingOf(*choice->from).key;
        j["to"] = EncodingOf(*choice->to).key;
    } else {
        // Without "from": each file's encoding came from its detection.
        if (o.From)
            j["from"] = EncodingOf(*o.From).key;
        if (o.To) {
            j["to"] = EncodingOf(*o.To).key;
            // Tells this run from one written before every pair converted by the published
            // mappings (the window's pairs by their tables, ё folded as bytes, RUS's Х at 0x95).
            j["mappings"] = std::string(kPublishedMappings);
        }
    }
    return j;
}

// A pair of the window's items converts by its letters-only table, unless the run says it went
// by the published mappings; any other pair by the published mappings. A run written before
// the mark whose conversion means something else now (ё folded as bytes, RUS's Х, a detected
// source converted by a table) is of an older meaning.
void CodePageFromJson(object j, TConvertOptions& o, bool& olderMeaning) {
    // Journals written before the names stored the number of the window's item.
    if (Has(j, "codePage")) {
        const std::int64_t codePage = IntOf(At(j, "codePage"));
        Require(codePage >= INT_MIN && codePage <= INT_MAX &&
                ChoiceOf(static_cast<TCodePageMode>(codePage)) != nullptr);
        o.CodePage = static_cast<TCodePageMode>(codePage);
        return;
    }
    if (!Has(j, "from") && !Has(j, "to"))
        return;
    const bool published = Has(j, "mappings");
    Require(!published || TextOf(At(j, "mappings")) == kPublishedMappings);
    const auto windowEncoding = [](TEncodingId id) {
        return std::any_of(std::begin(kCodePageChoices), std::end(kCodePageChoices),
                           [id](const TCodePageChoice& c) { return c.from == id || c.to == id; });
    };
    if (!Has(j, "from")) {
        o.To = EncodingOfKey(std::string(TextOf(At(j, "to"))));
        Require(o.To.has_value());
        olderMeaning = !published && (o.FoldYo || *o.To == TEncodingId::Rus || windowEncoding(*o.To));
        return;
    }
    const auto from = EncodingOfKey(std::string(TextOf(At(j, "from"))));
    const auto to = EncodingOfKey(std::string(TextOf(At(j, "to"))));
    Require(from && to && *from != *to);
    const auto mode = CodePageModeOf(*from, *to);
    if (mode && !published) {
        o.CodePage = *mode;
    } else {
        o.From = from;
        o.To = to;
        olderMeaning = !published && (o.FoldYo || *from == TEncodingId::Rus || *to == TEncodingId::Rus);
    }
}

TConvertOptions OptionsFromJson(element settings, bool& olderMeaning) {
    const object j = AsObject(settings);
    TConvertOptions o;
    o.FargusToDos = BoolOf(At(j, "fargusToDos"));
    o.FoldYo = BoolOf(At(j, "foldYo"));
    o.DosToFargus = BoolOf(At(j, "dosToFargus"));
    o.RusToDos = BoolOf(At(j, "rusToDos"));
    o.RusToFargus = BoolOf(At(j, "rusToFargus"));
    o.ReplaceEnabled = BoolOf(At(j, "replace"));
    o.ReplaceFromText = TextOf(At(j, "replaceFrom"));
    o.ReplaceToText = TextOf(At(j, "replaceTo"));
    CodePageFromJson(j, o, olderMeaning);
    return o;
}

TRecordResult RecordResultFromText(std::string_view text) {
    for (const auto result : {TRecordResult::Converted, TRecordResult::Failed, TRecordResult::Stopped})
        if (text == RecordResultText(result))
            return result;
    throw EBadLine();
}

// A missing field is None; an unknown word breaks the rules.
TKeptBy KeptByFromText(std::string_view text) {
    for (const auto by : {TKeptBy::None, TKeptBy::Link, TKeptBy::Reflink, TKeptBy::Copy})
        if (text == KeptByText(by))
            return by;
    throw EBadLine();
}

json FilesJson(const std::vector<TFileRecord>& records) {
    json files = json::array();
    for (const auto& f : records) {
        json file = {{"size", f.size}, {"result", RecordResultText(f.result)}};
        PutName(file, f.name);
        if (!f.before.empty())
            file["before"] = f.before;
        if (!f.after.empty())
            file["after"] = f.after;
        if (f.kept != TKeptBy::None)
            file["kept"] = KeptByText(f.kept);
        if (f.keptInode != 0)
            file["keptInode"] = f.keptInode;
        if (!f.reason.empty())
            file["reason"] = f.reason;
        files.push_back(std::move(file));
    }
    return files;
}

std::vector<TFileRecord> FilesFromJson(element list) {
    array records;
    Require(!list.get_array().get(records));
    std::vector<TFileRecord> files;
    for (const element record : records) {
        const object f = AsObject(record);
        TFileRecord file;
        file.name = GetName(f);
        file.size = UnsignedOf(At(f, "size"));
        file.result = RecordResultFromText(TextOf(At(f, "result")));
        file.before = GetHash(f, "before");
        file.after = GetHash(f, "after");
        file.kept = KeptByFromText(TextOr(f, "kept", ""));
        file.keptInode = Has(f, "keptInode") ? UnsignedOf(At(f, "keptInode")) : 0;
        file.reason = TextOr(f, "reason", "");
        files.push_back(std::move(file));
    }
    return files;
}

// Texts that are not UTF-8 (a replacement field, a reason) are written with U+FFFD.
std::string Dump(const json& line) { return line.dump(-1, ' ', false, json::error_handler_t::replace); }

TRunRecord* FindRun(std::vector<TRunRecord>& runs, const std::string& id) {
    for (auto& run : runs)
        if (run.id == id)
            return &run;
    return nullptr;
}

// Where each file of each unfinished run is in its files, by run id and name, while the journal is
// read: a run of many files has as many lines, each merged in by name. Nothing, when the files
// are not kept.
struct TFileIndex {
    TJournalFiles keep;
    const TFileSink& sink;
    std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> byRun;
    simdjson::dom::parser parser;  // each line's document lives in it until the next line
};

// A line's files, told to the sink as they are read.
std::vector<TFileRecord> LineFiles(element array, const std::string& id, const TFileIndex& index) {
    std::vector<TFileRecord> files = FilesFromJson(array);
    if (index.sink)
        for (const auto& file : files)
            index.sink(id, file);
    return files;
}

// Adds or replaces the files of a run by name: a file recorded as replaced and then failed at
// its rename ends as failed.
void MergeFiles(TRunRecord& run, std::vector<TFileRecord> files, TFileIndex& index) {
    if (index.keep == TJournalFiles::None)
        return;
    auto& at = index.byRun[run.id];
    for (auto& file : files) {
        const auto [same, added] = at.try_emplace(file.name, run.files.size());
        if (added)
            run.files.push_back(std::move(file));
        else
            run.files[same->second] = std::move(file);
    }
}

// The counts an end line states, when it states them.
std::optional<TRunRecord::TCounts> CountsOf(object line) {
    if (!Has(line, "converted") || !Has(line, "keptOriginals"))
        return std::nullopt;
    TRunRecord::TCounts counts{UnsignedOf(At(line, "converted")), UnsignedOf(At(line, "keptOriginals"))};
    Require(counts.kept <= counts.converted);
    return counts;
}

void ApplyLine(element line, std::uint64_t at, TJournal& journal, TFileIndex& index) {
    const object j = AsObject(line);
    auto& runs = journal.runs;
    if (Has(j, "undone")) {
        const std::string id = GetRunId(j, "undone");
        if (TRunRecord* run = FindRun(runs, id))
            run->undone = true;
        return;
    }
    const std::string id = GetRunId(j, "run");
    TRunRecord* existing = FindRun(runs, id);
    if (Has(j, "begin")) {
        Require(existing == nullptr);
        TRunRecord run;
        run.id = id;
        run.start = IntOf(At(j, "begin"));
        run.options = TextOf(At(j, "options"));
        run.settings = OptionsFromJson(At(j, "settings"), run.olderMeaning);
        run.finished = false;
        run.beginAt = at;
        runs.push_back(std::move(run));
    } else if (Has(j, "replaced") || (Has(j, "files") && !Has(j, "end") && !Has(j, "start"))) {
        // Files of a run, replaced or more than its end line holds. Read for nothing but them,
        // when they are neither kept nor told of: a run of many files has as many lines.
        Require(existing != nullptr && !existing->finished);
        if (index.keep != TJournalFiles::None || index.sink)
            MergeFiles(*existing, LineFiles(At(j, Has(j, "replaced") ? "replaced" : "files"), id, index), index);
    } else if (existing) {
        // The end of a run begun above.
        Require(!existing->finished);
        std::vector<TFileRecord> files = LineFiles(At(j, "files"), id, index);
        existing->end = IntOf(At(j, "end"));
        existing->stopped = Has(j, "stopped") && BoolOf(At(j, "stopped"));
        existing->keeping = TextOr(j, "keeping", "");
        // Read with its files, the run is counted by them.
        if (index.keep == TJournalFiles::None)
            existing->counts = CountsOf(j);
        MergeFiles(*existing, std::move(files), index);
        existing->finished = true;
        index.byRun.erase(existing->id);
    } else {
        // A whole run in one line.
        TRunRecord run;
        run.id = id;
        run.start = IntOf(At(j, "start"));
        run.end = IntOf(At(j, "end"));
        run.options = TextOf(At(j, "options"));
        run.settings = OptionsFromJson(At(j, "settings"), run.olderMeaning);
        run.keeping = TextOr(j, "keeping", "");
        run.stopped = Has(j, "stopped") && BoolOf(At(j, "stopped"));
        run.files = LineFiles(At(j, "files"), id, index);
        if (index.keep == TJournalFiles::None)
            run.files.clear();
        runs.push_back(std::move(run));
    }
}

// The journal the program writes holds a handful of runs; one that holds more was not written by
// it, and only its newest runs are read, so that its size cannot take the memory.
constexpr std::size_t kMostRunsRead = 64;

void ReadLine(std::string_view line, std::uint64_t at, TJournal& journal, TFileIndex& index) {
    if (line.empty())
        return;
    // A line that is no JSON object naming a run is counted without an exception, which costs
    // some 1 µs: a journal of 100 MB of such lines took a minute.
    element j;
    object o;
    if (index.parser.parse(line.data(), line.size()).get(j) || j.get_object().get(o) ||
        !(Has(o, "run") || Has(o, "undone"))) {
        ++journal.ignoredLines;
        return;
    }
    try {
        ApplyLine(j, at, journal, index);
        if (journal.runs.size() > kMostRunsRead) {
            index.byRun.erase(journal.runs.front().id);
            journal.runs.erase(journal.runs.begin());
        }
    } catch (const std::exception&) {
        // Torn by a crash, or not written by this program: it stands for nothing.
        ++journal.ignoredLines;
    }
}


// The journal open for reading, checked; an empty descriptor when there is none.
TFd OpenJournal(int historyFd, const struct stat& folder) {
    TFd fd = OpenBeneath(historyFd, kJournalFile, O_RDONLY | O_NONBLOCK);
    if (!fd) {
        if (errno == ENOENT)
            return fd;
        if (errno == ELOOP || errno == EXDEV)
            throw EUntrustedHistory("the journal is not a regular file");
        ThrowErrno("open journal");
    }
    CheckTrusted(fd.Get(), folder, "the journal", false);
    return fd;
}

std::atomic<bool (*)()> readStop{nullptr};

// Each line of the journal's first `limit` bytes (without its end), with where it starts, read in
// blocks from the descriptor's offset, 0; a line too long to be one the program wrote is skipped
// unread and counted in `tooLong`.
template <typename TOnLine>
void ForEachLine(int fd, TOnLine onLine, std::size_t& tooLong, std::uint64_t limit = UINT64_MAX) {
    std::string line;
    std::uint64_t lineAt = 0;  // where `line` starts
    std::uint64_t blockAt = 0;
    bool skipping = false;  // inside a line too long to keep
    const std::size_t blockSize = 1 << 16;
    auto block = std::make_unique_for_overwrite<char[]>(blockSize);
    while (blockAt < limit) {
        if (const auto stopAsked = readStop.load(); stopAsked && stopAsked())
            throw EJournalReadStopped();
        const std::size_t n = ReadUpTo(fd, block.get(), static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, limit - blockAt)),
                                       "read journal");
        if (n == 0)
            break;
        for (std::size_t at = 0; at < n;) {
            const char* end = static_cast<const char*>(std::memchr(block.get() + at, '\n', n - at));
            const std::size_t upTo = end ? static_cast<std::size_t>(end - block.get()) : n;
            if (!skipping) {
                line.append(block.get() + at, upTo - at);
                if (line.size() > kLongestLine) {
                    skipping = true;
                    line.clear();
                    line.shrink_to_fit();
                    ++tooLong;
                }
            }
            at = upTo;
            if (end) {
                if (!skipping)
                    onLine(std::string_view(line), lineAt);
                line.clear();
                skipping = false;
                ++at;
                lineAt = blockAt + at;
            }
        }
        blockAt += n;
    }
    if (!skipping && !line.empty())
        onLine(std::string_view(line), lineAt);
}

// Reads `size` bytes at `at` whole; false when the journal ends before.
bool ReadAt(int fd, std::uint64_t at, char* to, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, to, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno("read journal");
        if (n == 0)
            return false;
        to += n;
        at += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The line that ends at `end` (with its '\n' before `end`, or without one at the journal's end):
// its text and where it starts. False for a line too long to be one the program wrote.
bool LineBefore(int fd, std::uint64_t end, std::uint64_t& start, std::string& text) {
    std::uint64_t from = end;
    std::size_t block = 1 << 12;
    text.clear();
    for (;;) {
        // `text` holds the bytes from `from` to `end`; the next block goes before them.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, from));
        text.insert(0, n, '\0');
        if (!ReadAt(fd, from - n, text.data(), n))
            return false;
        from -= n;
        // The line's own end is not where it starts.
        const std::size_t searchEnd = text.size() - (end > from && text.back() == '\n' ? 1 : 0);
        if (const void* found = ::memrchr(text.data(), '\n', searchEnd)) {
            const std::size_t skip = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
            text.erase(0, skip);
            start = from + skip;
            break;
        }
        if (from == 0) {
            start = 0;
            break;
        }
        if (text.size() > kLongestLine)
            return false;
        block = std::min<std::size_t>(block * 2, std::size_t{1} << 20);
    }
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.size() <= kLongestLine;
}

// The line that starts at `start`, which must be the journal's start or follow a '\n': its text
// and where it ends (after its '\n'). False when `start` starts no line, or for a line too long.
bool LineAt(int fd, std::uint64_t start, std::uint64_t& end, std::string& text) {
    char before = '\n';
    if (start > 0 && (!ReadAt(fd, start - 1, &before, 1) || before != '\n'))
        return false;
    text.clear();
    char block[1 << 12];
    for (std::uint64_t at = start;;) {
        const ssize_t n = ::pread(fd, block, sizeof block, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno("read journal");
        if (n == 0)
            return false;  // no line a run's end could follow
        const auto* newline = static_cast<const char*>(std::memchr(block, '\n', static_cast<std::size_t>(n)));
        const std::size_t take = newline ? static_cast<std::size_t>(newline - block) : static_cast<std::size_t>(n);
        text.append(block, take);
        if (text.size() > kLongestLine)
            return false;
        if (newline) {
            end = at + take + 1;
            return true;
        }
        at += static_cast<std::uint64_t>(n);
    }
}

}  // namespace

void SetJournalReadStop(bool (*stopAsked)()) { readStop.store(stopAsked); }

const char* RecordResultText(TRecordResult result) {
    switch (result) {
    case TRecordResult::Converted: return "converted";
    case TRecordResult::Failed: return "failed";
    case TRecordResult::Stopped: return "stopped";
    }
    return "";
}

const char* KeptByText(TKeptBy by) {
    switch (by) {
    case TKeptBy::Link: return "link";
    case TKeptBy::Reflink: return "reflink";
    case TKeptBy::Copy: return "copy";
    case TKeptBy::None: break;
    }
    return "";
}

TRunRecord::TCounts TRunRecord::CountFiles() const {
    TCounts n;
    for (const auto& f : files) {
        n.converted += f.result == TRecordResult::Converted;
        n.kept += f.result == TRecordResult::Converted && f.kept != TKeptBy::None;
    }
    return n;
}

std::size_t TRunRecord::Converted() const { return counts ? counts->converted : CountFiles().converted; }

bool TRunRecord::KeptAny() const { return counts ? counts->kept > 0 : CountFiles().kept > 0; }

TJournal ReadJournal(int historyFd, const struct stat& folder, TJournalFiles files, const TFileSink& sink) {
    TJournal journal;
    TFd fd = OpenJournal(historyFd, folder);
    if (!fd)
        return journal;
    TFileIndex index{files, sink, {}, simdjson::dom::parser()};
    ForEachLine(fd.Get(), [&](std::string_view line, std::uint64_t at) { ReadLine(line, at, journal, index); },
                journal.ignoredLines);
    return journal;
}

TJournal ReadJournalRuns(int historyFd, const struct stat& folder) {
    TJournal journal;
    TFd fd = OpenJournal(historyFd, folder);
    if (!fd)
        return journal;
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        ThrowErrno("read journal");
    // From the end: runs whose end line leads straight to their begin line, newest first, and the
    // runs undone after them. `at` is where the part not yet read ends.
    std::uint64_t at = static_cast<std::uint64_t>(info.st_size);
    std::vector<TRunRecord> newest;
    std::vector<std::string> undone;
    simdjson::dom::parser parser;
    std::string text;
    const auto undoneAfter = [&undone](const std::string& id) {
        return std::find(undone.begin(), undone.end(), id) != undone.end();
    };
    while (at > 0 && newest.size() < kMostRunsRead) {
        std::uint64_t lineAt = 0;
        if (!LineBefore(fd.Get(), at, lineAt, text))
            break;
        element e;
        object j;
        if (!text.empty() && (parser.parse(text.data(), text.size()).get(e) || e.get_object().get(j)))
            break;
        try {
            if (text.empty()) {
            } else if (Has(j, "undone")) {
                undone.push_back(GetRunId(j, "undone"));
            } else {
                // An end line stating its counts and its begin line's place.
                const std::string id = GetRunId(j, "run");
                Require(Has(j, "end") && Has(j, "files") && !Has(j, "start"));
                const std::optional<TRunRecord::TCounts> counts = CountsOf(j);
                Require(counts.has_value());
                const std::uint64_t begun = UnsignedOf(At(j, "begun"));
                Require(begun > 0 && begun <= lineAt);
                TRunRecord run;
                run.id = id;
                run.end = IntOf(At(j, "end"));
                run.stopped = Has(j, "stopped") && BoolOf(At(j, "stopped"));
                run.keeping = TextOr(j, "keeping", "");
                run.counts = counts;
                run.beginAt = lineAt - begun;
                Require(std::none_of(newest.begin(), newest.end(), [&id](const TRunRecord& r) { return r.id == id; }));
                // Its begin line, which must start a line.
                std::uint64_t beginEnd = 0;
                Require(LineAt(fd.Get(), *run.beginAt, beginEnd, text) && beginEnd <= lineAt);
                element b;
                Require(!parser.parse(text.data(), text.size()).get(b));
                const object begin = AsObject(b);
                Require(Has(begin, "begin") && GetRunId(begin, "run") == id);
                run.start = IntOf(At(begin, "begin"));
                run.options = TextOf(At(begin, "options"));
                run.settings = OptionsFromJson(At(begin, "settings"), run.olderMeaning);
                run.undone = undoneAfter(id);
                newest.push_back(std::move(run));
                lineAt = *newest.back().beginAt;
            }
        } catch (const EBadLine&) {
            break;
        }
        at = lineAt;
    }
    // The part before, from its start; the runs undone after it are undone.
    if (at > 0 && newest.size() < kMostRunsRead) {
        TFileIndex index{TJournalFiles::All, {}, {}, simdjson::dom::parser()};
        ForEachLine(fd.Get(), [&](std::string_view line, std::uint64_t lineAt) { ReadLine(line, lineAt, journal, index); },
                    journal.ignoredLines, at);
        for (auto& run : journal.runs) {
            run.counts = run.CountFiles();
            run.files = {};
            run.undone = run.undone || undoneAfter(run.id);
        }
    }
    for (auto it = newest.rbegin(); it != newest.rend(); ++it) {
        // A run read from its start and found again from the end is a journal not written by
        // this program: the later one counts, as when read from the start.
        std::erase_if(journal.runs, [&it](const TRunRecord& r) { return r.id == it->id; });
        journal.runs.push_back(std::move(*it));
    }
    if (journal.runs.size() > kMostRunsRead)
        journal.runs.erase(journal.runs.begin(), journal.runs.end() - static_cast<std::ptrdiff_t>(kMostRunsRead));
    return journal;
}

std::string BeginLine(const TRunRecord& run) {
    return Dump({{"run", run.id}, {"begin", run.start}, {"options", run.options}, {"settings", OptionsJson(run.settings)}});
}

std::string ReplacedLine(const std::string& id, const std::vector<TFileRecord>& files) {
    return Dump({{"run", id}, {"replaced", FilesJson(files)}});
}

std::vector<std::string> EndLines(const TRunRecord& run, const std::vector<TFileRecord>& files,
                                  std::optional<std::uint64_t> startAt) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (; files.size() - at > kFilesPerLine; at += kFilesPerLine) {
        const std::vector<TFileRecord> part(files.begin() + static_cast<std::ptrdiff_t>(at),
                                            files.begin() + static_cast<std::ptrdiff_t>(at + kFilesPerLine));
        lines.push_back(Dump({{"run", run.id}, {"files", FilesJson(part)}}));
    }
    const std::vector<TFileRecord> last(files.begin() + static_cast<std::ptrdiff_t>(at), files.end());
    json line = {{"run", run.id}, {"end", run.end}, {"stopped", run.stopped}, {"files", FilesJson(last)}};
    if (!run.keeping.empty())
        line["keeping"] = run.keeping;
    if (run.counts) {
        line["converted"] = run.counts->converted;
        line["keptOriginals"] = run.counts->kept;
    }
    if (startAt && run.beginAt && *run.beginAt < *startAt) {
        std::uint64_t endAt = *startAt;
        for (const auto& before : lines)
            endAt += before.size() + 1;
        line["begun"] = endAt - *run.beginAt;
    }
    lines.push_back(Dump(line));
    return lines;
}

std::string UndoneLine(const std::string& id, std::int64_t when) { return Dump({{"undone", id}, {"at", when}}); }

TJournalWriter::TJournalWriter(int historyFd, const struct stat& folder) : historyFd_(historyFd) {
    fd_ = OpenBeneath(historyFd, kJournalFile, O_RDWR | O_APPEND | O_NONBLOCK);
    if (!fd_ && errno == ENOENT) {
        fd_ = OpenBeneath(historyFd, kJournalFile, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK, 0600);
        if (fd_) {
            created_ = true;
            MakePrivate(fd_.Get(), folder, 0600, "journal");
        } else if (errno == EEXIST) {
            fd_ = OpenBeneath(historyFd, kJournalFile, O_RDWR | O_APPEND | O_NONBLOCK);
        }
    }
    if (!fd_) {
        if (errno == ELOOP || errno == EXDEV)
            throw EUntrustedHistory("the journal is not a regular file");
        ThrowErrno("open journal");
    }
    CheckTrusted(fd_.Get(), folder, "the journal", false);
    // A line torn by a crash is closed first, so that it spoils no record but its own.
    const off_t size = ::lseek(fd_.Get(), 0, SEEK_END);
    char last = '\n';
    if (size > 0 && ::pread(fd_.Get(), &last, 1, size - 1) != 1)
        ThrowErrno("read journal");
    if (last != '\n')
        WriteAll(fd_.Get(), "\n", 1, "write journal");
    end_ = static_cast<std::uint64_t>(std::max<off_t>(size, 0)) + (last != '\n');
    if (created_)
        SyncFolderFd(historyFd_, "sync journal");
}

void TJournalWriter::Append(const std::string& line) { Sync(Write(line)); }

TJournalWriter::~TJournalWriter() {
    const std::lock_guard lock(mutex_);
    try {
        Flush();
    } catch (const std::system_error&) {
    }
}

// The lines of a batch of files gather here and go to the file in one write, when they are to
// be synced or once they fill 64 KiB: one write a file cost as much as the file's own.
std::uint64_t TJournalWriter::Write(const std::string& line) {
    const std::lock_guard lock(mutex_);
    if (error_ != 0)
        throw std::system_error(error_, std::generic_category(), "write journal");
    unwritten_ += line;
    unwritten_ += '\n';
    end_ += line.size() + 1;
    if (unwritten_.size() >= kUnwrittenLimit)
        Flush();
    return ++written_;
}

void TJournalWriter::Flush() {
    if (unwritten_.empty())
        return;
    if (error_ != 0)
        throw std::system_error(error_, std::generic_category(), "write journal");
    try {
        WriteAll(fd_.Get(), unwritten_.data(), unwritten_.size(), "write journal");
    } catch (const std::system_error& e) {
        error_ = e.code().value();  // a part of a line may be written: nothing may follow it
        throw;
    }
    unwritten_.clear();
}

std::uint64_t TJournalWriter::End() {
    const std::lock_guard lock(mutex_);
    return end_;
}

std::uint64_t TJournalWriter::Written() {
    const std::lock_guard lock(mutex_);
    return written_;
}

void TJournalWriter::Sync(std::uint64_t line) {
    std::unique_lock lock(mutex_);
    while (durable_ < line) {
        if (error_ != 0)
            throw std::system_error(error_, std::generic_category(), "sync journal");
        if (syncing_) {
            synced_.wait(lock);
            continue;
        }
        // One sync for every line written so far, this thread's and the others'.
        Flush();
        syncing_ = true;
        const std::uint64_t upTo = written_;
        lock.unlock();
        const int result = ::fdatasync(fd_.Get());
        const int error = errno;
        lock.lock();
        syncing_ = false;
        if (result != 0)
            error_ = error;
        else
            durable_ = std::max(durable_, upTo);
        synced_.notify_all();
    }
}

void RewriteJournal(int historyFd, const std::vector<std::string>& keptRuns, const struct stat& folder) {
    TFd journal = OpenJournal(historyFd, folder);
    ::unlinkat(historyFd, kRewriteName, 0);
    TFd fd = OpenBeneath(historyFd, kRewriteName, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0600);
    if (!fd)
        ThrowErrno("rewrite journal");
    try {
        MakePrivate(fd.Get(), folder, 0600, "journal");
        // The kept runs' lines go as they stand, a block at a time: the journal is never held whole.
        std::string text;
        std::size_t ignored = 0;
        simdjson::dom::parser parser;
        std::uint64_t written = 0;  // where the next line starts in the new journal
        std::vector<std::pair<std::string, std::uint64_t>> begins;  // the kept runs' begin lines, where
        // A kept run's line, as it stands but for an end line's distance back to its begin line.
        const auto kept = [&](std::string_view line) -> std::optional<std::string> {
            element e;
            object j;
            if (parser.parse(line.data(), line.size()).get(e) || e.get_object().get(j))
                return std::nullopt;
            std::string_view id;
            if (j.at_key(Has(j, "undone") ? "undone" : "run").get_string().get(id))
                return std::nullopt;
            if (std::find(keptRuns.begin(), keptRuns.end(), id) == keptRuns.end())
                return std::nullopt;
            if (Has(j, "begin"))
                begins.emplace_back(id, written);
            if (!Has(j, "begun"))
                return std::string(line);
            // Lines dropped between (torn, not this program's) change the distance.
            json end = json::parse(line, nullptr, false);
            if (!end.is_object())
                return std::nullopt;
            end.erase("begun");
            for (const auto& [run, at] : begins)
                if (run == id)
                    end["begun"] = written - at;
            return Dump(end);
        };
        if (journal) {
            ForEachLine(journal.Get(), [&](std::string_view line, std::uint64_t) {
                const std::optional<std::string> keep = kept(line);
                if (!keep)
                    return;
                text.append(*keep);
                text += '\n';
                written += keep->size() + 1;
                if (text.size() >= (1 << 16)) {
                    WriteAll(fd.Get(), text.data(), text.size(), "rewrite journal");
                    text.clear();
                }
            }, ignored);
        }
        WriteAll(fd.Get(), text.data(), text.size(), "rewrite journal");
        if (::fsync(fd.Get()) != 0)
            ThrowErrno("sync journal");
        fd.Close("close journal");
        if (::renameat(historyFd, kRewriteName, historyFd, kJournalFile) != 0)
            ThrowErrno("rewrite journal");
    } catch (...) {
        ::unlinkat(historyFd, kRewriteName, 0);
        throw;
    }
    SyncFolderFd(historyFd, "sync journal");
}

}  // namespace glyphmill
