// The options compiled into one 256-entry table of ConvertByte's results, so that a block of
// bytes converts with one look-up per byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ConvertOptions.h"

namespace glyphmill {

class TByteTable {
public:
    // Recompiles only when the options differ from the ones the table was built from.
    void Update(const TConvertOptions& options);

    // Converts a block in place. Throws EConvertError, as ConvertByte would, when the block
    // holds a byte on which ConvertByte fails; the block is then left partly converted.
    void Convert(std::uint8_t* data, std::size_t size) const;

private:
    std::optional<TConvertOptions> compiledFrom_;
    std::array<std::uint8_t, 256> result_{};
    std::array<bool, 256> fails_{};
    bool anyFails_ = false;
    std::string failure_;
};

}  // namespace glyphmill
