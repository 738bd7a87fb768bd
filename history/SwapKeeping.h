// Whether a run keeps each original by swapping it with its converted file (one rename of two
// names, RENAME_EXCHANGE) rather than by linking it into the store first.
#pragma once

namespace glyphmill {

enum class TKeepWay {
    Chosen,  // by swap where the file system commits a swap whole, by link elsewhere
    Link,
    Swap,    // by swap wherever the kernel swaps (tests)
};

// Whether to keep by swap in the history's folder open as historyFd (one that holds no file of
// the user's: the check swaps two empty files of its own there, .swap-a and .swap-b). Chosen, only
// where a crash cannot split a swap of names in two folders: ext4 with a journal, XFS, and tmpfs,
// which no crash outlives. Elsewhere (ext4 without a journal, ext2, network and FUSE file systems)
// a crash might keep the name's half of a swap and lose the store's, and with it the original.
bool KeepBySwap(int historyFd, TKeepWay way);

// Whether the two folders are on one mount, where a rename or a swap can move a name from one to
// the other: a device is not enough, as a bind mount of the same file system is another mount.
bool OnOneMount(int fdA, int fdB);

}  // namespace glyphmill
