// The options compiled into one 256-entry table of ConvertByte's results, so that a block of
// bytes converts with one table look-up, done by the widest vector kernel the processor has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ByteKernels.h"
#include "ConvertByte.h"
#include "ConvertOptions.h"

namespace glyphmill {

class TByteTable {
public:
    // The ways a block can be converted (ByteKernels.h lists them); all give the same bytes.
    using TKernel = TKernelId;

    // Whether this processor (and this build) can run the kernel.
    static bool Available(TKernel kernel);
    // The first available kernel of the list, the widest; found at the first call.
    static TKernel Best();

    // Recompiles only when the options differ from the ones the table was built from.
    void Update(const TConvertOptions& options);
    // The same, with FoldYo folding the bytes of `yo` (ConvertByte.h).
    void Update(const TConvertOptions& options, const TYoBytes& yo);
    // Sets every entry directly: byte b becomes results[b], or fails with `failure` when
    // fails[b]. The next Update recompiles whatever its options.
    void Assign(const std::array<std::uint8_t, 256>& results, const std::array<bool, 256>& fails,
                const std::string& failure);

    // Converts a block in place. Throws EConvertError, as ConvertByte would, when the block
    // holds a byte on which ConvertByte fails; the block is then left partly converted.
    void Convert(std::uint8_t* data, std::size_t size) const;
    // Converts as Convert does and returns how many bytes changed value.
    std::size_t ConvertCountingChanges(std::uint8_t* data, std::size_t size) const;

    // Makes this table use the given kernel instead of Best(), so that every kernel can be
    // measured and checked against the scalar one. Throws std::invalid_argument when the kernel
    // is not available.
    void UseKernel(TKernel kernel);
    TKernel Kernel() const { return kernel_; }

private:
    TKernelResult Run(std::uint8_t* data, std::size_t size, bool countChanges) const;

    std::optional<TConvertOptions> compiledFrom_;
    TYoBytes compiledYo_;
    TLookup lookup_;
    bool anyFails_ = false;
    std::string failure_;
    TKernel kernel_ = Best();
    TKernelFunction function_ = FindKernel(kernel_)->function;
};

}  // namespace glyphmill
