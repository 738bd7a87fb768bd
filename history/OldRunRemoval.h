// Removes the stores of runs older than the last three on a thread of its own while a run
// converts its files.
#pragma once

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "Journal.h"

namespace glyphmill {

inline constexpr std::size_t kRunsKept = 3;

class TOldRunRemoval {
public:
    TOldRunRemoval() = default;
    TOldRunRemoval(const TOldRunRemoval&) = delete;
    TOldRunRemoval& operator=(const TOldRunRemoval&) = delete;
    ~TOldRunRemoval() { Finish(); }

    // Retires at once, under the folder lock, the stores of the runs older than the last ones
    // (`known`: the journal's runs, the current one `current` excepted) and any store the journal
    // does not know; then removes their files on a thread of its own.
    void Start(int runsFd, const std::string& current, const std::vector<TRunRecord>& known);
    // Waits for the removal to end.
    void Finish();
    // Once finished: a sentence for each store that was not removed and why ("runs/NAME ...: left
    // as it is"); each is tried again at the next run.
    const std::vector<std::string>& Left() const { return left_; }

private:
    std::thread remover_;
    std::vector<std::string> left_;
};

}  // namespace glyphmill
