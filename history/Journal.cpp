#include "Journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "HistoryStore.h"
#include "Posix.h"

namespace glyphmill {

namespace {

using nlohmann::json;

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

std::string GetName(const json& object) {
    if (object.contains("name"))
        return object.at("name").get<std::string>();
    const auto hex = object.at("nameHex").get<std::string>();
    std::string name;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return name;
}

json OptionsJson(const TConvertOptions& o) {
    return {{"fargusToDos", o.FargusToDos}, {"foldYo", o.FoldYo},           {"dosToFargus", o.DosToFargus},
            {"rusToDos", o.RusToDos},       {"rusToFargus", o.RusToFargus}, {"replace", o.ReplaceEnabled},
            {"replaceFrom", o.ReplaceFromText}, {"replaceTo", o.ReplaceToText}, {"codePage", static_cast<int>(o.CodePage)}};
}

TConvertOptions OptionsFromJson(const json& j) {
    TConvertOptions o;
    o.FargusToDos = j.at("fargusToDos").get<bool>();
    o.FoldYo = j.at("foldYo").get<bool>();
    o.DosToFargus = j.at("dosToFargus").get<bool>();
    o.RusToDos = j.at("rusToDos").get<bool>();
    o.RusToFargus = j.at("rusToFargus").get<bool>();
    o.ReplaceEnabled = j.at("replace").get<bool>();
    o.ReplaceFromText = j.at("replaceFrom").get<std::string>();
    o.ReplaceToText = j.at("replaceTo").get<std::string>();
    o.CodePage = static_cast<TCodePageMode>(j.at("codePage").get<int>());
    return o;
}

std::string RunLine(const TRunRecord& run) {
    json files = json::array();
    for (const auto& f : run.files) {
        json file = {{"size", f.size}, {"result", f.result}};
        PutName(file, f.name);
        if (!f.before.empty())
            file["before"] = f.before;
        if (!f.after.empty())
            file["after"] = f.after;
        if (!f.kept.empty())
            file["kept"] = f.kept;
        if (!f.reason.empty())
            file["reason"] = f.reason;
        files.push_back(std::move(file));
    }
    json line = {{"run", run.id},         {"start", run.start},   {"end", run.end},
                 {"options", run.options}, {"settings", OptionsJson(run.settings)},
                 {"stopped", run.stopped}, {"files", std::move(files)}};
    if (!run.keeping.empty())
        line["keeping"] = run.keeping;
    // Texts that are not UTF-8 (a replacement field, a reason) are written with U+FFFD.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

TRunRecord RunFromJson(const json& j) {
    TRunRecord run;
    run.id = j.at("run").get<std::string>();
    run.start = j.at("start").get<std::int64_t>();
    run.end = j.at("end").get<std::int64_t>();
    run.options = j.at("options").get<std::string>();
    run.settings = OptionsFromJson(j.at("settings"));
    run.keeping = j.value("keeping", "");
    run.stopped = j.value("stopped", false);
    for (const auto& f : j.at("files")) {
        TFileRecord file;
        file.name = GetName(f);
        file.size = f.at("size").get<std::uint64_t>();
        file.result = f.at("result").get<std::string>();
        file.before = f.value("before", "");
        file.after = f.value("after", "");
        file.kept = f.value("kept", "");
        file.reason = f.value("reason", "");
        run.files.push_back(std::move(file));
    }
    return run;
}

void AppendLine(int historyFd, std::string line, const struct stat& owner) {
    TFd fd(::openat(historyFd, kJournalFile, O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    bool created = false;
    if (!fd && errno == ENOENT) {
        fd = TFd(::openat(historyFd, kJournalFile, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        created = true;
    }
    if (!fd)
        ThrowErrno("open journal");
    if (created && ::geteuid() == 0 && ::fchown(fd.Get(), owner.st_uid, owner.st_gid) != 0)
        ThrowErrno("chown journal");
    // A line torn by a crash is closed first, so that it spoils no record but its own.
    const off_t size = ::lseek(fd.Get(), 0, SEEK_END);
    char last = '\n';
    if (size > 0 && ::pread(fd.Get(), &last, 1, size - 1) != 1)
        ThrowErrno("read journal");
    if (last != '\n')
        line.insert(line.begin(), '\n');
    line += '\n';
    WriteAll(fd.Get(), line.data(), line.size(), "write journal");
    if (::fsync(fd.Get()) != 0)
        ThrowErrno("sync journal");
    fd.Close("close journal");
    if (created)
        SyncFolderFd(historyFd, "sync journal");
}

}  // namespace

std::size_t TRunRecord::Converted() const {
    std::size_t n = 0;
    for (const auto& f : files)
        n += f.result == "converted";
    return n;
}

std::vector<TRunRecord> ReadJournal(int historyFd) {
    TFd fd(::openat(historyFd, kJournalFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return {};
        ThrowErrno("open journal");
    }
    std::string text;
    char buffer[1 << 16];
    while (const std::size_t n = ReadUpTo(fd.Get(), buffer, sizeof buffer, "read journal"))
        text.append(buffer, n);
    std::vector<TRunRecord> runs;
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        // A line that does not parse was torn by a crash: it stands for nothing.
        const json j = json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            continue;
        try {
            if (j.contains("undone")) {
                const auto id = j.at("undone").get<std::string>();
                for (auto& run : runs)
                    if (run.id == id)
                        run.undone = true;
            } else {
                runs.push_back(RunFromJson(j));
            }
        } catch (const json::exception&) {
            continue;
        }
    }
    return runs;
}

void AppendRunRecord(int historyFd, const TRunRecord& run, const struct stat& owner) {
    AppendLine(historyFd, RunLine(run), owner);
}

void AppendUndoneRecord(int historyFd, const std::string& id, std::int64_t when, const struct stat& owner) {
    AppendLine(historyFd, json{{"undone", id}, {"at", when}}.dump(), owner);
}

}  // namespace glyphmill
