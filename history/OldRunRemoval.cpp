#include "OldRunRemoval.h"

#include <algorithm>

#include <fcntl.h>

#include "HistoryStore.h"

namespace glyphmill {

// Older runs leave the list at once, when the run first changes a file, under the folder lock;
// their files are removed by the thread beside the conversion, as fast as it can: held back to the
// pace at which the run begins files, it made a run keeping originals 5 to 10 % slower on a
// journaled ext4 and 7 % on ext4 without a journal. A store that cannot be removed now is tried
// again at the next run, and one that is not the history's own (see CheckRunFolder) is left as it
// is and told of. A store the journal does not know (its run was killed before it changed a
// file, or its lines were dropped) can never be undone: it goes too.
void TOldRunRemoval::Start(int runsFd, const std::string& current, const std::vector<TRunRecord>& known) {
    Finish();
    left_.clear();
    // Each store on its own: one that cannot be retired leaves the others to go.
    const auto retire = [this, runsFd](const std::string& id) {
        try {
            RetireRunFolder(runsFd, id);
        } catch (const EUntrustedHistory& e) {
            left_.push_back(std::string(e.what()) + ": left as it is");
        } catch (const std::system_error&) {
        }
    };
    try {
        std::vector<std::string> ids;
        for (auto& id : ListRunFolders(runsFd)) {
            if (id == current)
                continue;
            if (std::any_of(known.begin(), known.end(), [&id](const TRunRecord& r) { return r.id == id; }))
                ids.push_back(std::move(id));
            else
                retire(id);
        }
        for (std::size_t i = 0; i + (kRunsKept - 1) < ids.size(); ++i)
            retire(ids[i]);
    } catch (const std::system_error&) {
    }
    remover_ = std::thread([this, runs = TFd(::fcntl(runsFd, F_DUPFD_CLOEXEC, 0))] {
        try {
            if (runs)
                for (auto& left : RemoveRetiredRuns(runs.Get()))
                    left_.push_back(std::move(left));
        } catch (const std::system_error&) {
        }
    });
}

void TOldRunRemoval::Finish() {
    if (remover_.joinable())
        remover_.join();
}

}  // namespace glyphmill
