// What the conversion of one file needs from whoever drives it: the options, a place for the
// file's progress, and a stop asked between two blocks. Nothing about windows or messages: the
// driver learns the file's outcome from the conversion's result.
#pragma once

#include <functional>
#include <utility>

#include "ConvertOptions.h"

namespace glyphmill {

class TFileHost {
public:
    virtual ~TFileHost() = default;

    // Read afresh for every block: a window's user may change the options during a run.
    virtual TConvertOptions CurrentOptions() = 0;
    // Percent, 0 to 100; told when it changes.
    virtual void SetFileProgress(int percent) = 0;
    // Asked before every block, after its progress: true ends the conversion there, with the file
    // left untouched. A window lets its user act here, so the block sees the options as they are
    // then.
    virtual bool StopBeforeBlock() = 0;
};

// The options fixed for the whole conversion, no progress, and a stop asked before every block
// (empty: never): the host of every driver but the window.
class TFixedHost : public TFileHost {
public:
    explicit TFixedHost(const TConvertOptions& options, std::function<bool()> stop = {})
        : options_(options), stop_(std::move(stop)) {}

    TConvertOptions CurrentOptions() override { return options_; }
    void SetFileProgress(int /*percent*/) override {}
    bool StopBeforeBlock() override { return stop_ && stop_(); }

private:
    TConvertOptions options_;
    std::function<bool()> stop_;
};

// Another host's progress and stop with options of one file's own (a file whose encoding its
// detection chose).
class TOptionsHost : public TFileHost {
public:
    TOptionsHost(TFileHost& host, const TConvertOptions& options) : host_(host), options_(options) {}

    TConvertOptions CurrentOptions() override { return options_; }
    void SetFileProgress(int percent) override { host_.SetFileProgress(percent); }
    bool StopBeforeBlock() override { return host_.StopBeforeBlock(); }

private:
    TFileHost& host_;
    TConvertOptions options_;
};

}  // namespace glyphmill
