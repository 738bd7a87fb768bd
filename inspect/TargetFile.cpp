// A file's own options for a run to one target, and the dry run that proves them (TargetFile.h).
#include "TargetFile.h"

#include <system_error>

#include "AutoSource.h"
#include "ByteTable.h"
#include "ConvertFile.h"

namespace glyphmill {

TTargetFile TargetSourceOf(int dirFd, const std::string& name, const TConvertOptions& run) {
    TTargetFile file;
    const std::vector<std::uint8_t> sample = ReadSample(dirFd, name);
    file.detection = DetectBytes(sample);
    const TAutoSource source = AutoSourceOf(file.detection, *run.To, sample);
    file.from = source.from;
    if (source.from)
        file.options = OptionsFrom(run, *source.from);
    else
        file.skip = source.skip;
    file.unsure = source.unsure;
    return file;
}

TTargetFile CheckTargetFile(int dirFd, const std::string& name, const TConvertOptions& run,
                            const std::function<bool()>& stop) {
    TTargetFile file;
    try {
        file = TargetSourceOf(dirFd, name, run);
    } catch (const std::system_error& e) {
        file.skip = e.code().message();
        file.fails = true;
        return file;
    }
    if (!file.options)
        return file;
    TFixedHost host(*file.options, stop);
    TByteTable table;
    TFileSettings settings;
    settings.dryRun = true;
    const TFileOutcome outcome = ConvertFileAt(dirFd, name, host, table, settings);
    if (outcome.result == TFileResult::Converted)
        return file;
    file.options.reset();
    file.from.reset();
    file.fails = outcome.result == TFileResult::Failed;
    file.skip = file.fails ? outcome.reason : "stopped";
    return file;
}

}  // namespace glyphmill
