/*
 * Runs ConvertByte once for each of the 256 byte values and keeps the answers in a table, so that
 * converting a block needs no look at the options. Update rebuilds the table when the options or
 * the yo bytes change, and Assign stores the entries and the failure text. Both conversion methods
 * go through Run, which hands the table to the chosen kernel and turns a reported failure into an
 * exception. Before the first Update or Assign every entry is 0.
 */
#include "ByteTable.h"

#include <stdexcept>

#include "ConvertByte.h"

namespace glyphmill {

bool TByteTable::Available(TKernel kernel) {
    const TKernelEntry* entry = FindKernel(kernel);
    return entry != nullptr && entry->supported();
}

TByteTable::TKernel TByteTable::Best() {
    static const TKernel best = [] {
        for (const TKernelEntry& entry : Kernels())
            if (entry.supported())
                return entry.id;
        return TKernel::Scalar;
    }();
    return best;
}

void TByteTable::UseKernel(TKernel kernel) {
    // Checked before either member changes, so a refused kernel leaves the old one in use, and
    // FindKernel below cannot return null.
    if (!Available(kernel))
        throw std::invalid_argument("this processor cannot run the requested conversion kernel");
    kernel_ = kernel;
    function_ = FindKernel(kernel)->function;
}

void TByteTable::Update(const TConvertOptions& options) { Update(options, kWindowsYo); }

void TByteTable::Update(const TConvertOptions& options, const TYoBytes& yo) {
    if (compiledFrom_ == options && compiledYo_ == yo)
        return;
    // A byte whose conversion throws keeps the result 0.
    std::array<std::uint8_t, 256> results{};
    std::array<bool, 256> fails{};
    std::string failure;
    for (int b = 0; b < 256; ++b) {
        try {
            results[b] = ConvertByte(static_cast<std::uint8_t>(b), options, yo);
        } catch (const EConvertError& e) {
            // The parse that failed depends on the options only, so the message is the same
            // for every failing entry.
            fails[b] = true;
            failure = e.what();
        }
    }
    Assign(results, fails, failure);
    // Set only after Assign, which clears compiledFrom_: in the other order the next Update would
    // always recompile.
    compiledFrom_ = options;
    compiledYo_ = yo;
}

void TByteTable::Assign(const std::array<std::uint8_t, 256>& results, const std::array<bool, 256>& fails,
                        const std::string& failure) {
    compiledFrom_.reset();
    lookup_.result = results;
    lookup_.failBits.fill(0);
    anyFails_ = false;
    for (int b = 0; b < 256; ++b)
        if (fails[b]) {
            lookup_.failBits[b / 8] |= static_cast<std::uint8_t>(1 << (b % 8));
            anyFails_ = true;
        }
    lookup_.DeriveSlices();
    failure_ = failure;
}

TKernelResult TByteTable::Run(std::uint8_t* data, std::size_t size, bool countChanges) const {
    // A table without failing entries skips the check.
    const TKernelResult result = function_(lookup_, data, size, anyFails_, countChanges);
    // The check comes after the kernel has returned, so the data has already been overwritten when
    // this throws.
    if (result.failed)
        throw EConvertError(failure_);
    return result;
}

void TByteTable::Convert(std::uint8_t* data, std::size_t size) const {
    Run(data, size, false);
}

std::size_t TByteTable::ConvertCountingChanges(std::uint8_t* data, std::size_t size) const {
    return Run(data, size, true).changed;
}

}  // namespace glyphmill
